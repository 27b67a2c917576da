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

bool FrameName::names(std::string_view name) const {
  if (!numbered_) return name == before_;
  if (name.size() <= before_.size() + after_.size() || !name.starts_with(before_) ||
      !name.ends_with(after_))
    return false;
  std::string_view middle =
      name.substr(before_.size(), name.size() - before_.size() - after_.size());
  size_t first = middle.find_first_not_of(zero_pad_ ? '0' : ' ');
  std::string_view digits = first == std::string_view::npos ? "0" : middle.substr(first);
  unsigned n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || n > 100'000'000) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return file(n) == name;
}

}  // namespace pc
