#pragma once
// The keyboard controller's data port (0x60): reads give the last scan code
// that the keyboard sent, 0 before any.

#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

class KeyboardPort : public PortDevice {
 public:
  void attach(PortBus& bus) { bus.map(0x60, this); }
  void set_scan_code(uint8_t code) { last_ = code; }
  uint8_t in(uint16_t) override { return last_; }
  void out(uint16_t, uint8_t) override {}

 private:
  uint8_t last_ = 0;
};

}  // namespace pc
