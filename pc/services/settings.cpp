#include "pc/services/settings.h"

#include <array>
#include <vector>

#include "pc/base/ascii.h"
#include "pc/base/frame_name.h"
#include "pc/base/shown_name.h"
#include "pc/services/machine_profile.h"

namespace pc {
namespace {

using S = Settings;

void set_machine(S& s, std::string_view w) {
  s.machine = std::string(w);
}

// The machine's words are the profiles' names, in the profiles' order.
std::span<const SettingWord> machine_words() {
  static const std::vector<SettingWord> words = [] {
    std::vector<SettingWord> w;
    for (const MachineProfile* profile : machine_profiles())
      w.push_back({profile->name, set_machine});
    return w;
  }();
  return words;
}
constexpr std::array clock_words = {
    SettingWord{"realtime", [](S& s, std::string_view) { s.pacing = S::Pacing::realtime; }},
    SettingWord{"fast", [](S& s, std::string_view) { s.pacing = S::Pacing::fast; }},
};
constexpr std::array sound_words = {
    SettingWord{"auto", [](S& s, std::string_view) { s.sound = S::Output::automatic; }},
    SettingWord{"live", [](S& s, std::string_view) { s.sound = S::Output::live; }},
    SettingWord{"none", [](S& s, std::string_view) { s.sound = S::Output::none; }},
};
constexpr std::array video_words = {
    SettingWord{"auto", [](S& s, std::string_view) { s.video = S::Video::automatic; }},
    SettingWord{"window", [](S& s, std::string_view) { s.video = S::Video::window; }},
    SettingWord{"terminal", [](S& s, std::string_view) { s.video = S::Video::terminal; }},
    SettingWord{"none", [](S& s, std::string_view) { s.video = S::Video::none; }},
};
constexpr std::array graphics_words = {
    SettingWord{"sixel",
                [](S& s, std::string_view) { s.terminal_graphics = S::TerminalGraphics::sixel; }},
    SettingWord{"kitty",
                [](S& s, std::string_view) { s.terminal_graphics = S::TerminalGraphics::kitty; }},
    SettingWord{"symbols",
                [](S& s, std::string_view) { s.terminal_graphics = S::TerminalGraphics::symbols; }},
};
constexpr std::array verbose_words = {
    SettingWord{"0", [](S& s, std::string_view) { s.verbose = false; }},
    SettingWord{"1", [](S& s, std::string_view) { s.verbose = true; }},
};

// A sound file: a name with an extension, not a folder, or "-" for standard
// output (a WAV). Its type is checked when it is opened, with a message of
// its own.
bool is_sound_file(std::string_view v) {
  if (v == standard_output_name) return true;
  return !v.empty() && v.back() != '/' && v.find('.') != std::string_view::npos;
}
// A .png file, its frames numbered by one %d (shot-%03d.png) if it asks, or
// "-" for standard output.
bool is_png_file(std::string_view v) {
  if (v == standard_output_name) return true;
  return v.size() > 4 && ends_with_ignoring_case(v, ".png") && FrameName::parse(v).has_value();
}
bool is_any_file(std::string_view v) {
  return !v.empty();
}

const std::array<SettingVariable, 7>& table() {
  static const std::array<SettingVariable, 7> variables = {
      SettingVariable{"QUORBO_MACHINE", machine_words(), "", nullptr, nullptr,
                      "the PC the programs run on: its processor and bus timing"},
      SettingVariable{"QUORBO_CLOCK", clock_words, "", nullptr, nullptr,
                      "whether emulated time is paced against the wall clock"},
      SettingVariable{"QUORBO_SOUND", sound_words,
                      "a sound file such as out.wav, or - for standard output", is_sound_file,
                      [](S& s, std::string_view v) {
                        s.sound = S::Output::file;
                        s.sound_file = std::string(v);
                      },
                      "where the speaker is heard"},
      SettingVariable{"QUORBO_VIDEO", video_words,
                      "a .png file (a %d in its name numbers the frames), or - for standard output",
                      is_png_file,
                      [](S& s, std::string_view v) {
                        s.video = S::Video::png;
                        s.video_file = std::string(v);
                      },
                      "where the screen's picture goes"},
      SettingVariable{"QUORBO_TRACE",
                      {},
                      "a file path",
                      is_any_file,
                      [](S& s, std::string_view v) { s.trace_file = std::string(v); },
                      "a trace of every port access and video BIOS call"},
      SettingVariable{"QUORBO_TERMINAL_GRAPHICS", graphics_words, "", nullptr, nullptr,
                      "how a picture is drawn in the terminal"},
      SettingVariable{"QUORBO_VERBOSE", verbose_words, "", nullptr, nullptr,
                      "1: a report on standard error of what the emulated PC did"},
  };
  return variables;
}

}  // namespace

std::string SettingVariable::allowed() const {
  std::string text;
  size_t count = words.size() + (file.empty() ? 0 : 1);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += i < words.size() ? words[i].word : file;
  }
  return text;
}

bool SettingVariable::accepts(std::string_view value) const {
  for (const SettingWord& w : words)
    if (w.word == value) return true;
  return is_file && is_file(value);
}

std::string SettingVariable::option() const {
  std::string text(name.substr(std::string_view("QUORBO_").size()));
  for (char& c : text) c = c == '_' ? '-' : ascii_lower(c);
  return text;
}

std::span<const SettingVariable> setting_table() {
  return table();
}

Result<Settings> read_settings(const Environment& env) {
  Settings settings;
  for (const SettingVariable& variable : table()) {
    std::optional<std::string> value = env(variable.name);
    if (!value) continue;
    const SettingWord* word = nullptr;
    for (const SettingWord& w : variable.words)
      if (w.word == *value) word = &w;
    if (word) {
      word->set(settings, *value);
    } else if (variable.accepts(*value)) {
      variable.set_file(settings, *value);
    } else {
      return failure(std::string(variable.name) + "=" + shown_name(*value) +
                     ": not a valid value (use " + variable.allowed() + ")");
    }
  }
  return settings;
}

}  // namespace pc
