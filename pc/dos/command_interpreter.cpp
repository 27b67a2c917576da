#include "pc/dos/command_interpreter.h"

#include "pc/dos/dos.h"

namespace pc {

std::vector<std::string> split_command(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

uint8_t run_command_interpreter(Dos& dos, std::string_view tail) {
  std::vector<std::string> words = split_command(tail);
  // Only "/c command" is carried out; an interactive shell has no place here.
  if (words.empty() || (words[0] != "/c" && words[0] != "/C")) return 0;
  words.erase(words.begin());
  if (words.empty()) return 0;
  auto result = dos.run_program(words);
  if (!result.started) {
    static constexpr std::string_view message = "Bad command or file name\r\n";
    dos.write(1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()),
                                          message.size()));
    return 1;
  }
  return result.return_code;
}

}  // namespace pc
