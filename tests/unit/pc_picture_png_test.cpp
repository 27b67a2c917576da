// The PNG picture output: palette images at the fewest bits, each mode's
// screen as its frame, no file when nothing was shown.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pc/base/frame.h"
#include "pc/linux/picture/picture_out.h"
#include "pc/machine/machine.h"
#include "pc/services/settings.h"
#include "picture_support.h"
#include "test_support.h"

namespace {

using pc::Frame;
using pc::Settings;
using namespace pc::linux_host;
using picture_support::set_pixel;
using picture_support::solid_frame;
using testing_support::ScratchDir;

// The outputs in the shape the cases read best: the object, or null with the
// failure's one line in `error`.
std::unique_ptr<pc::linux_host::PictureOutput> open_output(const pc::Settings& s,
                                                           std::string& error) {
  auto out = pc::linux_host::open_picture_output(s);
  error = out.error();
  return out ? out.take() : nullptr;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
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

// The filter type of each row, from the inflated IDAT.
std::vector<int> row_filters(const std::vector<uint8_t>& png, int height, size_t row_bytes) {
  auto chunks = chunks_of(png);
  const Chunk& idat = chunks["IDAT"];
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (row_bytes + 1));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  libdeflate_result r = libdeflate_zlib_decompress(d, png.data() + idat.at, idat.length, raw.data(),
                                                   raw.size(), &got);
  libdeflate_free_decompressor(d);
  std::vector<int> filters;
  if (r != LIBDEFLATE_SUCCESS || got != raw.size()) return filters;
  for (int y = 0; y < height; ++y) filters.push_back(raw[static_cast<size_t>(y) * (row_bytes + 1)]);
  return filters;
}

// An index that looks random: a hash of the pixel's place.
int random_index(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<int>(h >> 8);
}

// However the rows are filtered and deflated, every pixel comes back; rows
// that repeat the one above shrink to almost nothing, random rows (which
// deflate best as they are) are left unfiltered, and every filter is one of
// PNG's five.
TEST_F(PicturePng, CompressesEachKindOfPictureAndKeepsEveryPixel) {
  struct Case {
    const char* what;
    int colours;
    int (*pixel)(int x, int y);
    int bits;
    int filtered;       // some row filtered: 1, none: 0, either: -1
    size_t most_bytes;  // of the whole file, 0 for no bound
  };
  const Case cases[] = {
      {"bands of 2 colours", 2, [](int x, int y) { return (x / 40 + y / 30) & 1; }, 1, 0, 400},
      {"bands of 16 colours", 16, [](int x, int y) { return (x / 40 + y / 30) % 16; }, 4, 0, 1200},
      {"noise of 16 colours", 16,
       [](int x, int y) { return ((x / 24 + y / 18) ^ (x * y / 997)) % 16; }, 4, -1, 0},
      {"bands of 256 colours", 256, [](int x, int y) { return (x / 3 + y / 30) % 256; }, 8, -1,
       3800},
      {"random 256 colours", 256, [](int x, int y) { return random_index(x, y) % 256; }, 8, 0, 0},
      {"random 16 colours", 16, [](int x, int y) { return random_index(x, y) % 16; }, 4, 0, 0},
      {"random 2 colours", 2, [](int x, int y) { return random_index(x, y) % 2; }, 1, 0, 0},
      {"a diagonal gradient of 256 colours", 256,
       [](int x, int y) { return (x * 256 / 640 + y * 256 / 480) / 2 % 256; }, 8, 1, 3000},
      {"256 colours climbing a step a row", 256, [](int x, int y) { return (x * 7 + y) % 256; }, 8,
       1, 0},
      {"256 colours climbing a step a row further", 256,
       [](int x, int y) { return x * (y + 3) % 256; }, 8, 1, 0},
      {"a ramp of 16 colours in an ordered dither", 16,
       [](int x, int y) {
         static const int threshold[4][4] = {
             {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
         double level = (x / 640.0 + y / 480.0) / 2 * 15 + threshold[y % 4][x % 4] / 16.0;
         return std::min(15, static_cast<int>(level));
       },
       4, 1, 0},
      {"dithered 256 colours", 256,
       [](int x, int y) { return ((x * 5) ^ (y * 3) ^ (x * y)) % 256; }, 8, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int width = 640, height = 480;
    Frame frame = solid_frame(width, height, 1.0, c.colours);
    for (int i = 0; i < c.colours; ++i)
      frame.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                          static_cast<uint8_t>(i * 7)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        frame.index[frame.offset(x, y)] = static_cast<uint8_t>(c.pixel(x, y));
    std::string path = dir.file("kind.png");
    std::string error;
    auto out = open_png(path, error);
    ASSERT_TRUE(out) << error;
    out->show(frame);
    out->finish();
    std::vector<uint8_t> png = testing_support::read_file(path);
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png[24], c.bits) << "bit depth";
    std::vector<int> filters = row_filters(png, height, static_cast<size_t>(width * c.bits / 8));
    ASSERT_EQ(filters.size(), static_cast<size_t>(height)) << "the rows inflate";
    bool any = std::any_of(filters.begin(), filters.end(), [](int f) { return f != 0; });
    if (c.filtered >= 0) {
      EXPECT_EQ(any, c.filtered == 1);
    }
    EXPECT_TRUE(std::all_of(filters.begin(), filters.end(), [](int f) { return f <= 4; }));
    if (c.most_bytes) {
      EXPECT_LE(png.size(), c.most_bytes);
    }
    Decoded decoded;
    ASSERT_TRUE(decode_with_netpbm(path, decoded)) << "pngtopnm could not read " << path;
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

}  // namespace
