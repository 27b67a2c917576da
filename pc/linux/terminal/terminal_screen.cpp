#include "pc/linux/terminal/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "pc/base/cp437.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/linux/terminal/terminal_write.h"

namespace pc::linux_host {

namespace {

// What show() may have changed, put back on any way out.
constexpr std::string_view reset_sequence = "\x1b[0m\x1b[?25h\x1b[?7h";

// The PC numbers its colours blue-green-red (1 is blue), ANSI red-green-blue
// (1 is red).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string rgb(const std::array<uint8_t, 3>& c) {
  return std::to_string(c[0]) + ';' + std::to_string(c[1]) + ';' + std::to_string(c[2]);
}

// The colour number of an attribute's background: bits 4-6 with blinking
// enabled (bit 7 blinks), bits 4-7 without (bit 7 brightens), as the VGA's
// attribute controller takes it (mode control bit 3).
int background_of(uint8_t attribute, bool blink) {
  return blink ? attribute >> 4 & 0x07 : attribute >> 4;
}

// Sets everything from scratch, so that blink or brightness never lingers;
// in the DAC's own colours when they are given. A bright background is one
// of the 100-107 colours.
std::string sgr(uint8_t attribute, const TerminalScreen::Colours* colours, bool blink) {
  int foreground = attribute & 0x0F;
  int background = background_of(attribute, blink);
  std::string s = "\x1b[0;";
  if (colours) {
    s += "38;2;" + rgb((*colours)[foreground]) + ";48;2;" + rgb((*colours)[background]);
  } else {
    s += std::to_string(foreground < 8 ? 30 + ansi_colour[foreground]
                                       : 90 + ansi_colour[foreground - 8]);
    s += ';';
    s += std::to_string(background < 8 ? 40 + ansi_colour[background]
                                       : 100 + ansi_colour[background - 8]);
  }
  if (blink && attribute & 0x80) s += ";5";
  s += 'm';
  return s;
}

}  // namespace

TerminalScreen::TerminalScreen(int fd, std::optional<std::pair<int, int>> fixed_size)
    : fd_(fd),
      fixed_size_(fixed_size),
      is_terminal_(isatty(fd) == 1),
      continued_(times_continued()) {}

std::pair<int, int> TerminalScreen::terminal_size(int columns, int rows) const {
  if (fixed_size_) return *fixed_size_;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    return {size.ws_col, size.ws_row};
  }
  return {columns, rows};
}

void TerminalScreen::move_to(int row, int column) {
  if (row == row_ && column == column_) return;
  out_ += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
  row_ = row;
  column_ = column;
}

void TerminalScreen::show(std::span<const TextCell> cells, int columns, int rows,
                          CursorPosition cursor, const Colours* colours, bool blink) {
  Resend resend = take_colours(colours, blink);
  take_back_after_stop();
  shown_ = true;
  cursor_ = cursor;
  View view = fit(columns, rows, cells.size(), cursor);
  draw_cells(cells, view, resend, colours);
  // The kit's line in the terminal's rows below the screen, when it has them.
  if (!below_.empty() && (redraw_draws_below_ || !below_drawn_)) draw_below(rows);
  redraw_draws_below_ = false;
  int cursor_row = show_cursor(cursor, view);
  leave_reset_below(view, cursor_row);
  flush();
}

// The colour numbers whose colour changed since they were last sent, and
// whether the attribute's bit 7 changed meaning.
TerminalScreen::Resend TerminalScreen::take_colours(const Colours* colours, bool blink) {
  Resend resend;
  if (colours) {
    for (int i = 0; i < 16; ++i)
      if (!colours_ || (*colours_)[i] != (*colours)[i]) resend.recoloured |= 1u << i;
    if (resend.recoloured) attribute_ = -1;
    colours_ = *colours;
  } else {
    colours_.reset();
  }
  if (blink != blink_) {
    resend.reblinked = true;
    attribute_ = -1;
    blink_ = blink;
  }
  return resend;
}

// Continued after a stop: the reset was written for the shell, and the
// shell has written over the screen.
void TerminalScreen::take_back_after_stop() {
  unsigned continued = times_continued();
  bool taken_back = continued != continued_;
  continued_ = continued;
  if (taken_back) redraw_ = true;
  if (is_terminal_ && (!shown_ || taken_back)) {
    install_signal_handlers();
    reset_below_ = -2;  // registered anew below
  }
}

