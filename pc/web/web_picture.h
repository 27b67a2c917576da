#pragma once
// QUORBO_VIDEO=FILE.png in the browser: the screen's pictures written into
// the run's folder as the Linux host writes them, by the kit's one PNG
// encoder and its one output writer. A numbered name (shot-%02d.png) takes a
// picture at every key wait, as on Linux.

#include <memory>
#include <string>

#include "pc/base/frame.h"
#include "pc/base/frame_name.h"
#include "pc/base/result.h"
#include "pc/posix/output_file.h"

namespace pc::web {

class WebPictureFile {
 public:
  explicit WebPictureFile(FrameName name) : name_(std::move(name)) {}

  // Opens the first picture's file now, so that one that cannot be written
  // is said before the program runs: "cannot write picture file NAME: why".
  Outcome open_first();
  // The next picture's file, whole or not at all. Empty, or the line that
  // says why not.
  std::string write(const FrameRows& rows);

  bool numbered() const { return name_.numbered(); }

 private:
  FrameName name_;
  unsigned next_ = 0;
  std::unique_ptr<posix::OutputFile> first_;  // opened early, until the first picture
};

}  // namespace pc::web
