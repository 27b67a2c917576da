// The VGA and its BIOS: each mode's defaults against the IBM VGA BIOS tables,
// the map mask on planar writes, chain-4, the colour path of a rendered
// pixel, the DAC and attribute ports, and the text services.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios/vga_font.h"
#include "pc/machine/machine.h"
#include "pc/program/bios.h"
#include "pc/program/cpu.h"
#include "test_support.h"

using namespace pc;

namespace {

class VgaTest : public ::testing::Test {
 protected:
  Machine m_;
  Vga& vga_ = m_.vga;
  VideoBios& bios_ = m_.video_bios;

  uint8_t bda(uint16_t offset) { return m_.memory.read8({0x0040, offset}); }
  TextCell cell(int row, int column, int page = 0) {
    return vga_.text_cell(static_cast<uint32_t>(page * 2048 + row * 80 + column));
  }
  void write_pixel_planes(int x, int y, int value) {  // 640-wide planar modes
    for (int p = 0; p < 4; ++p) {
      outportb(0x3C4, 2);
      outportb(0x3C5, static_cast<uint8_t>(1 << p));
      FarPtr at{0xA000, static_cast<uint16_t>(y * 80 + x / 8)};
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      outportb(0x3CE, 4);
      outportb(0x3CF, static_cast<uint8_t>(p));  // read back the same plane
      uint8_t old = m_.memory.read8(at);
      m_.memory.write8(at, static_cast<uint8_t>(value & (1 << p) ? old | bit : old & ~bit));
    }
  }
};

struct PaletteEntry {
  int index;
  uint8_t value;
};
struct DacEntry {
  int index;
  Rgb6 colour;
};
struct ModeCase {
  uint8_t mode;
  int width, height;
  double aspect;
  uint8_t columns, last_row;
  std::vector<PaletteEntry> palette;
  std::vector<DacEntry> dac;
};

// Values from the IBM VGA BIOS documentation: the EGA palette with brown at
// register 6 over the rgbRGB DAC table; the CGA palette (intensity in bit 4)
// over the 200-line table; the 256-colour table of CGA colours, greys and
// hue rings.
const std::vector<ModeCase> mode_cases{
    {0x03,
     720,
     400,
     0.7407,
     80,
     24,
     {{6, 0x14}, {7, 0x07}, {8, 0x38}, {15, 0x3F}},
     {{0x06, {0x2A, 0x2A, 0x00}}, {0x14, {0x2A, 0x15, 0x00}}, {0x38, {0x15, 0x15, 0x15}}}},
    {0x0D,
     320,
     200,
     0.8333,
     40,
     24,
     {{6, 0x06}, {7, 0x07}, {8, 0x10}, {15, 0x17}},
     {{0x06, {0x2A, 0x15, 0x00}},
      {0x08, {0, 0, 0}},
      {0x10, {0x15, 0x15, 0x15}},
      {0x16, {0x3F, 0x3F, 0x15}},
      {0x17, {0x3F, 0x3F, 0x3F}},
      {0x31, {0x15, 0x15, 0x3F}}}},
    {0x0E,
     640,
     200,
     0.4167,
     80,
     24,
     {{8, 0x10}, {15, 0x17}},
     {{0x01, {0x00, 0x00, 0x2A}}, {0x14, {0x3F, 0x15, 0x15}}}},
    {0x10,
     640,
     350,
     0.7292,
     80,
     24,
     {{6, 0x14}, {9, 0x39}, {15, 0x3F}},
     {{0x09, {0x00, 0x00, 0x3F}}, {0x14, {0x2A, 0x15, 0x00}}, {0x39, {0x15, 0x15, 0x3F}}}},
    {0x12,
     640,
     480,
     1.0,
     80,
     29,
     {{0, 0x00}, {6, 0x14}, {12, 0x3C}},
     {{0x07, {0x2A, 0x2A, 0x2A}}, {0x3C, {0x3F, 0x15, 0x15}}, {0x3F, {0x3F, 0x3F, 0x3F}}}},
    {0x13,
     320,
     200,
     0.8333,
     40,
     24,
     {{6, 6}, {8, 8}, {15, 15}},
     {{0x06, {0x2A, 0x15, 0x00}},
      {0x0E, {0x3F, 0x3F, 0x15}},
      {0x10, {0, 0, 0}},
      {0x11, {0x05, 0x05, 0x05}},
      {0x1F, {0x3F, 0x3F, 0x3F}},
      {0x20, {0x00, 0x00, 0x3F}},
      {0x28, {0x3F, 0x00, 0x00}},
      {0x37, {0x00, 0x10, 0x3F}},
      {0x38, {0x1F, 0x1F, 0x3F}},
      {0x68, {0x00, 0x00, 0x1C}},
      {0xB0, {0x00, 0x00, 0x10}},
      {0xF7, {0x0B, 0x0C, 0x10}},
      {0xF8, {0, 0, 0}}}},
};

TEST_F(VgaTest, ModeSetLoadsTheBiosDefaults) {
  for (const ModeCase& c : mode_cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(c.mode));
    bios_.set_mode(0x13);  // start from other registers
    vga_.set_map_mask(0x01);
    bios_.set_mode(c.mode);
    EXPECT_EQ(bda(0x49), c.mode);
    EXPECT_EQ(bda(0x4A), c.columns);
    EXPECT_EQ(bda(0x84), c.last_row);
    EXPECT_EQ(bios_.get_mode().mode, c.mode);
    EXPECT_EQ(bios_.get_mode().columns, c.columns);
    EXPECT_EQ(vga_.map_mask(), c.mode == 3 ? 0x03 : 0x0F) << "text mode: planes 0 and 1";
    EXPECT_EQ(vga_.overscan(), 0);
    for (auto [index, value] : c.palette) EXPECT_EQ(vga_.palette_register(index), value) << index;
    for (auto [index, colour] : c.dac) EXPECT_EQ(vga_.dac(index), colour) << index;
    EXPECT_EQ(vga_.graphics_mode(), c.mode != 3);
    Frame f = vga_.render();
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_NEAR(f.pixel_aspect, c.aspect, 0.001);
  }
}

// A register as a program reads it through its index and data ports.
uint8_t indexed(uint16_t index_port, uint8_t index) {
  if (index_port == 0x3C0) {
    inportb(0x3DA);  // the attribute flip-flop to its index state
    outportb(0x3C0, static_cast<uint8_t>(index | 0x20));
    return inportb(0x3C1);
  }
  outportb(index_port, index);
  return inportb(static_cast<uint16_t>(index_port + 1));
}

