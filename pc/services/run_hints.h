#pragma once
// Hints: one English line where a program stays silent or speaks only German
// (a mistyped setting, VELORIN's missing file, ...). The programs and the kit
// state what happened; each host decides where a line goes: the Linux host to
// the run's standard error, the browser page to its status line. A hint never
// enters a program's own output, screen or status.

#include <functional>
#include <string>
#include <string_view>

#include "pc/program/hints.h"

namespace pc {

using HintSink = std::function<void(std::string_view line)>;
// Hints go to `sink` from now on; an empty one drops them.
void set_hint_sink(HintSink sink);
// One hint line to the sink, if there is one.
void hint(std::string_view line);

// VELORIN's missing-file message ("Es fehlt die Datei ..."), in English: which
// file was missing (a DOS name field, its padding dropped) and how many
// sample files had been patched before the run ended on it.
std::string missing_file_hint(std::string_view file, int patched);

// The sample files patched so far in this run (note_file_patched and
// note_missing_file, for the programs, are in pc/program/hints.h).
int files_patched();
// A new run in the same process starts counting again.
void reset_run_hints();

// A sample file's name that the shell cut at `$`: "NAME." left of
// "NAME.$DT". The hint names `intended`, the name with its extension back
// ("" when the extension is not known: either of the sample set's).
bool cut_at_dollar(std::string_view name);
std::string cut_name_hint(std::string_view name, std::string_view intended);

// Why the viewer stopped or how it showed a picture, in English; "" when the
// picture is shown as meant.
std::string no_picture_hint();
enum class Unopened { missing, folder, unreadable };
std::string unopened_picture_hint(std::string_view argument, std::string_view name, Unopened why);
std::string not_a_picture_hint(std::string_view name, std::span<const uint8_t> head);
std::string picture_format_hint(std::string_view name, int bits, int planes, uint8_t mode);
// For a 16-colour picture `width` pixels wide that the screen of `columns`
// pixels would hold: its last columns are lost when the width is no multiple
// of 8 (the original draws whole bytes of 8 pixels); "" otherwise.
std::string picture_width_hint(std::string_view name, int width, int columns);

// The setting of quorbo(7) that the environment variable `name` is a
// mistyping of (within two edits, letter case aside), or "" when it is a
// setting itself, no QUORBO_ name, one of the kit's own, or near none.
std::string_view mistyped_setting(std::string_view name);
// The hint for it, or "".
std::string mistyped_setting_hint(std::string_view name);

}  // namespace pc
