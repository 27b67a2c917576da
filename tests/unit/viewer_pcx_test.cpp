// PIXSHAU in-process: the line decoder's runs, the mode chosen for each size,
// the palette loads, what reaches video memory, the name rule and the exit
// statuses, and hostile headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine/machine.h"
#include "pc/program/program.h"
#include "test_support.h"
#include "viewer/pixshau.h"

using namespace pc;
using testing_support::ScratchDir;
using testing_support::write_file;
using Bytes = std::vector<uint8_t>;

namespace {

// A PCX file: a header with the given format and size, then `data` at 128.
struct Pcx {
  PcxHeader head{};
  Bytes data;

  Pcx(int width, int height, int bitsperpixel, int planes) {
    head.manufacturer = 10;
    head.version = 5;
    head.encoding = 1;
    head.bitsperpixel = static_cast<uint8_t>(bitsperpixel);
    head.xmin = 0;
    head.ymin = 0;
    head.xmax = static_cast<int16_t>(width - 1);
    head.ymax = static_cast<int16_t>(height - 1);
    head.planes = static_cast<int8_t>(planes);
    head.bytesperline = static_cast<int16_t>((width * bitsperpixel + 7) / 8);
  }
  Bytes bytes() const {
    Bytes b(128, 0);
    std::memcpy(b.data(), &head, sizeof head);
    b.insert(b.end(), data.begin(), data.end());
    return b;
  }
};

class Viewer : public ::testing::Test {
 protected:
  Viewer() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~Viewer() override { std::filesystem::current_path(previous_); }

  // Runs the program with these arguments; like DOS at the program's end,
  // closes the stream that an early exit leaves open.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "pixshau");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int status = dos_main(static_cast<int>(argv.size()), argv.data());
    if (pcxfile) std::fclose(pcxfile);
    pcxfile = nullptr;
    return status;
  }
  int show(const Pcx& pcx, const std::string& name = "PIC.PCX") {
    write_file(name, pcx.bytes());
    return run({name});
  }
  Rgb6 default_dac(uint8_t mode, int index) {
    Machine fresh;
    fresh.video_bios.set_mode(mode);
    return fresh.vga.dac(index);
  }
  std::array<uint8_t, 3> pixel(int x, int y) {
    Frame f = m_.vga.render();
    const uint8_t* p = f.pixel(x, y);
    return {p[0], p[1], p[2]};
  }

  ScratchDir dir_;
  std::filesystem::path previous_;
  Machine m_;
};

// ---- decodeline ----

struct LineCase {
  const char* what;
  uint8_t encoding;
  int16_t bytesperline;
  Bytes input;
  Bytes line;     // expected start of linebuf
  long consumed;  // stream position afterwards
};

// b, then n times 0xFF, then an untouched 0.
Bytes run_after(uint8_t b, int n) {
  Bytes line(static_cast<size_t>(n + 2), 0xFF);
  line.front() = b;
  line.back() = 0;
  return line;
}

const std::vector<LineCase> line_cases{
    {"a run of three", 1, 3, {0xC3, 0x07}, {7, 7, 7}, 2},
    {"a run of zero stores nothing", 1, 1, {0xC0, 0x07, 0x05}, {5}, 3},
    {"a plain byte", 1, 1, {0x05}, {5}, 1},
    {"a run of one carries a marker value", 1, 1, {0xC1, 0xC5}, {0xC5}, 2},
    {"unencoded takes markers literally", 0, 2, {0xC3, 0x07}, {0xC3, 0x07}, 2},
    {"runs and bytes mixed", 1, 5, {0x01, 0xC2, 0x02, 0xC0, 0x09, 0x03, 0x04}, {1, 2, 2, 3, 4}, 7},
    {"a run is stored whole past the line's end", 1, 2, {0xC4, 0x09, 0x01}, {9, 9, 9, 9, 0}, 2},
    {"the end of the file reads as runs of 63 times 0xFF", 1, 100, {0x07}, run_after(7, 126), 1},
    {"the end of the file reads as bytes 0xFF", 0, 3, {0x07}, {7, 0xFF, 0xFF}, 1},
    {"a value cut off by the end is 0xFF", 1, 2, {0xC2}, {0xFF, 0xFF}, 1},
    {"no bytes per line, no reading", 1, 0, {0x07}, {0}, 0},
    {"negative bytes per line, no reading", 1, -5, {0x07}, {0}, 0},
};

