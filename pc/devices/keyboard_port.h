#pragma once
// The keyboard controller's data port (0x60). The keys reach the programs
// through DOS, never as scan codes from the controller, so a read gives 0,
// what the port holds before the keyboard has sent anything.

#include <cstdint>

#include "pc/devices/port_bus.h"

namespace pc {

class KeyboardPort : public PortDevice {
 public:
  void attach(PortBus& bus) { bus.map(0x60, this); }
  uint8_t in(uint16_t) override { return 0; }
  void out(uint16_t, uint8_t) override {}
};

}  // namespace pc
