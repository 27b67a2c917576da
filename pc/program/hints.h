#pragma once
// What a program states for the kit's English hints (pc/services/run_hints.h), where
// its own message is German or missing. The hint never enters the program's
// own output.

#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

// A sample file took its new word.
void note_file_patched();
// The installer ends on its missing-file message for the name field `field`:
// the hint goes out, counting the files patched so far in this run.
void note_missing_file(std::string_view field);

// The player could not open the sample file `name`: a hint when the shell
// cut "NAME.$DT" at its `$`.
void note_sample_unopened(std::string_view name);

// The viewer: no picture named; `name` (the argument `argument` with
// ".PCX" added when it held no dot) could not be opened; its header
// `head` (the bytes read) has no PCX mark; a picture of `bits` bits a pixel
// in `planes` planes shown in `mode`.
void note_no_picture_named();
void note_picture_unopened(std::string_view argument, std::string_view name);
void note_not_a_picture(std::string_view name, std::span<const uint8_t> head);
void note_picture_format(std::string_view name, int bits, int planes, uint8_t mode);
// A 16-colour picture whose last columns the screen loses: its width is no
// multiple of 8 and the screen of `columns` pixels would hold it all.
void note_picture_width(std::string_view name, int width, int columns);

}  // namespace pc
