#include "pc/linux/terminal/terminal_lines.h"

#include <string_view>

#include "pc/base/cp437.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/terminal/terminal_write.h"

namespace pc::linux_host {

bool takes_no_escape_sequences(const char* term) {
  return term == nullptr || *term == 0 || std::string_view(term) == "dumb";
}

TerminalLines::TerminalLines(int fd) : fd_(fd), continued_(times_continued()) {}

void TerminalLines::show(std::span<const TextCell> cells, int columns, int rows) {
  unsigned continued = times_continued();
  if (continued != continued_ || written_.size() != static_cast<size_t>(rows)) {
    continued_ = continued;
    written_.assign(static_cast<size_t>(rows), std::string());
  }
  std::string out;
  for (size_t row = 0; row < written_.size(); ++row) {
    std::string text;
    for (size_t column = 0; column < static_cast<size_t>(columns); ++column)
      text += cp437_to_utf8(cells[row * static_cast<size_t>(columns) + column].character);
    // Code page 437's blanks (0, 0x20, 0xFF) all come out as spaces.
    text.erase(text.find_last_not_of(' ') + 1);
    if (text == written_[row]) continue;
    if (!text.empty()) out += text + '\n';
    written_[row] = std::move(text);
  }
  write_to_terminal(fd_, out);
}

}  // namespace pc::linux_host
