// The picture outputs: the PNG file, the choice of output from the settings,
// the terminal drawing and, where a display is there, the window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/frame.h"
#include "pc/linux/picture_out.h"
#include "pc/linux/picture_terminal.h"
#include "pc/linux/picture_window.h"
#include "pc/machine.h"
#include "pc/settings.h"
#include "test_support.h"

namespace {

// The outputs in the shape the cases read best: the object, or null with the
// failure's one line in `error`.
std::unique_ptr<pc::host::PictureOutput> open_output(const pc::Settings& s, std::string& error) {
  auto out = pc::host::open_picture_output(s);
  error = out.error();
  return out ? out.take() : nullptr;
}
std::unique_ptr<pc::host::PictureWindow> open_window(const std::string& title, std::string& error) {
  auto window = pc::host::open_picture_window(title);
  error = window.error();
  return window ? window.take() : nullptr;
}
bool look_of(const pc::Environment& env, pc::host::TerminalLook& look, std::string& error) {
  auto found = pc::host::terminal_look(env);
  error = found.error();
  if (found) look = *found;
  return found.ok();
}

using pc::Frame;
using pc::Settings;
using namespace pc::host;
using testing_support::ScratchDir;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Sets or unsets (null) process environment variables, restoring them after.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether this process has a terminal that the terminal output would draw on.
bool have_terminal() {
  if (isatty(STDOUT_FILENO)) return true;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool tty = isatty(fd);
  close(fd);
  return tty;
}

// A frame of one colour, black, with room for `colours` in its palette.
Frame solid_frame(int width, int height, double pixel_aspect, int colours = 256) {
  Frame f;
  f.width = width;
  f.height = height;
  f.pixel_aspect = pixel_aspect;
  f.index.assign(static_cast<size_t>(width) * height, 0);
  f.colours = colours;
  return f;
}

// The pixel in the colour, which becomes the palette entry `index`.
void set_pixel(Frame& f, int x, int y, uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  f.palette[index] = {r, g, b};
  f.index[f.offset(x, y)] = index;
}

// A 4 x 3 picture whose twelve pixels all differ.
Frame distinct_frame(double pixel_aspect) {
  Frame f = solid_frame(4, 3, pixel_aspect, 12);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      set_pixel(f, x, y, static_cast<uint8_t>(4 * y + x), static_cast<uint8_t>(60 * x + 15),
                static_cast<uint8_t>(100 * y + 7), static_cast<uint8_t>(255 - 20 * (x + 4 * y)));
  return f;
}

uint32_t big_endian(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A PNG file's chunks by type: where each one's data starts, and its length.
struct Chunk {
  size_t at = 0;
  uint32_t length = 0;
};
std::map<std::string, Chunk> chunks_of(const std::vector<uint8_t>& png) {
  std::map<std::string, Chunk> chunks;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = big_endian(png, at);
    chunks[std::string(png.begin() + at + 4, png.begin() + at + 8)] = {at + 8, length};
    at += 12 + length;
  }
  return chunks;
}

// A picture as RGB, 3 bytes a pixel, as a decoder gives it.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The pixels of a PNG file as netpbm decodes them.
bool decode_with_netpbm(const std::string& path, Decoded& out) {
  std::string command = "pngtopnm '" + path + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  int maxval = 0;
  bool ok = std::fscanf(pipe, "P6 %d %d %d", &out.width, &out.height, &maxval) == 3 &&
            maxval == 255 && std::fgetc(pipe) != EOF;
  if (ok) {
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    ok = std::fread(out.rgb.data(), 1, out.rgb.size(), pipe) == out.rgb.size();
  }
  return pclose(pipe) == 0 && ok;
}

std::vector<uint8_t> rgb_of(const Frame& f) {
  return std::vector<uint8_t>(f.rgb.begin(), f.rgb.end());
}

// ---- PNG ----

class PicturePng : public ::testing::Test {
 protected:
  std::unique_ptr<PictureOutput> open_png(const std::string& path, std::string& error) {
    Settings s;
    s.video = Settings::Video::png;
    s.video_file = path;
    return open_output(s, error);
  }
  ScratchDir dir;
};

TEST_F(PicturePng, WritesAPaletteImageWithThePixelsShape) {
  std::string path = dir.file("x.png");
  std::string error;
  auto out = open_png(path, error);
  ASSERT_TRUE(out) << error;
  EXPECT_EQ(error, "");
  EXPECT_FALSE(exists(path)) << "nothing appears under the real name before the picture";

  Frame frame = distinct_frame(0.5);
  out->show(frame);
  out->finish();
  EXPECT_FALSE(exists(path + ".partial"));

  std::vector<uint8_t> png = testing_support::read_file(path);
  ASSERT_GE(png.size(), 33u);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), signature);
  EXPECT_EQ(big_endian(png, 8), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(big_endian(png, 16), 4u);
  EXPECT_EQ(big_endian(png, 20), 3u);
  EXPECT_EQ(png[24], 4) << "bit depth: twelve colours";
  EXPECT_EQ(png[25], 3) << "colour type palette";
  EXPECT_EQ(png[28], 0) << "not interlaced";

  // Pixels twice as high as wide: twice as many per unit across as down.
  auto chunks = chunks_of(png);
  ASSERT_TRUE(chunks.contains("pHYs"));
  size_t phys = chunks["pHYs"].at;
  EXPECT_EQ(big_endian(png, phys), 2 * big_endian(png, phys + 4));
  EXPECT_EQ(png[phys + 8], 0) << "no unit: only the ratio";
  ASSERT_TRUE(chunks.contains("IEND"));

  Decoded decoded;
  ASSERT_TRUE(decode_with_netpbm(path, decoded)) << "pngtopnm could not read " << path;
  EXPECT_EQ(decoded.width, 4);
  EXPECT_EQ(decoded.height, 3);
  EXPECT_EQ(decoded.rgb, rgb_of(frame));

  // Square pixels need no pHYs.
  out = open_png(path, error);
  ASSERT_TRUE(out) << error;
  out->show(distinct_frame(1.0));
  out->finish();
  EXPECT_FALSE(chunks_of(testing_support::read_file(path)).contains("pHYs"));
}

