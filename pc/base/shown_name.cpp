#include "pc/base/shown_name.h"

namespace pc {
namespace {

// The length of the control character at `at` (1, or 2 for a C1 control in
// UTF-8), or 0 for none.
size_t control_at(std::string_view text, size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && at + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

void escape_byte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + (byte >> 3 & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

bool holds_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (control_at(text, i)) return true;
  return false;
}

std::string controls_escaped(std::string_view line) {
  if (!holds_control(line)) return std::string(line);
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t n = control_at(line, i);
    if (!n) {
      out += line[i++];
      continue;
    }
    out += "$'";
    while (i < line.size() && (n = control_at(line, i)) != 0) {
      for (size_t k = 0; k < n; ++k) escape_byte(out, static_cast<unsigned char>(line[i + k]));
      i += n;
    }
    out += '\'';
  }
  return out;
}

std::string shown_name(std::string_view name) {
  if (!holds_control(name)) return std::string(name);
  std::string out;
  bool quoted = false;  // inside '...'
  for (size_t i = 0; i < name.size();) {
    if (size_t n = control_at(name, i)) {
      if (quoted) out += '\'';
      quoted = false;
      out += "$'";
      while (i < name.size() && (n = control_at(name, i)) != 0) {
        for (size_t k = 0; k < n; ++k) escape_byte(out, static_cast<unsigned char>(name[i + k]));
        i += n;
      }
      out += '\'';
      continue;
    }
    if (name[i] == '\'') {
      if (quoted) out += '\'';
      quoted = false;
      out += "\\'";
      ++i;
      continue;
    }
    if (!quoted) out += '\'';
    quoted = true;
    out += name[i++];
  }
  if (quoted) out += '\'';
  return out;
}

}  // namespace pc
