// The English hint lines: VELORIN's missing file and mistyped settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/services/run_hints.h"

using namespace pc;

TEST(RunHints, MissingFileNamesTheFileAndThePatchedCount) {
  struct Case {
    std::string_view field;
    int patched;
    std::string line;
  };
  const std::string stopped =
      " is missing here or cannot be opened for reading and writing, so the installer stopped; ";
  const Case cases[] = {
      {"TT#1.$DT", 0, "the file TT#1.$DT" + stopped + "no sample file was patched"},
      // A name field with its blank and NULs, as the table holds it.
      {std::string_view("EE#1.$DT \0\0\0", 12), 0,
       "the file EE#1.$DT" + stopped + "no sample file was patched"},
      {std::string_view("EE#2.$DT \0\0\0", 12), 1,
       "the file EE#2.$DT" + stopped +
           "1 sample file was patched before it, it and the files after it were not"},
      {"NT#4.$DT ", 29,
       "the file NT#4.$DT" + stopped +
           "29 sample files were patched before it, it and the files after it were not"},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_file_hint(c.field, c.patched), c.line) << c.field;
}

TEST(RunHints, MissingFileGoesToTheSinkWithTheRunsCount) {
  std::vector<std::string> lines;
  set_hint_sink([&lines](std::string_view line) { lines.emplace_back(line); });
  reset_run_hints();
  note_file_patched();
  note_file_patched();
  note_missing_file(std::string_view("GR#3.$MS \0\0\0", 12));
  set_hint_sink({});
  note_missing_file("TT#1.$DT");  // no sink: dropped
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], missing_file_hint("GR#3.$MS", 2));
  EXPECT_EQ(files_patched(), 2);
  reset_run_hints();
  EXPECT_EQ(files_patched(), 0);
}

TEST(RunHints, MistypedSettings) {
  struct Case {
    std::string_view name;
    std::string_view setting;  // "" when no hint is due
  };
  const Case cases[] = {
      {"QUORBO_SOUNDS", "QUORBO_SOUND"},
      {"QUORBO_MACHNE", "QUORBO_MACHINE"},
      {"QUORBO_VIEDO", "QUORBO_VIDEO"},  // two letters swapped
      {"QUORBO_CLK", "QUORBO_CLOCK"},    // two letters short
      {"QUORBO_verbose", "QUORBO_VERBOSE"},
      {"QUORBO_TERMINAL_GRAPHIC", "QUORBO_TERMINAL_GRAPHICS"},
      {"QUORBO_TRACER", "QUORBO_TRACE"},
      // The settings themselves, and names not near one.
      {"QUORBO_SOUND", ""},
      {"QUORBO_TERMINAL_GRAPHICS", ""},
      {"QUORBO_SPEED", ""},
      {"QUORBO_CL", ""},  // three edits from QUORBO_CLOCK
      {"QUORB_SOUND", ""},
      {"SOUND", ""},
      // The kit's own variables and the build's and tests'.
      {"QUORBO_BIN", ""},
      {"QUORBO_SOURCE", ""},
      {"QUORBO_BUILD", ""},
      {"QUORBO_KIT_CHANNEL", ""},
      {"QUORBO_NO_SOUND_DEVICE", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mistyped_setting(c.name), c.setting) << c.name;
    if (c.setting.empty())
      EXPECT_EQ(mistyped_setting_hint(c.name), "") << c.name;
    else
      EXPECT_EQ(mistyped_setting_hint(c.name), std::string(c.name) +
                                                   " is no setting and is ignored: did you mean " +
                                                   std::string(c.setting) + "? (see quorbo(7))");
  }
}

