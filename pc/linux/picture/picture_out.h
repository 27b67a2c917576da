#pragma once
// Where the emulated screen's final picture goes (QUORBO_VIDEO): a PNG file, a
// window, the terminal, or nowhere.

#include <memory>
#include <string>

#include "pc/base/frame.h"
#include "pc/base/result.h"
#include "pc/services/settings.h"

namespace pc::linux_host {

class PictureOutput {
 public:
  virtual ~PictureOutput() = default;
  // The program's final picture: written (PNG), shown and kept (window), or
  // drawn (terminal).
  virtual void show(const Frame& frame) = 0;
  // The same, read a row at a time: outputs that need not hold all the
  // pixels at once (a PNG file) take the rows as they are, the others draw
  // them whole first.
  virtual void show_rows(const FrameRows& rows) { show(rows.frame()); }
  // Called once at the very end of the process (after show): a window waits
  // here until it is closed or a key is pressed in it.
  virtual void finish() = 0;
};

// The output that the settings ask for; null for `none`, or for `auto` when
// there is neither a display nor a terminal. A one-line failure for a PNG
// file that cannot be created, `window` with no display, `terminal` with no
// terminal.
Result<std::unique_ptr<PictureOutput>> open_picture_output(const Settings& settings);

// A window's title: the program's name as DOS would spell it (PIXSHAU).
std::string window_title();

// Whether the frame holds a picture: a positive size and all its pixels.
bool frame_is_complete(const Frame& frame);

// The frame's shape on the monitor in square pixels: its width kept and its
// height stretched by the pixel aspect, or its width stretched when the pixels
// are wider than high, so no pixel is lost. 640 x 350 at 0.729 is 640 x 480.
struct PictureShape {
  double width;
  double height;
};
PictureShape monitor_shape(const Frame& frame);

}  // namespace pc::linux_host
