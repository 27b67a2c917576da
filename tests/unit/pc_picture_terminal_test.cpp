// The picture drawn on the terminal: graphics and colours judged from the
// environment, the size fitted, character cells, sixel and kitty images.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/base/frame.h"
#include "pc/linux/picture/picture_terminal.h"
#include "pc/services/settings.h"
#include "picture_support.h"

namespace {

using pc::Frame;
using namespace pc::linux_host;
using picture_support::set_pixel;
using picture_support::solid_frame;

// The look judged from `env`, or false with the failure's one line in `error`.
bool look_of(const pc::Environment& env, pc::linux_host::TerminalLook& look, std::string& error) {
  auto found = pc::linux_host::terminal_look(env);
  error = found.error();
  if (found) look = *found;
  return found.ok();
}

TEST(PictureTerminal, JudgesGraphicsAndColoursFromTheEnvironment) {
  using G = TerminalGraphics;
  using C = TerminalColours;
  struct Case {
    std::map<std::string, std::string> env;
    G graphics;
    C colours;
  };
  const Case cases[] = {
      {{}, G::symbols, C::indexed256},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, G::symbols, C::truecolor},
      {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, G::symbols, C::truecolor},
      {{{"TERM", "linux"}}, G::symbols, C::indexed16},
      {{{"TERM", "xterm-kitty"}}, G::kitty, C::truecolor},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "3"}}, G::kitty, C::truecolor},
      // A multiplexer in between does not pass images on.
      {{{"TERM", "screen-256color"}, {"KITTY_WINDOW_ID", "3"}}, G::symbols, C::indexed256},
      {{{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, G::symbols, C::indexed256},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, G::sixel, C::truecolor},
      {{{"TERM", "foot"}}, G::sixel, C::truecolor},
      {{{"TERM", "mlterm"}}, G::sixel, C::truecolor},
      {{{"TERM", "xterm"}, {"QUORBO_TERMINAL_GRAPHICS", "sixel"}}, G::sixel, C::indexed256},
      {{{"TERM", "xterm"}, {"QUORBO_TERMINAL_GRAPHICS", "kitty"}}, G::kitty, C::indexed256},
      {{{"TERM", "xterm-kitty"}, {"QUORBO_TERMINAL_GRAPHICS", "symbols"}},
       G::symbols,
       C::truecolor},
  };
  for (const Case& c : cases) {
    std::string described;
    for (auto& [k, v] : c.env) described += k + "=" + v + " ";
    pc::Environment env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    TerminalLook look;
    std::string error;
    ASSERT_TRUE(look_of(env, look, error)) << described << error;
    EXPECT_EQ(look.graphics, c.graphics) << described;
    EXPECT_EQ(look.colours, c.colours) << described;
  }
}

TEST(PictureTerminal, SizesThePictureToTheTerminalKeepingItsShape) {
  struct Case {
    int width, height;
    double pixel_aspect;
    TerminalShape shape;
    CellSize expected;
  };
  const Case cases[] = {
      // Cells twice as high as wide: 40 columns of a 2:1 picture are 10 rows.
      {16, 8, 1.0, {40, 20, 0, 0}, {40, 10}},
      // Pixels twice as high: the picture is square, limited by 19 rows.
      {16, 8, 0.5, {40, 20, 0, 0}, {38, 19}},
      // 640 x 350 is 4:3 on the monitor: 23 rows of 1:2 cells are 61 columns.
      {640, 350, 350.0 / 480, {80, 24, 0, 0}, {61, 23}},
      // 320 x 200 on a wide terminal with square cells of 8 x 8 pixels.
      {320, 200, 200.0 / 240, {200, 60, 8, 8}, {79, 59}},
      {320, 200, 200.0 / 240, {40, 100, 8, 8}, {40, 30}},
      // A one-line terminal still gets a row.
      {16, 8, 1.0, {80, 1, 0, 0}, {4, 1}},
  };
  for (const Case& c : cases) {
    Frame f = solid_frame(c.width, c.height, c.pixel_aspect);
    CellSize got = picture_cells(f, c.shape);
    EXPECT_EQ(got.columns, c.expected.columns)
        << c.width << "x" << c.height << " on " << c.shape.columns << "x" << c.shape.rows;
    EXPECT_EQ(got.rows, c.expected.rows)
        << c.width << "x" << c.height << " on " << c.shape.columns << "x" << c.shape.rows;
  }
}

// What the terminal output wrote for a frame, through a temporary file.
std::string draw_to_file(const Frame& frame, const TerminalShape& shape, const TerminalLook& look) {
  std::FILE* file = std::tmpfile();
  if (!file) return {};
  int fd = fileno(file);
  auto out = open_picture_terminal(fd, shape, look);
  out->show(frame);
  out->finish();
  out.reset();
  std::string written;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) written.append(buffer, static_cast<size_t>(n));
  std::fclose(file);
  return written;
}

std::vector<uint8_t> decode_base64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    int v = ch >= 'A' && ch <= 'Z'   ? ch - 'A'
            : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
            : ch >= '0' && ch <= '9' ? ch - '0' + 52
            : ch == '+'              ? 62
            : ch == '/'              ? 63
                                     : -1;
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

bool has_rgba(const std::vector<uint8_t>& pixels, uint8_t r, uint8_t g, uint8_t b) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    if (pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b) return true;
  return false;
}