// The part of the screen the terminal shows, and a redraw begun where the
// shape or that part changed. A terminal smaller than the screen shows the
// part that holds the cursor, moving only as far as the cursor leaves it.
TerminalScreen::View TerminalScreen::fit(int columns, int rows, size_t cells,
                                         CursorPosition cursor) {
  auto [terminal_columns, terminal_rows] = terminal_size(columns, rows);
  if (columns != columns_ || rows != rows_ || terminal_columns != terminal_columns_ ||
      terminal_rows != terminal_rows_ || shadow_.size() != cells) {
    columns_ = columns;
    rows_ = rows;
    terminal_columns_ = terminal_columns;
    terminal_rows_ = terminal_rows;
    shadow_.assign(cells, TextCell{});
    redraw_ = true;
  }
  if (terminal_columns < columns || terminal_rows < rows)
    clipping_ = Clipping{terminal_columns, terminal_rows, columns, rows};

  View view{0, 0, std::min(rows, terminal_rows), std::min(columns, terminal_columns)};
  auto follow = [](int origin, int at, int shown, int whole) {
    if (at < origin) origin = at;
    if (at >= origin + shown) origin = at - shown + 1;
    return std::clamp(origin, 0, whole - shown);
  };
  view.top = follow(top_, cursor.row, view.rows, rows);
  view.left = follow(left_, cursor.column, view.columns, columns);
  // Moved, every cell of the terminal is written again: no erase, which
  // some terminals would keep in their history each time.
  bool moved = !redraw_ && (view.top != top_ || view.left != left_);
  if (view.top != top_ || view.left != left_) {
    top_ = view.top;
    left_ = view.left;
    redraw_ = true;
  }
  if (redraw_) {
    // Default colours first, so the erase leaves the terminal's own blank.
    out_ += moved ? "\x1b[0m" : "\x1b[0m\x1b[H\x1b[2J";
    attribute_ = -1;
    row_ = moved ? -1 : 0;
    column_ = moved ? -1 : 0;
    cursor_shown_.reset();
  }
  return view;
}

// Each run of changed cells, written in one go from one cursor move.
void TerminalScreen::draw_cells(std::span<const TextCell> cells, const View& view,
                                const Resend& resend, const Colours* colours) {
  auto resent = [&](TextCell cell) {
    return (resend.recoloured >> (cell.attribute & 0x0F) & 1) ||
           (resend.recoloured >> background_of(cell.attribute, blink_) & 1) ||
           (resend.reblinked && cell.attribute & 0x80);
  };
  bool autowrap_off = false;
  for (int row = 0; row < view.rows; ++row) {
    // The cells of this terminal row, from the screen's row top + row.
    const size_t line = static_cast<size_t>(view.top + row) * static_cast<size_t>(columns_) +
                        static_cast<size_t>(view.left);
    for (int column = 0; column < view.columns;) {
      auto changed = [&](int c) {
        return redraw_ || cells[line + c] != shadow_[line + c] || resent(cells[line + c]);
      };
      if (!changed(column)) {
        ++column;
        continue;
      }
      int end = column;
      while (end < view.columns && changed(end)) ++end;
      if (end == terminal_columns_ && !autowrap_off) {
        // Writing the last column must neither wrap nor, on the last row,
        // scroll the terminal.
        out_ += "\x1b[?7l";
        autowrap_off = true;
      }
      move_to(row, column);
      for (; column < end; ++column) {
        TextCell cell = cells[line + column];
        if (cell.attribute != attribute_) {
          out_ += sgr(cell.attribute, colours, blink_);
          attribute_ = cell.attribute;
        }
        out_ += cp437_to_utf8(cell.character);
        shadow_[line + column] = cell;
      }
      // Past the last column terminals differ on where the cursor stands.
      column_ = end < terminal_columns_ ? end : -1;
    }
  }
  if (redraw_) redraw_draws_below_ = true;
  redraw_ = false;
  if (autowrap_off) out_ += "\x1b[?7h";
}

