#pragma once
// System control port B (0x61), AT style. Bit 0 is counter 2's gate, bit 1 the
// speaker data, bits 2 and 3 enable parity and channel checks; they read back
// as written. Bit 4 reads the refresh request toggle (every 15.085 us), bit 5
// counter 2's output; bits 6 and 7 (parity and channel errors) read 0. Writes
// to bits 4 to 7 have no effect.

#include <cstdint>

#include "pc/devices/pit.h"
#include "pc/devices/port_bus.h"
#include "pc/devices/speaker.h"
#include "pc/services/clock.h"

namespace pc {

class PortB : public PortDevice {
 public:
  PortB(Clock& clock, Pit& pit, Speaker& speaker) : clock_(clock), pit_(pit), speaker_(speaker) {}
  void attach(PortBus& bus) { bus.map(0x61, this); }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  uint8_t written() const { return written_; }

 private:
  Clock& clock_;
  Pit& pit_;
  Speaker& speaker_;
  uint8_t written_ = 0;
};

}  // namespace pc
