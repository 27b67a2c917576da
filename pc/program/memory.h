#pragma once
// Far memory as a program reads and writes it: the 1 MiB real-mode address
// space, the BIOS data area and video memory included.

#include <cstdint>

#include "pc/base/far_ptr.h"

namespace pc {

uint8_t peekb(FarPtr p);
uint16_t peekw(FarPtr p);  // little-endian, the second byte at p.next()
void pokeb(FarPtr p, uint8_t value);

}  // namespace pc
