// The terminal mirror of the text screen: what it sends, replayed on a small
// model terminal, the code page 437 table it draws with, and the plain lines
// for a terminal that takes no escape sequences.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/base/cp437.h"
#include "pc/linux/process/signals.h"
#include "pc/linux/terminal/terminal_lines.h"
#include "pc/linux/terminal/terminal_restore.h"
#include "pc/linux/terminal/terminal_screen.h"

using namespace pc;
using pc::linux_host::TerminalLines;
using pc::linux_host::TerminalScreen;

namespace {

// Everything written to the write end, read back without blocking.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  std::string take() const {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2];
};

// A pseudo-terminal: the mirror writes to its slave side as to a terminal,
// and the test reads what arrived at the master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    opened_ = true;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // False where the system gives no pseudo-terminal.
  bool ok() const { return opened_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  void resize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // What arrived, until nothing more comes for 200 ms.
  std::string read_all() const {
    std::string s;
    char buffer[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      s.append(buffer, static_cast<size_t>(n));
    }
    return s;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool opened_ = false;
};

// Just enough of a VT100 to replay the mirror's output: cursor moves, erase,
// SGR, the autowrap and cursor modes, and UTF-8 characters. It notes every
// write that would wrap or scroll a real terminal.
struct ModelTerminal {
  int columns, rows;
  std::vector<std::string> glyphs, sgrs;
  int row = 0, column = 0;
  std::string sgr = "0";
  bool autowrap = true, cursor_visible = true, alternate_screen = false;
  int writes_past_the_edge = 0;

  ModelTerminal(int c, int r, std::string fill = "#")
      : columns(c), rows(r), glyphs(static_cast<size_t>(c * r), fill), sgrs(glyphs.size(), "") {}

  std::string& glyph(int r, int c) { return glyphs[static_cast<size_t>(r * columns + c)]; }
  std::string line(int r) {
    std::string s;
    for (int c = 0; c < columns; ++c) s += glyph(r, c);
    return s;
  }

  void feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        control(std::string(bytes.substr(i + 2, end - i - 2)), bytes[end]);
        i = end + 1;
        continue;
      }
      if (bytes[i] == '\r' || bytes[i] == '\n') {
        if (bytes[i] == '\r') column = 0;
        if (bytes[i] == '\n' && ++row == rows) ++writes_past_the_edge;  // it would scroll
        ++i;
        continue;
      }
      auto lead = static_cast<uint8_t>(bytes[i]);
      size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      print(std::string(bytes.substr(i, length)));
      i += length;
    }
  }

  void control(const std::string& parameters, char final) {
    if (final == 'H') {
      int r = 1, c = 1;
      sscanf(parameters.c_str(), "%d;%d", &r, &c);
      row = r - 1;
      column = c - 1;
    } else if (final == 'J') {
      ASSERT_EQ(parameters, "2");
      for (size_t k = 0; k < glyphs.size(); ++k) glyphs[k] = " ", sgrs[k] = sgr;
    } else if (final == 'K') {
      ASSERT_EQ(parameters, "");  // from the cursor to the end of its row
      for (int c = column; c < columns; ++c) glyphs[static_cast<size_t>(row * columns + c)] = " ";
    } else if (final == 'm') {
      sgr = parameters.empty() ? "0" : parameters;
    } else if (final == 'h' || final == 'l') {
      bool on = final == 'h';
      if (parameters == "?7") autowrap = on;
      if (parameters == "?25") cursor_visible = on;
      if (parameters == "?1049" || parameters == "?47" || parameters == "?1047") {
        alternate_screen = true;
      }
    } else {
      ADD_FAILURE() << "unexpected control sequence " << parameters << final;
    }
  }

  void print(const std::string& character) {
    if (row < 0 || row >= rows || column < 0 || column >= columns ||
        (autowrap && row == rows - 1 && column == columns - 1)) {
      ++writes_past_the_edge;
      return;
    }
    glyph(row, column) = character;
    sgrs[static_cast<size_t>(row * columns + column)] = sgr;
    if (column < columns - 1 || autowrap) ++column;
  }
};

std::vector<TextCell> text_screen(const std::vector<std::string>& lines, uint8_t attribute) {
  std::vector<TextCell> cells;
  for (const std::string& line : lines) {
    for (char c : line) cells.push_back({static_cast<uint8_t>(c), attribute});
  }
  return cells;
}

}  // namespace

