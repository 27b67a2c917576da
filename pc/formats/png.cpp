#include "pc/formats/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pc/base/round.h"

namespace pc::formats {
namespace {

static_assert(sizeof(Rgb8) == 3, "a palette of Rgb8 is laid out as PLTE's data");

// The colours a frame's pixels use, each once, and each index's place among
// them.
struct UsedColours {
  std::vector<Rgb8> palette;
  std::array<uint8_t, 256> remap{};
  bool identity = true;  // every index in use keeps its number
};

// The entries in use, found in one pass over the rows that stops once all
// of the frame's colours have been seen (every index is below
// frame.colours); entries of the same colour (the DAC repeats black often)
// become one. A VGA frame always fits in 256 colours.
UsedColours index_colours(const FrameRows& frame, uint8_t* scratch) {
  std::array<uint8_t, 256> used{};
  int all = frame.colours >= 1 && frame.colours <= 256 ? frame.colours : 256;
  // Counted after every block of rows, at least this many pixels: the
  // marking loop stays free of branches.
  constexpr size_t block = 8192;
  // Eight indices at a time: a group equal to the one before it marks
  // nothing new (flat areas and long runs are most of a picture).
  auto width = static_cast<size_t>(frame.width);
  uint64_t before = 0;
  bool marked_before = false;
  size_t uncounted = 0;
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* index = frame.row(y, scratch);
    size_t at = 0;
    for (; at + 8 <= width; at += 8) {
      uint64_t group;
      std::memcpy(&group, index + at, 8);
      if (marked_before && group == before) continue;
      for (int k = 0; k < 8; ++k) used[index[at + k]] = 1;
      before = group;
      marked_before = true;
    }
    for (; at < width; ++at) used[index[at]] = 1;
    uncounted += width;
    if (uncounted < block) continue;
    uncounted = 0;
    int seen = 0;
    for (int i = 0; i < all; ++i) seen += used[i];
    if (seen == all) break;
  }
  UsedColours colours;
  colours.palette.reserve(256);
  std::array<uint32_t, 256> keys;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const Rgb8& c = frame.palette[i];
    uint32_t key = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    size_t at = 0;
    while (at < colours.palette.size() && keys[at] != key) ++at;
    if (at == colours.palette.size()) {
      keys[at] = key;
      colours.palette.push_back(c);
    }
    colours.remap[i] = static_cast<uint8_t>(at);
    colours.identity = colours.identity && at == static_cast<size_t>(i);
  }
  return colours;
}