struct RegisterSet {
  uint8_t mode;
  uint8_t misc;
  std::array<uint8_t, 5> sequencer;
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> graphics;
  std::array<uint8_t, 5> attribute;  // 10h-14h
};
// IBM's VGA BIOS parameter table for each mode.
const RegisterSet ibm_tables[] = {
    {0x03,
     0x67,
     {0x03, 0x00, 0x03, 0x00, 0x02},
     {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
     {0x0C, 0x00, 0x0F, 0x08, 0x00}},
    {0x0D,
     0x63,
     {0x03, 0x09, 0x0F, 0x00, 0x06},
     {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x0E,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x10,
     0xA3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x12,
     0xE3,
     {0x03, 0x01, 0x0F, 0x00, 0x06},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
     {0x01, 0x00, 0x0F, 0x00, 0x00}},
    {0x13,
     0x63,
     {0x03, 0x01, 0x0F, 0x00, 0x0E},
     {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
     {0x41, 0x00, 0x0F, 0x00, 0x00}},
};

TEST_F(VgaTest, ModeSetLoadsIbmsRegisterTable) {
  for (const RegisterSet& r : ibm_tables) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int(r.mode));
    bios_.set_mode(r.mode == 0x13 ? 0x03 : 0x13);  // from another mode's registers
    bios_.set_mode(r.mode);
    EXPECT_EQ(inportb(0x3CC), r.misc);
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(indexed(0x3C4, i), r.sequencer[i]) << "seq " << +i;
    for (uint8_t i = 0; i < 25; ++i) EXPECT_EQ(indexed(0x3D4, i), r.crtc[i]) << "crtc " << +i;
    for (uint8_t i = 0; i < 9; ++i) EXPECT_EQ(indexed(0x3CE, i), r.graphics[i]) << "gc " << +i;
    for (uint8_t i = 0; i < 5; ++i)
      EXPECT_EQ(indexed(0x3C0, static_cast<uint8_t>(0x10 + i)), r.attribute[i]) << "attr " << +i;
  }
}

// The BIOS data area's video fields after each mode set: the CGA's mode and
// colour select shadows (kept from text mode in the VGA's own modes), the
// switch settings, the display data and the display combination's index.
TEST_F(VgaTest, ModeSetKeepsTheVideoFieldsOfTheDataArea) {
  using Fields = std::array<uint8_t, 5>;  // 65h, 66h, 88h, 89h, 8Ah
  auto fields = [this] { return Fields{bda(0x65), bda(0x66), bda(0x88), bda(0x89), bda(0x8A)}; };
  EXPECT_EQ(fields(), (Fields{0x29, 0x30, 0x09, 0x51, 0x0B})) << "after the self test";
  struct Case {
    uint8_t mode;
    Fields fields;  // after a mode set with the shadows cleared first
  };
  for (Case c :
       {Case{0x13, {0x00, 0x00, 0x09, 0x51, 0x0B}}, Case{0x12, {0x00, 0x00, 0x09, 0x51, 0x0B}},
        Case{0x03, {0x29, 0x30, 0x09, 0x51, 0x0B}}}) {
    m_.memory.write8({0x0040, 0x65}, 0);
    m_.memory.write8({0x0040, 0x66}, 0);
    bios_.set_mode(c.mode);
    EXPECT_EQ(fields(), c.fields) << std::hex << int(c.mode);
  }
}

// The font in plane 2, read the way a program saves it: sequential
// addressing, plane 2 selected, the map at A000; then back to text mode's
// registers, where only B800 answers.
TEST_F(VgaTest, TheFontReadsThroughTheGraphicsControllerInTextMode) {
  EXPECT_EQ(m_.memory.read8({0xA000, 0}), 0xFF) << "below B8000h nothing answers in mode 3";
  EXPECT_EQ(m_.memory.read8({0xB000, 0x7FFF}), 0xFF);
  vga_.set_text_cell(0, {'Q', 0x1E});
  EXPECT_EQ(m_.memory.read8({0xB800, 0}), 'Q');
  EXPECT_EQ(m_.memory.read8({0xB800, 1}), 0x1E);
  auto write_indexed = [](uint16_t port, uint8_t index, uint8_t value) {
    outportb(port, index);
    outportb(static_cast<uint16_t>(port + 1), value);
  };
  write_indexed(0x3C4, 4, 0x07);
  write_indexed(0x3CE, 4, 0x02);
  write_indexed(0x3CE, 5, 0x00);
  write_indexed(0x3CE, 6, 0x04);
  for (int c : {0x00, int{'A'}, 0xB2, 0xFF})
    for (int row = 0; row < 16; ++row)
      ASSERT_EQ(m_.memory.read8({0xA000, static_cast<uint16_t>(c * 32 + row)}),
                vga_font_8x16[c * 16 + row])
          << "character " << c << " row " << row;
  EXPECT_EQ(m_.memory.read8({0xB800, 0}), 0xFF) << "B800 is outside the map now";
  // Planes 0 and 1 sequentially: the character at the cell's even byte, the
  // attribute at its odd byte.
  write_indexed(0x3CE, 4, 0x00);
  EXPECT_EQ(m_.memory.read8({0xA000, 0}), 'Q');
  write_indexed(0x3CE, 4, 0x01);
  EXPECT_EQ(m_.memory.read8({0xA000, 1}), 0x1E);
  // A glyph written into plane 2 the same way is what the screen draws.
  write_indexed(0x3C4, 2, 0x04);
  m_.memory.write8({0xA000, 'Q' * 32 + 3}, 0xFF);
  EXPECT_EQ(vga_.plane_byte(2, 'Q' * 32 + 3), 0xFF);
  EXPECT_EQ(vga_.text_cell(0), (TextCell{'Q', 0x1E})) << "the cells untouched";
  write_indexed(0x3C4, 2, 0x03);
  write_indexed(0x3C4, 4, 0x02);
  write_indexed(0x3CE, 4, 0x00);
  write_indexed(0x3CE, 5, 0x10);
  write_indexed(0x3CE, 6, 0x0E);
  EXPECT_EQ(m_.memory.read8({0xB800, 0}), 'Q');
  EXPECT_EQ(m_.memory.read8({0xA000, 0}), 0xFF);
  m_.memory.write8({0xB800, 2}, 'R');
  EXPECT_EQ(vga_.text_cell(1).character, 'R');
}

TEST_F(VgaTest, StartsAsTheBiosLeavesTheMachine) {
  EXPECT_EQ(vga_.mode(), 3);
  EXPECT_EQ(bda(0x49), 3);
  EXPECT_EQ(vga_.text_cells().size(), 80u * 25u);
  for (TextCell c : vga_.text_cells()) ASSERT_EQ(c, (TextCell{' ', 0x07}));
  EXPECT_EQ(vga_.cursor(), (CursorPosition{0, 0, true}));
  EXPECT_EQ(vga_.dac(0x14), (Rgb6{0x2A, 0x15, 0x00}));
}

TEST_F(VgaTest, ModeSetClearsMemoryUnlessBit7IsSet) {
  bios_.set_mode(0x12);
  m_.memory.write8({0xA000, 100}, 0x5A);
  bios_.set_mode(0x92);
  EXPECT_EQ(vga_.plane_byte(2, 100), 0x5A);
  EXPECT_EQ(bios_.get_mode().mode, 0x92);
  bios_.set_mode(0x12);
  EXPECT_EQ(vga_.plane_byte(2, 100), 0);
  EXPECT_EQ(bios_.get_mode().mode, 0x12);
  bios_.set_mode(0x55);  // not a mode of this adapter: nothing changes
  EXPECT_EQ(vga_.mode(), 0x12);
}

// A text mode set blanks the cells of every page, the first and the last.
TEST_F(VgaTest, ModeSetBlanksEveryTextCellOfEveryPage) {
  const uint16_t offsets[] = {0, 2, 0x0FFE, 0x1000, 0x4002, 0x7FFE};
  for (uint16_t at : offsets) {
    m_.memory.write8({0xB800, at}, 'Q');
    m_.memory.write8({0xB800, static_cast<uint16_t>(at + 1)}, 0x4E);
  }
  for (uint16_t at : offsets) ASSERT_EQ(m_.memory.read8({0xB800, at}), 'Q') << at;
  bios_.set_mode(0x03);
  for (uint16_t at : offsets) {
    EXPECT_EQ(m_.memory.read8({0xB800, at}), ' ') << at;
    EXPECT_EQ(m_.memory.read8({0xB800, static_cast<uint16_t>(at + 1)}), 0x07) << at;
  }
}

// Whatever was written, by whichever path and however far into the planes,
// a mode set clears it all: the font text mode loads, planar and chained
// writes, the last byte of a plane.
TEST_F(VgaTest, ModeSetClearsEveryByteWrittenBefore) {
  struct Case {
    uint8_t mode;
    uint8_t map_mask;
    uint16_t offset;
    bool kept_once = false;   // a mode set that keeps memory comes between
    uint8_t memory_mode = 0;  // sequencer 04h as written before, or 0 as the mode leaves it
  };
  const Case cases[] = {{0x12, 0x0F, 0},
                        {0x12, 0x08, 0x1234},
                        {0x12, 0x01, 0xFFFF},
                        {0x13, 0x0F, 0xFFFF},
                        {0x13, 0x0F, 0x8001},
                        {0x0D, 0x06, 0x7FFF},
                        {0x12, 0x02, 0xFFFE, true},
                        {0x13, 0x0F, 0xF001, true},
                        {0x12, 0x0F, 0x2345, false, 0x02}};  // odd/even: plane 1
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode} << " at " << c.offset);
    bios_.set_mode(0x03);  // its font fills the start of plane 2
    ASSERT_NE(vga_.plane_byte(2, 0x41 * 32 + 4), 0);
    bios_.set_mode(c.mode);
    EXPECT_EQ(vga_.plane_byte(2, 0x41 * 32 + 4), 0) << "the font";
    outportb(0x3C4, 2);
    outportb(0x3C5, c.map_mask);
    if (c.memory_mode) {
      outportb(0x3C4, 4);
      outportb(0x3C5, c.memory_mode);
    }
    m_.memory.write8({0xA000, c.offset}, 0xA5);
    // Chain-4 keeps byte 4k + p at plane p's offset 4k.
    auto at = static_cast<uint16_t>(c.mode == 0x13 ? c.offset & ~3 : c.offset);
    int planes = 0;
    for (int p = 0; p < 4; ++p) planes += vga_.plane_byte(p, at) == 0xA5;
    ASSERT_GT(planes, 0) << "written";
    if (c.kept_once) {
      bios_.set_mode(static_cast<uint8_t>(c.mode | 0x80));
      ASSERT_EQ(
          vga_.plane_byte(std::countr_zero(c.map_mask) + (c.mode == 0x13 ? c.offset & 3 : 0), at),
          0xA5)
          << "kept";
    }
    bios_.set_mode(c.mode);
    outportb(0x3C4, 2);  // one plane enabled: the planes as they are, none standing for another
    outportb(0x3C5, 0x01);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_.plane_byte(p, at), 0) << "plane " << p;
  }
}

