#include "pc/base/child_file_name.h"

#include <charconv>

namespace pc {
namespace {

// Where the number goes: before the last name's extension, or at its end.
size_t number_at(std::string_view file) {
  size_t dot = file.find_last_of('.');
  size_t slash = file.find_last_of('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return file.size();
  return dot;
}

}  // namespace

std::string child_file_name(std::string_view file, unsigned n) {
  size_t at = number_at(file);
  return std::string(file.substr(0, at)) + "." + std::to_string(n) + std::string(file.substr(at));
}

std::optional<unsigned> child_number_of(std::string_view name, std::string_view file) {
  size_t at = number_at(file);
  std::string_view before = file.substr(0, at), after = file.substr(at);
  if (name.size() < before.size() + after.size() + 2 || !name.starts_with(before) ||
      !name.ends_with(after) || name[before.size()] != '.')
    return std::nullopt;
  std::string_view digits =
      name.substr(before.size() + 1, name.size() - before.size() - 1 - after.size());
  // As std::to_string writes it: digits only, no leading zero.
  if (digits.empty() || digits[0] == '0') return std::nullopt;
  unsigned n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace pc
