// The PIT's counter 2 as a program reads it: the latch command (43h = 80h),
// then the low and the high byte from port 42h.

#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine/machine.h"

using namespace pc;

namespace {

struct LatchCase {
  const char* what;
  uint16_t count;
  bool gate;            // port B bit 0 from the load on
  int64_t gate_low_at;  // clocks into the count at which the gate falls, or -1
  int64_t recount_at;   // clocks at which `recount` is written without a control word, or -1
  uint16_t recount;
  uint64_t latch_at;  // clocks into the count at the latch command
  uint64_t read_at;   // clocks at which the two bytes are read
  uint16_t reading;
};

// Mode 3 as the 8254 data sheet gives it: an even count falls by two from
// itself, an odd count by two from itself less one, each half-cycle; the
// count holds while the gate is low; a count written while it runs is taken
// at the end of the half-cycle.
const LatchCase latch_cases[] = {
    {"at the start", 364, true, -1, -1, 0, 0, 0, 364},
    {"11 clocks on", 364, true, -1, -1, 0, 11, 11, 342},
    {"22 clocks on", 364, true, -1, -1, 0, 22, 22, 320},
    {"the last clock of a half-cycle", 364, true, -1, -1, 0, 181, 181, 2},
    {"the next half-cycle", 364, true, -1, -1, 0, 182, 182, 364},
    {"an odd count starts one less", 365, true, -1, -1, 0, 0, 0, 364},
    {"an odd count's high half ends at 0", 365, true, -1, -1, 0, 182, 182, 0},
    {"an odd count's low half", 365, true, -1, -1, 0, 183, 183, 364},
    {"the full count", 0, true, -1, -1, 0, 1, 1, 65534},
    {"frozen until read", 364, true, -1, -1, 0, 5, 90, 354},
    {"gate low: the count is loaded and holds", 364, false, -1, -1, 0, 50, 50, 364},
    {"the gate falls: the count holds", 364, true, 10, -1, 0, 40, 40, 344},
    {"a new count waits for the half-cycle's end", 200, true, -1, 3, 100, 99, 99, 2},
    {"a new count at the half-cycle's end", 200, true, -1, 3, 100, 100, 100, 100},
};

TEST(Counter2Latch, ReadingsFollowTheCount) {
  for (const LatchCase& c : latch_cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    // Time stands on an input clock's start, so that each step below is a
    // whole number of clocks; the ports are the device's own, which cost no
    // time.
    uint64_t loaded = pit_clocks_at(m.clock.now()) + 10;
    m.clock.advance(pit_clock_time(loaded) - m.clock.now());
    auto at = [&](uint64_t clocks) {  // the count starts on the clock after the load
      Picos t = pit_clock_time(loaded + 1 + clocks);
      if (t > m.clock.now()) m.clock.advance(t - m.clock.now());
    };
    if (c.gate) m.port_b.out(0x61, 0x01);
    m.pit.out(0x43, 0xB6);
    m.pit.out(0x42, static_cast<uint8_t>(c.count));
    m.pit.out(0x42, static_cast<uint8_t>(c.count >> 8));
    if (c.recount_at >= 0) {
      at(static_cast<uint64_t>(c.recount_at));
      m.pit.out(0x42, static_cast<uint8_t>(c.recount));
      m.pit.out(0x42, static_cast<uint8_t>(c.recount >> 8));
    }
    if (c.gate_low_at >= 0) {
      at(static_cast<uint64_t>(c.gate_low_at));
      m.port_b.out(0x61, 0x00);
    }
    at(c.latch_at);
    m.pit.out(0x43, 0x80);
    at(c.read_at);
    uint8_t low = m.pit.in(0x42);
    uint8_t high = m.pit.in(0x42);
    EXPECT_EQ(low | high << 8, c.reading);
  }
}

// Readings taken one after another while it counts fall, as a program
// polling the counter sees them.
TEST(Counter2Latch, SuccessiveReadingsCountDown) {
  Machine m;
  m.ports.out(0x61, 0x01);
  m.ports.out(0x43, 0xB6);
  m.ports.out(0x42, 0x00);
  m.ports.out(0x42, 0x80);  // 32768: one half-cycle is longer than the readings
  uint16_t last = 0x8001;   // the first reading may be the count itself
  for (int i = 0; i < 8; ++i) {
    m.ports.out(0x43, 0x80);
    uint8_t low = m.ports.in(0x42);
    uint8_t high = m.ports.in(0x42);
    auto reading = static_cast<uint16_t>(low | high << 8);
    EXPECT_LT(reading, last) << i;
    EXPECT_EQ(reading % 2, 0) << i;
    last = reading;
  }
}

}  // namespace
