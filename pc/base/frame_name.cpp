#include "pc/base/frame_name.h"

namespace pc {

std::optional<FrameName> FrameName::parse(std::string_view name) {
  FrameName f;
  std::string* part = &f.before_;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      *part += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    if (f.numbered_) return std::nullopt;  // one number a name
    size_t j = i + 1;
    if (j < name.size() && name[j] == '0') {
      f.zero_pad_ = true;
      ++j;
    }
    if (j < name.size() && name[j] >= '1' && name[j] <= '9') f.width_ = name[j++] - '0';
    if (j >= name.size() || name[j] != 'd') return std::nullopt;
    f.numbered_ = true;
    part = &f.after_;
    i = j;
  }
  return f;
}

std::string FrameName::file(unsigned n) const {
  if (!numbered_) return before_;
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) < width_)
    digits.insert(0, static_cast<size_t>(width_) - digits.size(), zero_pad_ ? '0' : ' ');
  return before_ + digits + after_;
}

}  // namespace pc
