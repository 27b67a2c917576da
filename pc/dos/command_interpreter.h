#pragma once
// The emulated DOS's own command interpreter, the COMMAND.COM that COMSPEC
// names: it carries out "/c command" by running the command's program as a
// child, with no host shell in between (so "$DT" stays as it is).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class Dos;

// Splits a command line on blanks and tabs.
std::vector<std::string> split_command(std::string_view line);

// Carries out a command tail such as "/c QUORBO$ TT#1.$DT": the first word
// of the command is the program, found in the current folder and then along
// PATH with the letter case ignored; a name that is not found gives "Bad
// command or file name" on the console. Returns the interpreter's return code.
uint8_t run_command_interpreter(Dos& dos, std::string_view tail);

}  // namespace pc
