#pragma once
// The machine's configuration, read from the QUORBO_* environment variables
// like a PC's setup; a child started through the command interpreter inherits
// it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

struct Settings {
  enum class Pacing { automatic, realtime, fast };
  enum class Output { automatic, live, none, file };  // live: the sound device
  enum class Video { automatic, window, terminal, none, png };

  std::string machine = "at";
  Pacing pacing = Pacing::automatic;
  Output sound = Output::automatic;
  std::string sound_file;
  Video video = Video::automatic;
  std::string video_file;
  std::string trace_file;
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The settings, or the one-line error that names the bad variable and its
// allowed values.
struct SettingsResult {
  Settings settings;
  std::string error;
};
SettingsResult read_settings(const Environment& env);
// The process environment.
std::optional<std::string> process_environment(std::string_view name);

}  // namespace pc
