// Linked into every benchmark: its machines run on the Linux host, as the
// programs' do.

#include "pc/linux/run/linux_host.h"

namespace {

const bool host_installed = [] {
  pc::linux_host::install_linux_host();
  return true;
}();

}  // namespace
