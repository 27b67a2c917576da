#include "pc/base/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names as a line shows them: those without control characters as they are,
// the rest in the shell-escape quoting of ls and mv.
TEST(ShownName, ControlCharactersAreQuotedAsCoreutilsQuotesThem) {
  struct Case {
    std::string name, shown;
  };
  for (const Case& c : {
           Case{"TT#1.$DT", "TT#1.$DT"},
           Case{"it's here", "it's here"},
           Case{"", ""},
           Case{"x\033]0;PWNED\a", "'x'$'\\033'']0;PWNED'$'\\a'"},
           Case{"a\nb", "'a'$'\\n''b'"},
           Case{"\r\n", "$'\\r\\n'"},
           Case{"tab\there", "'tab'$'\\t''here'"},
           Case{"o'k\n", "'o'\\''k'$'\\n'"},
           Case{"del\x7f", "'del'$'\\177'"},
           Case{"csi\xc2\x9b"
                "2J",
                "'csi'$'\\302\\233''2J'"},
           Case{"caf\xc3\xa9\x01", "'caf\xc3\xa9'$'\\001'"},
       }) {
    EXPECT_EQ(pc::shown_name(c.name), c.shown) << c.shown;
    EXPECT_EQ(pc::holds_control(c.name), c.name != c.shown) << c.shown;
    EXPECT_FALSE(pc::holds_control(pc::shown_name(c.name))) << c.shown;
  }
}

// A line that a value reached unquoted: its control runs escaped in place,
// the rest as it was, one line whatever the value held.
TEST(ShownName, ALineKeepsItsTextAndLosesItsControls) {
  struct Case {
    std::string line, safe;
  };
  for (const Case& c : {
           Case{"QUORBO_SOUND=out.wav: cannot write", "QUORBO_SOUND=out.wav: cannot write"},
           Case{"QUORBO_MACHINE=x\nFy: not valid", "QUORBO_MACHINE=x$'\\n'Fy: not valid"},
           Case{"a\033[2J\033[Hb", "a$'\\033'[2J$'\\033'[Hb"},
       }) {
    EXPECT_EQ(pc::controls_escaped(c.line), c.safe);
    EXPECT_FALSE(pc::holds_control(pc::controls_escaped(c.line)));
  }
}

}  // namespace
