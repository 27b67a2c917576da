#pragma once
// The port and service trace of QUORBO_TRACE: one line per event, virtual time
// in nanoseconds first, e.g. "1834112 out 0061 02". Buffered; when no trace is
// set the machine holds no Trace at all, so the hot paths pay one test.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/clock.h"

namespace pc {

class Trace {
 public:
  // Opens (replaces) the file; false when it cannot be created.
  bool open(const std::string& path);
  ~Trace();

  void port(Picos t, bool out, uint16_t port, uint8_t value);
  // A BIOS or DOS service: "<ns> <where> <what> <args>".
  void service(Picos t, std::string_view where, std::string_view what, std::string_view args = {});
  void flush();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace pc