// A frame whose pixels use `used` palette entries, starting at `first` and
// `step` apart (so that they need not be the first ones), each a colour of its
// own unless `repeat` is set: then every fourth entry repeats the one before.
// The last entry is in the last pixel only when `late`, else every entry is
// in the first row. The frame's `colours` is the last entry's number + 1.
Frame patterned_frame(int width, int height, int used, int first, int step, bool repeat,
                      bool late) {
  Frame f = solid_frame(width, height, 1.0, first + (used - 1) * step + 1);
  auto entry = [&](int k) { return static_cast<uint8_t>(first + k * step); };
  for (int k = 0; k < used; ++k) {
    int c = repeat ? k - k / 4 : k;  // 0 1 2 3 3 4 5 6 6 ...
    f.palette[entry(k)] = {static_cast<uint8_t>(37 * c + 11), static_cast<uint8_t>(255 - 13 * c),
                           static_cast<uint8_t>(c * c)};
  }
  int spread = late ? used - 1 : used;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int i = y * width + x;
      int k = i < spread ? i : (x / 2 + y * 3 + (x * y) % 5) % spread;
      f.index[f.offset(x, y)] = entry(k);
    }
  if (late) f.index.back() = entry(used - 1);
  return f;
}

TEST_F(PicturePng, StoresTheColoursInUseAtTheFewestBitsAPixel) {
  struct Case {
    const char* what;
    int width, height;
    int used, first, step;
    bool repeat, late;
    int colours;  // in the PLTE
    int bits;
  };
  const Case cases[] = {
      {"two colours", 13, 5, 2, 0, 1, false, false, 2, 1},
      {"one colour, one pixel", 1, 1, 1, 0, 1, false, false, 1, 1},
      {"two entries far apart", 9, 4, 2, 7, 200, false, false, 2, 1},
      {"three colours", 7, 3, 3, 0, 1, false, false, 3, 2},
      {"three colours, the last in the last pixel", 129, 80, 3, 0, 1, false, true, 3, 2},
      {"four colours, odd width", 5, 4, 4, 0, 1, false, false, 4, 2},
      {"five entries, two of one colour", 11, 3, 5, 3, 17, true, false, 4, 2},
      {"sixteen colours", 11, 6, 16, 0, 1, false, false, 16, 4},
      {"sixteen colours, odd width", 641, 3, 16, 0, 1, false, false, 16, 4},
      {"sixteen entries of 256", 20, 4, 16, 100, 9, false, false, 16, 4},
      {"twenty entries, sixteen colours", 21, 2, 20, 0, 1, true, false, 16, 4},
      {"seventeen colours", 5, 7, 17, 0, 1, false, false, 17, 8},
      {"seventeen colours, the last in the last pixel", 150, 70, 17, 0, 1, false, true, 17, 8},
      {"256 colours", 33, 9, 256, 0, 1, false, false, 256, 8},
      {"256 entries, 193 colours", 19, 20, 256, 0, 1, true, false, 193, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame frame = patterned_frame(c.width, c.height, c.used, c.first, c.step, c.repeat, c.late);
    std::string path = dir.file("colours.png");
    std::string error;
    auto out = open_png(path, error);
    ASSERT_TRUE(out) << error;
    out->show(frame);
    out->finish();

    std::vector<uint8_t> png = testing_support::read_file(path);
    auto chunks = chunks_of(png);
    ASSERT_TRUE(chunks.contains("IHDR") && chunks.contains("PLTE") && chunks.contains("IDAT"));
    EXPECT_EQ(png[chunks["IHDR"].at + 8], c.bits) << "bit depth";
    EXPECT_EQ(png[chunks["IHDR"].at + 9], 3) << "colour type palette";
    EXPECT_EQ(chunks["PLTE"].length, 3u * c.colours);
    Decoded decoded;
    ASSERT_TRUE(decode_with_netpbm(path, decoded)) << "pngtopnm could not read " << path;
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.rgb, rgb_of(frame));
  }
}

