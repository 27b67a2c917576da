#include "pc/trace.h"

#include <array>
#include <charconv>

namespace pc {

bool Trace::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  return file_ != nullptr;
}

Trace::~Trace() {
  if (file_) std::fclose(file_);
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
  std::fwrite(line.data(), 1, static_cast<size_t>(p - line.data()), file_);
}

void Trace::service(Picos t, std::string_view where, std::string_view what, std::string_view args) {
  std::fprintf(file_, "%llu %.*s %.*s", static_cast<unsigned long long>(t / ps_per_ns),
               static_cast<int>(where.size()), where.data(), static_cast<int>(what.size()),
               what.data());
  if (!args.empty()) std::fprintf(file_, " %.*s", static_cast<int>(args.size()), args.data());
  std::fputc('\n', file_);
}

void Trace::flush() {
  if (file_) std::fflush(file_);
}

}  // namespace pc
