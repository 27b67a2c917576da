#include "pc/posix/temporary_name.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace pc::posix {
namespace {

constexpr std::string_view suffix = ".XXXXXX.partial";
constexpr size_t random_letters = 6;

}  // namespace

std::string temporary_pattern(std::string_view name, long name_max) {
  size_t limit = name_max > static_cast<long>(suffix.size()) ? static_cast<size_t>(name_max)
                                                             : static_cast<size_t>(NAME_MAX);
  size_t keep = std::min(name.size(), limit - suffix.size());
  while (keep > 0 && keep < name.size() && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80)
    --keep;
  return std::string(name.substr(0, keep)) + std::string(suffix);
}

void fill_temporary_pattern(std::string& pattern) {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[random_letters];
  if (getentropy(random, sizeof random) != 0) {
    static unsigned counter = 0;
    for (uint8_t& r : random) r = static_cast<uint8_t>(getpid() + ++counter * 37);
  }
  size_t at = pattern.size() - (suffix.size() - 1);
  for (size_t i = 0; i < random_letters; ++i)
    pattern[at + i] = letters[random[i] % (sizeof letters - 1)];
}

}  // namespace pc::posix
