#include "pc/services/host.h"

#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

Host* current_host = nullptr;

}  // namespace

Host& active_host() {
  if (!current_host) {
    std::fputs("quorbo: no host for the emulated PC\n", stderr);
    std::abort();
  }
  return *current_host;
}

void set_host(Host& h) {
  current_host = &h;
}

}  // namespace pc
