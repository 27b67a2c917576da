// PIXSHAU: shows the PCX picture named on the command line in the EGA or VGA
// graphics mode that its format and size call for, with its palette, and
// leaves it on the screen. It prints nothing; the exit status is 0 when there
// is no name or the picture was drawn, 1 when the file cannot be opened or is
// no PCX file.
//
// The pixel data from offset 128 is decoded one plane of one scan line at a
// time into linebuf and copied straight to video memory at A000, the
// sequencer's map mask selecting the plane.

#include "viewer/pixshau.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/program/bios.h"
#include "pc/program/cpu.h"
#include "pc/program/hints.h"
#include "pc/program/memory.h"
#include "pc/program/program.h"
#include "pc/program/report.h"
#include "pc/program/stdio.h"

using namespace pc;

static_assert(std::endian::native == std::endian::little, "the header is read as it lies");

uint8_t linebuf[768];
PcxHeader pcxhead;
std::FILE* pcxfile;

namespace {

constexpr uint16_t videoseg = 0xA000;
constexpr int linestored = 320;  // bytes of a line kept; later ones are dropped

// Stores v n times from the decoded count on: the first 320 bytes of a line
// at their places, every later one at position 320. `work` counts the
// instructions, charged once a line.
inline void storerun(int& count, uint64_t& work, uint8_t v, int n) {
  if (n == 1) {
    linebuf[std::min(count, linestored)] = v;
    ++count;
    ++work;
    return;
  }
  if (n <= 0) return;
  int first = std::min(count, linestored);
  int last = std::min(count + n - 1, linestored);
  std::memset(linebuf + first, v, static_cast<size_t>(last - first + 1));
  work += static_cast<uint64_t>(last - first + 1);
  count += n;
}

}  // namespace

void decodeline() {
  int count = 0;
  uint64_t work = 0;
  int bytesperline = pcxhead.bytesperline;
  bool encoded = pcxhead.encoding != 0;
  while (count < bytesperline) {
    int c = dos::getc(pcxfile);
    work += 2;
    if (c == EOF) {
      // This read and every later one yield -1, taken as 0xFF: a run of 63
      // with the value 0xFF when encoded, one byte 0xFF when not. The rest
      // of the line is stored at once, so that a huge bytes-per-line field
      // does not make the decoder step through billions of such bytes.
      int n = encoded ? 63 : 1;
      int runs = (bytesperline - count + n - 1) / n;
      storerun(count, work, 0xFF, runs * n);
      break;
    }
    auto b = static_cast<uint8_t>(c);
    if (encoded && b >= 0xC0) {
      storerun(count, work, static_cast<uint8_t>(dos::getc(pcxfile)), b & 0x3F);
      work += 2;
    } else {
      storerun(count, work, b, 1);
    }
  }
  exec(Op::mov_mem, work);
}

const char program_help[] =
    "Usage: pixshau [OPTIONS] PICTURE\n"
    "Shows a PCX picture in the EGA/VGA mode its format and size call for\n"
    "(\".PCX\" is added to a name without a dot; letter case does not matter):\n"
    "in a window, in the terminal, or as a PNG file with QUORBO_VIDEO=FILE.png.\n"
    "It prints nothing; its exit status is 1 when the file can't be opened or\n"
    "is no PCX file, else 0.\n";

const bool program_sounds = false;
const char program_output[] = "QUORBO_VIDEO";