// The hardware cursor, shown only where the terminal has the cell; the
// terminal row it stands on, or -1.
int TerminalScreen::show_cursor(CursorPosition cursor, const View& view) {
  bool inside = cursor.row >= view.top && cursor.row < view.top + view.rows &&
                cursor.column >= view.left && cursor.column < view.left + view.columns;
  bool shown = cursor.visible && inside;
  if (shown) move_to(cursor.row - view.top, cursor.column - view.left);
  if (cursor_shown_ != shown) {
    out_ += shown ? "\x1b[?25h" : "\x1b[?25l";
    cursor_shown_ = shown;
  }
  return inside ? cursor.row - view.top : -1;
}

// A stop or a signal leaves the cursor at the start of the row below the
// last one the screen uses (a character or a background that shows), so
// that the shell's lines come after it.
void TerminalScreen::leave_reset_below(const View& view, int cursor_row) {
  const uint8_t shown_background = blink_ ? 0x70 : 0xF0;
  int last = cursor_row;
  for (int row = view.rows - 1; row > last; --row) {
    const size_t line = static_cast<size_t>(view.top + row) * static_cast<size_t>(columns_) +
                        static_cast<size_t>(view.left);
    bool used = false;
    for (int column = 0; column < view.columns && !used; ++column) {
      TextCell cell = shadow_[line + column];
      used = (cell.character != ' ' && cell.character != 0) || (cell.attribute & shown_background);
    }
    if (used) last = row;
  }
  if (is_terminal_ && last != reset_below_) {
    std::string reset(reset_sequence);
    reset += last < 0 ? "\x1b[H" : "\x1b[" + std::to_string(last + 1) + ";1H\r\n";
    reset += "\x1b[J";  // and the kit's line below the screen gone
    register_terminal_reset(fd_, reset);
    reset_below_ = last;
  }
}

// Pieces of at most the terminal's width, broken at blanks where possible.
std::vector<std::string> TerminalScreen::wrapped(std::string_view line, int width) {
  std::vector<std::string> pieces;
  while (!line.empty() && width > 0) {
    size_t take = std::min(line.size(), static_cast<size_t>(width));
    if (take < line.size()) {
      size_t blank = line.rfind(' ', take);
      if (blank != std::string_view::npos && blank > 0) take = blank;
    }
    pieces.emplace_back(line.substr(0, take));
    line.remove_prefix(take);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  return pieces;
}

void TerminalScreen::show_below(std::string line) {
  below_ = std::move(line);
  below_drawn_ = false;
}

void TerminalScreen::draw_below(int rows) {
  std::vector<std::string> pieces = wrapped(below_, terminal_columns_);
  if (static_cast<int>(pieces.size()) > terminal_rows_ - rows) return;
  out_ += "\x1b[0m";
  attribute_ = -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    move_to(rows + static_cast<int>(i), 0);
    out_ += pieces[i];
    out_ += "\x1b[K";
    column_ = -1;
  }
  below_rows_ = static_cast<int>(pieces.size());
  below_drawn_ = true;
}

void TerminalScreen::resized() {
  redraw_ = true;
}

void TerminalScreen::finish(bool interrupted) {
  if (!shown_) return;
  out_ += "\x1b[0m";
  attribute_ = -1;
  // The kit's line goes; it comes again with the kit's held lines.
  if (below_drawn_) {
    for (int i = 0; i < below_rows_; ++i) {
      move_to(rows_ + i, 0);
      out_ += "\x1b[K";
    }
    below_drawn_ = false;
  }
  below_.clear();
  bool mid_line = false;
  if (interrupted && is_terminal_ && reset_below_ >= -1) {
    out_ += reset_below_ < 0 ? "\x1b[H" : "\x1b[" + std::to_string(reset_below_ + 1) + ";1H\r\n";
    row_ = column_ = -1;
  } else if (terminal_columns_ > 0 && terminal_rows_ > 0) {
    int column = std::clamp(cursor_.column - left_, 0, terminal_columns_ - 1);
    move_to(std::clamp(cursor_.row - top_, 0, terminal_rows_ - 1), column);
    mid_line = column != 0;
  }
  out_ += "\x1b[?25h";
  cursor_shown_ = true;
  if (mid_line) {
    out_ += "\r\n";
    row_ = column_ = -1;
  }
  flush();
  if (is_terminal_) forget_terminal_reset();
  shown_ = false;
}

void TerminalScreen::flush() {
  write_to_terminal(fd_, out_);
  out_.clear();
}

}  // namespace pc::linux_host
