#pragma once
// The system BIOS: its data area at 0040:0000 and the timer tick handler
// (int 08h), which counts ticks since midnight and calls the user tick vector
// 1Ch.

#include <cstdint>

#include "pc/devices/cpu.h"
#include "pc/devices/memory.h"

namespace pc {

class Bios {
 public:
  static constexpr FarPtr tick_count{0x0040, 0x006C};
  static constexpr FarPtr midnight_flag{0x0040, 0x0070};
  static constexpr uint32_t ticks_per_day = 0x1800B0;

  Bios(Cpu& cpu, Memory& memory);

  uint32_t ticks() const;
  void timer_tick();

 private:
  Cpu& cpu_;
  Memory& memory_;
};

}  // namespace pc