TEST_F(VgaTest, PlanarWritesGoToThePlanesOfTheMapMask) {
  bios_.set_mode(0x12);
  outportb(0x3C4, 2);
  outportb(0x3C5, 0x05);
  m_.memory.write8({0xA000, 0x10}, 0xAA);
  EXPECT_EQ(vga_.plane_byte(0, 0x10), 0xAA);
  EXPECT_EQ(vga_.plane_byte(1, 0x10), 0x00);
  EXPECT_EQ(vga_.plane_byte(2, 0x10), 0xAA);
  EXPECT_EQ(vga_.plane_byte(3, 0x10), 0x00);
  EXPECT_EQ(inportb(0x3C5), 0x05);
  outportb(0x3CE, 4);  // read map select
  outportb(0x3CF, 2);
  EXPECT_EQ(m_.memory.read8({0xA000, 0x10}), 0xAA);
  outportb(0x3CF, 1);
  EXPECT_EQ(m_.memory.read8({0xA000, 0x10}), 0x00);
  m_.memory.write8({0xB800, 0}, 'X');  // the text window is not decoded here
  EXPECT_EQ(cell(0, 0).character, ' ');
}

TEST_F(VgaTest, APlanarPixelShowsItsPaletteRegistersDacColour) {
  bios_.set_mode(0x12);
  uint8_t table[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x21, 10, 11, 12, 13, 14, 15, 0};
  bios_.set_palette_registers(table);
  const uint8_t colour[3] = {1, 32, 0xFF};  // six bits kept: 63
  bios_.set_dac_block(0x21, 1, colour);
  write_pixel_planes(10, 3, 9);
  Frame f = vga_.render();
  const uint8_t* p = f.pixel(10, 3);
  EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{4, 130, 255}));
  const uint8_t* q = f.pixel(11, 3);  // pixel 0: register 0, DAC 0, black
  EXPECT_EQ((std::vector<uint8_t>{q[0], q[1], q[2]}), (std::vector<uint8_t>{0, 0, 0}));
  // Default palette: value 6 is brown through register 6 = 14h.
  bios_.set_mode(0x12);
  write_pixel_planes(0, 0, 6);
  f = vga_.render();
  EXPECT_EQ((std::vector<uint8_t>{f.pixel(0, 0)[0], f.pixel(0, 0)[1], f.pixel(0, 0)[2]}),
            (std::vector<uint8_t>{0xAA, 0x55, 0x00}));
}

