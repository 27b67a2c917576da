#pragma once
// The video BIOS (int 10h): one typed function per service the programs use,
// over the VGA's registers and memory, keeping its part of the BIOS data area
// (mode, columns, rows, page, cursors) as the IBM VGA BIOS does.
//
// Text output (09h, 0Eh, 06h) works in text mode; in the graphics modes the
// cursor moves as usual but no glyphs are drawn.

#include <cstdint>

#include "pc/devices/cpu.h"
#include "pc/devices/memory.h"
#include "pc/devices/vga.h"
#include "pc/services/clock.h"
#include "pc/services/trace.h"

namespace pc {

class VideoBios {
 public:
  // BIOS data area fields of the video BIOS, segment 0040h.
  static constexpr FarPtr mode_field{0x0040, 0x0049};
  static constexpr FarPtr columns_field{0x0040, 0x004A};
  static constexpr FarPtr page_size_field{0x0040, 0x004C};
  static constexpr FarPtr page_start_field{0x0040, 0x004E};
  static constexpr FarPtr cursor_fields{0x0040, 0x0050};  // 8 words: column, row
  static constexpr FarPtr cursor_shape_field{0x0040, 0x0060};
  static constexpr FarPtr page_field{0x0040, 0x0062};
  static constexpr FarPtr crtc_port_field{0x0040, 0x0063};
  static constexpr FarPtr mode_select_field{0x0040, 0x0065};    // the CGA's 3D8h, shadowed
  static constexpr FarPtr colour_select_field{0x0040, 0x0066};  // the CGA's 3D9h, shadowed
  static constexpr FarPtr rows_field{0x0040, 0x0084};           // rows - 1
  static constexpr FarPtr char_height_field{0x0040, 0x0085};
  static constexpr FarPtr video_control_field{0x0040, 0x0087};
  static constexpr FarPtr switches_field{0x0040, 0x0088};  // feature bits and switches
  static constexpr FarPtr display_data_field{0x0040, 0x0089};
  static constexpr FarPtr display_combination_field{0x0040, 0x008A};  // its table's index
  static constexpr FarPtr save_pointer_field{0x0040, 0x00A8};  // far pointer to the table below

  // The video BIOS's tables in its ROM at C000: the save pointer table,
  // whose first pointer leads to the video parameter table (64 bytes a mode:
  // columns, rows - 1, character height, page size, sequencer 01h-04h, misc
  // output, CRTC 00h-18h, attribute 00h-13h, graphics 00h-08h; the VGA's 29
  // entries, mode 3 at 18h, 0Dh and 0Eh at their numbers, 10h at 12h, 12h
  // and 13h at 1Bh and 1Ch), and whose fifth leads to the secondary save
  // pointer table with the display combination codes.
  static constexpr FarPtr parameter_table{0xC000, 0x0100};
  static constexpr FarPtr save_pointer_table{0xC000, 0x0880};
  static constexpr FarPtr secondary_save_pointer_table{0xC000, 0x08A0};
  static constexpr FarPtr display_combination_table{0xC000, 0x08C0};
  static constexpr int parameter_entry_size = 64;
  // The entry of a mode the VGA supports, or -1.
  static int parameter_entry_of(uint8_t mode);

  // Leaves the machine as the BIOS leaves it after the power-on self test:
  // mode 3, the screen blank, the cursor at the top left.
  VideoBios(Clock& clock, Cpu& cpu, Memory& memory, Vga& vga);

  void set_trace(Trace* trace) { trace_ = trace; }

  // 00h: the mode's registers, palette and DAC defaults, all planes enabled,
  // memory cleared unless bit 7 is set. An unsupported mode changes nothing.
  void set_mode(uint8_t mode);
  // 02h and 03h.
  void set_cursor(uint8_t page, uint8_t row, uint8_t column);
  struct Cursor {
    uint8_t row;
    uint8_t column;
  };
  Cursor get_cursor(uint8_t page);
  // 05h: pages beyond the mode's count are ignored.
  void select_page(uint8_t page);
  // 06h on the active page: `lines` 0, or more than the window holds, blanks
  // the window in `attribute`.
  void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);
  // 09h: `count` copies at the page's cursor, which does not move.
  void write_char_attr(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count);
  // 0Eh: BEL, BS, LF and CR act; other bytes are written keeping the cell's
  // attribute, and the cursor advances, wrapping and scrolling the screen.
  void teletype(uint8_t character, uint8_t page);
  // 0Fh: the mode (bit 7 as the last mode set left it), columns, active page.
  struct ModeInfo {
    uint8_t mode;
    uint8_t columns;
    uint8_t page;
  };
  ModeInfo get_mode();
  // 1002h: palette registers 0-15, then the overscan register.
  void set_palette_registers(const uint8_t table[17]);
  // 1012h: `count` DAC registers from `first`, three bytes each (red, green,
  // blue), six bits of each kept.
  void set_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb);

 private:
  void load_mode(uint8_t mode, bool clear);
  void write_rom_tables();
  void charge(uint64_t instructions, uint64_t port_accesses = 0);
  void trace(const char* what);
  [[gnu::format(printf, 3, 4)]] void trace(const char* what, const char* format, ...);

  // The screen's shape as the data area holds it, which the BIOS reads as
  // the IBM BIOS does.
  int columns() const { return memory_.read16(columns_field); }
  int rows() const { return memory_.read8(rows_field) + 1; }
  uint8_t active_page() const { return memory_.read8(page_field); }
  Cursor cursor_of(uint8_t page) const;
  void store_cursor(uint8_t page, Cursor c);
  uint32_t cell_index(uint8_t page, int row, int column) const;
  void line_feed(uint8_t page, Cursor& c);
  void scroll_page(uint8_t page, int lines, uint8_t attribute, int top, int left, int bottom,
                   int right);

  Clock& clock_;
  Cpu& cpu_;
  Memory& memory_;
  Vga& vga_;
  Trace* trace_ = nullptr;
};

}  // namespace pc
