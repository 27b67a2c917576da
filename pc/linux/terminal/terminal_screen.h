#pragma once
// The PC's text screen mirrored onto a terminal. A shadow of what the
// terminal shows is kept, and each update sends only the cells that changed:
// a cursor move where a run of changed cells starts, SGR where the attribute
// changes, the characters as UTF-8. No alternate screen: what the program
// leaves stays on the terminal when it ends, as under DOS.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/base/text_cell.h"

namespace pc::linux_host {

class TerminalScreen {
 public:
  // Draws on `fd`. Its size is asked of the terminal on each update unless
  // `fixed_size` (columns, rows) is given; a file or pipe without one is
  // taken to be as large as the PC screen.
  explicit TerminalScreen(int fd, std::optional<std::pair<int, int>> fixed_size = {});

  // Brings the terminal up to date with `cells` (rows of `columns` cells) in
  // one write, and puts the terminal's cursor where the PC's is. A terminal
  // smaller than the PC screen shows the part that holds the PC's cursor,
  // following it as it moves. After the process
  // was stopped and continued, everything is drawn anew.
  // With `colours` (the 16 colours as the VGA's DAC holds them) cells are
  // sent in those colours (38;2;R;G;B) and any cell whose colour changed is
  // sent again; without, in the terminal's own 16. `blink` is the VGA's
  // blink enable (attribute mode control bit 3): with it, attribute bit 7
  // blinks (SGR 5); without, it is the background's bit 3, a bright
  // background; a change sends the cells with bit 7 again.
  using Colours = std::array<std::array<uint8_t, 3>, 16>;
  void show(std::span<const TextCell> cells, int columns, int rows, CursorPosition cursor,
            const Colours* colours = nullptr, bool blink = true);

  // A line of the kit's to show on the terminal's rows below the PC screen,
  // wrapped to the terminal's width, from the next show() on whenever the
  // terminal has rows enough there. finish() takes it away again.
  void show_below(std::string line);

  // The terminal's contents can no longer be trusted (its size changed): the
  // next show() clears it and draws everything.
  void resized();

  // Leaves the terminal for the shell: default colours, the cursor shown
  // where DOS left it, the screen's contents as they are; and when that
  // cursor stands inside a line, one line end, so that the shell's prompt
  // starts a line of its own. An interrupted program (Ctrl-C) leaves the
  // cursor as a signal does: at the start of the row below the last one the
  // screen uses, so that the shell's lines come after the screen.
  void finish(bool interrupted = false);

  // The last terminal that was too small for the whole PC screen, if any.
  struct Clipping {
    int terminal_columns, terminal_rows;
    int columns, rows;  // the PC screen's
  };
  std::optional<Clipping> clipping() const { return clipping_; }

 private:
  // The screen's rows and columns that the terminal shows, from its cell
  // (top, left).
  struct View {
    int top, left, rows, columns;
  };
  // What to send again though the cell did not change.
  struct Resend {
    unsigned recoloured = 0;  // the colour numbers whose colour changed
    bool reblinked = false;   // the cells with bit 7
  };
  Resend take_colours(const Colours* colours, bool blink);
  void take_back_after_stop();
  View fit(int columns, int rows, size_t cells, CursorPosition cursor);
  void draw_cells(std::span<const TextCell> cells, const View& view, const Resend& resend,
                  const Colours* colours);
  int show_cursor(CursorPosition cursor, const View& view);
  void leave_reset_below(const View& view, int cursor_row);
  std::pair<int, int> terminal_size(int columns, int rows) const;
  void move_to(int row, int column);
  void draw_below(int rows);
  static std::vector<std::string> wrapped(std::string_view line, int width);
  void flush();

  int fd_;
  std::optional<std::pair<int, int>> fixed_size_;
  bool is_terminal_;

  // What the terminal shows, for the PC screen of columns_ x rows_ cells on
  // a terminal of terminal_columns_ x terminal_rows_.
  std::vector<TextCell> shadow_;
  int columns_ = 0, rows_ = 0;
  int terminal_columns_ = 0, terminal_rows_ = 0;
  int top_ = 0, left_ = 0;  // the screen's cell in the terminal's top left corner
  int reset_below_ = -2;    // the last used row the registered reset moves below
  std::string below_;       // the kit's line below the screen
  int below_rows_ = 0;      // the terminal rows it took when last drawn
  bool below_drawn_ = false;
  bool redraw_draws_below_ = false;  // a full redraw erased it: drawn again
  bool redraw_ = true;
  unsigned continued_;  // times_continued() when last drawn
  std::optional<Clipping> clipping_;

  // The terminal's state as far as we know it; -1 for not known.
  int attribute_ = -1;
  int row_ = -1, column_ = -1;
  std::optional<bool> cursor_shown_;
  CursorPosition cursor_;
  bool shown_ = false;

  std::string out_;
  std::optional<Colours> colours_;  // the true colours last sent
  bool blink_ = true;               // the blink enable the cells were last sent with
};

}  // namespace pc::linux_host
