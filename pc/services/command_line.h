#pragma once
// The kit's options on a program's command line, one for each setting of
// the settings table (--machine=486 for QUORBO_MACHINE=486), and -o for the
// program's own output. They come before the program's own arguments; the
// first argument that is no option, or "--", ends them. An option decides
// over its variable.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/base/result.h"
#include "pc/services/settings.h"

namespace pc {

struct CommandLine {
  bool help = false;     // --help or -h
  bool version = false;  // --version
  // The settings the options give, as variables and their values, in the
  // order given (a later one decides over an earlier).
  std::vector<std::pair<std::string, std::string>> settings;
  // Where the program's own arguments begin.
  size_t first_argument = 1;

  // The value an option gives `variable`, if one does.
  std::optional<std::string> setting(std::string_view variable) const;
};

// The options of `args` (args[0] the program's name). `own_output` is the
// variable that -o sets (QUORBO_SOUND for a player), empty for a program
// without an output of its own. A bad option is the one-line error that
// says why.
Result<CommandLine> read_command_line(std::span<char* const> args, std::string_view own_output);

// The options as --help lists them, a line each.
std::string options_help(std::string_view own_output);

}  // namespace pc
