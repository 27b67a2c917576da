#pragma once
// The picture drawn in the terminal through libchafa: sixel or kitty graphics
// where the terminal has them, coloured character cells elsewhere. It is sized
// to the terminal and left on the screen, with the cursor on the line after it.

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/linux/picture/picture_out.h"
#include "pc/services/settings.h"

namespace pc::linux_host {

enum class TerminalGraphics { symbols, sixel, kitty };
enum class TerminalColours { truecolor, indexed256, indexed16 };

struct TerminalLook {
  TerminalGraphics graphics = TerminalGraphics::symbols;
  TerminalColours colours = TerminalColours::indexed256;
};

// What the terminal can show, judged conservatively from the environment
// (TERM, TERM_PROGRAM, KITTY_WINDOW_ID, COLORTERM, TMUX), or as
// QUORBO_TERMINAL_GRAPHICS=sixel|kitty|symbols says. A one-line failure for
// a bad QUORBO_TERMINAL_GRAPHICS.
Result<TerminalLook> terminal_look(const Environment& env);

struct TerminalShape {
  int columns = 80;
  int rows = 24;
  int cell_width = 0;  // pixels; 0 when the terminal does not say
  int cell_height = 0;
};
// The shape of the terminal on `fd` (TIOCGWINSZ); 80 x 24 when unknown.
TerminalShape terminal_shape(int fd);

// The picture's size in cells: as wide as the terminal, or as high as it less
// one line for the cursor, keeping the monitor's shape of the frame.
struct CellSize {
  int columns;
  int rows;
};
CellSize picture_cells(const Frame& frame, const TerminalShape& shape);

// Draws on `fd`, which stays open and is not owned, at a fixed shape; for
// tests and for callers that know their terminal.
std::unique_ptr<PictureOutput> open_picture_terminal(int fd, const TerminalShape& shape,
                                                     const TerminalLook& look);
// Draws on the process's terminal: standard output when it is one, else the
// controlling terminal. Sized at show(). Null when there is no terminal.
std::unique_ptr<PictureOutput> open_process_terminal(const TerminalLook& look);

}  // namespace pc::linux_host
