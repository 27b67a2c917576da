#pragma once
// The machine's configuration, read from the QUORBO_* environment variables
// like a PC's setup; a child started through the command interpreter inherits
// it. Every variable, its values, its option, its help line and its messages
// come from one table (setting_table), so the parser, --help and the errors
// cannot drift; the defaults are the members' initial values below.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/base/result.h"

namespace pc {

struct Settings {
  enum class Pacing { automatic, realtime, fast };
  enum class Output { automatic, live, none, file };  // live: the sound device
  enum class Video { automatic, window, terminal, none, png };
  enum class TerminalGraphics { automatic, sixel, kitty, symbols };

  std::string machine = "at";
  Pacing pacing = Pacing::automatic;
  Output sound = Output::automatic;
  std::string sound_file;
  Video video = Video::automatic;
  std::string video_file;
  std::string trace_file;
  TerminalGraphics terminal_graphics = TerminalGraphics::automatic;
  bool verbose = false;
};

// One word a variable takes, and what it sets.
struct SettingWord {
  std::string_view word;
  void (*set)(Settings&, std::string_view word);
};

// One QUORBO_* variable.
struct SettingVariable {
  std::string_view name;
  std::span<const SettingWord> words;
  // A file it takes besides its words ("a sound file such as out.wav"), and
  // the test a value must pass to be one; empty when it takes none.
  std::string_view file;
  bool (*is_file)(std::string_view value);
  void (*set_file)(Settings&, std::string_view value);
  std::string_view meaning;  // one line: what it sets

  // "xt, at, 386 or 486", "auto, live, none or a sound file such as out.wav".
  std::string allowed() const;
  // Whether `value` is one of its words or a file it takes.
  bool accepts(std::string_view value) const;
  // Its long option: "machine" for QUORBO_MACHINE, "terminal-graphics" for
  // QUORBO_TERMINAL_GRAPHICS.
  std::string option() const;
  // A switch (0 or 1) is on when its option is given without a value.
  bool is_switch() const {
    return words.size() == 2 && words[0].word == "0" && words[1].word == "1";
  }
};

std::span<const SettingVariable> setting_table();

// The file name that stands for standard output (--sound=-, --video=-).
inline constexpr std::string_view standard_output_name = "-";

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The settings, or the one-line error that names the bad variable and its
// allowed values.
Result<Settings> read_settings(const Environment& env);

}  // namespace pc
