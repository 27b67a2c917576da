#include "pc/bios/console_screen.h"

namespace pc {
namespace {

// One byte; the cursor asked for after it, as the driver keeps its column.
uint8_t put(VideoBios& bios, uint8_t page, uint8_t byte) {
  bios.teletype(byte, page);
  return bios.get_cursor(page).column;
}

}  // namespace

void console_to_screen(VideoBios& bios, Memory& memory, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) {
    uint8_t page = memory.read8(VideoBios::page_field);
    if (byte != '\t') {
      put(bios, page, byte);
      continue;
    }
    while (put(bios, page, ' ') % 8 != 0) {
    }
  }
}

}  // namespace pc
