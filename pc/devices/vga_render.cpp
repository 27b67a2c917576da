// The picture the VGA makes of its memory: the attribute path to the DAC,
// text mode's cells in the font, the planar and chained graphics modes.

#include <algorithm>
#include <bit>
#include <cstring>

#include "pc/devices/vga.h"

namespace pc {
namespace {

constexpr uint8_t scale(uint8_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// A plane byte's eight pixels, leftmost first, one to a byte in memory
// order: the bits of the four planes then combine into eight 4-bit pixel
// values, stored at once.
constexpr std::array<uint64_t, 256> spread_bits = [] {
  constexpr bool little = std::endian::native == std::endian::little;
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k)
      if (b & (0x80 >> k)) t[b] |= uint64_t{1} << (little ? 8 * k : 56 - 8 * k);
  return t;
}();

}  // namespace

// The DAC register that each 4-bit pixel value shows: through the colour
// plane enable, the palette register, and the colour select bits (bits 4-5
// from it too when the attribute mode control's P5-4 select is set).
std::array<uint8_t, 16> Vga::dac_indices() const {
  std::array<uint8_t, 16> index{};
  uint8_t planes = attribute_[0x12] & 0x0F;
  uint8_t mode_control = attribute_[0x10];
  uint8_t colour_select = attribute_[0x14];
  for (int p = 0; p < 16; ++p) {
    uint8_t v = attribute_[p & planes];
    uint8_t i = mode_control & 0x80 ? static_cast<uint8_t>((v & 0x0F) | (colour_select & 0x03) << 4)
                                    : static_cast<uint8_t>(v & 0x3F);
    index[p] = static_cast<uint8_t>((i | (colour_select & 0x0C) << 4) & pel_mask_);
  }
  return index;
}

std::array<Rgb8, 16> Vga::attribute_colours() const {
  std::array<Rgb8, 16> colours;
  std::array<uint8_t, 16> index = dac_indices();
  for (int p = 0; p < 16; ++p) {
    Rgb6 c = dac_[index[p]];
    colours[p] = {scale(c.red), scale(c.green), scale(c.blue)};
  }
  return colours;
}

// Each cell is 9 dots wide and as high as the CRTC's maximum scan line says
// (16 lines in mode 3). The attribute's low nibble is
// the foreground, bits 4-6 the background and bit 7 blink (attribute mode
// control bit 3; without it bit 7 is the background's intensity). With line
// graphics (bit 2) characters C0h-DFh repeat their 8th column into the 9th;
// every other 9th column is background. The cursor fills its scan lines
// (CRTC 0Ah-0Bh) of the cell at its location in the foreground colour.
Frame Vga::render_text(Phase phase) const {
  settle_planes();
  constexpr int cell_width = 9;
  int cell_height = geometry_.cell_height;  // at most the 32 rows of a glyph
  Frame f;
  int columns = geometry_.columns, rows = geometry_.rows;
  f.width = columns * cell_width;
  f.height = rows * cell_height;
  f.pixel_aspect = (4.0 / 3.0) / (static_cast<double>(f.width) / f.height);
  f.index.resize(static_cast<size_t>(f.width) * f.height);
  // The attribute's colour numbers are the frame's indices.
  std::array<Rgb8, 16> colours = attribute_colours();
  std::copy(colours.begin(), colours.end(), f.palette.begin());
  f.colours = 16;

  uint8_t mode_control = attribute_[0x10];
  bool blink = mode_control & 0x08;
  bool line_graphics = mode_control & 0x04;
  CursorPosition cursor = this->cursor();
  int cursor_start = crtc_[0x0A] & 0x1F, cursor_end = crtc_[0x0B] & 0x1F;
  bool cursor_on = phase.cursor_shown && cursor.visible && cursor_start <= cursor_end;
  std::span<const TextCell> cells = text_cells();

  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      TextCell cell = cells[static_cast<size_t>(row * columns + column)];
      auto fg = static_cast<uint8_t>(cell.attribute & 0x0F);
      auto bg = static_cast<uint8_t>(blink ? (cell.attribute >> 4) & 0x07 : cell.attribute >> 4);
      bool hidden = blink && (cell.attribute & 0x80) && !phase.blink_visible;
      bool ninth = line_graphics && cell.character >= 0xC0 && cell.character <= 0xDF;
      bool has_cursor = cursor_on && cursor.row == row && cursor.column == column;
      const uint8_t* glyph = planes_[2] + cell.character * 32;
      uint8_t* out = &f.index[f.offset(column * cell_width, row * cell_height)];
      for (int line = 0; line < cell_height; ++line, out += f.width) {
        uint16_t dots = hidden ? 0 : static_cast<uint16_t>(glyph[line] << 1);
        if (ninth) dots = static_cast<uint16_t>(dots | ((dots >> 1) & 1));
        if (has_cursor && line >= cursor_start && line <= cursor_end) dots = 0x1FF;
        for (int x = 0; x < cell_width; ++x) out[x] = dots & (0x100 >> x) ? fg : bg;
      }
    }
  }
  return f;
}

