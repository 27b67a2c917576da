#pragma once
// PIXSHAU's module globals and its line decoder, for the tests, the fuzz
// target and the benchmark, which run the program in-process.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The first 68 bytes of the 128-byte PCX header, as they lie in the file
// (little-endian words).
struct PcxHeader {
  uint8_t manufacturer;  // 10 for a PCX file
  uint8_t version;       // 3: no palette
  uint8_t encoding;      // 0: bytes as stored; else run-length encoded
  uint8_t bitsperpixel;
  int16_t xmin;
  int16_t ymin;
  int16_t xmax;
  int16_t ymax;
  uint8_t resolution[4];
  uint8_t colormap[48];  // 16 colours, red, green, blue
  uint8_t reserved;
  int8_t planes;
  int16_t bytesperline;  // of one plane of one scan line
};
static_assert(sizeof(PcxHeader) == 68);
static_assert(offsetof(PcxHeader, colormap) == 16 && offsetof(PcxHeader, planes) == 65 &&
              offsetof(PcxHeader, bytesperline) == 66);

extern uint8_t linebuf[768];
extern PcxHeader pcxhead;
extern std::FILE* pcxfile;

// Decodes one plane of one scan line from the stream's position into linebuf.
void decodeline();
