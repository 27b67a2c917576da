/* The least a program can do to turn a PCX picture into the PNG file that
 * PIXSHAU writes of it: the same decoding, the same screen mode chosen and cut
 * to, the same pixels and colours, a palette PNG compressed by libdeflate at
 * the kit's levels, but no emulated PC, no checks beyond what keeps it safe,
 * the file mapped (only the pages decoded are read) and one write.
 * bench/compare times PIXSHAU against it.
 *
 *     pcx_floor PICTURE.pcx OUT.png
 *
 * It knows the pictures PIXSHAU shows with their own palette (16 colours in
 * the header, 256 at the end of the file) and two-colour ones in the mode's
 * default colours, in every 16-colour mode; others are refused with status 2. */

#include <fcntl.h>
#include <libdeflate.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint8_t frame[640 * 480];
static uint8_t rgb[256][3];

static int word(const uint8_t* p) {
  return (int16_t)(p[0] | p[1] << 8);
}

static int expand(int v) {
  return (v << 2) | (v >> 4);
}

/* The 64 colours of the EGA palette as the VGA's DAC holds them by default:
 * bits 0-2 blue, green, red at two thirds, bits 3-5 the same at one third. */
static void ega_colour(int i, uint8_t* c) {
  c[0] = (uint8_t)expand(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
  c[1] = (uint8_t)expand(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
  c[2] = (uint8_t)expand((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
}

/* The 16 colours of the 200-line modes (0Dh, 0Eh) as the VGA shows them by
 * default: CGA's, bit 3 the intensity, colour 6 brown. */
static void cga_colour(int i, uint8_t* c) {
  int bright = i & 8 ? 0x15 : 0;
  c[0] = (uint8_t)expand((i & 4 ? 0x2A : 0) + bright);
  c[1] = (uint8_t)expand(i == 6 ? 0x15 : (i & 2 ? 0x2A : 0) + bright);
  c[2] = (uint8_t)expand((i & 1 ? 0x2A : 0) + bright);
}

static void put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

/* A chunk of `length` data bytes already at p + 8: its length, type, CRC. */
static size_t chunk(uint8_t* p, const char* type, size_t length) {
  put32(p, (uint32_t)length);
  memcpy(p + 4, type, 4);
  put32(p + 8 + length, (uint32_t)libdeflate_crc32(0, p + 4, length + 4));
  return length + 12;
}

/* The picture: the mapped file and its header's fields, and the screen mode
 * PIXSHAU shows it in. */
static const uint8_t* file;
static long size;
static int bits, planes, bytesperline, width, height, mode, screen_w, screen_h;

static void read_header(void) {
  bits = file[3];
  planes = (int8_t)file[65];
  bytesperline = word(file + 66);
  width = word(file + 8) - word(file + 4) + 1;
  height = word(file + 10) - word(file + 6) + 1;
  mode = bits & 8 ? 0x13 : height > 350 ? 0x12 : height > 200 ? 0x10 : width > 320 ? 0x0E : 0x0D;
  screen_w = mode == 0x13 || mode == 0x0D ? 320 : 640;
  screen_h = mode == 0x12 ? 480 : mode == 0x10 ? 350 : 200;
}

/* Each pixel value's colour; 0 when the picture is not one PIXSHAU shows
 * with these colours. */
static int choose_colours(void) {
  int colours = 1 << (bits * planes);
  if (file[1] != 3 && colours > 2 && mode == 0x13) {
    if (size < 128 + 768) return 0;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) rgb[i][k] = (uint8_t)expand(file[size - 768 + 3 * i + k] >> 2);
  } else if (file[1] != 3 && colours > 2) {
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 3; ++k) rgb[i][k] = (uint8_t)expand(file[16 + 3 * i + k] >> 2);
  } else if (mode == 0x10 || mode == 0x12) {
    static const uint8_t registers[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 16; ++i) ega_colour(registers[i], rgb[i]);
  } else if (mode == 0x0D || mode == 0x0E) {
    for (int i = 0; i < 16; ++i) cga_colour(i, rgb[i]);
  } else {
    return 0;
  }
  return 1;
}

/* Decoding into the frame: a plane line at a time, cut to the screen. */
static void decode(void) {
  const uint8_t* p = file + 128;
  const uint8_t* end = file + size;
  int encoded = file[2] != 0;
  int copywidth = mode == 0x13 ? width : width / 8;
  int rowbytes = mode == 0x13 ? 320 : mode == 0x0D ? 40 : 80;
  if (copywidth > rowbytes) copywidth = rowbytes;
  int rows = height < screen_h ? height : screen_h;
  uint8_t line[321];
  /* Each byte's bits as eight bytes of 0 or 1, the leftmost pixel first. */
  static uint64_t spread[256];
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) spread[b] |= (uint64_t)(b >> (7 - k) & 1) << (8 * k);
  for (int y = 0; y < rows; ++y) {
    uint8_t* out = frame + (size_t)y * screen_w;
    for (int plane = 0; plane < planes; ++plane) {
      int count = 0;
      while (count < bytesperline) {
        int b = p < end ? *p++ : 0xFF, n = 1;
        if (encoded && b >= 0xC0) {
          n = b & 0x3F;
          b = p < end ? *p++ : 0xFF;
        }
        /* What runs past the line is dropped; bytes past 320 are not kept. */
        if (n > bytesperline - count) n = bytesperline - count;
        if (count < 320) memset(line + count, b, (size_t)(count + n <= 320 ? n : 320 - count));
        count += n;
      }
      if (mode == 0x13) {
        memcpy(out, line, (size_t)copywidth);
      } else {
        /* One plane's bit of each of the line's pixels, eight at a time; a
         * single plane is written to all four, as with the map mask left at
         * its default. */
        uint64_t mask = planes == 1 ? 0x0F : plane < 4 ? 1u << plane : 0;
        for (int i = 0; i < copywidth; ++i) {
          uint64_t eight;
          memcpy(&eight, out + 8 * i, 8);
          eight |= spread[line[i]] * mask;
          memcpy(out + 8 * i, &eight, 8);
        }
      }
    }
  }
}

/* The PNG's palette (the colours in use, each once) and its rows, each
 * after its filter byte, packed at the smallest depth that holds them. */
static uint8_t palette[256][3];
static int palette_size, depth;
static size_t stride;

static uint8_t* pack_rows(size_t* raw_size) {
  uint8_t used[256] = {0}, remap[256];
  size_t pixels = (size_t)screen_w * screen_h;
  for (size_t i = 0; i < pixels; ++i) used[frame[i]] = 1;
  for (int i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    int at = 0;
    while (at < palette_size && memcmp(palette[at], rgb[i], 3) != 0) ++at;
    if (at == palette_size) memcpy(palette[palette_size++], rgb[i], 3);
    remap[i] = (uint8_t)at;
  }
  depth = palette_size <= 2 ? 1 : palette_size <= 4 ? 2 : palette_size <= 16 ? 4 : 8;
  stride = ((size_t)screen_w * depth + 7) / 8;
  *raw_size = (stride + 1) * screen_h;
  uint8_t* raw = calloc(*raw_size, 1);
  int per_byte = 8 / depth;
  for (int y = 0; y < screen_h; ++y) {
    uint8_t* row = raw + y * (stride + 1) + 1;
    const uint8_t* pix = frame + (size_t)y * screen_w;
    /* Every screen width is a whole number of bytes at every depth. */
    for (int x = 0; x < screen_w; x += per_byte) {
      unsigned byte = 0;
      for (int k = 0; k < per_byte; ++k) byte = byte << depth | remap[pix[x + k]];
      *row++ = (uint8_t)byte;
    }
  }
  return raw;
}

/* The kit's choice of compression: level 7 for rows that mostly repeat
 * the row above, else 1 for 1 and 2 bits, 3 for 4 bits, and for 8 bits
 * level 2 on rows filtered by none, Sub or Up (the smallest sum of signed
 * bytes). The level; the rows filtered in place. */
static int filter_rows(uint8_t* raw) {
  size_t same = 0;
  for (int y = 1; y < screen_h; ++y)
    for (size_t i = 1; i <= stride; ++i)
      same += raw[y * (stride + 1) + i] == raw[(y - 1) * (stride + 1) + i];
  int repeats = same * 10 >= stride * (size_t)(screen_h - 1) * 9;
  int level = repeats ? 7 : depth <= 2 ? 1 : depth == 4 ? 3 : 2;
  if (repeats || depth != 8) return level;
  /* From the bottom row up, each from its right end, so that the bytes a
   * filter subtracts are still unfiltered. */
  for (int y = screen_h - 1; y >= 0; --y) {
    uint8_t* out = raw + y * (stride + 1);
    uint8_t* row = out + 1;
    long none = 0, sub = 0, up = 0;
    for (size_t i = 0; i < stride; ++i) {
      int8_t s = (int8_t)(row[i] - (i ? row[i - 1] : 0));
      int8_t u = (int8_t)(row[i] - (y ? row[i - stride - 1] : 0));
      none += abs((int8_t)row[i]);
      sub += abs(s);
      up += abs(u);
    }
    out[0] = sub < none && sub <= up ? 1 : up < none ? 2 : 0;
    if (out[0] == 1)
      for (size_t i = stride; i-- > 1;) row[i] = (uint8_t)(row[i] - row[i - 1]);
    else if (out[0] == 2)
      for (size_t i = 0; i < stride; ++i) row[i] = (uint8_t)(row[i] - row[i - stride - 1]);
  }
  return level;
}

/* The PNG file of the rows, written in one go; 0 when it cannot be. */
static int write_png(const char* name, const uint8_t* raw, size_t raw_size, int level) {
  struct libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  size_t bound = libdeflate_zlib_compress_bound(c, raw_size);
  uint8_t* png = malloc(8 + 25 + 12 + 768 + 12 + bound + 12);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  memcpy(png, signature, 8);
  size_t at = 8;
  put32(png + at + 8, (uint32_t)screen_w);
  put32(png + at + 12, (uint32_t)screen_h);
  memcpy(png + at + 16, (uint8_t[]){(uint8_t)depth, 3, 0, 0, 0}, 5);
  at += chunk(png + at, "IHDR", 13);
  memcpy(png + at + 8, palette, (size_t)palette_size * 3);
  at += chunk(png + at, "PLTE", (size_t)palette_size * 3);
  size_t compressed = libdeflate_zlib_compress(c, raw, raw_size, png + at + 8, bound);
  at += chunk(png + at, "IDAT", compressed);
  at += chunk(png + at, "IEND", 0);
  FILE* out = fopen(name, "wb");
  return out && fwrite(png, 1, at, out) == at && fclose(out) == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: pcx_floor PICTURE.pcx OUT.png\n", stderr);
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || st.st_size < 128) return 1;
  size = (long)st.st_size;
  file = mmap(NULL, (size_t)size, PROT_READ, MAP_PRIVATE, in, 0);
  if (file == MAP_FAILED) return 1;
  close(in);
  if (file[0] != 10) return 1;
  read_header();
  if (!choose_colours()) return 2;
  decode();
  size_t raw_size;
  uint8_t* raw = pack_rows(&raw_size);
  int level = filter_rows(raw);
  return write_png(argv[2], raw, raw_size, level) ? 0 : 2;
}
