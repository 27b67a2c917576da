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
  // Colours seen so far, by a hash of the colour: a slot holds the colour
  // (above bit 24 a mark that the slot is taken) and its place.
  constexpr uint32_t taken = 1u << 24;
  std::array<uint32_t, 512> slot_colour{};
  std::array<uint8_t, 512> slot_place;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const Rgb8& c = frame.palette[i];
    uint32_t key = (uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]) | taken;
    size_t slot = (key * 0x9E3779B1u) >> 23;
    while (slot_colour[slot] != 0 && slot_colour[slot] != key) slot = (slot + 1) & 511;
    size_t at;
    if (slot_colour[slot] == key) {
      at = slot_place[slot];
    } else {
      at = colours.palette.size();
      slot_colour[slot] = key;
      slot_place[slot] = static_cast<uint8_t>(at);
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
  if constexpr (Bits == 8) {
    if constexpr (Same) {
      std::memcpy(out, in, static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) out[x] = remap[in[x]];
    }
    return;
  }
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

// The PNG filters the encoder uses, one type for every row: each byte less
// its left neighbour (Sub), less the byte above (Up) or less the Paeth
// predictor of the left, upper and upper-left ones; none leaves the bytes
// as they are. The neighbours of
// a row's first byte and of the first row are zeros.
enum Filter : uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

uint8_t paeth_of(int left, int up, int up_left) {
  int p = left + up - up_left;
  int to_left = std::abs(p - left), to_up = std::abs(p - up), to_up_left = std::abs(p - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(to_up <= to_up_left ? up : up_left);
}

// Filters one row: `row` is its type byte and `stride` bytes, `above` the
// row above unfiltered. Each byte is replaced from the right end, so that
// the left neighbours a filter subtracts are still unfiltered.
void filter_row(uint8_t* row, size_t stride, const uint8_t* above, Filter filter) {
  row[0] = filter;
  uint8_t* pixels = row + 1;
  switch (filter) {
    case sub:
      for (size_t i = stride; i-- > 1;) pixels[i] = static_cast<uint8_t>(pixels[i] - pixels[i - 1]);
      break;
    case up:
      for (size_t i = 0; i < stride; ++i) pixels[i] = static_cast<uint8_t>(pixels[i] - above[i]);
      break;
    case paeth:
      for (size_t i = stride; i-- > 1;)
        pixels[i] =
            static_cast<uint8_t>(pixels[i] - paeth_of(pixels[i - 1], above[i], above[i - 1]));
      pixels[0] = static_cast<uint8_t>(pixels[0] - above[0]);
      break;
    default:
      break;
  }
}

// Filters rows `first` to `last` (not included) of `rows` in place, from the
// bottom up, so that the row above is still unfiltered when a row is
// filtered; `above_first` is the row above the first (zeros for row 0).
void filter_rows(uint8_t* rows, size_t stride, int first, int last, const uint8_t* above_first,
                 Filter filter) {
  if (filter == none) return;
  const size_t row_size = stride + 1;
  for (int y = last - 1; y >= first; --y) {
    uint8_t* row = rows + static_cast<size_t>(y - first) * row_size;
    filter_row(row, stride, y > first ? row + 1 - row_size : above_first, filter);
  }
}

// Whether the rows mostly repeat the row above: nine bytes in ten equal the
// byte above them. The bytes are compared eight at a time (a byte of the
// difference is zero exactly when adding 7Fh to its low seven bits carries
// nothing into its top bit and that bit is clear; the ones found are summed
// by a multiplication into the top byte), and the count stops once more
// than a tenth differ.
bool repeats_above(const uint8_t* rows, size_t stride, int height) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  const size_t row_size = stride + 1;
  const size_t compared = stride * static_cast<size_t>(height - 1);
  const size_t most_differing = compared / 10;
  size_t differing = 0;
  const uint8_t* end = rows + static_cast<size_t>(height) * row_size + 1;
  for (const uint8_t* row = rows + row_size + 1; row < end; row += row_size) {
    const uint8_t* above = row - row_size;
    if (std::memcmp(row, above, stride) == 0) continue;
    size_t same = 0, i = 0;
    for (; i + 8 <= stride; i += 8) {
      uint64_t a, b;
      std::memcpy(&a, row + i, 8);
      std::memcpy(&b, above + i, 8);
      uint64_t x = a ^ b;
      uint64_t zero_bytes = ~(((x & low7) + low7) | x | low7) >> 7;  // 1 in each such byte
      same += static_cast<size_t>((zero_bytes * 0x0101010101010101) >> 56);
    }
    for (; i < stride; ++i) same += row[i] == above[i];
    differing += stride - same;
    if (differing > most_differing) return false;
  }
  return true;
}

// Whether 4-bit rows look ordered-dithered: in every 32nd row most bytes
// differ from the byte above, but by few amounts (at most 16), as when a
// threshold pattern repeats down the rows. Up turns such rows into a short
// pattern; on rows dithered by error diffusion the differences take nearly
// every value, and Up makes them larger.
bool ordered_dither(const uint8_t* rows, size_t stride, int height) {
  std::array<uint8_t, 256> seen{};
  const size_t row_size = stride + 1;
  size_t same = 0, compared = 0;
  for (int y = 1; y < height; y += 32) {
    const uint8_t* row = rows + static_cast<size_t>(y) * row_size + 1;
    for (size_t i = 0; i < stride; ++i) {
      auto difference = static_cast<uint8_t>(row[i] - row[i - row_size]);
      seen[difference] = 1;
      same += difference == 0;
    }
    compared += stride;
  }
  int amounts = 0;
  for (uint8_t s : seen) amounts += s;
  return same * 2 < compared && amounts <= 16;
}

// How the rows are filtered and deflated, chosen at a cost below what the
// choice saves:
//  - rows that mostly repeat the row above (nine bytes in ten: smooth
//    pictures, flat areas) go unfiltered to libdeflate's level 7, whose
//    longer matches find the repeats;
//  - 1 and 2 bits a pixel go unfiltered to level 1;
//  - 4 bits: ordered-dithered rows under Up to level 6, the others
//    unfiltered to level 4 (smaller than level 3 by 1-38 % on all but
//    noise, for at most 7 % more instructions);
//  - 8 bits: a sample (bands of 4 rows, one in every 48) is deflated at
//    level 1 unfiltered, under Sub and under Paeth, and a filter is taken
//    only where it makes the sample an eighth smaller (gradients, patterns
//    of indices); dithered, random and photographic rows stay unfiltered.
//    Level 2; where the sample deflates to a sixth or less, level 6 (3 under
//    Paeth, whose rows gain little from the longer search).
// Measured with callgrind on 71 pictures (the bench's, the browser tests',
// the demo's, Floyd-Steinberg dithered plasma and random noise of 2, 16
// and 256 colours up to 800 x 600), beside the former encoder, which
// filtered every 8-bit row by the minimum-sum rule and deflated 4-bit rows
// at level 3: every picture takes fewer instructions (0.70-1.0 times,
// geometric mean 0.88). 55 files are within 1.05 times pnmtopng's size and
// 1.15 times optipng -o2's (with the same pHYs where pixels are not
// square). The 16 others: 16-colour rings (1.09-1.26 times pnmtopng's,
// 1.15-1.31 optipng's), which need level 6 at 1.15-1.4 times the time, and
// a 16-colour pattern (1.06 and 1.23) that wants Up, where nothing cheap
// tells it from rows that Up makes larger; 2-colour patterns (1.05-1.06:
// libdeflate's levels up to 9 stay above zlib's on them); smooth 2-colour
// pictures (1.06-1.10, 1.16-1.30 optipng's), which need level 8 or 9; an
// 8-bit picture whose rows all repeat but want Sub (1.20 optipng's).
struct Compression {
  int level;
  Filter filter;
};

Compression choose_compression(const uint8_t* rows, size_t stride, int height, int bits) {
  if (height > 1 && stride > 0 && repeats_above(rows, stride, height)) return {7, none};
  if (bits <= 2) return {1, none};
  if (bits == 4)
    return ordered_dither(rows, stride, height) ? Compression{6, up} : Compression{4, none};

  // The sample: bands of rows from the middle of every 48 (the middle of a
  // smaller picture), each filtered against the row above it.
  constexpr int band = 4, every = 48;
  const int first = height <= every ? std::max(0, (height - band) / 2) : (every - band) / 2;
  const size_t row_size = stride + 1;
  std::vector<uint8_t> sample;
  for (int y = first; y < height; y += every)
    sample.insert(sample.end(), rows + static_cast<size_t>(y) * row_size,
                  rows + static_cast<size_t>(std::min(y + band, height)) * row_size);
  libdeflate_compressor* fast = libdeflate_alloc_compressor(1);
  if (!fast) return {2, none};
  std::vector<uint8_t> filtered(sample.size());
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(fast, sample.size()));
  const std::vector<uint8_t> zeros(stride);
  auto deflated = [&](Filter filter) {
    const uint8_t* from = filter == none ? sample.data() : filtered.data();
    if (filter != none) {
      std::copy(sample.begin(), sample.end(), filtered.begin());
      uint8_t* at = filtered.data();
      for (int y = first; y < height; y += every) {
        int last = std::min(y + band, height);
        const uint8_t* above =
            y == 0 ? zeros.data() : rows + static_cast<size_t>(y - 1) * row_size + 1;
        filter_rows(at, stride, y, last, above, filter);
        at += static_cast<size_t>(last - y) * row_size;
      }
    }
    return libdeflate_zlib_compress(fast, from, sample.size(), out.data(), out.size());
  };
  const size_t plain = deflated(none);
  size_t best = plain;
  Filter best_filter = none;
  for (Filter f : {sub, paeth}) {
    size_t size = deflated(f);
    if (size < best) {
      best = size;
      best_filter = f;
    }
  }
  libdeflate_free_compressor(fast);
  const bool filter = best * 8 <= plain * 7;
  const size_t least = filter ? best : plain;
  if (least * 6 > sample.size()) return {2, filter ? best_filter : none};
  if (filter && best_filter == paeth) return {3, paeth};
  return {6, filter ? best_filter : none};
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
  if (compression.filter != none) {
    const std::vector<uint8_t> zeros(stride);
    filter_rows(rows.get(), stride, 0, frame.height, zeros.data(), compression.filter);
  }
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