TEST_F(VgaTest, Mode13IsOneBytePerPixelThroughTheDac) {
  bios_.set_mode(0x13);
  m_.memory.write8({0xA000, 3 * 320 + 5}, 0x20);
  m_.memory.write8({0xA000, 199 * 320 + 319}, 0x0F);
  Frame f = vga_.render();
  EXPECT_EQ((std::vector<uint8_t>{f.pixel(5, 3)[0], f.pixel(5, 3)[1], f.pixel(5, 3)[2]}),
            (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(f.pixel(319, 199)[0], 255);
  EXPECT_EQ(m_.memory.read8({0xA000, 3 * 320 + 5}), 0x20);
  // Chain-4: address bits 0-1 pick the plane, which the map mask gates.
  outportb(0x3C4, 2);
  outportb(0x3C5, 0x01);
  m_.memory.write8({0xA000, 8}, 0x11);
  m_.memory.write8({0xA000, 9}, 0x22);
  EXPECT_EQ(m_.memory.read8({0xA000, 8}), 0x11);
  EXPECT_EQ(m_.memory.read8({0xA000, 9}), 0x00);
}

// Chain-4 writes are kept apart from the planes until something else
// reaches them. Every way on finds each byte where the VGA keeps it: reads,
// the picture, unchained reads, planar writes then chained reads, and a mode
// set that keeps memory, with the font text mode loads into plane 2.
TEST_F(VgaTest, ChainedBytesAreThereForEveryWayOn) {
  struct Byte {
    uint16_t offset;
    uint8_t value;
  };
  const Byte written[] = {{0, 0x11}, {1, 0x22},      {2, 0x33},
                          {3, 0x44}, {0x2001, 0x55}, {63999, 0x66}};
  auto chained_read = [&](uint16_t offset) { return m_.memory.read8({0xA000, offset}); };
  auto unchained_read = [&](int plane, uint16_t offset) {
    outportb(0x3CE, 4);  // read map select
    outportb(0x3CF, static_cast<uint8_t>(plane));
    return m_.memory.read8({0xA000, offset});
  };
  auto map_mask = [&](uint8_t mask) {
    outportb(0x3C4, 2);
    outportb(0x3C5, mask);
  };
  auto set_memory_mode = [&](uint8_t value) {
    outportb(0x3C4, 4);
    outportb(0x3C5, value);
  };
  enum class Next { read, render, unchain, write_planar, keep_through_text_mode };
  for (Next next : {Next::read, Next::render, Next::unchain, Next::write_planar,
                    Next::keep_through_text_mode}) {
    SCOPED_TRACE(static_cast<int>(next));
    bios_.set_mode(0x13);
    for (const Byte& b : written) m_.memory.write8({0xA000, b.offset}, b.value);
    switch (next) {
      case Next::read:
        for (const Byte& b : written) EXPECT_EQ(chained_read(b.offset), b.value);
        EXPECT_EQ(chained_read(5), 0);
        break;
      case Next::render: {
        Frame f = vga_.render();
        for (const Byte& b : written) EXPECT_EQ(f.index[b.offset], b.value);
        EXPECT_EQ(f.index[5], 0);
        break;
      }
      case Next::unchain:  // chain-4 off, as unchained 256-colour modes have it
        set_memory_mode(0x06);
        for (const Byte& b : written) {
          // Plane p's byte 4k is the chained byte 4k + p.
          auto at = static_cast<uint16_t>(b.offset & ~3);
          EXPECT_EQ(unchained_read(b.offset & 3, at), b.value) << b.offset;
          if (b.offset & 3) {
            EXPECT_EQ(unchained_read(b.offset & 3, b.offset), 0) << b.offset;
          }
        }
        break;
      case Next::write_planar:
        set_memory_mode(0x06);
        map_mask(0x05);
        m_.memory.write8({0xA000, 4}, 0x77);  // planes 0 and 2 at offset 4
        map_mask(0x0F);
        set_memory_mode(0x0E);
        m_.memory.write8({0xA000, 3}, 0x99);
        EXPECT_EQ(chained_read(3), 0x99);
        EXPECT_EQ(chained_read(0), 0x11);
        EXPECT_EQ(chained_read(1), 0x22);
        EXPECT_EQ(chained_read(4), 0x77);
        EXPECT_EQ(chained_read(5), 0);
        EXPECT_EQ(chained_read(6), 0x77);
        EXPECT_EQ(chained_read(7), 0);
        EXPECT_EQ(vga_.plane_byte(2, 4), 0x77);
        EXPECT_EQ(vga_.plane_byte(3, 0), 0x99);
        break;
      case Next::keep_through_text_mode: {
        bios_.set_mode(0x83);  // the font goes into plane 2, the rest stays
        bios_.set_mode(0x93);
        m_.memory.write8({0xA000, 4}, 0x88);
        constexpr uint16_t glyph_row = 0x41 * 32 + 4;  // in plane 2, read chained at 4k + 2
        ASSERT_NE(vga_.plane_byte(2, glyph_row), 0);
        EXPECT_EQ(chained_read(glyph_row + 2), vga_.plane_byte(2, glyph_row));
        EXPECT_EQ(chained_read(0x2001), 0x55);
        EXPECT_EQ(vga_.render().index[63999], 0x66);
        break;
      }
    }
  }
}

// A byte written to all four planes at once (a two-colour picture's, with
// the map mask a mode set leaves) is in each of them, however it is reached
// afterwards.
TEST_F(VgaTest, BytesWrittenToAllPlanesAreInEachForEveryWayOn) {
  auto plane_read = [&](int plane, uint16_t offset) {
    outportb(0x3CE, 4);  // read map select
    outportb(0x3CF, static_cast<uint8_t>(plane));
    return m_.memory.read8({0xA000, offset});
  };
  auto map_mask = [&](uint8_t mask) {
    outportb(0x3C4, 2);
    outportb(0x3C5, mask);
  };
  enum class Next { read, render, one_plane, text_mode_and_back };
  for (Next next : {Next::read, Next::render, Next::one_plane, Next::text_mode_and_back}) {
    SCOPED_TRACE(static_cast<int>(next));
    bios_.set_mode(0x12);
    m_.memory.write8({0xA000, 0}, 0x81);
    m_.memory.write8({0xA000, 38399}, 0xFF);  // the last byte of the screen
    switch (next) {
      case Next::read:
        for (int p = 0; p < 4; ++p) {
          EXPECT_EQ(plane_read(p, 0), 0x81) << p;
          EXPECT_EQ(plane_read(p, 38399), 0xFF) << p;
          EXPECT_EQ(plane_read(p, 1), 0) << p;
        }
        break;
      case Next::render: {
        Frame f = vga_.render();
        EXPECT_EQ(f.index[0], 15);
        EXPECT_EQ(f.index[1], 0);
        EXPECT_EQ(f.index[7], 15);
        EXPECT_EQ(f.index[f.index.size() - 1], 15);
        break;
      }
      case Next::one_plane:
        map_mask(0x02);
        m_.memory.write8({0xA000, 0}, 0x10);
        EXPECT_EQ(plane_read(0, 0), 0x81);
        EXPECT_EQ(plane_read(1, 0), 0x10);
        EXPECT_EQ(plane_read(2, 0), 0x81);
        EXPECT_EQ(plane_read(3, 0), 0x81);
        EXPECT_EQ(plane_read(3, 38399), 0xFF);
        map_mask(0x0F);
        m_.memory.write8({0xA000, 1}, 0x01);
        EXPECT_EQ(vga_.render().index[15], 15);
        EXPECT_EQ(vga_.render().index[3], 2) << "plane 1 alone";
        break;
      case Next::text_mode_and_back: {
        bios_.set_mode(0x83);  // the font goes into plane 2, the rest stays
        bios_.set_mode(0x92);
        EXPECT_EQ(plane_read(0, 38399), 0xFF);
        EXPECT_EQ(plane_read(1, 38399), 0xFF);
        EXPECT_EQ(plane_read(3, 38399), 0xFF);
        constexpr uint16_t glyph_row = 0x41 * 32 + 6;
        EXPECT_EQ(plane_read(2, glyph_row), vga_.plane_byte(2, glyph_row));
        EXPECT_EQ(plane_read(1, glyph_row), 0);
        break;
      }
    }
  }
}

// What a program reads back, the way it reads it (an index written, the data
// read; a far pointer followed), after the steps that lead there, as the
// IBM VGA register reference and BIOS listing describe the hardware.
struct ReadBack {
  const char* what;
  std::function<void(Machine&)> steps;
  std::function<uint32_t(Machine&)> read;
  uint32_t value;
};

uint8_t read_indexed(uint16_t port, uint8_t index) {
  outportb(port, index);
  return inportb(static_cast<uint16_t>(port + 1));
}
void write_indexed(uint16_t port, uint8_t index, uint8_t value) {
  outportb(port, index);
  outportb(static_cast<uint16_t>(port + 1), value);
}
uint32_t read_dac_entry(uint8_t index) {
  outportb(0x3C7, index);
  uint32_t red = inportb(0x3C9), green = inportb(0x3C9), blue = inportb(0x3C9);
  return red << 16 | green << 8 | blue;
}
FarPtr read_far(Machine& m, FarPtr at) {
  return {m.memory.read16(at + 2), m.memory.read16(at)};
}
// The byte at `offset` of `mode`'s video parameter table entry, reached from
// the data area's save pointer.
uint8_t parameter_byte(Machine& m, int entry, uint16_t offset) {
  FarPtr table = read_far(m, read_far(m, {0x0040, 0x00A8}));
  return m.memory.read8(table + static_cast<uint16_t>(entry * 64 + offset));
}
void set_mode(uint8_t mode) {
  bios::set_mode(mode);
}

const ReadBack read_backs[] = {
    {"the save pointer is in the video ROM", [](Machine&) {},
     [](Machine& m) {
       return uint32_t{read_far(m, {0x0040, 0x00A8}).segment};
     },
     0xC000},
    {"mode 3's parameter entry: columns", [](Machine&) {},
     [](Machine& m) { return uint32_t{parameter_byte(m, 0x18, 0)}; }, 80},
    {"mode 3's parameter entry: page size", [](Machine&) {},
     [](Machine& m) {
       return uint32_t{parameter_byte(m, 0x18, 3)} | uint32_t{parameter_byte(m, 0x18, 4)} << 8;
     },
     0x1000},
    {"mode 12h's parameter entry: rows - 1", [](Machine&) {},
     [](Machine& m) { return uint32_t{parameter_byte(m, 0x1B, 1)}; }, 29},
    {"mode 13h's parameter entry: CRTC 14h", [](Machine&) {},
     [](Machine& m) { return uint32_t{parameter_byte(m, 0x1C, 0x0A + 0x14)}; }, 0x40},
    {"the display combination entry of data area 8Ah", [](Machine&) {},
     [](Machine& m) {
       FarPtr secondary = read_far(m, read_far(m, {0x0040, 0x00A8}) + 16);
       FarPtr table = read_far(m, secondary + 2);
       return uint32_t{m.memory.read16(
           table + static_cast<uint16_t>(4 + 2 * m.memory.read8({0x0040, 0x008A})))};
     },
     0x0800},
    {"DAC 40h after leaving mode 13h",
     [](Machine&) {
       set_mode(0x13);
       set_mode(0x03);
     },
     [](Machine&) { return read_dac_entry(0x40); }, 0x3F1F1F},
    {"DAC F7h after leaving mode 13h",
     [](Machine&) {
       set_mode(0x13);
       set_mode(0x12);
     },
     [](Machine&) { return read_dac_entry(0xF7); }, 0x0B0C10},
    {"DAC 3Fh after leaving mode 13h",
     [](Machine&) {
       set_mode(0x13);
       set_mode(0x12);
     },
     [](Machine&) { return read_dac_entry(0x3F); }, 0x3F3F3F},
    {"the DAC's state after a mode set",
     [](Machine&) {
       outportb(0x3C7, 0x05);
       inportb(0x3C9);
       set_mode(0x03);
     },
     [](Machine&) { return uint32_t{inportb(0x3C7)}; }, 0x00},
    {"the DAC's index after a 64-colour mode set",
     [](Machine&) {
       outportb(0x3C8, 0x77);
       set_mode(0x12);
     },
     [](Machine&) { return uint32_t{inportb(0x3C8)}; }, 0x40},
    {"the DAC's index after mode 13h's 256 colours",
     [](Machine&) {
       outportb(0x3C8, 0x77);
       set_mode(0x13);
     },
     [](Machine&) { return uint32_t{inportb(0x3C8)}; }, 0x00},
    {"the DAC's index after a block of colours",
     [](Machine&) {
       const uint8_t rgb[15] = {};
       outportb(0x3C7, 0x33);
       bios::set_dac_block(0x10, 5, rgb);
     },
     [](Machine&) { return uint32_t{inportb(0x3C8)} << 8 | inportb(0x3C7); }, 0x1500},
    {"chain-4 off: plane 1's byte 4 is byte 5",
     [](Machine& m) {
       set_mode(0x13);
       m.memory.write8({0xA000, 5}, 0xAB);
       write_indexed(0x3C4, 4, 0x06);
       write_indexed(0x3CE, 4, 1);
     },
     [](Machine& m) {
       return uint32_t{m.memory.read8({0xA000, 4})};
     },
     0xAB},
    {"chain-4 off: plane 1's byte 5 is not",
     [](Machine& m) {
       set_mode(0x13);
       m.memory.write8({0xA000, 5}, 0xAB);
       write_indexed(0x3C4, 4, 0x06);
       write_indexed(0x3CE, 4, 1);
     },
     [](Machine& m) {
       return uint32_t{m.memory.read8({0xA000, 5})};
     },
     0x00},
    {"chain-4 off: plane 3's byte FFFCh is the window's last",
     [](Machine& m) {
       set_mode(0x13);
       m.memory.write8({0xA000, 0xFFFF}, 0x5A);
       write_indexed(0x3C4, 4, 0x06);
       write_indexed(0x3CE, 4, 3);
     },
     [](Machine& m) {
       return uint32_t{m.memory.read8({0xA000, 0xFFFC})};
     },
     0x5A},
    {"memory map 2: B0000h is the window",
     [](Machine& m) {
       set_mode(0x12);
       write_indexed(0x3CE, 6, 0x09);
       m.memory.write8({0xB000, 0x7FFF}, 0x3C);
     },
     [](Machine& m) { return uint32_t{m.vga.plane_byte(0, 0x7FFF)}; }, 0x3C},
    {"memory map 2: A0000h and B8000h are outside it",
     [](Machine& m) {
       set_mode(0x12);
       write_indexed(0x3CE, 6, 0x09);
       m.memory.write8({0xA000, 0x0010}, 0x3C);
       m.memory.write8({0xB800, 0x0020}, 0x3C);
     },
     [](Machine& m) {
       return uint32_t{m.vga.plane_byte(0, 0x10)} | uint32_t{m.vga.plane_byte(0, 0x20)} << 8 |
              uint32_t{m.memory.read8({0xA000, 0x10})} << 16 |
              uint32_t{m.memory.read8({0xB800, 0x20})} << 24;
     },
     0xFFFF0000},
    {"CRTC 00h with the protect bit set", [](Machine&) { write_indexed(0x3D4, 0x00, 0x12); },
     [](Machine&) { return uint32_t{read_indexed(0x3D4, 0x00)}; }, 0x5F},
    {"CRTC 06h with the protect bit set in mode 12h",
     [](Machine&) {
       set_mode(0x12);
       write_indexed(0x3D4, 0x06, 0x0D);
     },
     [](Machine&) { return uint32_t{read_indexed(0x3D4, 0x06)}; }, 0x0B},
    {"CRTC 07h's bit 4 with the protect bit set",
     [](Machine&) { write_indexed(0x3D4, 0x07, 0xEF); },
     [](Machine&) { return uint32_t{read_indexed(0x3D4, 0x07)}; }, 0x0F},
    {"CRTC 00h with the protect bit cleared",
     [](Machine&) {
       write_indexed(0x3D4, 0x11, static_cast<uint8_t>(read_indexed(0x3D4, 0x11) & 0x7F));
       write_indexed(0x3D4, 0x00, 0x12);
     },
     [](Machine&) { return uint32_t{read_indexed(0x3D4, 0x00)}; }, 0x12},
    {"CRTC 08h with the protect bit set", [](Machine&) { write_indexed(0x3D4, 0x08, 0x03); },
     [](Machine&) { return uint32_t{read_indexed(0x3D4, 0x08)}; }, 0x03},
};

TEST_F(VgaTest, ProgramsReadBackWhatTheHardwareKeeps) {
  for (const ReadBack& c : read_backs) {
    SCOPED_TRACE(c.what);
    Machine m;
    c.steps(m);
    EXPECT_EQ(c.read(m), c.value) << std::hex << c.read(m);
  }
}

// Each mode's parameter table entry, reached through the save pointer,
// holds what its mode set loads into the registers.
TEST_F(VgaTest, TheParameterTableHoldsEachModesRegisters) {
  struct Case {
    uint8_t mode;
    int entry;
  };
  for (Case c : {Case{0x03, 0x18}, Case{0x0D, 0x0D}, Case{0x0E, 0x0E}, Case{0x10, 0x12},
                 Case{0x12, 0x1B}, Case{0x13, 0x1C}}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode});
    set_mode(c.mode);
    auto at = [&](uint16_t offset) { return parameter_byte(m_, c.entry, offset); };
    EXPECT_EQ(at(0), bda(0x4A)) << "columns";
    EXPECT_EQ(at(1), bda(0x84)) << "rows";
    EXPECT_EQ(at(2), bda(0x85)) << "character height";
    EXPECT_EQ(at(3) | at(4) << 8, bda(0x4C) | bda(0x4D) << 8) << "page size";
    for (uint8_t i = 1; i < 5; ++i) EXPECT_EQ(at(4 + i), read_indexed(0x3C4, i)) << "seq " << +i;
    EXPECT_EQ(at(9), inportb(0x3CC)) << "misc output";
    for (uint8_t i = 0; i < 25; ++i)
      EXPECT_EQ(at(static_cast<uint16_t>(0x0A + i)), read_indexed(0x3D4, i)) << "crtc " << +i;
    for (uint8_t i = 0; i < 20; ++i) {
      inportb(0x3DA);
      outportb(0x3C0, i);
      EXPECT_EQ(at(static_cast<uint16_t>(0x23 + i)), inportb(0x3C1)) << "attribute " << +i;
    }
    for (uint8_t i = 0; i < 9; ++i)
      EXPECT_EQ(at(static_cast<uint16_t>(0x37 + i)), read_indexed(0x3CE, i)) << "graphics " << +i;
  }
}

