#pragma once
// DOS's console output onto the text screen, as its CON driver writes it:
// each byte through the BIOS teletype (0Eh) on the active page, a tab as
// blanks up to the next multiple of eight columns. The consoles of every host
// write what the programs send to handles 1 and 2 this way, so the emulated
// screen stays true whatever else they show.

#include <cstdint>
#include <span>

#include "pc/bios/video_bios.h"
#include "pc/devices/memory.h"

namespace pc {

void console_to_screen(VideoBios& bios, Memory& memory, std::span<const uint8_t> bytes);

}  // namespace pc
