#pragma once
// The VGA's 8 x 16 character generator for code page 437: 16 rows a glyph,
// the leftmost dot in bit 7. The video BIOS loads it into plane 2 when it
// sets text mode. The glyphs come from a console font of the build machine
// (see pc/font/), converted at build time.

#include <cstdint>

namespace pc {

extern const uint8_t vga_font_8x16[256 * 16];

}  // namespace pc