// The vertical retrace (3DAh bit 3) where each mode's CRTC puts it: from the
// retrace start (10h, bits 8-9 in 07h) to the line whose low four bits are
// the retrace end (11h bits 0-3); the display disabled (bit 0) from the last
// displayed line on.
TEST_F(VgaTest, TheRetraceIsWhereTheCrtcPutsIt) {
  struct Case {
    uint8_t mode;
    int lines;  // a frame's
    int retrace_first, retrace_last, displayed;
  };
  for (Case c : {Case{0x03, 449, 412, 413, 400}, Case{0x10, 449, 387, 388, 350},
                 Case{0x12, 525, 490, 491, 480}, Case{0x13, 449, 412, 413, 400}}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode});
    set_mode(c.mode);
    Picos period = vga_.frame_period();
    ASSERT_EQ(period, static_cast<Picos>(c.lines) * 31'778'000);
    Picos line = period / c.lines;
    Picos frame = (m_.clock.now() / period + 1) * period;
    m_.cpu.cli();  // no timer tick to move the clock on
    std::vector<int> retrace;
    int first_disabled = -1;
    for (int l = 0; l < c.lines; ++l) {
      m_.clock.advance(frame + l * line + line / 10 - m_.clock.now());  // early in the line
      uint8_t status = vga_.in(0x3DA);
      if (status & 0x08) retrace.push_back(l);
      if (status & 0x01 && first_disabled < 0) first_disabled = l;
    }
    m_.cpu.sti();
    EXPECT_EQ(retrace, (std::vector<int>{c.retrace_first, c.retrace_last}));
    EXPECT_EQ(first_disabled, c.displayed);
  }
}

// The picture's shape follows the CRTC as a program reprograms it, the
// protect bit cleared: line repetition, cell height, displayed lines.
TEST_F(VgaTest, TheShapeFollowsTheCrtc) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint8_t index, value;
    int width, height, columns, rows;
  };
  const Case cases[] = {
      {"mode 13h without line doubling", 0x13, 0x09, 0x40, 320, 400, 40, 50},
      {"mode 3 with 8-line cells", 0x03, 0x09, 0x47, 720, 400, 80, 50},
      {"mode 3 with 40 columns displayed", 0x03, 0x01, 0x27, 360, 400, 40, 25},
      {"mode 12h with 400 lines", 0x12, 0x12, 0x8F, 640, 400, 80, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_mode(c.mode);
    write_indexed(0x3D4, 0x11, static_cast<uint8_t>(read_indexed(0x3D4, 0x11) & 0x7F));
    write_indexed(0x3D4, c.index, c.value);
    Frame f = vga_.render();
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(vga_.text_columns(), c.columns);
    EXPECT_EQ(vga_.text_rows(), c.rows);
  }
}

// Unchained 256 colours: chain-4 off, byte addressing, the map mask choosing
// the plane of each pixel; four pixels an address, plane 0 leftmost.
void set_unchained() {
  write_indexed(0x3C4, 4, 0x06);
  write_indexed(0x3D4, 0x11, static_cast<uint8_t>(read_indexed(0x3D4, 0x11) & 0x7F));
  write_indexed(0x3D4, 0x14, 0x00);
  write_indexed(0x3D4, 0x17, 0xE3);
}
uint8_t pattern(int x, int y) {
  return static_cast<uint8_t>(x * 7 + y * 3 + (x >> 3));
}

TEST_F(VgaTest, AnUnchainedPictureIsDrawn) {
  struct Case {
    const char* what;
    uint16_t start;
    int first_row;  // the memory row that the frame's top row shows
  };
  for (Case c : {Case{"from offset 0", 0, 0}, Case{"two rows down", 160, 2}}) {
    SCOPED_TRACE(c.what);
    set_mode(0x13);
    set_unchained();
    for (int y = 0; y < 202; ++y)
      for (int x = 0; x < 320; ++x) {
        write_indexed(0x3C4, 2, static_cast<uint8_t>(1 << (x & 3)));
        m_.memory.write8({0xA000, static_cast<uint16_t>(y * 80 + x / 4)}, pattern(x, y));
      }
    write_indexed(0x3D4, 0x0C, static_cast<uint8_t>(c.start >> 8));
    write_indexed(0x3D4, 0x0D, static_cast<uint8_t>(c.start));
    Frame f = vga_.render();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 200);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) wrong += f.index[f.offset(x, y)] != pattern(x, y + c.first_row);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f.index[f.offset(5, 7)], pattern(5, 7 + c.first_row));
  }
}