// The screens of the VGA's modes as the machine renders them, text mode's
// 720 x 400 among them.
TEST_F(PicturePng, WritesEachModesScreenAsItsFrame) {
  struct Case {
    uint8_t mode;
    int width, height;
    int bits;
  };
  const Case cases[] = {
      {0x03, 720, 400, 4}, {0x0D, 320, 200, 4}, {0x10, 640, 350, 4},
      {0x12, 640, 480, 4}, {0x13, 320, 200, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode});
    pc::Machine m;
    m.video_bios.set_mode(c.mode);
    if (c.mode == 3) {
      // Every attribute once: sixteen foregrounds over eight backgrounds.
      for (uint32_t i = 0; i < 80 * 25; ++i)
        m.vga.set_text_cell(i, {static_cast<uint8_t>('A' + i % 50), static_cast<uint8_t>(i)});
    } else if (c.mode == 0x13) {
      for (uint32_t a = 0; a < 320 * 200; ++a)
        m.memory.write8({0xA000, static_cast<uint16_t>(a)}, static_cast<uint8_t>(a * 7 + a / 320));
    } else {
      // Each plane a pattern of its own: all sixteen colours.
      for (int plane = 0; plane < 4; ++plane) {
        m.vga.set_map_mask(static_cast<uint8_t>(1 << plane));
        for (uint32_t a = 0; a < 0x10000; ++a)
          m.memory.write8({0xA000, static_cast<uint16_t>(a)},
                          static_cast<uint8_t>(a * (2 * plane + 3) + (a >> (8 + plane))));
      }
    }
    Frame frame = m.vga.render();
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, c.height);
    std::string path = dir.file("screen.png");
    std::string error;
    auto out = open_png(path, error);
    ASSERT_TRUE(out) << error;
    out->show(frame);
    out->finish();
    std::vector<uint8_t> png = testing_support::read_file(path);
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png[24], c.bits) << "bit depth";
    Decoded decoded;
    ASSERT_TRUE(decode_with_netpbm(path, decoded)) << "pngtopnm could not read " << path;
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.rgb, rgb_of(frame));
  }
}

TEST_F(PicturePng, LeavesNoFileWhenNeverShown) {
  std::string path = dir.file("x.png");
  std::string error;
  auto out = open_png(path, error);
  ASSERT_TRUE(out) << error;
  out->finish();
  out.reset();
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(path + ".partial"));
}

TEST_F(PicturePng, ReportsAPathThatCannotBeWrittenAtOpen) {
  ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {dir.file("missing/x.png"), "the folder " + dir.file("missing") + " does not exist"},
      {dir.file("folder.png"), "is a folder, not a file"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto out = open_png(c.path, error);
    EXPECT_FALSE(out) << c.path;
    EXPECT_EQ(error, "cannot write picture file " + c.path + ": " + c.why);
    EXPECT_FALSE(exists(c.path + ".partial"));
  }
  EXPECT_FALSE(exists(dir.file("missing")));
}

// ---- The choice of output ----

TEST(PictureChoice, NoneGivesNothing) {
  Settings s;
  s.video = Settings::Video::none;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_EQ(error, "");
}

