// The QUORBO_* settings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/services/machine_profile.h"
#include "pc/services/settings.h"

using namespace pc;

namespace {

Result<Settings> read(std::map<std::string, std::string> vars) {
  return read_settings([&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

TEST(Settings, Defaults) {
  Result<Settings> r = read({});
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(r->machine, "at");
  EXPECT_EQ(r->pacing, Settings::Pacing::automatic);
  EXPECT_EQ(r->sound, Settings::Output::automatic);
  EXPECT_EQ(r->video, Settings::Video::automatic);
  EXPECT_EQ(r->trace_file, "");
}

TEST(Settings, GoodValues) {
  Result<Settings> r = read({{"QUORBO_MACHINE", "486"},
                             {"QUORBO_CLOCK", "fast"},
                             {"QUORBO_SOUND", "out/x.flac"},
                             {"QUORBO_VIDEO", "pic.PNG"},
                             {"QUORBO_TRACE", "t.txt"}});
  EXPECT_EQ(r.error(), "");
  EXPECT_EQ(r->machine, "486");
  EXPECT_EQ(r->pacing, Settings::Pacing::fast);
  EXPECT_EQ(r->sound, Settings::Output::file);
  EXPECT_EQ(r->sound_file, "out/x.flac");
  EXPECT_EQ(r->video, Settings::Video::png);
  EXPECT_EQ(r->video_file, "pic.PNG");
  EXPECT_EQ(r->trace_file, "t.txt");
  EXPECT_EQ(read({{"QUORBO_SOUND", "none"}})->sound, Settings::Output::none);
  EXPECT_EQ(read({{"QUORBO_SOUND", "live"}})->sound, Settings::Output::live);
  EXPECT_EQ(read({{"QUORBO_VIDEO", "terminal"}})->video, Settings::Video::terminal);
  EXPECT_EQ(read({{"QUORBO_TERMINAL_GRAPHICS", "kitty"}})->terminal_graphics,
            Settings::TerminalGraphics::kitty);
  EXPECT_TRUE(read({{"QUORBO_VERBOSE", "1"}})->verbose);
  EXPECT_FALSE(read({{"QUORBO_VERBOSE", "0"}})->verbose);
}

TEST(Settings, EveryMachineWordIsAProfile) {
  for (const SettingVariable& variable : setting_table()) {
    if (variable.name != "QUORBO_MACHINE") continue;
    for (const SettingWord& w : variable.words) {
      EXPECT_TRUE(valid_profile_name(w.word)) << w.word;
      EXPECT_EQ(read({{"QUORBO_MACHINE", std::string(w.word)}})->machine, w.word);
    }
  }
}

// Every profile of the core's table is a machine word, in its order.
TEST(Settings, EveryProfileIsAMachineWord) {
  std::vector<std::string_view> words, profiles;
  for (const SettingVariable& variable : setting_table())
    if (variable.name == "QUORBO_MACHINE")
      for (const SettingWord& w : variable.words) words.push_back(w.word);
  for (const MachineProfile* p : machine_profiles()) profiles.push_back(p->name);
  EXPECT_EQ(words, profiles);
  EXPECT_EQ(profile_names(), "xt, at, 386, 486");
}

// Each variable's option, named after it; only the 0-or-1 one is a switch.
TEST(Settings, EachVariableHasItsOption) {
  const std::map<std::string_view, std::pair<std::string, bool>> expected = {
      {"QUORBO_MACHINE", {"machine", false}},
      {"QUORBO_CLOCK", {"clock", false}},
      {"QUORBO_SOUND", {"sound", false}},
      {"QUORBO_VIDEO", {"video", false}},
      {"QUORBO_TRACE", {"trace", false}},
      {"QUORBO_TERMINAL_GRAPHICS", {"terminal-graphics", false}},
      {"QUORBO_VERBOSE", {"verbose", true}},
  };
  EXPECT_EQ(setting_table().size(), expected.size());
  for (const SettingVariable& variable : setting_table()) {
    auto found = expected.find(variable.name);
    ASSERT_NE(found, expected.end()) << variable.name;
    EXPECT_EQ(variable.option(), found->second.first) << variable.name;
    EXPECT_EQ(variable.is_switch(), found->second.second) << variable.name;
  }
}

TEST(Settings, BadValuesNameTheVariableAndWhatIsAllowed) {
  struct Case {
    const char* name;
    const char* value;
    const char* allowed;
  };
  for (Case c :
       {Case{"QUORBO_MACHINE", "pentium", "xt, at, 386 or 486"},
        Case{"QUORBO_MACHINE", "AT", "xt, at, 386 or 486"},
        Case{"QUORBO_CLOCK", "slow", "realtime or fast"},
        Case{"QUORBO_SOUND", "loud", "auto, live, none"},
        Case{"QUORBO_SOUND", "", "auto, live, none"},
        Case{"QUORBO_VIDEO", "out.jpg", "auto, window, terminal, none or a .png"},
        Case{"QUORBO_TRACE", "", "a file path"},
        Case{"QUORBO_TERMINAL_GRAPHICS", "bogus", "sixel, kitty or symbols"},
        Case{"QUORBO_VERBOSE", "yes", "0 or 1"},
        // A valid word with more after it, or only the start of one.
        Case{"QUORBO_VERBOSE", "10", "0 or 1"}, Case{"QUORBO_CLOCK", "fastest", "realtime or fast"},
        Case{"QUORBO_CLOCK", "realtim", "realtime or fast"},
        Case{"QUORBO_MACHINE", "386sx", "xt, at, 386 or 486"},
        Case{"QUORBO_SOUND", "nonesuch", "auto, live, none"},
        Case{"QUORBO_VIDEO", "windows", "auto, window, terminal, none or a .png"},
        Case{"QUORBO_TERMINAL_GRAPHICS", "sixels", "sixel, kitty or symbols"}}) {
    std::string error = read({{c.name, c.value}}).error();
    EXPECT_NE(error.find(std::string(c.name) + "=" + c.value), std::string::npos) << error;
    EXPECT_NE(error.find(c.allowed), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

namespace {

// A file of the source tree: QUORBO_SOURCE, else the tree this test was
// compiled from.
std::string source_file(const std::string& name) {
  const char* set = std::getenv("QUORBO_SOURCE");
  std::string here = __FILE__;
  std::string root = set ? set : here.substr(0, here.find_last_of('/')) + "/../..";
  std::ifstream in(root + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of `text` that start with `prefix`, by the variable they name
// (the text between the prefix and `name_end`).
std::map<std::string, std::string> lines_naming(const std::string& text, const std::string& prefix,
                                                const std::string& name_end) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix + "QUORBO_", 0) != 0) continue;
    size_t end = line.find(name_end, prefix.size());
    if (end == std::string::npos) continue;
    lines[line.substr(prefix.size(), end - prefix.size())] = line;
  }
  return lines;
}

// The documentation lists exactly the table's variables, each with all of
// its values: README.md's settings table ("| `NAME` | `word`, ...") and the
// quorbo(7) page ("*NAME*=*word*|...").
TEST(Settings, TheReadmeAndTheManualListExactlyTheTable) {
  struct Document {
    std::string file, prefix, name_end, word_open, word_close;
  };
  for (const Document& d : {Document{"README.md", "| `", "` |", "`", "`"},
                            Document{"doc/quorbo.7.scd", "*", "*=", "*", "*"}}) {
    std::string text = source_file(d.file);
    ASSERT_FALSE(text.empty()) << d.file;
    std::map<std::string, std::string> lines = lines_naming(text, d.prefix, d.name_end);
    std::set<std::string> documented, table;
    for (const auto& [name, line] : lines) documented.insert(name);
    for (const SettingVariable& variable : setting_table()) {
      table.insert(std::string(variable.name));
      auto line = lines.find(std::string(variable.name));
      if (line == lines.end()) continue;
      for (const SettingWord& w : variable.words)
        EXPECT_NE(line->second.find(d.word_open + std::string(w.word) + d.word_close),
                  std::string::npos)
            << d.file << ": " << variable.name << " lacks " << w.word;
    }
    EXPECT_EQ(documented, table) << d.file;
  }
}

}  // namespace