Frame Vga::render(Phase phase) const {
  if (!graphics_mode()) return render_text(phase);
  return picture_rows(phase).frame();
}

Vga::Rows Vga::picture_rows(Phase phase) const {
  FrameFormat format;
  if (!graphics_mode()) {
    Rows rows(*this, format);
    rows.text_ = render_text(phase);
    static_cast<FrameFormat&>(rows) = rows.text_;
    return rows;
  }
  format.width = geometry_.width;
  format.height = geometry_.height;
  format.pixel_aspect = (4.0 / 3.0) / (static_cast<double>(format.width) / format.height);
  if (geometry_.layout == Layout::chained) {
    // Mode 13h: each byte is a DAC register, through the PEL mask.
    for (int i = 0; i < 256; ++i) {
      Rgb6 c = dac_[i & pel_mask_];
      format.palette[i] = {scale(c.red), scale(c.green), scale(c.blue)};
    }
    format.colours = 256;
    Rows rows(*this, format);
    rows.start_ = start_address();
    rows.pitch_ = static_cast<uint16_t>(2 * crtc_[0x13]);
    rows.doublewords_ = crtc_[0x14] & 0x40;
    // The chain-4 view holds what doubleword addresses read, in order; any
    // other addressing reads the planes themselves.
    if (!rows.doublewords_) settle_chain();
    return rows;
  }
  settle_chain();
  // Planar modes: the four planes' bits are the attribute colour number,
  // the frame's index.
  std::array<Rgb8, 16> colours = attribute_colours();
  std::copy(colours.begin(), colours.end(), format.palette.begin());
  format.colours = 16;
  Rows rows(*this, format);
  rows.start_ = start_address();
  rows.pitch_ = static_cast<uint16_t>(geometry_.bytes_per_row);
  return rows;
}

const uint8_t* Vga::Rows::row(int y, uint8_t* scratch) const {
  if (!vga_.graphics_mode()) return text_.index.data() + text_.offset(0, y);
  if (vga_.geometry_.layout == Layout::chained) return chained_row(y, scratch);
  // Held here: the stores below could be to anything as far as the
  // compiler knows, which would read the planes' places anew each time.
  const uint8_t* p0 = vga_.planes_[0];
  const uint8_t *p1 = p0, *p2 = p0, *p3 = p0;  // mirrored: all alike
  if (!vga_.mirrored_) {
    p1 = vga_.planes_[1];
    p2 = vga_.planes_[2];
    p3 = vga_.planes_[3];
  }
  auto first = static_cast<uint16_t>(start_ + y * pitch_);
  int groups = width / 8;
  auto eight = [&](uint32_t offset, uint8_t* out) {
    uint64_t pixels = spread_bits[p0[offset]] | spread_bits[p1[offset]] << 1 |
                      spread_bits[p2[offset]] << 2 | spread_bits[p3[offset]] << 3;
    std::memcpy(out, &pixels, 8);
  };
  if (first + groups <= 0x10000) {  // the row does not wrap round the planes
    for (int xb = 0; xb < groups; ++xb) eight(first + static_cast<uint32_t>(xb), scratch + 8 * xb);
  } else {
    for (int xb = 0; xb < groups; ++xb) eight(static_cast<uint16_t>(first + xb), scratch + 8 * xb);
  }
  return scratch;
}

// The 256-colour shift: each address the CRTC reads gives four pixels, the
// bytes of planes 0 to 3 there. A row begins `pitch_` addresses after the
// one before, from the start address; doubleword addressing (CRTC 14h bit
// 6) reads the address shifted left by two, word addressing (17h bit 6
// clear) by one with bit 13 or 15 (17h bit 5) as bit 0, byte addressing as
// it is (IBM VGA register reference, CRTC 13h, 14h and 17h).
const uint8_t* Vga::Rows::chained_row(int y, uint8_t* scratch) const {
  uint32_t line = start_ + static_cast<uint32_t>(y) * pitch_;
  if (doublewords_) {
    // Address a + x / 4's byte of plane x & 3 is CPU byte 4a + x.
    uint32_t first = (line << 2) & (plane_size - 1);
    if (vga_.chain_open_) {
      if (first + static_cast<uint32_t>(width) <= plane_size) return vga_.chain_ + first;
      for (int x = 0; x < width; ++x)
        scratch[x] = vga_.chain_[(first + static_cast<uint32_t>(x)) & (plane_size - 1)];
      return scratch;
    }
  }
  uint8_t control = vga_.crtc_[0x17];
  auto address = [&](uint32_t counter) -> uint32_t {
    if (doublewords_) return counter << 2;
    if (control & 0x40) return counter;
    return counter << 1 | (counter >> (control & 0x20 ? 15 : 13) & 1);
  };
  for (int x = 0; x < width; ++x) {
    int plane = vga_.mirrored_ ? 0 : x & 3;
    scratch[x] =
        vga_.planes_[plane][address(line + static_cast<uint32_t>(x) / 4) & (plane_size - 1)];
  }
  return scratch;
}

}  // namespace pc