// Bytes left as they come, to be written over; null when memory runs out.
std::unique_ptr<uint8_t[]> uninitialised(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// The fewest bits a pixel that PNG allows for this many colours.
int bit_depth(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// One row of indices, each through `remap` unless `Same`, packed `Bits` to a
// pixel, leftmost in the high bits; a last byte that the row does not fill
// is padded with zero bits. Where numbers are little-endian, eight pixels
// go at a time: their indices as one number, the first in its low byte,
// packed by a multiplication that moves each field to its place without
// carries, or by shifts for 4 bits.
template <int Bits, bool Same>
void pack_row(const uint8_t* in, int width, const std::array<uint8_t, 256>& remap, uint8_t* out) {
  constexpr int per_byte = 8 / Bits;
  auto dense = [&](int x) -> unsigned { return Same ? in[x] : remap[in[x]]; };
  int x = 0;
  if constexpr (Bits < 8 && std::endian::native == std::endian::little) {
    for (; x + 8 <= width; x += 8) {
      uint8_t group[8];
      for (int k = 0; k < 8; ++k) group[k] = static_cast<uint8_t>(dense(x + k));
      uint64_t v;
      std::memcpy(&v, group, 8);
      if constexpr (Bits == 1) {
        *out++ = static_cast<uint8_t>((v * 0x8040201008040201) >> 56);
      } else if constexpr (Bits == 2) {
        constexpr uint64_t spread = 1 | 1 << 10 | 1 << 20 | uint64_t{1} << 30;
        *out++ = static_cast<uint8_t>(((v & 0xFFFFFFFF) * spread) >> 24);
        *out++ = static_cast<uint8_t>(((v >> 32) * spread) >> 24);
      } else {
        uint64_t pairs = (v << 4 | v >> 8) & 0x00FF00FF00FF00FF;
        pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFF;
        auto four = static_cast<uint32_t>(pairs | pairs >> 16);
        std::memcpy(out, &four, 4);
        out += 4;
      }
    }
  }
  for (; x + per_byte <= width; x += per_byte) {
    unsigned byte = 0;
    for (int k = 0; k < per_byte; ++k) byte = byte << Bits | dense(x + k);
    *out++ = static_cast<uint8_t>(byte);
  }
  if (x == width) return;
  unsigned byte = 0;
  int k = 0;
  for (; x < width; ++x, ++k) byte = byte << Bits | dense(x);
  *out = static_cast<uint8_t>(byte << (Bits * (per_byte - k)));
}

template <bool Same>
void pack_rows(const FrameRows& frame, const UsedColours& colours, int bits, uint8_t* out,
               size_t stride, uint8_t* scratch) {
  for (int y = 0; y < frame.height; ++y, out += stride + 1) {
    const uint8_t* in = frame.row(y, scratch);
    out[0] = 0;  // filter type none
    switch (bits) {
      case 1:
        pack_row<1, Same>(in, frame.width, colours.remap, out + 1);
        break;
      case 2:
        pack_row<2, Same>(in, frame.width, colours.remap, out + 1);
        break;
      case 4:
        pack_row<4, Same>(in, frame.width, colours.remap, out + 1);
        break;
      default:
        pack_row<8, Same>(in, frame.width, colours.remap, out + 1);
        break;
    }
  }
}

// Writes big-endian numbers and chunks into a buffer that is large enough.
struct ChunkWriter {
  uint8_t* at;

  void put32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<uint8_t>(v >> shift);
  }
  void put(const void* data, size_t size) {
    if (size) std::memcpy(at, data, size);
    at += size;
  }
  // The length and type; the data follows, then end() with its start.
  uint8_t* begin(const char type[4], size_t length) {
    put32(static_cast<uint32_t>(length));
    uint8_t* start = at;
    put(type, 4);
    return start;
  }
  // The CRC of the type and data.
  void end(const uint8_t* start) {
    put32(static_cast<uint32_t>(libdeflate_crc32(0, start, static_cast<size_t>(at - start))));
  }
};

// How the rows are deflated, chosen from the picture's packed rows (sizes
// and times measured beside pnmtopng, on smooth, noisy, dithered and plasma
// pictures of every depth):
//  - rows that mostly repeat the row above (gradients, flat areas: nine
//    bytes in ten) go to libdeflate's level 7: its longer matches find the
//    repeats at a third of level 1's size, within 7 % of level 9's, and
//    faster than either;
//  - else one and two bits a pixel take level 1, four bits level 3;
//  - 8-bit rows are filtered row by row (none, Sub or Up, whichever leaves
//    the smallest bytes as signed numbers) and deflated at level 2 once:
//    filtering halves some synthetic pictures and makes dithered ones about
//    5 % larger, within 5 % of what pnmtopng makes of them.
// Filters other than none gain nothing on 1 to 4 bits a pixel: they work on
// whole bytes of several pixels.
struct Compression {
  int level;
  bool filtered;
};

Compression choose_compression(const uint8_t* rows, size_t stride, int height, int bits) {
  size_t same = 0;
  for (int y = 1; y < height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * (stride + 1) + 1;
    const uint8_t* above = row - (stride + 1);
    if (std::memcmp(row, above, stride) == 0) {
      same += stride;
      continue;
    }
    for (size_t i = 0; i < stride; ++i) same += row[i] == above[i];
  }
  size_t compared = stride * static_cast<size_t>(height > 1 ? height - 1 : 0);
  if (compared > 0 && same * 10 >= compared * 9) return {7, false};
  if (bits <= 2) return {1, false};
  if (bits == 4) return {3, false};
  return {2, true};
}

// Filters the rows in place, each by none, Sub or Up, whichever leaves the
// smallest sum of its bytes as signed numbers; a byte's left neighbour is
// the byte before it. The rows go from the bottom up and each from its right
// end, so that the bytes a filter subtracts are still unfiltered.
void filter_rows(uint8_t* rows, size_t stride, int height) {
  auto magnitude = [](int difference) {
    return static_cast<uint64_t>(std::abs(static_cast<int8_t>(difference)));
  };
  for (int y = height - 1; y >= 0; --y) {
    uint8_t* row = rows + static_cast<size_t>(y) * (stride + 1);
    uint8_t* pixels = row + 1;
    const uint8_t* above = y > 0 ? pixels - (stride + 1) : nullptr;
    uint64_t none_cost = 0, sub_cost = 0, up_cost = 0;
    for (size_t i = 0; i < stride; ++i) {
      none_cost += magnitude(pixels[i]);
      sub_cost += magnitude(pixels[i] - (i > 0 ? pixels[i - 1] : 0));
      up_cost += magnitude(pixels[i] - (above ? above[i] : 0));
    }
    if (sub_cost < none_cost && sub_cost <= up_cost) {
      row[0] = 1;
      for (size_t i = stride; i-- > 1;) pixels[i] = static_cast<uint8_t>(pixels[i] - pixels[i - 1]);
    } else if (up_cost < none_cost) {
      row[0] = 2;
      for (size_t i = 0; i < stride; ++i) pixels[i] = static_cast<uint8_t>(pixels[i] - above[i]);
    }
  }
}

// The whole PNG stream of the frame: a palette of the colours in use, at the
// bit depth they need, the rows filtered and deflated as choose_compression
// finds best for them.
}  // namespace