// Mode 13h's start address counts doublewords: four bytes each, wrapping
// round the 64 KiB of the window.
TEST_F(VgaTest, Mode13ShowsFromItsStartAddress) {
  struct Case {
    uint16_t start;
    uint32_t first;  // the byte at the frame's top left
  };
  for (Case c : {Case{0, 0}, Case{80, 320}, Case{3, 12}, Case{0x3F00, 0xFC00}}) {
    SCOPED_TRACE(c.start);
    for (bool settled : {false, true}) {
      set_mode(0x13);
      for (uint32_t a = 0; a < 0x10000; ++a)
        m_.memory.write8({0xA000, static_cast<uint16_t>(a)},
                         static_cast<uint8_t>(a * 5 + (a >> 8)));
      if (settled) {  // read unchained, then chained again: the bytes are in the planes
        write_indexed(0x3C4, 4, 0x06);
        m_.memory.read8({0xA000, 0});
        write_indexed(0x3C4, 4, 0x0E);
      }
      write_indexed(0x3D4, 0x0C, static_cast<uint8_t>(c.start >> 8));
      write_indexed(0x3D4, 0x0D, static_cast<uint8_t>(c.start));
      Frame f = vga_.render();
      int wrong = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          uint32_t a = (c.first + static_cast<uint32_t>(y * 320 + x)) & 0xFFFF;
          wrong += f.index[f.offset(x, y)] != static_cast<uint8_t>(a * 5 + (a >> 8));
        }
      EXPECT_EQ(wrong, 0) << (settled ? "settled" : "in the chained view");
    }
  }
}

// A 16-colour row that runs past the planes' last byte goes on at their
// first, as the CRTC's address counter wraps.
TEST_F(VgaTest, PlanarRowsWrapRoundThePlanes) {
  struct Case {
    uint8_t mode;
    uint16_t start;
    int bytes_per_row;
  };
  for (Case c : {Case{0x12, 0xFFF8, 80}, Case{0x0D, 0xFFFF, 40}, Case{0x10, 0xFF00, 80}}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode});
    set_mode(c.mode);
    auto byte = [](int plane, uint32_t offset) {
      return static_cast<uint8_t>(offset * 37 + plane * 91 + (offset >> 7));
    };
    for (int p = 0; p < 4; ++p) {
      write_indexed(0x3C4, 2, static_cast<uint8_t>(1 << p));
      for (uint32_t o = 0; o < 0x10000; ++o)
        m_.memory.write8({0xA000, static_cast<uint16_t>(o)}, byte(p, o));
    }
    write_indexed(0x3D4, 0x0C, static_cast<uint8_t>(c.start >> 8));
    write_indexed(0x3D4, 0x0D, static_cast<uint8_t>(c.start));
    Frame f = vga_.render();
    int wrong = 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < f.width; ++x) {
        uint32_t offset = (c.start + static_cast<uint32_t>(y * c.bytes_per_row + x / 8)) & 0xFFFF;
        int value = 0;
        for (int p = 0; p < 4; ++p) value |= (byte(p, offset) >> (7 - x % 8) & 1) << p;
        wrong += f.index[f.offset(x, y)] != value;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A frame's indices are the colour numbers the VGA looks up for each pixel
// (the planes' bits in 16-colour modes, the byte in mode 13h), its palette
// the colours they stand for, and its RGB the two together.
TEST_F(VgaTest, AFrameHoldsEachPixelsColourNumberAndThePalette) {
  // Sixteen pixels over two plane bytes, each of a different colour number,
  // then the same numbers in another order past the row's middle.
  bios_.set_mode(0x12);
  const std::array<int, 16> values = {9, 0, 15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 8, 7};
  for (int x = 0; x < 16; ++x) {
    write_pixel_planes(x, 7, values[static_cast<size_t>(x)]);
    write_pixel_planes(327 + x, 7, values[static_cast<size_t>(15 - x)]);
  }
  Frame f = vga_.render();
  ASSERT_EQ(f.index.size(), 640u * 480u);
  EXPECT_EQ(f.colours, 16);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(f.index[f.offset(x, 7)], values[static_cast<size_t>(x)]) << "x " << x;
    EXPECT_EQ(f.index[f.offset(327 + x, 7)], values[static_cast<size_t>(15 - x)]) << x;
  }
  EXPECT_EQ(f.index[f.offset(16, 7)], 0);
  EXPECT_EQ(f.index[f.offset(5, 6)], 0);
  // Number 6 is brown through palette register 6 = 14h; 9 light blue.
  EXPECT_EQ(f.palette[6], (Rgb8{0xAA, 0x55, 0x00}));
  EXPECT_EQ(f.palette[9], (Rgb8{0x55, 0x55, 0xFF}));

  bios_.set_mode(0x13);
  for (int x = 0; x < 256; ++x)
    m_.memory.write8({0xA000, static_cast<uint16_t>(5 * 320 + x)}, static_cast<uint8_t>(255 - x));
  vga_.set_dac(0x2A, {0x3F, 0x10, 0x00});
  vga_.set_dac(0x0A, {0x00, 0x01, 0x02});
  f = vga_.render();
  EXPECT_EQ(f.colours, 256);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(f.index[f.offset(x, 5)], 255 - x) << "x " << x;
  EXPECT_EQ(f.palette[0x2A], (Rgb8{0xFF, 0x41, 0x00}));
  // The PEL mask is between the byte and the DAC.
  vga_.set_pel_mask(0x0F);
  f = vga_.render();
  EXPECT_EQ(f.index[f.offset(255 - 0x2A, 5)], 0x2A);
  EXPECT_EQ(f.palette[0x2A], (Rgb8{0x00, 0x04, 0x08}));
}

TEST_F(VgaTest, AFramesRgbIsItsPaletteColourOfEachIndex) {
  struct Case {
    uint8_t mode;
  };
  for (Case c : {Case{0x03}, Case{0x0D}, Case{0x12}, Case{0x13}}) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << int{c.mode});
    bios_.set_mode(c.mode);
    for (uint32_t a = 0; a < 4000; ++a)
      m_.memory.write8(
          {static_cast<uint16_t>(c.mode == 3 ? 0xB800 : 0xA000), static_cast<uint16_t>(a)},
          static_cast<uint8_t>(a * 13 + 1));
    Frame f = vga_.render();
    ASSERT_EQ(f.rgb.size(), f.index.size() * 3);
    const uint8_t* rgb = f.rgb.data();
    for (size_t i = 0; i < f.index.size(); ++i) {
      ASSERT_LT(f.index[i], f.colours) << i;
      const Rgb8& colour = f.palette[f.index[i]];
      ASSERT_TRUE(std::equal(colour.begin(), colour.end(), rgb + 3 * i)) << i;
    }
  }
}

// The RGB of a frame that was copied, moved or assigned is read from that
// frame's own pixels, also once the first one is gone.
TEST_F(VgaTest, ACopiedOrMovedFramesRgbIsItsOwn) {
  bios_.set_mode(0x13);
  for (int x = 0; x < 320; ++x)
    m_.memory.write8({0xA000, static_cast<uint16_t>(x)}, static_cast<uint8_t>(x));
  Frame copied, assigned;
  std::optional<Frame> moved;
  {
    Frame first = vga_.render();
    EXPECT_EQ(first.rgb[3 * 4], 0xAA) << "index 4 is red";  // the RGB expanded before the copies
    copied = first;
    Frame second(first);
    assigned = second;
    moved.emplace(std::move(second));
    first.palette[4] = {1, 2, 3};
  }
  for (const Frame* f : {&copied, &assigned, &*moved}) {
    ASSERT_EQ(f->rgb.size(), 320u * 200u * 3);
    EXPECT_EQ(f->rgb[3 * 4], 0xAA);
    EXPECT_EQ(f->rgb[3 * 4 + 2], 0x00);
  }
  copied.palette[4] = {9, 9, 9};
  Frame again(copied);
  EXPECT_EQ(again.rgb[3 * 4], 9);
}