TEST_F(Viewer, DecodeLineRuns) {
  for (const LineCase& c : line_cases) {
    SCOPED_TRACE(c.what);
    write_file("line", c.input);
    pcxfile = std::fopen("line", "rb");
    ASSERT_TRUE(pcxfile);
    std::memset(linebuf, 0, sizeof linebuf);
    pcxhead.encoding = c.encoding;
    pcxhead.bytesperline = c.bytesperline;
    decodeline();
    EXPECT_EQ(Bytes(linebuf, linebuf + c.line.size()), c.line);
    EXPECT_EQ(std::ftell(pcxfile), c.consumed);
    std::fclose(pcxfile);
    pcxfile = nullptr;
  }
}

TEST_F(Viewer, DecodeLineLeavesTheSurplusOfARunBehind) {
  write_file("line", {0xC4, 0x09, 0x01, 0x02});
  pcxfile = std::fopen("line", "rb");
  std::memset(linebuf, 0, sizeof linebuf);
  pcxhead.encoding = 1;
  pcxhead.bytesperline = 2;
  decodeline();
  decodeline();  // the next plane line starts with the byte after the run
  EXPECT_EQ(Bytes(linebuf, linebuf + 4), (Bytes{1, 2, 9, 9}));
  std::fclose(pcxfile);
  pcxfile = nullptr;
}

TEST_F(Viewer, DecodeLineKeepsThe320thPositionForLaterBytes) {
  Bytes input;
  for (int i = 0; i < 5; ++i) input.insert(input.end(), {0xFF, 0x01});  // 315 bytes
  input.insert(input.end(), {0xC5, 0x02, 0xC3, 0x03, 0x04, 0x05});
  write_file("line", input);
  pcxfile = std::fopen("line", "rb");
  std::memset(linebuf, 0xEE, sizeof linebuf);
  pcxhead.encoding = 1;
  pcxhead.bytesperline = 324;
  decodeline();
  EXPECT_EQ(linebuf[0], 0x01);
  EXPECT_EQ(linebuf[314], 0x01);
  EXPECT_EQ(linebuf[315], 0x02);
  EXPECT_EQ(linebuf[319], 0x02);
  EXPECT_EQ(linebuf[320], 0x04);  // bytes 321 to 324 all landed here, the last wins
  EXPECT_EQ(linebuf[321], 0xEE);
  EXPECT_EQ(std::fgetc(pcxfile), 0x05);
  std::fclose(pcxfile);
  pcxfile = nullptr;

  // The same at the end of the file, with a line no reader could finish.
  write_file("line", {});
  pcxfile = std::fopen("line", "rb");
  std::memset(linebuf, 0xEE, sizeof linebuf);
  pcxhead.bytesperline = 32767;
  decodeline();
  EXPECT_EQ(std::count(linebuf, linebuf + 321, 0xFF), 321);
  EXPECT_EQ(linebuf[321], 0xEE);
  std::fclose(pcxfile);
  pcxfile = nullptr;
}

// ---- mode and palette ----

struct ModeCase {
  int width, height, bitsperpixel, planes;
  uint8_t mode;
};

