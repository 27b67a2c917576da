#pragma once
// The name of a picture file that may number its frames, printf-style:
// "shot-%03d.png" gives shot-000.png, shot-001.png, ... A name is taken
// apart here and never handed to printf, so no other conversion can act.

#include <optional>
#include <string>
#include <string_view>

namespace pc {

class FrameName {
 public:
  // Nothing when the name holds a '%' other than one %d (with a 0 flag and
  // a width up to 9 allowed) or %%.
  static std::optional<FrameName> parse(std::string_view name);

  bool numbered() const { return numbered_; }
  // The file name of frame `n`; the name itself (%% as %) when not numbered.
  std::string file(unsigned n) const;
  // Whether `name` is the file of one of the frames.
  bool names(std::string_view name) const;

 private:
  std::string before_, after_;
  bool numbered_ = false;
  bool zero_pad_ = false;
  int width_ = 0;
};

}  // namespace pc