TEST(TerminalScreen, PcColoursBecomeAnsiColours) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  };
  // PC order: black blue green cyan red magenta brown grey; bright ones +8.
  for (Case c :
       {Case{0x07, "\x1b[0;37;40m"}, Case{0x1E, "\x1b[0;93;44m"}, Case{0x8C, "\x1b[0;91;40;5m"},
        Case{0x70, "\x1b[0;30;47m"}, Case{0x4F, "\x1b[0;97;41m"}, Case{0x62, "\x1b[0;32;43m"},
        Case{0x35, "\x1b[0;35;46m"}, Case{0xF9, "\x1b[0;94;47;5m"}, Case{0x08, "\x1b[0;90;40m"},
        Case{0x2B, "\x1b[0;96;42m"}}) {
    Pipe out;
    TerminalScreen screen(out.write_end(), std::pair{4, 1});
    std::vector<TextCell> cells(3, TextCell{'x', c.attribute});
    screen.show(cells, 3, 1, {0, 0, true});
    std::string bytes = out.take();
    // One SGR for the run of three cells of the same attribute.
    size_t at = bytes.find(c.sgr);
    ASSERT_NE(at, std::string::npos) << int(c.attribute);
    EXPECT_EQ(bytes.find("\x1b[0;", at + 1), std::string::npos) << int(c.attribute);
    EXPECT_NE(bytes.find(std::string(c.sgr) + "xxx"), std::string::npos) << int(c.attribute);
  }
}

// With the VGA's blink enable clear, attribute bit 7 is the background's
// bit 3: a bright background (100-107, or the DAC's colour 8-15), no blink.
TEST(TerminalScreen, BitSevenFollowsTheBlinkEnable) {
  TerminalScreen::Colours colours{};
  for (int i = 0; i < 16; ++i) colours[i] = {static_cast<uint8_t>(i), 0, 0};
  struct Case {
    uint8_t attribute;
    bool blink, true_colours;
    const char* sgr;
  };
  for (Case c :
       {Case{0x8C, false, false, "\x1b[0;91;100m"}, Case{0xF9, false, false, "\x1b[0;94;107m"},
        Case{0xC7, false, false, "\x1b[0;37;101m"}, Case{0x1E, false, false, "\x1b[0;93;44m"},
        Case{0xC7, true, false, "\x1b[0;37;41;5m"},
        Case{0x9A, false, true, "\x1b[0;38;2;10;0;0;48;2;9;0;0m"},
        Case{0x9A, true, true, "\x1b[0;38;2;10;0;0;48;2;1;0;0;5m"}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute} << " blink " << c.blink);
    Pipe out;
    TerminalScreen screen(out.write_end(), std::pair{4, 1});
    std::vector<TextCell> cells(3, TextCell{'x', c.attribute});
    screen.show(cells, 3, 1, {0, 0, true}, c.true_colours ? &colours : nullptr, c.blink);
    std::string bytes = out.take();
    EXPECT_NE(bytes.find(std::string(c.sgr) + "xxx"), std::string::npos) << bytes;
  }
}

// Switching the blink enable sends again exactly the cells whose bit 7 now
// means something else.
TEST(TerminalScreen, ASwitchOfTheBlinkEnableSendsTheCellsOfBitSeven) {
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{10, 2});
  std::vector<TextCell> cells = {{'a', 0x17}, {'b', 0x8E}, {'c', 0x07}, {'d', 0xC1}};
  screen.show(cells, 4, 1, {0, 0, false}, nullptr, true);
  out.take();
  screen.show(cells, 4, 1, {0, 0, false}, nullptr, false);
  std::string again = out.take();
  EXPECT_EQ(again.find("\x1b[2J"), std::string::npos) << again;
  EXPECT_NE(again.find("\x1b[0;93;100mb"), std::string::npos) << again;
  EXPECT_NE(again.find("\x1b[0;34;101md"), std::string::npos) << again;
  EXPECT_EQ(again.find('a'), std::string::npos) << again;
  EXPECT_EQ(again.find('c'), std::string::npos) << again;
  screen.show(cells, 4, 1, {0, 0, false}, nullptr, false);
  EXPECT_EQ(out.take(), "") << "nothing changed";
}

