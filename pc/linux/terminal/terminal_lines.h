#pragma once
// The PC's text screen on a terminal that takes no escape sequences (TERM
// unset or "dumb"): no cursor moves, no colours, only text. Each time it is
// shown, the rows whose text changed since the last time are written as
// plain lines, top to bottom, so that a dialogue can still be read and
// answered.

#include <span>
#include <string>
#include <vector>

#include "pc/base/text_cell.h"

namespace pc::linux_host {

// Whether a terminal of this TERM takes no escape sequences.
bool takes_no_escape_sequences(const char* term);

class TerminalLines {
 public:
  explicit TerminalLines(int fd);

  // Writes, in one go, each row of `cells` (rows of `columns` cells) whose
  // text changed: its characters as UTF-8, without trailing blanks, and a
  // line end. A row that was cleared has nothing to read and is not written.
  // After the process was stopped and continued every row with text is
  // written again, as the shell's lines came in between.
  void show(std::span<const TextCell> cells, int columns, int rows);

 private:
  int fd_;
  std::vector<std::string> written_;  // each row's text as last written
  unsigned continued_;                // times_continued() when last shown
};

}  // namespace pc::linux_host
