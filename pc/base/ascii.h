#pragma once
// Letter case as DOS and the kit's own names know it: A-Z and a-z only. Every
// other byte (code page 437's accented letters among them) is its own case,
// whatever locale the process runs in.

#include <string>
#include <string_view>

namespace pc {

constexpr bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_upper(std::string s) {
  for (char& c : s) c = ascii_upper(c);
  return s;
}

inline std::string ascii_lower(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

// Whether two names are the same with the letter case of A-Z ignored.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// Whether `s` starts or ends with `part`, the letter case of A-Z ignored.
constexpr bool starts_with_ignoring_case(std::string_view s, std::string_view part) {
  return s.size() >= part.size() && equal_ignoring_case(s.substr(0, part.size()), part);
}
constexpr bool ends_with_ignoring_case(std::string_view s, std::string_view part) {
  return s.size() >= part.size() && equal_ignoring_case(s.substr(s.size() - part.size()), part);
}

}  // namespace pc
