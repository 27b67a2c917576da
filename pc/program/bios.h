#pragma once
// The video BIOS (int 10h) services the programs call.

#include <cstdint>

namespace pc::bios {

// The BIOS data area's rows field (rows - 1), segment 0040h.
inline constexpr uint16_t data_segment = 0x0040;
inline constexpr uint16_t rows_offset = 0x0084;

void set_mode(uint8_t mode);                                 // 00h
void set_cursor(uint8_t page, uint8_t row, uint8_t column);  // 02h
void select_page(uint8_t page);                              // 05h
void scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
               uint8_t right);                                                             // 06h
void write_char_attr(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count);  // 09h
struct ModeInfo {
  uint8_t mode;
  uint8_t columns;
  uint8_t page;
};
ModeInfo get_mode();                                                    // 0Fh
void set_palette_registers(const uint8_t table[17]);                    // 1002h
void set_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb);  // 1012h

}  // namespace pc::bios