// With the DAC's colours, cells go out in them, and a changed colour sends
// exactly the cells that show it again, without clearing the screen.
TEST(TerminalScreen, TrueColoursFollowTheDac) {
  TerminalScreen::Colours colours{};
  for (int i = 0; i < 16; ++i)
    colours[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), uint8_t{7}};
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{10, 2});
  std::vector<TextCell> cells = {{'a', 0x1E}, {'b', 0x1E}, {'c', 0x07}, {'d', 0x8C}};
  screen.show(cells, 4, 1, {0, 0, true}, &colours);
  std::string first = out.take();
  EXPECT_NE(first.find("\x1b[0;38;2;224;241;7;48;2;16;254;7mab"), std::string::npos) << first;
  EXPECT_NE(first.find("\x1b[0;38;2;112;248;7;48;2;0;255;7mc"), std::string::npos) << first;
  EXPECT_NE(first.find("\x1b[0;38;2;192;243;7;48;2;0;255;7;5md"), std::string::npos) << first;
  screen.show(cells, 4, 1, {0, 0, true}, &colours);
  EXPECT_EQ(out.take(), "") << "nothing changed";
  colours[14] = {1, 2, 3};  // yellow, the first cells' foreground
  screen.show(cells, 4, 1, {0, 0, true}, &colours);
  std::string again = out.take();
  EXPECT_EQ(again.find("\x1b[2J"), std::string::npos) << again;
  EXPECT_NE(again.find("\x1b[0;38;2;1;2;3;48;2;16;254;7mab"), std::string::npos) << again;
  EXPECT_EQ(again.find('c'), std::string::npos) << "a cell of other colours stays";
}

TEST(TerminalScreen, Cp437GlyphsAreSentAsUtf8) {
  const uint8_t bytes[] = {0x81, 0x94, 0x01, 0x7F, 0xDB, 0xC9, 0xE1, 0x9E, 0x00, 0xFF, 'A'};
  const char* expected[] = {"ü", "ö", "☺", "⌂", "█", "╔", "ß", "₧", " ", " ", "A"};
  std::vector<TextCell> cells;
  for (uint8_t b : bytes) cells.push_back({b, 0x07});
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{20, 2});
  screen.show(cells, static_cast<int>(cells.size()), 1, {0, 0, true});
  ModelTerminal terminal(20, 2);
  terminal.feed(out.take());
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(terminal.glyph(0, int(i)), expected[i]) << i;
}

TEST(Cp437, EveryByteHasOneCharacterAndOnlyTheBlanksShare) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<uint8_t>(b);
    std::string utf8 = cp437_to_utf8(byte);
    ASSERT_FALSE(utf8.empty()) << b;
    // The length a UTF-8 decoder reads from the lead byte is the whole string.
    auto lead = static_cast<uint8_t>(utf8[0]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC0 && lead < 0xE0 ? 2 : lead >= 0xE0 ? 3 : 0;
    EXPECT_EQ(utf8.size(), length) << b;
    // A byte that shares its character with another would not come back.
    uint8_t back = b == 0x00 || b == 0xFF ? 0x20 : byte;
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(byte)), back) << b;
  }
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(cp437_to_unicode(0xFF), U' ');
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
}

// A screen already on the terminal, and one change after it.
TEST(TerminalScreen, AnUpdateSendsOnlyWhatChanged) {
  const std::vector<std::string> lines = {"0123456789", "abcdefghij", "ABCDEFGHIJ"};
  struct Change {
    int row, column;
    std::string text;
    uint8_t attribute;
    CursorPosition cursor;
    const char* expected;
  };
  for (const Change& c : {
           Change{1, 4, "X", 0x07, {1, 5, true}, "\x1b[2;5HX"},
           Change{1, 4, "XY", 0x07, {1, 6, true}, "\x1b[2;5HXY"},
           Change{1, 4, "X", 0x07, {2, 0, true}, "\x1b[2;5HX\x1b[3;1H"},
           Change{1, 4, "X", 0x1E, {1, 5, true}, "\x1b[2;5H\x1b[0;93;44mX"},
           Change{0, 0, "", 0x07, {0, 3, true}, ""},
           Change{0, 0, "", 0x07, {0, 3, false}, "\x1b[?25l"},
           Change{0, 0, "", 0x07, {2, 2, true}, "\x1b[3;3H"},
       }) {
    Pipe out;
    TerminalScreen screen(out.write_end(), std::pair{40, 10});
    std::vector<TextCell> cells = text_screen(lines, 0x07);
    screen.show(cells, 10, 3, {0, 3, true});
    out.take();
    for (size_t i = 0; i < c.text.size(); ++i) {
      cells[static_cast<size_t>(c.row * 10 + c.column) + i] = {uint8_t(c.text[i]), c.attribute};
    }
    screen.show(cells, 10, 3, c.cursor);
    EXPECT_EQ(out.take(), c.expected) << c.text << " at " << c.cursor.row << "," << c.cursor.column;
  }
}

