#pragma once
// The name of the temporary file that takes an output's new content beside
// the file it will replace: "NAME.XXXXXX.partial", the six Xs random letters
// and digits.

#include <string>
#include <string_view>

namespace pc::posix {

// The pattern for the file `name` in a folder whose names may be
// `name_max` bytes long (0 when unknown: NAME_MAX). The name is cut short,
// at a character's start, where the whole would be longer, so that any
// name the file system accepts can be written.
std::string temporary_pattern(std::string_view name, long name_max);

// Fills the six Xs of a pattern with a fresh choice.
void fill_temporary_pattern(std::string& pattern);

}  // namespace pc::posix