TEST_F(Viewer, ModeFollowsFormatAndSize) {
  const std::vector<ModeCase> cases{
      {640, 480, 1, 4, 0x12}, {640, 350, 1, 4, 0x10}, {640, 200, 1, 4, 0x0E},
      {320, 200, 1, 4, 0x0D}, {321, 200, 1, 4, 0x0E}, {320, 201, 1, 4, 0x10},
      {320, 351, 1, 4, 0x12}, {800, 600, 1, 4, 0x12}, {320, 200, 8, 1, 0x13},
      {640, 480, 8, 1, 0x13}, {16, 16, 8, 1, 0x13},   {640, 200, 1, 1, 0x0E},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bitsperpixel);
    m_.video_bios.set_mode(3);
    EXPECT_EQ(show(Pcx(c.width, c.height, c.bitsperpixel, c.planes)), 0);
    EXPECT_EQ(m_.vga.mode(), c.mode);
  }
}

Pcx sixteen_colours(int bitsperpixel, int planes) {
  Pcx p(16, 2, bitsperpixel, planes);
  for (int i = 0; i < 48; ++i) p.head.colormap[i] = static_cast<uint8_t>(i * 5 + 3);
  return p;
}

TEST_F(Viewer, SixteenColourPaletteFromTheHeader) {
  const Pcx picture = sixteen_colours(1, 4);
  EXPECT_EQ(show(picture), 0);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(m_.vga.palette_register(n), n);
    const uint8_t* c = picture.head.colormap + 3 * n;
    EXPECT_EQ(m_.vga.dac(n), (Rgb6{uint8_t(c[0] / 4), uint8_t(c[1] / 4), uint8_t(c[2] / 4)})) << n;
  }
  EXPECT_EQ(m_.vga.overscan(), 0);
  EXPECT_EQ(m_.vga.dac(16), default_dac(0x0D, 16));
}

TEST_F(Viewer, FourColoursLoadFourDacRegisters) {
  EXPECT_EQ(show(sixteen_colours(2, 1)), 0);
  EXPECT_EQ(m_.vga.dac(3), (Rgb6{uint8_t(48 / 4), uint8_t(53 / 4), uint8_t(58 / 4)}));
  EXPECT_EQ(m_.vga.dac(4), default_dac(0x0D, 4));
  EXPECT_EQ(m_.vga.palette_register(8), 8);  // the registers are loaded all the same
}

