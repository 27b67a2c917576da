#include "pc/linux/picture/picture_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "pc/base/round.h"
#include "pc/linux/libraries/chafa_library.h"
#include "pc/posix/write_all.h"

namespace pc::linux_host {
namespace {

// Cells of an unknown size are taken as this many pixels, the common 1:2.
constexpr int default_cell_width = 10;
constexpr int default_cell_height = 20;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

ChafaCanvasMode canvas_mode(const TerminalLook& look) {
  if (look.graphics != TerminalGraphics::symbols) return CHAFA_CANVAS_MODE_TRUECOLOR;
  switch (look.colours) {
    case TerminalColours::truecolor:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case TerminalColours::indexed256:
      return CHAFA_CANVAS_MODE_INDEXED_256;
    case TerminalColours::indexed16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
  }
  return CHAFA_CANVAS_MODE_INDEXED_256;
}

ChafaPixelMode pixel_mode(TerminalGraphics graphics) {
  switch (graphics) {
    case TerminalGraphics::sixel:
      return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalGraphics::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case TerminalGraphics::symbols:
      break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// The frame as terminal output: chafa's picture, begun at the line's start,
// its rows ended with CR LF (so it draws right in raw mode too), the colours
// reset and the cursor on the line after it.
std::string render(const ChafaLibrary& chafa, const Frame& frame, const TerminalShape& shape,
                   const TerminalLook& look) {
  CellSize cells = picture_cells(frame, shape);
  ChafaCanvasConfig* config = chafa.canvas_config_new();
  chafa.canvas_config_set_geometry(config, cells.columns, cells.rows);
  chafa.canvas_config_set_cell_geometry(
      config, shape.cell_width > 0 ? shape.cell_width : default_cell_width,
      shape.cell_height > 0 ? shape.cell_height : default_cell_height);
  chafa.canvas_config_set_pixel_mode(config, pixel_mode(look.graphics));
  chafa.canvas_config_set_canvas_mode(config, canvas_mode(look));
  // Block elements are in every terminal font; the VGA's colours are shown
  // as they are, without chafa's contrast boost.
  ChafaSymbolMap* symbols = chafa.symbol_map_new();
  chafa.symbol_map_add_by_tags(
      symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  chafa.canvas_config_set_symbol_map(config, symbols);
  chafa.symbol_map_unref(symbols);
  chafa.canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa.canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  ChafaCanvas* canvas = chafa.canvas_new(config);
  chafa.canvas_config_unref(config);
  chafa.canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, frame.rgb.data(), frame.width,
                               frame.height, frame.width * 3);
  // The fallback description has every sequence; which ones are used was
  // decided above from what the terminal is known to show.
  ChafaTermInfo* info = chafa.term_db_get_fallback_info(chafa.term_db_get_default());
  GString* printed = chafa.canvas_print(canvas, info);
  chafa.term_info_unref(info);
  chafa.canvas_unref(canvas);

  std::string out = "\r";
  out.reserve(printed->len + cells.rows + 16);
  for (size_t i = 0; i < printed->len; ++i) {
    if (printed->str[i] == '\n') out += '\r';
    out += printed->str[i];
  }
  chafa.string_free(printed, TRUE);
  out += "\x1b[0m\r\n";
  return out;
}

class TerminalPicture : public PictureOutput {
 public:
  TerminalPicture(int fd, bool owned, std::optional<TerminalShape> shape, TerminalLook look)
      : fd_(fd), owned_(owned), shape_(shape), look_(look) {}

  ~TerminalPicture() override {
    if (owned_) close(fd_);
  }

  void show(const Frame& frame) override {
    if (!frame_is_complete(frame)) return;
    const ChafaLibrary* chafa = chafa_library();
    if (!chafa) {
      if (!said_missing_)
        std::fprintf(stderr,
                     "cannot draw the picture in the terminal: libchafa is not installed\n");
      said_missing_ = true;
      return;
    }
    TerminalShape shape = shape_ ? *shape_ : terminal_shape(fd_);
    std::string out = render(*chafa, frame, shape, look_);
    std::fflush(stdout);               // what the program wrote comes before the picture
    (void)posix::write_all(fd_, out);  // a terminal that is gone shows nothing
  }

  void finish() override {}

 private:
  int fd_;
  bool owned_;
  std::optional<TerminalShape> shape_;  // fixed, or asked of the terminal at show()
  TerminalLook look_;
  bool said_missing_ = false;  // the missing libchafa is reported once
};

}  // namespace

Result<TerminalLook> terminal_look(const Environment& env) {
  TerminalLook look;
  auto get = [&](std::string_view name) {
    auto value = env(name);
    return value ? *value : std::string();
  };
  std::string term = get("TERM");
  std::string program = get("TERM_PROGRAM");
  std::string colorterm = get("COLORTERM");
  bool multiplexed =
      !get("TMUX").empty() || starts_with(term, "screen") || starts_with(term, "tmux");
  bool kitty = !multiplexed && (!get("KITTY_WINDOW_ID").empty() || term == "xterm-kitty" ||
                                term == "xterm-ghostty" || program == "ghostty");
  bool sixel = !multiplexed && !kitty &&
               (program == "WezTerm" || starts_with(term, "foot") || starts_with(term, "mlterm") ||
                !get("MLTERM").empty());

  look.graphics = kitty   ? TerminalGraphics::kitty
                  : sixel ? TerminalGraphics::sixel
                          : TerminalGraphics::symbols;
  std::string chosen = get("QUORBO_TERMINAL_GRAPHICS");
  if (chosen == "sixel")
    look.graphics = TerminalGraphics::sixel;
  else if (chosen == "kitty")
    look.graphics = TerminalGraphics::kitty;
  else if (chosen == "symbols")
    look.graphics = TerminalGraphics::symbols;
  else if (!chosen.empty())
    return failure("QUORBO_TERMINAL_GRAPHICS=" + chosen +
                   ": not a valid value (use sixel, kitty or symbols)");

  if (colorterm == "truecolor" || colorterm == "24bit" || kitty || sixel)
    look.colours = TerminalColours::truecolor;
  else if (term == "linux")
    look.colours = TerminalColours::indexed16;
  else
    look.colours = TerminalColours::indexed256;
  return look;
}

TerminalShape terminal_shape(int fd) {
  TerminalShape shape;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return shape;
  shape.columns = size.ws_col;
  shape.rows = size.ws_row;
  if (size.ws_xpixel >= size.ws_col && size.ws_ypixel >= size.ws_row) {
    shape.cell_width = size.ws_xpixel / size.ws_col;
    shape.cell_height = size.ws_ypixel / size.ws_row;
  }
  return shape;
}

CellSize picture_cells(const Frame& frame, const TerminalShape& shape) {
  PictureShape picture = monitor_shape(frame);
  double cell_aspect = shape.cell_width > 0 && shape.cell_height > 0
                           ? static_cast<double>(shape.cell_width) / shape.cell_height
                           : static_cast<double>(default_cell_width) / default_cell_height;
  int max_columns = std::max(1, shape.columns);
  int max_rows = std::max(1, shape.rows - 1);  // the last line is for the cursor
  double rows = max_columns * cell_aspect * picture.height / picture.width;
  if (rows <= max_rows) return {max_columns, std::max(1, static_cast<int>(round_to_long(rows)))};
  double columns = max_rows * picture.width / (picture.height * cell_aspect);
  return {std::clamp(static_cast<int>(round_to_long(columns)), 1, max_columns), max_rows};
}

std::unique_ptr<PictureOutput> open_picture_terminal(int fd, const TerminalShape& shape,
                                                     const TerminalLook& look) {
  return std::make_unique<TerminalPicture>(fd, false, shape, look);
}

std::unique_ptr<PictureOutput> open_process_terminal(const TerminalLook& look) {
  if (isatty(STDOUT_FILENO))
    return std::make_unique<TerminalPicture>(STDOUT_FILENO, false, std::nullopt, look);
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!isatty(fd)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalPicture>(fd, true, std::nullopt, look);
}

}  // namespace pc::linux_host
