#include "pc/bios/bios.h"

namespace pc {

Bios::Bios(Cpu& cpu, Memory& memory) : cpu_(cpu), memory_(memory) {
  cpu_.set_vector(0x08, [this] { timer_tick(); });
  cpu_.set_vector(0x1C, [] {});  // the BIOS's own user tick handler: a bare iret
}

uint32_t Bios::ticks() const {
  return memory_.read16(tick_count) | (uint32_t{memory_.read16(tick_count + 2)} << 16);
}

void Bios::timer_tick() {
  uint32_t t = ticks() + 1;
  if (t >= ticks_per_day) {
    t = 0;
    memory_.write8(midnight_flag, 1);
  }
  memory_.write16(tick_count, static_cast<uint16_t>(t));
  memory_.write16(tick_count + 2, static_cast<uint16_t>(t >> 16));
  cpu_.interrupt(0x1C);
}

}  // namespace pc