PngFile encode_png(const FrameRows& frame) {
  std::vector<uint8_t> scratch(static_cast<size_t>(frame.width));
  UsedColours colours = index_colours(frame, scratch.data());
  int bits = bit_depth(colours.palette.size());
  size_t stride = (static_cast<size_t>(frame.width) * bits + 7) / 8;
  size_t raw_size = (stride + 1) * static_cast<size_t>(frame.height);
  std::unique_ptr<uint8_t[]> rows = uninitialised(raw_size);
  if (!rows) return {};
  if (colours.identity)
    pack_rows<true>(frame, colours, bits, rows.get(), stride, scratch.data());
  else
    pack_rows<false>(frame, colours, bits, rows.get(), stride, scratch.data());

  Compression compression = choose_compression(rows.get(), stride, frame.height, bits);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(compression.level);
  if (!compressor) return {};
  size_t bound = libdeflate_zlib_compress_bound(compressor, raw_size);
  constexpr size_t signature_and_chunks = 8 + (12 + 13) + (12 + 768) + (12 + 9) + 12 + 12;
  PngFile png;
  png.bytes = uninitialised(signature_and_chunks + bound);
  if (!png.bytes) {
    libdeflate_free_compressor(compressor);
    return {};
  }
  ChunkWriter w{png.bytes.get()};
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  w.put(signature, 8);
  uint8_t* chunk = w.begin("IHDR", 13);
  w.put32(static_cast<uint32_t>(frame.width));
  w.put32(static_cast<uint32_t>(frame.height));
  const uint8_t layout[5] = {static_cast<uint8_t>(bits), 3, 0, 0, 0};  // palette, not interlaced
  w.put(layout, 5);
  w.end(chunk);
  chunk = w.begin("PLTE", colours.palette.size() * 3);
  w.put(colours.palette.data(), colours.palette.size() * 3);
  w.end(chunk);
  // The pixels' shape on the monitor, for viewers that honour it.
  if (frame.pixel_aspect > 0 && std::fabs(frame.pixel_aspect - 1.0) > 1e-6) {
    constexpr double unit = 10000;
    chunk = w.begin("pHYs", 9);
    w.put32(static_cast<uint32_t>(unit));
    w.put32(static_cast<uint32_t>(round_to_long(unit * frame.pixel_aspect)));
    *w.at++ = 0;  // the unit is unknown: only the ratio counts
    w.end(chunk);
  }
  uint8_t* length = w.at;
  chunk = w.begin("IDAT", 0);
  if (compression.filtered) filter_rows(rows.get(), stride, frame.height);
  size_t compressed = libdeflate_zlib_compress(compressor, rows.get(), raw_size, w.at, bound);
  libdeflate_free_compressor(compressor);
  if (compressed == 0) return {};  // never within the bound
  ChunkWriter{length}.put32(static_cast<uint32_t>(compressed));
  w.at += compressed;
  w.end(chunk);
  w.end(w.begin("IEND", 0));
  png.size = static_cast<size_t>(w.at - png.bytes.get());
  return png;
}

}  // namespace pc::formats
