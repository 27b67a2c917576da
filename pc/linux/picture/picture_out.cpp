#include "pc/linux/picture/picture_out.h"

#include <cerrno>
#include <cmath>
#include <string_view>

#include "pc/base/ascii.h"
#include "pc/base/frame_name.h"
#include "pc/linux/picture/picture_png.h"
#include "pc/linux/picture/picture_terminal.h"
#include "pc/linux/picture/picture_window.h"
#include "pc/linux/run/kit_messages.h"
#include "pc/linux/run/linux_host.h"

namespace pc::linux_host {
namespace {}  // namespace

// The window's title: the program's name as DOS would spell it.
std::string window_title() {
  std::string title =
      ascii_upper(program_invocation_short_name ? program_invocation_short_name : "");
  return title.empty() ? "PIXSHAU" : title;
}

namespace {

bool display_named() {
  for (std::string_view name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    auto value = process_environment(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

Result<std::unique_ptr<PictureOutput>> open_terminal(bool required) {
  PC_TRY(TerminalLook look, terminal_look(process_environment));
  std::unique_ptr<PictureOutput> out = open_process_terminal(look);
  if (!out && required)
    return failure(
        "no terminal for the picture: standard output is not a terminal and there is no "
        "controlling terminal");
  return out;
}

// PNG files whose name numbers the frames: each frame shown is a file of its
// own, the next number's.
class NumberedPng : public PictureOutput {
 public:
  explicit NumberedPng(FrameName name) : name_(std::move(name)) {}
  void show(const Frame& frame) override { show_rows(RowsOfFrame(frame)); }
  void show_rows(const FrameRows& rows) override {
    Result<std::unique_ptr<PictureOutput>> out = open_picture_png(name_.file(next_++));
    if (!out) return kit_fail(out.error());
    (*out)->show_rows(rows);
    (*out)->finish();
  }
  void finish() override {}

 private:
  FrameName name_;
  unsigned next_ = 0;
};

}  // namespace

bool frame_is_complete(const Frame& frame) {
  return frame.width > 0 && frame.height > 0 &&
         frame.rgb.size() == static_cast<size_t>(frame.width) * frame.height * 3;
}

PictureShape monitor_shape(const Frame& frame) {
  double aspect = frame.pixel_aspect;
  if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;
  PictureShape shape{static_cast<double>(frame.width), static_cast<double>(frame.height)};
  if (aspect <= 1)
    shape.height /= aspect;
  else
    shape.width *= aspect;
  return shape;
}

Result<std::unique_ptr<PictureOutput>> open_picture_output(const Settings& settings) {
  using Output = std::unique_ptr<PictureOutput>;
  switch (settings.video) {
    case Settings::Video::none:
      return Output();
    case Settings::Video::png: {
      std::optional<FrameName> name = FrameName::parse(settings.video_file);
      if (!name) return failure("not a picture file name: " + settings.video_file);
      if (!name->numbered()) return open_picture_png(name->file(0));
      // The first frame's file is tried now, so that a bad folder is said
      // before the program runs.
      PC_CHECK(open_picture_png(name->file(0)));
      return Output(std::make_unique<NumberedPng>(*name));
    }
    case Settings::Video::window: {
      // Without a display SDL would fall back to an off-screen backend, and
      // the program would wait for a key in a window nobody sees.
      if (!display_named())
        return failure(
            "cannot open a picture window: no display (DISPLAY and WAYLAND_DISPLAY are unset)");
      PC_TRY(Output window, open_picture_window(window_title()));
      return window;
    }
    case Settings::Video::terminal:
      return open_terminal(true);
    case Settings::Video::automatic: {
      if (display_named())
        if (Result<std::unique_ptr<PictureWindow>> window = open_picture_window(window_title()))
          return Output(window.take());
      return open_terminal(false);
    }
  }
  return Output();
}

}  // namespace pc::linux_host
