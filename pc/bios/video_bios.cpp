#include "pc/bios/video_bios.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "pc/bios/vga_font.h"

namespace pc {
namespace {

enum class DacTable : uint8_t { rgb_rgb, cga, colours_256 };

// What the BIOS loads for each mode besides its geometry: the registers of
// IBM's VGA parameter table, the DAC table and the data area's fields.
struct ModeDefaults {
  uint8_t mode;
  uint8_t misc_output;
  std::array<uint8_t, Vga::sequencer_count> sequencer;
  std::array<uint8_t, Vga::crtc_count> crtc;
  std::array<uint8_t, Vga::graphics_count> graphics;
  std::array<uint8_t, 16> palette;
  uint8_t mode_control;  // attribute register 10h
  uint8_t panning;       // attribute register 13h
  DacTable dac;
  uint16_t page_size;
  uint8_t pages;
  uint8_t char_height;
};

constexpr std::array<uint8_t, 16> ega_palette{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr std::array<uint8_t, 16> cga_palette{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                              0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr std::array<uint8_t, 16> identity_palette{0, 1, 2,  3,  4,  5,  6,  7,
                                                   8, 9, 10, 11, 12, 13, 14, 15};

// The sequencer: mode 3's 9-dot characters and odd/even planes 0-1, the
// 16-colour modes' four planes (mode 0Dh at half the dot clock), mode 13h's
// chain-4.
constexpr std::array<uint8_t, 5> text_sequencer{0x03, 0x00, 0x03, 0x00, 0x02};
constexpr std::array<uint8_t, 5> half_clock_sequencer{0x03, 0x09, 0x0F, 0x00, 0x06};
constexpr std::array<uint8_t, 5> planar_sequencer{0x03, 0x01, 0x0F, 0x00, 0x06};
constexpr std::array<uint8_t, 5> chained_sequencer{0x03, 0x01, 0x0F, 0x00, 0x0E};
// The graphics controller: text at B800 with odd/even, the 16-colour modes
// at A000, mode 13h's 256-colour shift. Text mode's colour don't care (07h)
// is 00h, as real cards' register dumps have it; one published mode table
// gives 0Fh, and the VGA register reference gives the register an effect in
// read mode 1 only.
constexpr std::array<uint8_t, 9> text_graphics{0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, 9> planar_graphics{0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x05, 0x0F, 0xFF};
constexpr std::array<uint8_t, 9> chained_graphics{0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x40, 0x05, 0x0F, 0xFF};

// CRTC 00h-18h of each mode: its horizontal and vertical timing, maximum
// scan line (09h), cursor lines (0Ah-0Bh), offset (13h), underline (14h)
// and mode control (17h).
constexpr std::array<uint8_t, 25> crtc_03{0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                          0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                          0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_0d{0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                          0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_0e{0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                          0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_10{0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x85,
                                          0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_12{0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00,
                                          0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                                          0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_13{0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                          0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                          0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};

// Mode 13h's page size (data area 4Ch) is FA00h, the 64,000 bytes of its
// screen; no published source gives the figure, and other BIOSes leave
// 2000h.
constexpr std::array<ModeDefaults, 6> mode_defaults{{
    {0x03, 0x67, text_sequencer, crtc_03, text_graphics, ega_palette, 0x0C, 0x08, DacTable::rgb_rgb,
     0x1000, 8, 16},
    {0x0D, 0x63, half_clock_sequencer, crtc_0d, planar_graphics, cga_palette, 0x01, 0x00,
     DacTable::cga, 0x2000, 8, 8},
    {0x0E, 0x63, planar_sequencer, crtc_0e, planar_graphics, cga_palette, 0x01, 0x00, DacTable::cga,
     0x4000, 4, 8},
    {0x10, 0xA3, planar_sequencer, crtc_10, planar_graphics, ega_palette, 0x01, 0x00,
     DacTable::rgb_rgb, 0x8000, 2, 14},
    {0x12, 0xE3, planar_sequencer, crtc_12, planar_graphics, ega_palette, 0x01, 0x00,
     DacTable::rgb_rgb, 0xA000, 1, 16},
    {0x13, 0x63, chained_sequencer, crtc_13, chained_graphics, identity_palette, 0x41, 0x00,
     DacTable::colours_256, 0xFA00, 1, 8},
}};

// What each service costs beyond the interrupt's entry (the profile's
// interrupt_entry): the instructions of its path, charged as register moves,
// and its port accesses. The port counts are those of the registers it
// writes, an index and a data access each; the instruction counts are the
// kit's estimates of the BIOS's paths.
namespace cost {
// A mode set: the registers of the parameter table (some 60), and the clear
// as a word store for every two bytes of a plane's 64 KiB, which reaches all
// four planes at once.
constexpr uint64_t set_mode = 200, set_mode_clearing = 0x8000, set_mode_ports = 64;
constexpr uint64_t unknown_mode = 200;
constexpr uint64_t set_cursor = 30, cursor_ports = 4;  // CRTC 0Eh and 0Fh
constexpr uint64_t get_cursor = 20;
constexpr uint64_t select_page = 40, select_page_ports = 8;  // the start address and cursor
constexpr uint64_t scroll_up = 50, scroll_up_per_cell = 4;
constexpr uint64_t write_char_attr = 40, write_char_attr_per_cell = 2;
constexpr uint64_t teletype = 60;  // and the cursor's ports
constexpr uint64_t get_mode = 20;
// 17 registers, the flip-flop's reset (3DAh) and the video enable (3C0h = 20h).
constexpr uint64_t set_palette_registers = 80, set_palette_registers_ports = 36;
// 3C8h once, then three components a colour to 3C9h.
constexpr uint64_t set_dac_block = 20, set_dac_block_per_colour = 6;
}  // namespace cost

// The mode select and colour select shadows of the text mode (the CGA's 3D8h
// and 3D9h: 80 columns, colour, video on, blink); a graphics mode of the VGA
// leaves them as they were.
constexpr uint8_t text_mode_select = 0x29;
constexpr uint8_t text_colour_select = 0x30;

Vga::Registers registers_of(const ModeDefaults& d) {
  Vga::Registers r{d.misc_output, d.sequencer, d.crtc, d.graphics, {}};
  std::copy(d.palette.begin(), d.palette.end(), r.attribute.begin());
  r.attribute[0x10] = d.mode_control;
  r.attribute[0x11] = 0;     // overscan
  r.attribute[0x12] = 0x0F;  // all colour planes
  r.attribute[0x13] = d.panning;
  r.attribute[0x14] = 0;  // colour select
  return r;
}

const ModeDefaults* defaults_of(uint8_t mode) {
  for (const ModeDefaults& d : mode_defaults)
    if (d.mode == mode) return &d;
  return nullptr;
}

constexpr uint8_t two_thirds = 0x2A;
constexpr uint8_t one_third = 0x15;

// The 64 colours of an EGA-compatible palette register value: bits 0-2 give
// two thirds of blue, green and red, bits 3-5 one third of each.
constexpr Rgb6 rgb_rgb_colour(int i) {
  auto part = [i](int primary, int secondary) {
    return static_cast<uint8_t>((i & primary ? two_thirds : 0) + (i & secondary ? one_third : 0));
  };
  return {part(4, 0x20), part(2, 0x10), part(1, 0x08)};
}

// The sixteen CGA colours: bits 0-2 blue, green, red at two thirds, bit 3 a
// third more of all three, and colour 6 brown rather than dark yellow.
constexpr Rgb6 cga_colour(int i) {
  uint8_t bright = i & 8 ? one_third : 0;
  auto part = [&](int bit) { return static_cast<uint8_t>((i & bit ? two_thirds : 0) + bright); };
  Rgb6 c{part(4), part(2), part(1)};
  if (i == 6) c.green = one_third;
  return c;
}

// The 200-line modes' table: a palette register's bit 4 is the intensity,
// bits 3 and 5 are ignored, as a CGA monitor would show the colour.
constexpr Rgb6 cga_table_colour(int i) {
  return cga_colour((i & 7) | (i & 0x10) >> 1);
}

// The IBM VGA's default 256-colour table: the 16 CGA colours, 16 grey levels,
// then nine rings of 24 hues (three intensities, each at three saturations),
// then eight black entries.
std::array<Rgb6, 256> colours_256_table() {
  constexpr std::array<uint8_t, 16> greys{0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                          0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  // Each ring's five component levels, from the weakest to the strongest.
  constexpr std::array<std::array<uint8_t, 5>, 9> rings{{
      {0x00, 0x10, 0x1F, 0x2F, 0x3F},
      {0x1F, 0x27, 0x2F, 0x37, 0x3F},
      {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C},
      {0x0E, 0x11, 0x15, 0x18, 0x1C},
      {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10},
      {0x08, 0x0A, 0x0C, 0x0E, 0x10},
      {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
  }};
  std::array<Rgb6, 256> t{};
  for (int i = 0; i < 16; ++i) t[i] = cga_colour(i);
  for (int i = 0; i < 16; ++i) t[16 + i] = {greys[i], greys[i], greys[i]};
  for (int r = 0; r < 9; ++r) {
    const auto& l = rings[r];
    // The hue circle from blue over magenta, red, yellow and green back to
    // cyan: one component rises while another holds full, then falls.
    for (int h = 0; h < 24; ++h) {
      int step = h % 4;
      uint8_t up = l[step], down = l[4 - step], low = l[0], high = l[4];
      const std::array<Rgb6, 6> sixths{{
          {up, low, high},    // blue to magenta
          {high, low, down},  // magenta to red
          {high, up, low},    // red to yellow
          {down, high, low},  // yellow to green
          {low, high, up},    // green to cyan
          {low, down, high},  // cyan to blue
      }};
      t[32 + r * 24 + h] = sixths[h / 4];
    }
  }
  return t;
}

}  // namespace

int VideoBios::parameter_entry_of(uint8_t mode) {
  switch (mode) {
    case 0x03:
      return 0x18;  // the 400-line entry of modes 2 and 3
    case 0x0D:
    case 0x0E:
      return mode;
    case 0x10:
      return 0x12;  // with more than 64 KiB of video memory
    case 0x12:
      return 0x1B;
    case 0x13:
      return 0x1C;
    default:
      return -1;
  }
}

VideoBios::VideoBios(Clock& clock, Cpu& cpu, Memory& memory, Vga& vga)
    : clock_(clock), cpu_(cpu), memory_(memory), vga_(vga) {
  // The power-on self test's display data (a VGA with 400-line text), then
  // mode 3 set as the BIOS sets it, which fills the switches and the mode
  // select shadow.
  write_rom_tables();
  memory_.write8(display_data_field, 0x51);
  load_mode(3, true);
}

// The entries of the modes this BIOS sets hold their defaults; the others
// stay zero. The save pointer table's other pointers (the dynamic save area,
// the alternate character sets, the user palette profile) are null: none is
// in use.
void VideoBios::write_rom_tables() {
  auto far = [this](FarPtr at, FarPtr to) {
    memory_.write16(at, to.offset);
    memory_.write16(at + 2, to.segment);
  };
  for (const ModeDefaults& d : mode_defaults) {
    Vga::Geometry g = Vga::geometry_of(registers_of(d));
    FarPtr e =
        parameter_table + static_cast<uint16_t>(parameter_entry_of(d.mode) * parameter_entry_size);
    memory_.write8(e, static_cast<uint8_t>(g.columns));
    memory_.write8(e + 1, static_cast<uint8_t>(g.height / d.char_height - 1));
    memory_.write8(e + 2, d.char_height);
    memory_.write16(e + 3, d.page_size);
    for (uint16_t i = 1; i < 5; ++i)
      memory_.write8(e + static_cast<uint16_t>(4 + i), d.sequencer[i]);
    memory_.write8(e + 9, d.misc_output);
    for (uint16_t i = 0; i < Vga::crtc_count; ++i)
      memory_.write8(e + static_cast<uint16_t>(0x0A + i), d.crtc[i]);
    for (uint16_t i = 0; i < 16; ++i)
      memory_.write8(e + static_cast<uint16_t>(0x23 + i), d.palette[i]);
    memory_.write8(e + 0x33, d.mode_control);
    memory_.write8(e + 0x34, 0);     // overscan
    memory_.write8(e + 0x35, 0x0F);  // colour plane enable
    memory_.write8(e + 0x36, d.panning);
    for (uint16_t i = 0; i < Vga::graphics_count; ++i)
      memory_.write8(e + static_cast<uint16_t>(0x37 + i), d.graphics[i]);
  }
  far(save_pointer_table, parameter_table);
  far(save_pointer_table + 16, secondary_save_pointer_table);
  // The secondary table: its length, then the display combination table.
  memory_.write16(secondary_save_pointer_table, 0x1A);
  far(secondary_save_pointer_table + 2, display_combination_table);
  // Its count, version, highest display type and a reserved byte, then the
  // pairs of active and alternate display; entry 0Bh (the data area's 8Ah)
  // is a colour VGA alone.
  constexpr std::array<uint8_t, 36> combinations{
      16,   1,    8,    0,    0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x02, 0x01,
      0x00, 0x04, 0x04, 0x01, 0x00, 0x05, 0x02, 0x05, 0x00, 0x06, 0x01, 0x06,
      0x05, 0x06, 0x00, 0x08, 0x01, 0x08, 0x00, 0x07, 0x02, 0x07, 0x06, 0x07};
  for (uint16_t i = 0; i < combinations.size(); ++i)
    memory_.write8(display_combination_table + i, combinations[i]);
  far(save_pointer_field, save_pointer_table);
}

void VideoBios::charge(uint64_t instructions, uint64_t port_accesses) {
  clock_.advance(cpu_.profile().interrupt_entry + cpu_.profile().port_access * port_accesses);
  cpu_.exec(Op::mov_reg, instructions);
}

void VideoBios::trace(const char* what) {
  if (trace_) trace_->service(clock_.now(), "int10", what);
}

void VideoBios::trace(const char* what, const char* format, ...) {
  if (!trace_) return;
  char args[64];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(args, sizeof args, format, ap);
  va_end(ap);
  trace_->service(clock_.now(), "int10", what, args);
}

void VideoBios::load_mode(uint8_t mode, bool clear) {
  const ModeDefaults* d = defaults_of(mode);
  if (!d) return;
  vga_.program_mode(mode, registers_of(*d));
  vga_.set_pel_mask(0xFF);

  // The DAC through its ports from register 0: all 256 for mode 13h, the
  // first 64 for the others, which leave registers 40h-FFh as they were.
  if (d->dac == DacTable::colours_256) {
    static const std::array<Rgb6, 256> table = colours_256_table();
    vga_.write_dac(0, table);
  } else {
    std::array<Rgb6, 64> table;
    for (int i = 0; i < 64; ++i)
      table[i] = d->dac == DacTable::cga ? cga_table_colour(i) : rgb_rgb_colour(i);
    vga_.write_dac(0, table);
  }
  if (clear) vga_.clear_memory();
  // Text mode's character generator goes into plane 2, as the BIOS loads it.
  if (!vga_.graphics_mode()) vga_.load_font(vga_font_8x16);

  memory_.write8(mode_field, mode);
  // Columns of characters and rows of the mode's character height: 8-dot
  // columns in the graphics modes.
  const Vga::Geometry& g = vga_.geometry();
  memory_.write16(columns_field, static_cast<uint16_t>(g.columns));
  memory_.write16(page_size_field, d->page_size);
  memory_.write16(page_start_field, 0);
  for (uint16_t p = 0; p < 8; ++p) memory_.write16(cursor_fields + static_cast<uint16_t>(2 * p), 0);
  memory_.write16(cursor_shape_field, 0x0607);
  memory_.write8(page_field, 0);
  memory_.write16(crtc_port_field, 0x3D4);
  memory_.write8(rows_field, static_cast<uint8_t>(g.height / d->char_height - 1));
  memory_.write16(char_height_field, d->char_height);
  memory_.write8(video_control_field, static_cast<uint8_t>(0x60 | (clear ? 0 : 0x80)));
  memory_.write8(switches_field, 0x09);
  memory_.write8(display_combination_field, 0x0B);
  if (!vga_.graphics_mode()) {
    memory_.write8(mode_select_field, text_mode_select);
    memory_.write8(colour_select_field, text_colour_select);
  }
}

void VideoBios::set_mode(uint8_t mode) {
  trace("set_mode", "%02x", mode);
  bool clear = !(mode & 0x80);
  bool known = defaults_of(mode & 0x7F) != nullptr;
  charge(!known  ? cost::unknown_mode
         : clear ? cost::set_mode_clearing
                 : cost::set_mode,
         known ? cost::set_mode_ports : 0);
  if (known) load_mode(mode & 0x7F, clear);
}

VideoBios::Cursor VideoBios::cursor_of(uint8_t page) const {
  uint16_t w = memory_.read16(cursor_fields + static_cast<uint16_t>(2 * (page & 7)));
  return {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
}

void VideoBios::store_cursor(uint8_t page, Cursor c) {
  memory_.write16(cursor_fields + static_cast<uint16_t>(2 * page),
                  static_cast<uint16_t>(c.row << 8 | c.column));
  if (page != active_page() || vga_.graphics_mode()) return;
  uint16_t start = memory_.read16(page_start_field) / 2;
  vga_.set_cursor_location(static_cast<uint16_t>(start + c.row * columns() + c.column));
}

void VideoBios::set_cursor(uint8_t page, uint8_t row, uint8_t column) {
  trace("set_cursor", "%02x %02x %02x", page, row, column);
  charge(cost::set_cursor, cost::cursor_ports);
  if (page < 8) store_cursor(page, {row, column});
}

VideoBios::Cursor VideoBios::get_cursor(uint8_t page) {
  trace("get_cursor", "%02x", page);
  charge(cost::get_cursor);
  return cursor_of(page);
}

void VideoBios::select_page(uint8_t page) {
  trace("select_page", "%02x", page);
  charge(cost::select_page, cost::select_page_ports);
  const ModeDefaults* d = defaults_of(vga_.mode());
  if (!d || page >= d->pages) return;
  auto start = static_cast<uint16_t>(page * d->page_size);
  memory_.write8(page_field, page);
  memory_.write16(page_start_field, start);
  vga_.set_start_address(vga_.graphics_mode() ? start : static_cast<uint16_t>(start / 2));
  store_cursor(page, cursor_of(page));
}

uint32_t VideoBios::cell_index(uint8_t page, int row, int column) const {
  return static_cast<uint32_t>((page & 7) * Vga::page_cells + row * columns() + column);
}

void VideoBios::scroll_page(uint8_t page, int lines, uint8_t attribute, int top, int left,
                            int bottom, int right) {
  if (vga_.graphics_mode()) return;
  right = std::min(right, columns() - 1);
  bottom = std::min(bottom, rows() - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  for (int r = top; r + lines <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      vga_.set_text_cell(cell_index(page, r, c), vga_.text_cell(cell_index(page, r + lines, c)));
  for (int r = bottom - lines + 1; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      vga_.set_text_cell(cell_index(page, r, c), {' ', attribute});
}

void VideoBios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) {
  trace("scroll_up", "%02x %02x %02x %02x %02x %02x", lines, attribute, top, left, bottom, right);
  int cells = (bottom - top + 1) * (right - left + 1);
  charge(cost::scroll_up + cost::scroll_up_per_cell * static_cast<uint64_t>(cells > 0 ? cells : 0));
  scroll_page(active_page(), lines, attribute, top, left, bottom, right);
}

void VideoBios::write_char_attr(uint8_t page, uint8_t character, uint8_t attribute,
                                uint16_t count) {
  trace("write_char_attr", "%02x %02x %02x %u", page, character, attribute, count);
  charge(cost::write_char_attr + cost::write_char_attr_per_cell * count);
  if (vga_.graphics_mode()) return;
  Cursor c = cursor_of(page);
  uint32_t at = cell_index(page, c.row, c.column);
  uint32_t end = std::min<uint32_t>(at + count, Vga::text_pages * Vga::page_cells);
  for (; at < end; ++at) vga_.set_text_cell(at, {character, attribute});
}

// A line feed on the bottom row scrolls the whole page up, the new line taking
// the attribute of the cell the cursor is on, as the IBM BIOS does.
void VideoBios::line_feed(uint8_t page, Cursor& c) {
  if (c.row + 1 < rows()) {
    ++c.row;
    return;
  }
  uint8_t attribute = vga_.text_cell(cell_index(page, c.row, c.column)).attribute;
  scroll_page(page, 1, attribute, 0, 0, rows() - 1, columns() - 1);
}

void VideoBios::teletype(uint8_t character, uint8_t page) {
  trace("teletype", "%02x %02x", character, page);
  charge(cost::teletype, cost::cursor_ports);
  page &= 7;
  Cursor c = cursor_of(page);
  switch (character) {
    case 7:  // the bell makes no mark
      break;
    case 8:
      if (c.column > 0) --c.column;
      break;
    case 10:
      line_feed(page, c);
      break;
    case 13:
      c.column = 0;
      break;
    default:
      if (!vga_.graphics_mode()) {
        uint32_t at = cell_index(page, c.row, c.column);
        vga_.set_text_cell(at, {character, vga_.text_cell(at).attribute});
      }
      if (++c.column >= columns()) {
        c.column = 0;
        line_feed(page, c);
      }
      break;
  }
  store_cursor(page, c);
}

VideoBios::ModeInfo VideoBios::get_mode() {
  trace("get_mode");
  charge(cost::get_mode);
  return {
      static_cast<uint8_t>(memory_.read8(mode_field) | (memory_.read8(video_control_field) & 0x80)),
      static_cast<uint8_t>(memory_.read16(columns_field)), active_page()};
}

void VideoBios::set_palette_registers(const uint8_t table[17]) {
  trace("set_palette_registers");
  charge(cost::set_palette_registers, cost::set_palette_registers_ports);
  for (int i = 0; i < 16; ++i) vga_.set_palette_register(i, table[i]);
  vga_.set_overscan(table[16]);
}

void VideoBios::set_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
  trace("set_dac_block", "%02x %u", first, count);
  charge(cost::set_dac_block + cost::set_dac_block_per_colour * count, 1 + 3 * uint64_t{count});
  // Through the ports, 256 colours at a time.
  std::array<Rgb6, 256> colours;
  for (unsigned done = 0; done < count;) {
    unsigned n = std::min(count - done, 256u);
    for (unsigned i = 0; i < n; ++i, ++done)
      colours[i] = {rgb[3 * done], rgb[3 * done + 1], rgb[3 * done + 2]};
    vga_.write_dac(static_cast<uint8_t>(first + done - n), std::span(colours.data(), n));
  }
}

}  // namespace pc
