// The QUORBO_* settings.

#include <gtest/gtest.h>

#include <map>

#include "pc/machine_profile.h"
#include "pc/settings.h"

using namespace pc;

namespace {

SettingsResult read(std::map<std::string, std::string> vars) {
  return read_settings([&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

TEST(Settings, Defaults) {
  SettingsResult r = read({});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.settings.machine, "at");
  EXPECT_EQ(r.settings.pacing, Settings::Pacing::automatic);
  EXPECT_EQ(r.settings.sound, Settings::Output::automatic);
  EXPECT_EQ(r.settings.video, Settings::Video::automatic);
  EXPECT_EQ(r.settings.trace_file, "");
}

TEST(Settings, GoodValues) {
  SettingsResult r = read({{"QUORBO_MACHINE", "486"},
                           {"QUORBO_CLOCK", "fast"},
                           {"QUORBO_SOUND", "out/x.flac"},
                           {"QUORBO_VIDEO", "pic.PNG"},
                           {"QUORBO_TRACE", "t.txt"}});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.settings.machine, "486");
  EXPECT_EQ(r.settings.pacing, Settings::Pacing::fast);
  EXPECT_EQ(r.settings.sound, Settings::Output::file);
  EXPECT_EQ(r.settings.sound_file, "out/x.flac");
  EXPECT_EQ(r.settings.video, Settings::Video::png);
  EXPECT_EQ(r.settings.video_file, "pic.PNG");
  EXPECT_EQ(r.settings.trace_file, "t.txt");
  EXPECT_EQ(read({{"QUORBO_SOUND", "none"}}).settings.sound, Settings::Output::none);
  EXPECT_EQ(read({{"QUORBO_SOUND", "live"}}).settings.sound, Settings::Output::live);
  EXPECT_EQ(read({{"QUORBO_VIDEO", "terminal"}}).settings.video, Settings::Video::terminal);
  EXPECT_EQ(read({{"QUORBO_TERMINAL_GRAPHICS", "kitty"}}).settings.terminal_graphics,
            Settings::TerminalGraphics::kitty);
  EXPECT_TRUE(read({{"QUORBO_VERBOSE", "1"}}).settings.verbose);
  EXPECT_FALSE(read({{"QUORBO_VERBOSE", "0"}}).settings.verbose);
}

TEST(Settings, EveryMachineWordIsAProfile) {
  for (const SettingSpec& spec : setting_table()) {
    if (spec.name != "QUORBO_MACHINE") continue;
    for (const SettingWord& w : spec.words) {
      EXPECT_TRUE(valid_profile_name(w.word)) << w.word;
      EXPECT_EQ(read({{"QUORBO_MACHINE", std::string(w.word)}}).settings.machine, w.word);
    }
  }
}

TEST(Settings, BadValuesNameTheVariableAndWhatIsAllowed) {
  struct Case {
    const char* name;
    const char* value;
    const char* allowed;
  };
  for (Case c : {Case{"QUORBO_MACHINE", "pentium", "xt, at, 386 or 486"},
                 Case{"QUORBO_MACHINE", "AT", "xt, at, 386 or 486"},
                 Case{"QUORBO_CLOCK", "slow", "realtime or fast"},
                 Case{"QUORBO_SOUND", "loud", "auto, live, none"},
                 Case{"QUORBO_SOUND", "", "auto, live, none"},
                 Case{"QUORBO_VIDEO", "out.jpg", "auto, window, terminal, none or a .png"},
                 Case{"QUORBO_TRACE", "", "a file path"},
                 Case{"QUORBO_TERMINAL_GRAPHICS", "bogus", "sixel, kitty or symbols"},
                 Case{"QUORBO_VERBOSE", "yes", "0 or 1"}}) {
    std::string error = read({{c.name, c.value}}).error;
    EXPECT_NE(error.find(std::string(c.name) + "=" + c.value), std::string::npos) << error;
    EXPECT_NE(error.find(c.allowed), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}