TEST(TerminalScreen, AFullScreenFitsExactlyWithoutScrollingOrAlternateScreen) {
  std::vector<TextCell> cells(80 * 25);
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i] = {uint8_t('a' + i % 26), uint8_t(i % 3 == 0 ? 0x1E : 0x07)};
  }
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{80, 25});
  screen.show(cells, 80, 25, {24, 79, true});
  std::string bytes = out.take();
  ModelTerminal terminal(80, 25);
  terminal.feed(bytes);
  EXPECT_EQ(terminal.writes_past_the_edge, 0);
  EXPECT_FALSE(terminal.alternate_screen);
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.row, 24);
  EXPECT_EQ(terminal.column, 79);
  for (size_t i = 0; i < cells.size(); ++i) {
    ASSERT_EQ(terminal.glyphs[i], std::string(1, char(cells[i].character))) << i;
    ASSERT_EQ(terminal.sgrs[i], i % 3 == 0 ? "0;93;44" : "0;37;40") << i;
  }
}

// A terminal smaller than the screen shows the part that holds the cursor,
// moving only as far as the cursor leaves it, without ever wrapping or
// scrolling the terminal.
TEST(TerminalScreen, ASmallerTerminalShowsThePartThatHoldsTheCursor) {
  // Every cell tells its place: the row's letter, upper case in the left half.
  std::vector<std::string> lines;
  for (int r = 0; r < 25; ++r)
    lines.push_back(std::string(40, char('A' + r)) + std::string(40, char('a' + r)));
  struct Step {
    CursorPosition cursor;
    int top, left;  // the screen's cell in the terminal's top left corner
  };
  const Step steps[] = {
      {{0, 0, true}, 0, 0},     {{10, 40, true}, 6, 21},  {{8, 30, true}, 6, 21},
      {{24, 79, true}, 20, 60}, {{22, 65, true}, 20, 60}, {{0, 0, true}, 0, 0},
  };
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{20, 5});
  ModelTerminal terminal(20, 5);
  for (const Step& step : steps) {
    screen.show(text_screen(lines, 0x07), 80, 25, step.cursor);
    terminal.feed(out.take());
    EXPECT_EQ(terminal.writes_past_the_edge, 0);
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(terminal.line(r), lines[step.top + r].substr(step.left, 20))
          << step.cursor.row << "," << step.cursor.column << " row " << r;
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(terminal.row, step.cursor.row - step.top);
    EXPECT_EQ(terminal.column, step.cursor.column - step.left);
  }
  // At the end the cursor stays where DOS left it, on the part shown.
  screen.show(text_screen(lines, 0x07), 80, 25, {12, 50, false});
  screen.finish();
  terminal.feed(out.take());
  EXPECT_EQ(terminal.line(0), lines[8].substr(31, 20));
  EXPECT_EQ(terminal.row, 4 + 1);  // the line end below a cursor inside a line
}

TEST(TerminalScreen, AfterAResizeEverythingIsDrawnAgain) {
  const std::vector<std::string> lines = {"hello", "world"};
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{5, 2});
  std::vector<TextCell> cells = text_screen(lines, 0x07);
  screen.show(cells, 5, 2, {1, 0, true});
  out.take();
  screen.resized();
  screen.show(cells, 5, 2, {1, 0, true});
  // Replayed on a terminal full of garbage, the update alone restores it all.
  ModelTerminal terminal(5, 2, "#");
  terminal.feed(out.take());
  EXPECT_EQ(terminal.line(0), "hello");
  EXPECT_EQ(terminal.line(1), "world");
  EXPECT_EQ(terminal.writes_past_the_edge, 0);
}