TEST_F(Viewer, DefaultPaletteStays) {
  struct Case {
    const char* what;
    int version, bitsperpixel, planes;
  };
  const std::vector<Case> cases{
      {"version 3", 3, 1, 4},        {"version 3, 256 colours", 3, 8, 1},
      {"monochrome", 5, 1, 1},       {"2 to the 15th", 5, 1, 15},
      {"2 to the 16th", 5, 4, 4},    {"a product of 32", 5, 4, 8},
      {"negative planes", 5, 1, -4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pcx p = sixteen_colours(c.bitsperpixel, c.planes);
    p.head.version = static_cast<uint8_t>(c.version);
    p.data.assign(800, 0xC0);  // also a 256-colour table at the end
    EXPECT_EQ(show(p), 0);
    uint8_t mode = m_.vga.mode();
    for (int n : {0, 1, 6, 8, 15}) EXPECT_EQ(m_.vga.dac(n), default_dac(mode, n)) << n;
    if (mode != 0x13) {
      EXPECT_EQ(m_.vga.palette_register(8), 0x10);
    }
  }
}

TEST_F(Viewer, Mode13PaletteIsTheLast768Bytes) {
  Pcx p(4, 2, 8, 1);
  p.data = {0xC4, 0x01, 0xC4, 0x02};
  p.data.push_back(0x00);  // not the 12 of the published format: not looked at
  for (int i = 0; i < 768; ++i) p.data.push_back(static_cast<uint8_t>(i * 7));
  EXPECT_EQ(show(p), 0);
  for (int n : {0, 1, 100, 255}) {
    auto c = [&](int k) {
      return static_cast<uint8_t>(static_cast<uint8_t>((3 * n + k) * 7) >> 2);
    };
    EXPECT_EQ(m_.vga.dac(n), (Rgb6{c(0), c(1), c(2)})) << n;
  }
}

TEST_F(Viewer, Mode13PaletteOfAShortFileOnlyFromItsBytes) {
  Pcx p(4, 2, 8, 1);
  p.data = {0x01, 0x02};  // 130 bytes in all: 43 colours from the file's start
  EXPECT_EQ(show(p), 0);
  EXPECT_EQ(m_.vga.dac(0), (Rgb6{10 / 4, 5 / 4, 1 / 4}));
  EXPECT_EQ(m_.vga.dac(42), (Rgb6{0, 0, 0}));
  EXPECT_EQ(m_.vga.dac(43), default_dac(0x13, 43));
  EXPECT_EQ(m_.vga.dac(0xB0), default_dac(0x13, 0xB0));
}

// ---- drawing ----

TEST_F(Viewer, FourPlanesGoToTheirPlanes) {
  Pcx p(16, 2, 1, 4);
  p.head.version = 3;
  for (int row = 0; row < 2; ++row)
    for (int plane = 0; plane < 4; ++plane)
      p.data.insert(p.data.end(), {uint8_t(0x10 * row + plane + 1), uint8_t(0x80 >> plane)});
  EXPECT_EQ(show(p), 0);
  for (int row = 0; row < 2; ++row)
    for (int plane = 0; plane < 4; ++plane) {
      auto at = static_cast<uint16_t>(row * 40);
      EXPECT_EQ(m_.vga.plane_byte(plane, at), 0x10 * row + plane + 1);
      EXPECT_EQ(m_.vga.plane_byte(plane, at + 1), 0x80 >> plane);
    }
  EXPECT_EQ(m_.vga.map_mask(), 0x08);  // the last plane alone
  // Pixel 8 has bit 7 of plane 0's second byte: colour 1, blue in mode 0Dh.
  EXPECT_EQ(pixel(8, 0), (std::array<uint8_t, 3>{0, 0, 0xAA}));
}

TEST_F(Viewer, OnePlaneFillsAllPlanes) {
  Pcx p(640, 200, 1, 1);
  p.data = {0xC1, 0xF0, 0x0F};  // then the file ends: 0xFF
  EXPECT_EQ(show(p), 0);
  EXPECT_EQ(m_.vga.mode(), 0x0E);
  EXPECT_EQ(m_.vga.map_mask(), 0x0F);
  EXPECT_EQ(pixel(0, 0), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(4, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(8, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(12, 0), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(639, 199), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST_F(Viewer, PicturesAreCutToTheScreen) {
  // 800 x 600, four planes, byte i of every plane line of row r is r + i.
  Pcx big(800, 600, 1, 4);
  big.head.encoding = 0;
  for (int r = 0; r < 600; ++r)
    for (int plane = 0; plane < 4; ++plane)
      for (int i = 0; i < 100; ++i) big.data.push_back(static_cast<uint8_t>(r + i + plane));
  EXPECT_EQ(show(big), 0);
  EXPECT_EQ(m_.vga.plane_byte(0, 79), 79);
  EXPECT_EQ(m_.vga.plane_byte(0, 80), 1);  // row 1 starts 80 bytes on
  EXPECT_EQ(m_.vga.plane_byte(3, 479 * 80 + 79), static_cast<uint8_t>(479 + 79 + 3));
  EXPECT_EQ(m_.vga.plane_byte(0, 480 * 80), 0);

  // 640 x 480 at 256 colours: the top-left 320 x 200.
  Pcx wide(640, 480, 8, 1);
  wide.head.encoding = 0;
  wide.head.version = 3;
  for (int r = 0; r < 480; ++r)
    for (int i = 0; i < 640; ++i) wide.data.push_back(static_cast<uint8_t>(r + i));
  EXPECT_EQ(show(wide), 0);
  EXPECT_EQ(m_.memory.read8({0xA000, 0}), 0);
  EXPECT_EQ(m_.memory.read8({0xA000, 319}), static_cast<uint8_t>(319));
  EXPECT_EQ(m_.memory.read8({0xA000, 320}), 1);
  EXPECT_EQ(m_.memory.read8({0xA000, 199 * 320 + 319}), static_cast<uint8_t>(199 + 319));
}

TEST_F(Viewer, APartialLastByteIsNotShown) {
  Pcx p(100, 1, 1, 1);  // 13 bytes per line, 12 shown
  p.head.encoding = 0;
  p.head.version = 3;
  p.data.assign(13, 0xAB);
  EXPECT_EQ(show(p), 0);
  EXPECT_EQ(m_.vga.plane_byte(0, 11), 0xAB);
  EXPECT_EQ(m_.vga.plane_byte(0, 12), 0x00);
}

TEST_F(Viewer, DegenerateSizesDrawNothing) {
  struct Case {
    const char* what;
    int width, height, planes;
  };
  const std::vector<Case> cases{
      {"narrower than 8 pixels", 7, 4, 1}, {"width 0", 0, 4, 1},
      {"negative width", -20, 4, 1},       {"height 0", 16, 0, 1},
      {"negative height", 16, -30, 1},     {"no planes", 16, 4, 0},
      {"negative planes", 16, 4, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pcx p(16, 4, 1, c.planes);
    p.head.xmax = static_cast<int16_t>(c.width - 1);
    p.head.ymax = static_cast<int16_t>(c.height - 1);
    p.data.assign(64, 0x55);
    EXPECT_EQ(show(p), 0);
    EXPECT_TRUE(m_.vga.graphics_mode());
    for (int at : {0, 1, 40, 200}) EXPECT_EQ(m_.vga.plane_byte(0, uint16_t(at)), 0) << at;
  }
}

TEST_F(Viewer, HostileHeadersFinish) {
  Pcx p(640, 480, 1, 127);
  p.head.bytesperline = 32767;
  EXPECT_EQ(show(p), 0);
  EXPECT_EQ(m_.vga.mode(), 0x12);
  Pcx q(640, 480, 0xF8, -128);  // bit 3 set: 256 colours, a negative product
  q.head.bytesperline = -1;
  EXPECT_EQ(show(q), 0);
  EXPECT_EQ(m_.vga.mode(), 0x13);
  Pcx r(32767, 32767, 8, 3);  // 24-bit colour: three planes in chain-4 mode
  r.head.xmin = -32768;
  EXPECT_EQ(show(r), 0);
}

// ---- names and exit statuses ----

TEST_F(Viewer, ExitStatuses) {
  write_file("NOTPCX.PCX", {9, 5, 1, 1});
  write_file("EMPTY.PCX", {});
  std::filesystem::create_directory("FOLDER.PCX");
  write_file("SHORT.PCX", {10});
  struct Case {
    std::vector<std::string> args;
    int status;
    bool graphics;
  };
  const std::vector<Case> cases{
      {{}, 0, false},
      {{""}, 0, false},
      {{"missing"}, 1, false},
      {{"notpcx"}, 1, false},
      {{"empty.pcx"}, 1, false},
      {{"folder"}, 1, false},
      {{std::string(800, 'A')}, 1, false},
      {{"short", "more", "args"}, 0, true},  // a header of zeros after the 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0].substr(0, 20));
    m_.video_bios.set_mode(3);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(m_.vga.graphics_mode(), c.graphics);
  }
}

TEST_F(Viewer, NameRules) {
  Pcx p(16, 2, 1, 1);
  write_file("titel.pcx", p.bytes());
  EXPECT_EQ(run({"TITEL"}), 0);  // ".PCX" appended, found in any letter case
  write_file("PLAIN", p.bytes());
  EXPECT_EQ(run({"plain"}), 1);  // looked for as PLAIN.PCX
  std::filesystem::create_directory("sub");
  std::filesystem::current_path("sub");
  EXPECT_EQ(run({"..\\plain"}), 0);  // the dots of the parent count: no extension
  EXPECT_EQ(run({"..\\titel"}), 1);
  std::filesystem::current_path(dir_.path());
}

}  // namespace
