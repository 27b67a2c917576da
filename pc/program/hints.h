#pragma once
// What a program states for the kit's English hints (pc/run_hints.h), where
// its own message is German or missing. The hint never enters the program's
// own output.

#include <string_view>

namespace pc {

// A sample file took its new word.
void note_file_patched();
// The installer ends on its missing-file message for the name field `field`:
// the hint goes out, counting the files patched so far in this run.
void note_missing_file(std::string_view field);

}  // namespace pc