int dos_main(int argc, char* argv[]) {
  // Static storage as the loader leaves it, also when the program runs again
  // in the same process.
  std::memset(linebuf, 0, sizeof linebuf);
  std::memset(&pcxhead, 0, sizeof pcxhead);
  pcxfile = nullptr;
  int status = 0;

  // The file name: ".PCX" appended when it holds no dot anywhere.
  if (argc < 2 || argv[1][0] == '\0') {
    note_no_picture_named();
    return status;
  }
  status = 1;
  char* name = reinterpret_cast<char*>(linebuf);
  if (std::strlen(argv[1]) + sizeof ".PCX" > sizeof linebuf) return status;  // no DOS name
  std::strcpy(name, argv[1]);
  if (!std::strchr(name, '.')) std::strcat(name, ".PCX");

  pcxfile = dos::fopen(name, "rb");
  if (!pcxfile) {
    note_picture_unopened(argv[1], name);
    return status;
  }
  size_t headbytes = std::fread(&pcxhead, 1, sizeof pcxhead, pcxfile);
  if (pcxhead.manufacturer != 10) {
    note_not_a_picture(name, {reinterpret_cast<const uint8_t*>(&pcxhead), headbytes});
    return status;
  }

  auto width = static_cast<int16_t>(pcxhead.xmax - pcxhead.xmin + 1);
  auto height = static_cast<int16_t>(pcxhead.ymax - pcxhead.ymin + 1);
  // The first rule that matches: 256 colours by the format alone, the
  // 16-colour modes by the size, the height first.
  uint8_t mode = pcxhead.bitsperpixel & 8 ? 0x13
                 : height > 350           ? 0x12
                 : height > 200           ? 0x10
                 : width > 320            ? 0x0E
                                          : 0x0D;
  bios::set_mode(mode);

  // 2 to the power bits per pixel x planes, 16 bits wide. A product of 32 or
  // more, or a negative one, has no meaning as a shift: no palette then.
  int product = static_cast<int8_t>(pcxhead.bitsperpixel) * pcxhead.planes;
  auto colours = static_cast<int16_t>(product >= 0 && product < 32 ? 1u << product : 0);

  PaletteSource palette = pcxhead.version == 3 || colours <= 2 ? PaletteSource::mode_default
                          : mode == 0x13                       ? PaletteSource::end_of_file
                                                               : PaletteSource::header;
  report_picture(name, width, height, pcxhead.planes, static_cast<int8_t>(pcxhead.bitsperpixel),
                 pcxhead.version, mode, palette);
  note_picture_format(name, static_cast<int8_t>(pcxhead.bitsperpixel), pcxhead.planes, mode);
  if (mode != 0x13) note_picture_width(name, width, mode == 0x0D ? 320 : 640);
  if (pcxhead.version != 3 && colours > 2) {
    if (mode == 0x13) {
      // The 256 colours at the end of the file. A file shorter than them is
      // read from its start and gives only the colours it holds; the other
      // registers keep the mode's own.
      if (std::fseek(pcxfile, -768, SEEK_END) != 0) std::fseek(pcxfile, 0, SEEK_SET);
      size_t got = std::fread(linebuf, 1, 768, pcxfile);
      for (size_t i = 0; i < got; ++i) linebuf[i] >>= 2;
      int count = std::min<int>({colours, 256, static_cast<int>(got / 3)});
      bios::set_dac_block(0, static_cast<uint16_t>(count), linebuf);
    } else {
      for (int i = 0; i < 17; ++i) linebuf[i] = static_cast<uint8_t>(i % 16);
      bios::set_palette_registers(linebuf);
      for (uint8_t& c : pcxhead.colormap) c >>= 2;
      int count = std::min<int>(colours, 16);
      bios::set_dac_block(0, static_cast<uint16_t>(count), pcxhead.colormap);
    }
  }

  // Drawing: each plane line goes to the screen as soon as it is decoded,
  // cut to the screen's width and height.
  std::fseek(pcxfile, 128, SEEK_SET);
  int16_t bytesperrow, rowsmax, picturebytes;
  if (mode == 0x13) {
    bytesperrow = 320;
    rowsmax = 200;
    picturebytes = width;
  } else {
    bytesperrow = mode == 0x0D ? 40 : 80;
    rowsmax = 480;
    picturebytes = static_cast<int16_t>(width / 8);
  }
  int16_t copywidth = std::min(picturebytes, bytesperrow);
  int16_t rowsdrawn = std::min(height, rowsmax);

  uint16_t videopos = 0;
  for (int16_t row = 0; row < rowsdrawn; ++row) {
    uint16_t rowstart = videopos;
    for (int plane = 0; plane < pcxhead.planes; ++plane) {
      decodeline();
      if (pcxhead.planes > 1) {
        // The mask is the low byte of 1 shifted left in 16 bits: planes
        // past the eighth select none.
        outportb(0x3C4, 2);
        outportb(0x3C5, static_cast<uint8_t>(plane < 8 ? 1 << plane : 0));
      }
      for (int i = 0; i < copywidth; ++i)
        pokeb({videoseg, static_cast<uint16_t>(rowstart + i)}, linebuf[i]);
      exec(Op::mov_mem, copywidth > 0 ? static_cast<uint64_t>(copywidth) : 0);
    }
    videopos = static_cast<uint16_t>(rowstart + bytesperrow);
  }

  std::fclose(pcxfile);
  pcxfile = nullptr;
  status = 0;
  return status;
}
