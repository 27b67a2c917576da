#pragma once
// A name or value as a line of text shows it: unchanged when it holds no
// control character, else quoted as GNU coreutils' shell-escape style does
// (ls, and the names in mv's and rm's messages): printable runs in single
// quotes, control characters as $'\n', $'\t', ... or $'\033' octal, so that
// pasted into a shell it is the name again and on a terminal no byte of it
// acts. A single quote inside is '\''. C1 controls (U+0080 to U+009F, which
// some terminals act on as well) count as control characters.

#include <string>
#include <string_view>

namespace pc {

std::string shown_name(std::string_view name);

// Whether `text` holds a control character, as shown_name counts them.
bool holds_control(std::string_view text);

// A whole line made safe, for a value that reached it unquoted: each run of
// control characters as $'...', the rest as it is; so a line stays one line.
std::string controls_escaped(std::string_view line);

}  // namespace pc
