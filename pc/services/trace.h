#pragma once
// The port and service trace of QUORBO_TRACE: one line per event, virtual time
// in nanoseconds first, e.g. "1834112 out 0061 02". Buffered; when no trace is
// set the machine holds no Trace at all, so the hot paths pay one test.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/base/instructions.h"

namespace pc {

class Trace {
 public:
  // Where the lines go, a buffer of whole lines at a time; false when they
  // could not be written.
  using Writer = std::function<bool(std::string_view)>;
  explicit Trace(Writer writer);
  ~Trace();

  void port(Picos t, bool out, uint16_t port, uint8_t value);
  // A BIOS or DOS service: "<ns> <where> <what> <args>".
  void service(Picos t, std::string_view where, std::string_view what, std::string_view args = {});
  // Hands what is buffered to the writer; false once any write failed.
  bool flush();
  bool failed() const { return failed_; }

 private:
  static constexpr size_t buffer_size = 1 << 16;
  static constexpr size_t longest_line = 256;
  void line_done() {
    if (buffer_.size() > buffer_size - longest_line) flush();
  }

  Writer writer_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace pc
