#pragma once
// QUORBO_VIDEO=FILE.png in the browser: the screen's pictures written into
// the run's folder as the Linux host writes them, by the kit's one PNG
// encoder. A numbered name (shot-%02d.png) takes a picture at every key
// wait, as on Linux.

#include <string>

#include "pc/base/frame.h"
#include "pc/base/frame_name.h"

namespace pc::web {

class WebPictureFile {
 public:
  explicit WebPictureFile(FrameName name) : name_(std::move(name)) {}

  // The next picture's file, whole or not at all: written under a
  // temporary name and renamed. Empty, or the line that says why not.
  std::string write(const FrameRows& rows);

  bool numbered() const { return name_.numbered(); }

 private:
  FrameName name_;
  unsigned next_ = 0;
};

}  // namespace pc::web