// Whether an SGR colour `sgr` ("2;255;0;0", "5;196") is set as foreground or
// background somewhere in `out`.
bool has_sgr_colour(const std::string& out, const std::string& sgr) {
  for (size_t at = out.find(sgr); at != std::string::npos; at = out.find(sgr, at + 1)) {
    size_t end = at + sgr.size();
    bool opened =
        at >= 3 && (out.compare(at - 3, 3, "38;") == 0 || out.compare(at - 3, 3, "48;") == 0);
    if (opened && end < out.size() && (out[end] == ';' || out[end] == 'm')) return true;
  }
  return false;
}

// Whether a sixel colour register "#n;2;r;g;b" (in percent) is defined.
bool has_sixel_colour(const std::string& out, const std::string& rgb) {
  std::string sgr = ";2;" + rgb;
  for (size_t at = out.find(sgr); at != std::string::npos; at = out.find(sgr, at + 1)) {
    size_t digits = at;
    while (digits > 0 && out[digits - 1] >= '0' && out[digits - 1] <= '9') --digits;
    size_t end = at + sgr.size();
    if (digits < at && digits > 0 && out[digits - 1] == '#' &&
        (end == out.size() || out[end] < '0' || out[end] > '9'))
      return true;
  }
  return false;
}

// `out` without its CSI sequences (ESC [ parameters final-letter).
std::string without_csi(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() &&
             !((out[i] >= 'A' && out[i] <= 'Z') || (out[i] >= 'a' && out[i] <= 'z')))
        ++i;
      continue;
    }
    text += out[i];
  }
  return text;
}

// The data of the kitty graphics chunks "ESC _ G keys ; data ESC \", joined.
std::string kitty_payload(const std::string& out) {
  std::string payload;
  for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at)) {
    size_t end = out.find("\x1b\\", at);
    if (end == std::string::npos) break;
    std::string chunk = out.substr(at + 3, end - at - 3);
    size_t semicolon = chunk.find(';');
    if (semicolon != std::string::npos) payload += chunk.substr(semicolon + 1);
    at = end;
  }
  return payload;
}

// Left half red, right half blue.
Frame red_blue_frame() {
  Frame f = solid_frame(16, 8, 1.0, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      if (x < 8)
        set_pixel(f, x, y, 0, 255, 0, 0);
      else
        set_pixel(f, x, y, 1, 0, 0, 255);
  return f;
}

TEST(PictureTerminal, DrawsInCharacterCellsWithTheFramesColours) {
  struct Case {
    TerminalColours colours;
    std::vector<std::string> reds, blues;  // any of them
  };
  const Case cases[] = {
      {TerminalColours::truecolor, {"2;255;0;0"}, {"2;0;0;255"}},
      // xterm's palette has pure red at 9 and 196, pure blue at 12 and 21.
      {TerminalColours::indexed256, {"5;9", "5;196"}, {"5;12", "5;21"}},
  };
  auto any_of = [](const std::string& out, const std::vector<std::string>& wanted) {
    for (const std::string& sgr : wanted)
      if (has_sgr_colour(out, sgr)) return true;
    return false;
  };
  const TerminalShape shape{40, 20, 0, 0};
  for (const Case& c : cases) {
    std::string out = draw_to_file(red_blue_frame(), shape, {TerminalGraphics::symbols, c.colours});
    SCOPED_TRACE(static_cast<int>(c.colours));
    EXPECT_TRUE(any_of(out, c.reds));
    EXPECT_TRUE(any_of(out, c.blues));
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "the screen is not cleared";
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[0m\r\n") << "colours reset, cursor below";

    // 10 rows of 40 cells each (16 x 8 in cells twice as high as wide).
    std::string visible = without_csi(out);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = visible.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(visible.substr(start, end - start));
    EXPECT_EQ(start, visible.size());
    ASSERT_EQ(lines.size(), 10u);
    for (std::string& line : lines) {
      if (!line.empty() && line[0] == '\r') line.erase(0, 1);
      size_t cells = 0;
      for (unsigned char ch : line) cells += (ch & 0xc0) != 0x80;  // UTF-8 lead bytes
      EXPECT_EQ(cells, 40u);
    }
  }
}

TEST(PictureTerminal, DrawsSixelAndKittyImagesWithTheFramesColours) {
  const TerminalShape shape{40, 20, 10, 20};
  {
    SCOPED_TRACE("sixel");
    std::string out = draw_to_file(red_blue_frame(), shape,
                                   {TerminalGraphics::sixel, TerminalColours::truecolor});
    size_t begin = out.find("\x1bP");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_NE(out.find('q', begin), std::string::npos);
    EXPECT_NE(out.find("\x1b\\", begin), std::string::npos);
    // Colour registers in percent: pure red and pure blue.
    EXPECT_TRUE(has_sixel_colour(out, "100;0;0"));
    EXPECT_TRUE(has_sixel_colour(out, "0;0;100"));
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[0m\r\n");
  }
  {
    SCOPED_TRACE("kitty");
    std::string out = draw_to_file(red_blue_frame(), shape,
                                   {TerminalGraphics::kitty, TerminalColours::truecolor});
    // Chunks of base64 RGBA pixels.
    std::string payload = kitty_payload(out);
    ASSERT_FALSE(payload.empty());
    std::vector<uint8_t> pixels = decode_base64(payload);
    EXPECT_TRUE(has_rgba(pixels, 255, 0, 0));
    EXPECT_TRUE(has_rgba(pixels, 0, 0, 255));
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "\x1b[0m\r\n");
  }
}

}  // namespace