TEST(PictureChoice, AutoWithoutDisplayFallsToTheTerminalOrNothing) {
  ScopedEnv env{
      {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QUORBO_TERMINAL_GRAPHICS", nullptr}};
  Settings s;  // auto
  std::string error;
  auto out = open_output(s, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(out != nullptr, have_terminal());
}

TEST(PictureChoice, WindowWithoutDisplayIsAnError) {
  ScopedEnv env{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}};
  Settings s;
  s.video = Settings::Video::window;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_NE(error.find("cannot open a picture window"), std::string::npos) << error;
}

TEST(PictureChoice, TerminalWithoutTerminalIsAnError) {
  if (have_terminal()) GTEST_SKIP() << "this process has a terminal";
  Settings s;
  s.video = Settings::Video::terminal;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_NE(error.find("no terminal"), std::string::npos) << error;
}

TEST(PictureChoice, BadTerminalGraphicsIsAnError) {
  ScopedEnv env{{"QUORBO_TERMINAL_GRAPHICS", "iterm"}};
  Settings s;
  s.video = Settings::Video::terminal;
  std::string error;
  EXPECT_FALSE(open_output(s, error));
  EXPECT_EQ(error,
            "QUORBO_TERMINAL_GRAPHICS=iterm: not a valid value (use sixel, kitty or symbols)");
}

// ---- The terminal ----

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

// ---- The window ----

TEST(PictureWindowSize, KeepsTheMonitorsShapeAndScalesByWholeFactors) {
  struct Case {
    int width, height;
    double pixel_aspect;
    int desktop_w, desktop_h;
    WindowSize expected;
  };
  const Case cases[] = {
      {640, 350, 0.729, 1280, 1024, {640, 480}},
      {320, 200, 0.833, 1280, 1024, {960, 720}},
      {320, 200, 200.0 / 240, 1920, 1080, {1280, 960}},
      {640, 480, 1.0, 2560, 1440, {1280, 960}},
      {640, 480, 1.0, 800, 600, {640, 480}},
      // Larger than the desktop, or the desktop unknown: as it is.
      {640, 480, 1.0, 320, 200, {640, 480}},
      {320, 200, 0.833, 0, 0, {320, 240}},
      // Pixels wider than high widen the picture instead.
      {160, 200, 1.2, 1280, 1024, {768, 800}},
  };
  for (const Case& c : cases) {
    WindowSize got =
        window_size_for(solid_frame(c.width, c.height, c.pixel_aspect), c.desktop_w, c.desktop_h);
    EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
  }
}

// A picture of 8 x 5 blocks of different colours.
Frame block_frame(int width, int height, double pixel_aspect) {
  Frame f = solid_frame(width, height, pixel_aspect, 40);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int i = x * 8 / width, j = y * 5 / height;
      set_pixel(f, x, y, static_cast<uint8_t>(8 * j + i), static_cast<uint8_t>(30 * i + 10),
                static_cast<uint8_t>(50 * j + 5), static_cast<uint8_t>(200 - 20 * i));
    }
  return f;
}

TEST(PictureWindow, ShowsThePictureAspectCorrectWithCrispPixelsUntilAKey) {
  auto display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  struct Case {
    int width, height;
    double pixel_aspect;
  };
  const Case cases[] = {{640, 350, 350.0 / 480}, {320, 200, 200.0 / 240}, {640, 480, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string error;
    auto window = open_window("PIXSHAU", error);
    ASSERT_TRUE(window) << error;
    Frame frame = block_frame(c.width, c.height, c.pixel_aspect);
    window->show(frame);
    Frame shown = window->read_back();
    ASSERT_GT(shown.width, 0);
    EXPECT_EQ(shown.width % c.width, 0) << shown.width << " is a whole multiple";
    EXPECT_EQ(shown.height * 4, shown.width * 3) << shown.width << "x" << shown.height;

    // Nearest neighbour: every pixel shown is one of the picture's colours.
    auto colour_of = [](const Frame& f, int x, int y) {
      const uint8_t* p = f.pixel(x, y);
      return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    std::vector<bool> used(1 << 24);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) used[colour_of(frame, x, y)] = true;
    int foreign = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) foreign += !used[colour_of(shown, x, y)];
    EXPECT_EQ(foreign, 0);
    // Each block's middle shows that block.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 8; ++i) {
        int fx = (2 * i + 1) * c.width / 16, fy = (2 * j + 1) * c.height / 10;
        int wx = (2 * i + 1) * shown.width / 16, wy = (2 * j + 1) * shown.height / 10;
        EXPECT_EQ(colour_of(shown, wx, wy), colour_of(frame, fx, fy)) << "block " << i << "," << j;
      }

    window->post_key();
    window->finish();  // returns on the key
  }
}

}  // namespace

// Only a driver that puts windows on a screen is taken: SDL's off-screen
// ones would leave a program waiting for a key in a window nobody sees.
TEST(PictureChoice, OnlyVideoDriversThatShowAWindow) {
  struct Case {
    const char* driver;
    bool shown;
  };
  for (const Case& c :
       {Case{"x11", true}, Case{"wayland", true}, Case{"KMSDRM", true}, Case{"offscreen", false},
        Case{"dummy", false}, Case{"evdev", false}, Case{"", false}, Case{"x1", false}})
    EXPECT_EQ(video_driver_is_shown(c.driver), c.shown) << c.driver;
}