TEST(RunHints, NamesCutAtTheDollar) {
  struct Case {
    std::string_view name;
    bool cut;
  };
  for (const Case& c : {Case{"TT#1.", true}, Case{"out/EE#2.", true}, Case{"a.b/YS#17.", true},
                        Case{"TT#1.$DT", false}, Case{"a.b.", false}, Case{".", false},
                        Case{"dir/.", false}, Case{"TT#1", false}})
    EXPECT_EQ(cut_at_dollar(c.name), c.cut) << c.name;
  EXPECT_EQ(cut_name_hint("TT#1.", "TT#1.$DT"),
            "TT#1. is not there but TT#1.$DT is: the shell took $DT for a variable; quote the "
            "name: 'TT#1.$DT'");
}

TEST(RunHints, PicturesTheOriginalShowsOtherwiseThanMeant) {
  struct Case {
    int bits, planes;
    uint8_t mode;
    std::string_view what;  // "" when shown as meant
  };
  const Case cases[] = {
      {8, 1, 0x13, ""},
      {1, 1, 0x12, ""},
      {1, 4, 0x0D, ""},
      {1, 3, 0x10, ""},
      {8, 3, 0x13, "24 bits a pixel (3 planes of 8 bits)"},
      {8, 4, 0x13, "32 bits a pixel (4 planes of 8 bits)"},
      {24, 1, 0x13, "24 bits a pixel"},
      {4, 1, 0x0E, "packed pixels of 4 bits"},
      {2, 1, 0x0D, "packed pixels of 2 bits"},
      {1, 5, 0x12, "5 planes, more than the mode's 4"},
  };
  for (const Case& c : cases) {
    std::string line = picture_format_hint("A.PCX", c.bits, c.planes, c.mode);
    if (c.what.empty()) {
      EXPECT_EQ(line, "") << c.bits << "x" << c.planes;
    } else {
      EXPECT_EQ(line.rfind("A.PCX has " + std::string(c.what) + ": it is shown in mode ", 0), 0u)
          << line;
      EXPECT_NE(line.find("as the original PIXSHAU shows such a picture"), std::string::npos);
    }
  }
}

// A 16-colour picture whose width is no multiple of 8 loses its last
// columns, and is said to, only when the screen would have held them.
TEST(RunHints, AWidthOfNoWholeBytesSaysWhatIsLost) {
  struct Case {
    int width, columns;
    std::string_view said;  // "" when nothing is lost
  };
  const Case cases[] = {
      {640, 640, ""},
      {8, 320, ""},
      {1, 320, "1 pixel wide, no multiple of 8: its last 1 column is not shown"},
      {13, 320, "13 pixels wide, no multiple of 8: its last 5 columns are not shown"},
      {637, 640, "637 pixels wide, no multiple of 8: its last 5 columns are not shown"},
      {645, 640, ""},  // cut to the screen anyway
      {0, 320, ""},
      {-3, 320, ""},
  };
  for (const Case& c : cases) {
    std::string line = picture_width_hint("A.PCX", c.width, c.columns);
    if (c.said.empty()) {
      EXPECT_EQ(line, "") << c.width;
    } else {
      EXPECT_EQ(line.rfind("A.PCX is " + std::string(c.said), 0), 0u) << line;
      EXPECT_NE(line.find("as the original PIXSHAU shows such a picture"), std::string::npos);
    }
  }
}

TEST(RunHints, NotAPictureSaysWhatItIs) {
  struct Case {
    std::vector<uint8_t> head;
    std::string_view said;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, "(it is a JPEG picture)"},
      {{0x89, 'P', 'N', 'G', 13, 10}, "(it is a PNG picture)"},
      {{'G', 'I', 'F', '8', '9', 'a'}, "(it is a GIF picture)"},
      {{}, "(it is empty)"},
      {{'n', 'o'}, "(its first byte is 6Eh, not a PCX file's 0Ah)"},
  };
  for (const Case& c : cases) {
    std::string line = not_a_picture_hint("X.PCX", c.head);
    EXPECT_EQ(line.rfind("X.PCX is no PCX picture " + std::string(c.said), 0), 0u) << line;
  }
}
