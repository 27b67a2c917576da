#include "pc/services/trace.h"

#include <array>
#include <charconv>
#include <utility>

#include "pc/services/clock.h"

namespace pc {

Trace::Trace(Writer writer) : writer_(std::move(writer)) {
  buffer_.reserve(buffer_size);
}

Trace::~Trace() {
  flush();
}

void Trace::port(Picos t, bool out, uint16_t port, uint8_t value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::array<char, 48> line;
  auto [end, ec] = std::to_chars(line.data(), line.data() + 24, t / ps_per_ns);
  char* p = end;
  for (char c : std::string_view(out ? " out " : " in ")) *p++ = c;
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = hex[(port >> shift) & 0xF];
  *p++ = ' ';
  *p++ = hex[value >> 4];
  *p++ = hex[value & 0xF];
  *p++ = '\n';
  buffer_.append(line.data(), static_cast<size_t>(p - line.data()));
  line_done();
}

void Trace::service(Picos t, std::string_view where, std::string_view what, std::string_view args) {
  std::array<char, 24> time;
  auto [end, ec] = std::to_chars(time.data(), time.data() + time.size(), t / ps_per_ns);
  buffer_.append(time.data(), end);
  buffer_.push_back(' ');
  buffer_.append(where.substr(0, longest_line / 4));
  buffer_.push_back(' ');
  buffer_.append(what.substr(0, longest_line / 4));
  if (!args.empty()) {
    buffer_.push_back(' ');
    buffer_.append(args.substr(0, longest_line / 4));
  }
  buffer_.push_back('\n');
  line_done();
}

bool Trace::flush() {
  if (!buffer_.empty()) {
    if (!failed_ && writer_ && !writer_(buffer_)) failed_ = true;
    buffer_.clear();
  }
  return !failed_;
}

}  // namespace pc