TEST(TerminalScreen, ATerminalThatChangesSizeIsDrawnAgainToItsNewSize) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pty";
  ASSERT_GE(pty.slave(), 0);
  pty.resize(20, 5);
  std::vector<std::string> lines;
  for (int r = 0; r < 25; ++r) lines.push_back(std::string(80, char('a' + r)));
  std::vector<TextCell> cells = text_screen(lines, 0x07);
  {
    TerminalScreen screen(pty.slave());
    screen.show(cells, 80, 25, {0, 0, true});
    pty.read_all();
    pty.resize(10, 3);
    screen.show(cells, 80, 25, {0, 0, true});
    ModelTerminal terminal(10, 3);
    terminal.feed(pty.read_all());
    EXPECT_EQ(terminal.writes_past_the_edge, 0);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(terminal.line(r), std::string(10, char('a' + r)));
  }
}

// The screen stays; the cursor stands where DOS left it, and a cursor inside
// a line gets a line end after it, so the shell's prompt has a line of its
// own. On a narrower terminal the cursor stops at the right edge.
TEST(TerminalScreen, FinishLeavesTheScreenAndPutsTheCursorWhereDosLeftIt) {
  struct Case {
    int terminal_columns;
    CursorPosition cursor;
    const char* expected;
  };
  for (const Case& c : {
           Case{10, {0, 7, false}, "\x1b[0m\x1b[1;8H\x1b[?25h\r\n"},
           Case{10, {1, 0, false}, "\x1b[0m\x1b[2;1H\x1b[?25h"},
           Case{10, {2, 9, false}, "\x1b[0m\x1b[3;10H\x1b[?25h\r\n"},
           Case{5, {1, 7, false}, "\x1b[0m\x1b[2;5H\x1b[?25h\r\n"},
       }) {
    Pipe out;
    TerminalScreen screen(out.write_end(), std::pair{c.terminal_columns, 3});
    std::vector<TextCell> cells = text_screen({"fertig!   ", "          ", "          "}, 0x1E);
    screen.show(cells, 10, 3, c.cursor);
    out.take();
    screen.finish();
    EXPECT_EQ(out.take(), c.expected) << c.cursor.row << "," << c.cursor.column;
  }
  // Replayed: the text as it was, the terminal's own colours and modes, the
  // cursor at the start of the next line.
  Pipe out;
  TerminalScreen screen(out.write_end(), std::pair{10, 3});
  screen.show(text_screen({"fertig!   ", "          ", "          "}, 0x1E), 10, 3, {0, 7, false});
  screen.finish();
  ModelTerminal terminal(10, 3);
  terminal.feed(out.take());
  EXPECT_EQ(terminal.line(0), "fertig!   ");
  EXPECT_EQ(terminal.row, 1);
  EXPECT_EQ(terminal.column, 0);
  EXPECT_EQ(terminal.sgr, "0");
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_TRUE(terminal.autowrap);
}

// What the kit tells the user at the end: the last terminal size that was
// too small for the whole screen, in either direction.
TEST(TerminalScreen, ATooSmallTerminalIsNoted) {
  struct Case {
    std::vector<std::pair<int, int>> sizes;  // the terminal at each show()
    std::optional<std::pair<int, int>> noted;
  };
  for (const Case& c : {
           Case{{{80, 25}}, std::nullopt},
           Case{{{100, 40}}, std::nullopt},
           Case{{{60, 20}}, std::pair{60, 20}},
           Case{{{80, 24}}, std::pair{80, 24}},
           Case{{{79, 25}}, std::pair{79, 25}},
           Case{{{60, 20}, {80, 25}}, std::pair{60, 20}},
           Case{{{60, 20}, {70, 22}, {90, 30}}, std::pair{70, 22}},
       }) {
    PseudoTerminal pty;
    if (!pty.ok()) GTEST_SKIP() << "no pty";
    ASSERT_GE(pty.slave(), 0);
    // Whatever is drawn is read away, so the writer never waits.
    fcntl(pty.master(), F_SETFL, O_NONBLOCK);
    std::vector<TextCell> cells(80 * 25, TextCell{'x', 0x07});
    {
      TerminalScreen screen(pty.slave());
      for (auto [columns, rows] : c.sizes) {
        pty.resize(columns, rows);
        screen.show(cells, 80, 25, {0, 0, true});
        char buffer[65536];
        while (read(pty.master(), buffer, sizeof buffer) > 0) {
        }
      }
      auto clipping = screen.clipping();
      ASSERT_EQ(clipping.has_value(), c.noted.has_value()) << c.sizes.size();
      if (clipping) {
        EXPECT_EQ(std::pair(clipping->terminal_columns, clipping->terminal_rows), *c.noted);
        EXPECT_EQ(std::pair(clipping->columns, clipping->rows), std::pair(80, 25));
      }
      screen.finish();
    }
  }
}