TEST_F(VgaTest, DacPortsAutoIncrementAndKeepSixBits) {
  outportb(0x3C8, 7);
  for (int v : {1, 2, 3, 0x44, 0xFF, 6}) outportb(0x3C9, static_cast<uint8_t>(v));
  EXPECT_EQ(vga_.dac(7), (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga_.dac(8), (Rgb6{0x04, 0x3F, 6}));
  outportb(0x3C7, 8);
  EXPECT_EQ(inportb(0x3C9), 0x04);
  EXPECT_EQ(inportb(0x3C9), 0x3F);
  EXPECT_EQ(inportb(0x3C9), 6);
  EXPECT_EQ(inportb(0x3C9), vga_.dac(9).red);
}

TEST_F(VgaTest, StatusReadResetsTheAttributeFlipFlop) {
  inportb(0x3DA);
  outportb(0x3C0, 0x05);  // index
  outportb(0x3C0, 0x2A);  // data
  EXPECT_EQ(vga_.palette_register(5), 0x2A);
  outportb(0x3C0, 0x06);  // an index left without its data...
  inportb(0x3DA);         // ...is forgotten: the next write is an index again
  outportb(0x3C0, 0x11);
  outportb(0x3C0, 0x09);
  EXPECT_EQ(vga_.overscan(), 0x09);
  EXPECT_EQ(vga_.palette_register(6), 0x14);
}

TEST_F(VgaTest, TeletypeWritesAdvancesAndWraps) {
  for (char c : std::string("AB\r\nC\a")) bios_.teletype(static_cast<uint8_t>(c), 0);
  EXPECT_EQ(cell(0, 0).character, 'A');
  EXPECT_EQ(cell(0, 1).character, 'B');
  EXPECT_EQ(cell(1, 0), (TextCell{'C', 0x07}));
  EXPECT_EQ(cell(1, 1).character, ' ');  // the bell left no mark
  EXPECT_EQ(vga_.cursor(), (CursorPosition{1, 1, true}));
  bios_.teletype(8, 0);
  bios_.teletype(8, 0);  // no further left than column 0
  EXPECT_EQ(bios_.get_cursor(0).column, 0);

  bios_.write_char_attr(0, ' ', 0x4F, 1);
  bios_.teletype('K', 0);  // keeps the cell's attribute
  EXPECT_EQ(cell(1, 0), (TextCell{'K', 0x4F}));
  bios_.set_cursor(0, 5, 79);
  bios_.teletype('X', 0);
  EXPECT_EQ(cell(5, 79).character, 'X');
  EXPECT_EQ(vga_.cursor(), (CursorPosition{6, 0, true}));
}

TEST_F(VgaTest, LineFeedOnTheBottomRowScrollsWithTheAttributeAtTheCursor) {
  bios_.set_cursor(0, 0, 0);
  bios_.write_char_attr(0, 'T', 0x07, 1);
  bios_.set_cursor(0, 1, 0);
  bios_.write_char_attr(0, 'U', 0x07, 1);
  bios_.set_cursor(0, 24, 0);
  bios_.write_char_attr(0, 'Z', 0x1E, 80);
  bios_.set_cursor(0, 24, 5);
  uint64_t version = vga_.text_version();
  bios_.teletype('\n', 0);
  EXPECT_GT(vga_.text_version(), version);
  EXPECT_EQ(cell(0, 0).character, 'U');
  EXPECT_EQ(cell(23, 79), (TextCell{'Z', 0x1E}));
  EXPECT_EQ(cell(24, 0), (TextCell{' ', 0x1E}));
  EXPECT_EQ(vga_.cursor(), (CursorPosition{24, 5, true}));
  // Wrapping off the last cell scrolls too.
  bios_.set_cursor(0, 24, 79);
  bios_.teletype('W', 0);
  EXPECT_EQ(cell(23, 79).character, 'W');
  EXPECT_EQ(vga_.cursor(), (CursorPosition{24, 0, true}));
}

TEST_F(VgaTest, WriteCharAttrRunsOnWithoutMovingTheCursor) {
  bios_.set_cursor(0, 2, 78);
  bios_.write_char_attr(0, 'Q', 0x71, 3);
  EXPECT_EQ(cell(2, 78), (TextCell{'Q', 0x71}));
  EXPECT_EQ(cell(2, 79), (TextCell{'Q', 0x71}));
  EXPECT_EQ(cell(3, 0), (TextCell{'Q', 0x71}));
  EXPECT_EQ(cell(3, 1), (TextCell{' ', 0x07}));
  EXPECT_EQ(bios_.get_cursor(0).row, 2);
  EXPECT_EQ(bios_.get_cursor(0).column, 78);
}

TEST_F(VgaTest, ScrollUpMovesTheWindowAndBlanksWithTheAttribute) {
  for (int r = 0; r < 5; ++r) {
    bios_.set_cursor(0, static_cast<uint8_t>(r), 0);
    bios_.write_char_attr(0, static_cast<uint8_t>('a' + r), 0x07, 10);
  }
  bios_.scroll_up(1, 0x1F, 1, 2, 3, 4);
  EXPECT_EQ(cell(1, 2).character, 'c');
  EXPECT_EQ(cell(2, 4).character, 'd');
  EXPECT_EQ(cell(3, 3), (TextCell{' ', 0x1F}));
  EXPECT_EQ(cell(1, 1).character, 'b');  // outside the window
  EXPECT_EQ(cell(1, 5).character, 'b');
  EXPECT_EQ(cell(4, 2).character, 'e');
  bios_.scroll_up(0, 0x20, 0, 0, 1, 1);  // 0 lines: the window is blanked
  EXPECT_EQ(cell(0, 0), (TextCell{' ', 0x20}));
  EXPECT_EQ(cell(1, 1), (TextCell{' ', 0x20}));
  EXPECT_EQ(cell(0, 2).character, 'a');
  bios_.scroll_up(30, 0x07, 0, 0, 200, 200);  // clipped to the screen, all blank
  EXPECT_EQ(cell(24, 79), (TextCell{' ', 0x07}));
  EXPECT_EQ(cell(4, 9), (TextCell{' ', 0x07}));
}

TEST_F(VgaTest, PagesHaveTheirOwnCellsAndCursors) {
  bios_.set_cursor(1, 3, 4);
  bios_.write_char_attr(1, 'P', 0x07, 1);
  EXPECT_EQ(vga_.cursor(), (CursorPosition{0, 0, true}));  // page 0 still shown
  bios_.select_page(1);
  EXPECT_EQ(bios_.get_mode().page, 1);
  EXPECT_EQ(bda(0x62), 1);
  EXPECT_EQ(vga_.text_cells()[3 * 80 + 4].character, 'P');
  EXPECT_EQ(vga_.cursor(), (CursorPosition{3, 4, true}));
  bios_.select_page(9);  // no such page
  EXPECT_EQ(bda(0x62), 1);
}

TEST_F(VgaTest, ServicesAreTraced) {
  testing_support::ScratchDir dir;
  auto trace = testing_support::file_trace(dir.file("trace"));
  m_.set_trace(std::move(trace));
  bios_.set_mode(0x13);
  const uint8_t rgb[6] = {};
  bios_.set_dac_block(0, 2, rgb);
  m_.trace()->flush();
  auto bytes = testing_support::read_file(dir.file("trace"));
  std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(" int10 set_mode 13\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" int10 set_dac_block 00 2\n"), std::string::npos) << text;
  m_.set_trace(nullptr);
}

// Text mode as the VGA draws it: the cell's 9 x 16 dots from the font in
// plane 2, through the palette registers and the DAC.
class TextModeTest : public VgaTest {
 protected:
  TextModeTest() {
    bios_.set_mode(3);
    set_cursor_lines(0x20, 0);  // no cursor unless a case asks for one
  }
  void put(int row, int column, uint8_t character, uint8_t attribute) {
    vga_.set_text_cell(static_cast<uint32_t>(row * 80 + column), {character, attribute});
  }
  void set_cursor_lines(uint8_t start, uint8_t end) {
    vga_.set_crtc_register(0x0A, start);
    vga_.set_crtc_register(0x0B, end);
  }
  // The cell's dots: '#' where the pixel has `ink`, '.' elsewhere.
  static std::vector<std::string> dots(const Frame& f, int row, int column,
                                       std::array<uint8_t, 3> ink) {
    std::vector<std::string> lines;
    for (int y = 0; y < 16; ++y) {
      std::string line;
      for (int x = 0; x < 9; ++x) {
        const uint8_t* p = f.pixel(column * 9 + x, row * 16 + y);
        line += std::equal(ink.begin(), ink.end(), p) ? '#' : '.';
      }
      lines.push_back(line);
    }
    return lines;
  }
  // The font's own rows for a character, the ninth dot as given.
  static std::vector<std::string> glyph(uint8_t character, bool ninth_repeats) {
    std::vector<std::string> lines;
    for (int y = 0; y < 16; ++y) {
      uint8_t bits = vga_font_8x16[character * 16 + y];
      std::string line;
      for (int x = 0; x < 8; ++x) line += bits & (0x80 >> x) ? '#' : '.';
      line += ninth_repeats && (bits & 1) ? '#' : '.';
      lines.push_back(line);
    }
    return lines;
  }
  static constexpr std::array<uint8_t, 3> white{0xFF, 0xFF, 0xFF};      // colour 15
  static constexpr std::array<uint8_t, 3> grey{0xAA, 0xAA, 0xAA};       // colour 7
  static constexpr std::array<uint8_t, 3> dark_grey{0x55, 0x55, 0x55};  // colour 8
};

TEST_F(TextModeTest, CellsAreNineDotsFromTheFontWithLineGraphicsInTheNinth) {
  struct Case {
    uint8_t character;
    bool ninth_repeats;
  };
  // A letter, the box-drawing range's ends, characters just outside it, and
  // characters further out whose eighth column has ink (the shades, the
  // infinity sign), which a wider range would repeat.
  for (Case c : {Case{'A', false}, Case{0xC0, true}, Case{0xC4, true}, Case{0xDF, true},
                 Case{0xBF, false}, Case{0xE0, false}, Case{0xDB, true}, Case{0xB0, false},
                 Case{0xB2, false}, Case{0xEC, false}}) {
    put(2, 5, c.character, 0x0F);
    Frame f = vga_.render();
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    EXPECT_EQ(dots(f, 2, 5, white), glyph(c.character, c.ninth_repeats))
        << std::hex << int(c.character);
  }
  for (uint8_t inked : {uint8_t{0xB0}, uint8_t{0xB2}, uint8_t{0xEC}})
    EXPECT_NE(glyph(inked, true), glyph(inked, false)) << "a case that tells " << int(inked);
  // Without line graphics (attribute mode control bit 2) the ninth is always background.
  vga_.set_attribute_register(0x10, 0x08);
  put(2, 5, 0xC4, 0x0F);
  EXPECT_EQ(dots(vga_.render(), 2, 5, white), glyph(0xC4, false));
}

TEST_F(TextModeTest, TheSameCharacterIsTheSameGlyphEverywhere) {
  put(0, 0, 0x81, 0x07);
  put(24, 79, 0x81, 0x07);
  put(12, 40, 0x81, 0x07);
  Frame f = vga_.render();
  EXPECT_EQ(dots(f, 0, 0, grey), glyph(0x81, false));
  EXPECT_EQ(dots(f, 24, 79, grey), dots(f, 0, 0, grey));
  EXPECT_EQ(dots(f, 12, 40, grey), dots(f, 0, 0, grey));
}

TEST_F(TextModeTest, BlinkingCellsShowInTheirVisiblePhaseOnly) {
  put(1, 1, 'B', 0x8F);  // blinking white on black
  put(1, 2, 'B', 0x0F);
  Vga::Phase hidden{false, true};
  EXPECT_EQ(dots(vga_.render(), 1, 1, white), glyph('B', false));
  EXPECT_EQ(dots(vga_.render(hidden), 1, 1, white), std::vector<std::string>(16, "........."));
  EXPECT_EQ(dots(vga_.render(hidden), 1, 2, white), glyph('B', false)) << "only bit 7 blinks";
  // With blink off (mode control bit 3) bit 7 is the background's intensity,
  // and the character shows in every phase.
  vga_.set_attribute_register(0x10, 0x04);
  put(1, 1, ' ', 0xF0);
  EXPECT_EQ(dots(vga_.render(hidden), 1, 1, white), std::vector<std::string>(16, "#########"));
  put(1, 3, 'B', 0x8F);  // white on dark grey
  EXPECT_EQ(dots(vga_.render(hidden), 1, 3, white), glyph('B', false)) << "blink off";
  std::vector<std::string> background = glyph('B', false);
  for (std::string& line : background)
    for (char& dot : line) dot = dot == '#' ? '.' : '#';
  EXPECT_EQ(dots(vga_.render(hidden), 1, 3, dark_grey), background);
}

TEST_F(TextModeTest, TheCursorFillsItsScanLinesWhenShown) {
  put(3, 7, ' ', 0x07);
  vga_.set_cursor_location(3 * 80 + 7);
  set_cursor_lines(13, 14);
  std::vector<std::string> expected(16, ".........");
  expected[13] = expected[14] = "#########";
  EXPECT_EQ(dots(vga_.render(), 3, 7, grey), expected);
  EXPECT_EQ(dots(vga_.render(Vga::Phase{true, false}), 3, 7, grey),
            std::vector<std::string>(16, "........."))
      << "its off phase";
  set_cursor_lines(0x20 | 13, 14);  // disabled
  EXPECT_EQ(dots(vga_.render(), 3, 7, grey), std::vector<std::string>(16, "........."));
}

// A whole screen of every character in many attributes, in both phases and
// with the cursor, against the VGA's rules stated once here: the glyph's 8
// dots and the ninth (the eighth repeated for C0h-DFh), blinking bit 7 with
// the background's three bits, the cursor's scan lines, the sixteen colours
// of mode 3's palette. Mode 3's register set must leave this picture as it is.
TEST_F(TextModeTest, TheWholeScreenIsDrawnAsTheRulesSay) {
  constexpr std::array<Rgb8, 16> colours{{{0x00, 0x00, 0x00},
                                          {0x00, 0x00, 0xAA},
                                          {0x00, 0xAA, 0x00},
                                          {0x00, 0xAA, 0xAA},
                                          {0xAA, 0x00, 0x00},
                                          {0xAA, 0x00, 0xAA},
                                          {0xAA, 0x55, 0x00},
                                          {0xAA, 0xAA, 0xAA},
                                          {0x55, 0x55, 0x55},
                                          {0x55, 0x55, 0xFF},
                                          {0x55, 0xFF, 0x55},
                                          {0x55, 0xFF, 0xFF},
                                          {0xFF, 0x55, 0x55},
                                          {0xFF, 0x55, 0xFF},
                                          {0xFF, 0xFF, 0x55},
                                          {0xFF, 0xFF, 0xFF}}};
  bios_.set_mode(3);  // the cursor as the mode set leaves it: lines 13-14 at 0,0
  for (int i = 0; i < 80 * 25; ++i)
    put(i / 80, i % 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 37 + i / 256));
  vga_.set_cursor_location(7 * 80 + 33);
  for (Vga::Phase phase : {Vga::Phase{true, true}, Vga::Phase{false, false}}) {
    SCOPED_TRACE(phase.blink_visible ? "visible phase" : "hidden phase");
    Frame f = vga_.render(phase);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    ASSERT_EQ(f.colours, 16);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(f.palette[c], colours[c]) << c;
    int wrong = 0;
    for (int i = 0; i < 80 * 25; ++i) {
      int row = i / 80, column = i % 80;
      auto character = static_cast<uint8_t>(i);
      auto attribute = static_cast<uint8_t>(i * 37 + i / 256);
      bool hidden = (attribute & 0x80) && !phase.blink_visible;
      bool cursor = phase.cursor_shown && row == 7 && column == 33;
      for (int y = 0; y < 16; ++y) {
        int bits = hidden ? 0 : vga_font_8x16[character * 16 + y];
        for (int x = 0; x < 9; ++x) {
          bool ink = x < 8 ? (bits & (0x80 >> x)) != 0
                           : character >= 0xC0 && character <= 0xDF && (bits & 1);
          if (cursor && (y == 13 || y == 14)) ink = true;
          uint8_t expected = ink ? attribute & 0x0F : (attribute >> 4) & 0x07;
          wrong += f.index[f.offset(column * 9 + x, row * 16 + y)] != expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "dots off the rules";
  }
}

// The blinking counts the mode's own frames, 449 lines of 31.778 us in mode
// 3: the cursor turns every 8 frames, blinking characters every 16.
TEST_F(TextModeTest, ThePhaseFollowsTheModesFrames) {
  constexpr Picos frame = 449 * Picos{31'778'000};
  EXPECT_EQ(vga_.frame_period(), frame);
  struct Case {
    Picos at;
    Vga::Phase phase;
  };
  for (Case c :
       {Case{0, {true, true}}, Case{8 * frame - 1, {true, true}}, Case{8 * frame, {true, false}},
        Case{16 * frame - 1, {true, false}}, Case{16 * frame, {false, true}},
        Case{24 * frame, {false, false}}, Case{32 * frame, {true, true}},
        // 11.76 s in: frame 824 at 70.08 a second, where 70 a second
        // would still be in frame 823 with the cursor shown.
        Case{824 * frame, {false, false}}, Case{824 * frame - 1, {false, true}}}) {
    Vga::Phase got = vga_.phase_at(c.at);
    EXPECT_EQ(got, c.phase) << c.at << " ps: frame " << c.at / frame;
  }
  bios_.set_mode(0x12);  // 525 lines
  EXPECT_EQ(vga_.frame_period(), 525 * Picos{31'778'000});
}

TEST_F(TextModeTest, ColoursGoThroughThePaletteRegistersAndTheDac) {
  put(0, 0, 0xDB, 0x1E);  // a full block, yellow on blue
  put(0, 1, ' ', 0x1E);
  auto colour = [this](int x) {
    Frame f = vga_.render();
    return std::vector<uint8_t>(f.pixel(x, 0), f.pixel(x, 0) + 3);
  };
  EXPECT_EQ(colour(0), (std::vector<uint8_t>{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(colour(9), (std::vector<uint8_t>{0x00, 0x00, 0xAA}));
  // Palette register 14 to DAC entry 1 (blue), then that entry changed.
  vga_.set_palette_register(14, 0x01);
  EXPECT_EQ(colour(0), (std::vector<uint8_t>{0x00, 0x00, 0xAA}));
  vga_.set_dac(1, {0x3F, 0x00, 0x3F});
  EXPECT_EQ(colour(0), (std::vector<uint8_t>{0xFF, 0x00, 0xFF}));
}

}  // namespace
