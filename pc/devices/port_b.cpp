#include "pc/devices/port_b.h"

namespace pc {

uint8_t PortB::in(uint16_t) {
  Picos now = clock_.now();
  speaker_.sync_now();
  // Counter 1 requests a DRAM refresh every 18 input clocks.
  bool refresh = (pit_clocks_at(now) / 18) & 1;
  return static_cast<uint8_t>((written_ & 0x0F) | (refresh ? 0x10 : 0) |
                              (pit_.out2(now) ? 0x20 : 0));
}

void PortB::out(uint16_t, uint8_t value) {
  written_ = value & 0x0F;
  pit_.set_gate2(value & 1);
  speaker_.set_data(value & 2);
}

}  // namespace pc