// Continued after a stop (the reset was written and forgotten, the shell
// wrote over the screen): drawn again in full, and the reset registered again
// for the next way out.
TEST(TerminalScreen, AfterAStopEverythingIsDrawnAgainAndTheResetKept) {
  PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pty";
  ASSERT_GE(pty.slave(), 0);
  pty.resize(5, 2);
  pc::linux_host::install_signal_handlers();
  std::vector<TextCell> cells = text_screen({"hello", "world"}, 0x07);
  {
    TerminalScreen screen(pty.slave());
    screen.show(cells, 5, 2, {1, 0, true});
    pty.read_all();
    // What the stop does first, then the continue.
    // The reset, then the cursor below the screen's last used row (the
    // terminal's own output processing makes the line end \r\r\n).
    pc::linux_host::restore_terminal_now();
    EXPECT_EQ(pty.read_all(), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[2;1H\r\r\n\x1b[J");
    raise(SIGCONT);
    screen.show(cells, 5, 2, {1, 0, true});
    ModelTerminal terminal(5, 2, "#");
    terminal.feed(pty.read_all());
    EXPECT_EQ(terminal.line(0), "hello");
    EXPECT_EQ(terminal.line(1), "world");
    pc::linux_host::restore_terminal_now();
    EXPECT_EQ(pty.read_all(), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[2;1H\r\r\n\x1b[J");
    screen.finish();
  }
}

// Where a stop or a signal leaves the cursor: at the start of the row below
// the last row that shows anything (text, a coloured background, or the
// cursor), so that the shell's lines never land inside the screen.
TEST(TerminalScreen, AStopOrASignalLeavesTheCursorBelowTheLastUsedRow) {
  struct Case {
    std::vector<std::string> rows;
    uint8_t last_attribute;  // of the last row
    CursorPosition cursor;
    std::string moved;
  };
  const Case cases[] = {
      {{"hello", "     ", "     "}, 0x07, {0, 2, true}, "\x1b[1;1H\r\r\n\x1b[J"},
      {{"hello", " x   ", "     "}, 0x07, {0, 2, true}, "\x1b[2;1H\r\r\n\x1b[J"},
      {{"     ", "     ", "  end"}, 0x07, {0, 0, true}, "\x1b[3;1H\r\r\n\x1b[J"},
      {{"     ", "     ", "     "}, 0x17, {0, 0, false}, "\x1b[3;1H\r\r\n\x1b[J"},
      {{"hello", "     ", "     "}, 0x07, {2, 4, false}, "\x1b[3;1H\r\r\n\x1b[J"},
      {{"     ", "     ", "     "}, 0x07, {9, 9, false}, "\x1b[H\x1b[J"},
  };
  for (const Case& c : cases) {
    PseudoTerminal pty;
    if (!pty.ok()) GTEST_SKIP() << "no pty";
    ASSERT_GE(pty.slave(), 0);
    pty.resize(5, 3);
    std::vector<TextCell> cells = text_screen(c.rows, 0x07);
    for (int i = 10; i < 15; ++i) cells[i].attribute = c.last_attribute;
    {
      TerminalScreen screen(pty.slave());
      screen.show(cells, 5, 3, c.cursor);
      pty.read_all();
      pc::linux_host::restore_terminal_now();
      std::string written = pty.read_all();
      EXPECT_EQ(written, "\x1b[0m\x1b[?25h\x1b[?7h" + c.moved) << c.rows[0] << c.rows[1];
      screen.finish();
    }
  }
}

TEST(TerminalLines, OnlyATerminalWithoutEscapeSequencesGetsThem) {
  struct Case {
    const char* term;
    bool plain;
  };
  for (Case c : {Case{nullptr, true}, Case{"", true}, Case{"dumb", true}, Case{"xterm", false},
                 Case{"vt100", false}, Case{"linux", false}, Case{"tmux-256color", false}}) {
    EXPECT_EQ(pc::linux_host::takes_no_escape_sequences(c.term), c.plain)
        << (c.term ? c.term : "unset");
  }
}

// Screen after screen, each shown once: the rows whose text changed, as
// plain lines without their trailing blanks; never an escape sequence, not
// even for the arrow character that is byte 0x1B.
TEST(TerminalLines, RowsThatChangedBecomePlainLines) {
  struct Step {
    std::vector<std::string> screen;
    uint8_t attribute;
    std::string expected;
  };
  const Step steps[] = {
      {{"  Titel   ", "          ", "Wahl:     "}, 0x07, "  Titel\nWahl:\n"},
      {{"  Titel   ", "          ", "Wahl:     "}, 0x07, ""},
      {{"  Titel   ", "          ", "Wahl:     "}, 0x1E, ""},  // colours are not shown
      {{"  Titel   ", "          ", "Wahl: -   "}, 0x07, "Wahl: -\n"},
      {{"          ", "f\x81r \x1b \x01   ", "Wahl: -   "}, 0x07, "für ← ☺\n"},
      {{"  Titel   ", std::string("\xdb\xdb\0\xff      ", 10), "Wahl: -   "},
       0x07,
       "  Titel\n██\n"},
  };
  Pipe out;
  TerminalLines lines(out.write_end());
  for (size_t i = 0; i < std::size(steps); ++i) {
    lines.show(text_screen(steps[i].screen, steps[i].attribute), 10, 3);
    std::string bytes = out.take();
    EXPECT_EQ(bytes, steps[i].expected) << "step " << i;
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "step " << i;
  }
}

TEST(TerminalLines, AfterAStopEveryRowWithTextIsWrittenAgain) {
  pc::linux_host::install_signal_handlers();
  Pipe out;
  TerminalLines lines(out.write_end());
  std::vector<TextCell> cells = text_screen({"eins ", "     ", "drei "}, 0x07);
  lines.show(cells, 5, 3);
  EXPECT_EQ(out.take(), "eins\ndrei\n");
  raise(SIGCONT);
  lines.show(cells, 5, 3);
  EXPECT_EQ(out.take(), "eins\ndrei\n");
  lines.show(cells, 5, 3);
  EXPECT_EQ(out.take(), "");
}

// The kit's line on the terminal's rows below the screen: wrapped at blanks,
// drawn again after a full redraw, gone at the end; never where the
// terminal has no rows for it.
TEST(TerminalScreen, TheKitsLineBelowTheScreen) {
  struct Case {
    int terminal_rows;
    std::vector<std::string> below;  // the terminal's rows under the screen
  };
  for (const Case& c :
       {Case{5, {"no sound  ", "device    "}}, Case{4, {"          "}}, Case{3, {}}}) {
    Pipe out;
    TerminalScreen screen(out.write_end(), std::pair{10, c.terminal_rows});
    ModelTerminal terminal(10, c.terminal_rows);
    std::vector<TextCell> cells = text_screen({"abc       ", "          ", "          "}, 0x07);
    screen.show(cells, 10, 3, {0, 3, true});
    screen.show_below("no sound device");
    screen.show(cells, 10, 3, {0, 3, true});
    screen.resized();  // a full redraw erases it; it comes again
    screen.show(cells, 10, 3, {0, 3, true});
    terminal.feed(out.take());
    EXPECT_EQ(terminal.writes_past_the_edge, 0);
    EXPECT_EQ(terminal.line(0), "abc       ");
    for (size_t i = 0; i < c.below.size(); ++i)
      EXPECT_EQ(terminal.line(3 + static_cast<int>(i)), c.below[i]) << c.terminal_rows;
    EXPECT_EQ(terminal.row, 0);  // the cursor back where the PC has it
    EXPECT_EQ(terminal.column, 3);
    screen.finish();
    terminal.feed(out.take());
    for (int r = 3; r < c.terminal_rows; ++r) EXPECT_EQ(terminal.line(r), std::string(10, ' '));
  }
}
