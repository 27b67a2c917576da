#pragma once
// The 8254 programmable interval timer, counters 0 and 2.
//
// Counter 0 runs as the BIOS leaves it: mode 3 with the full count of 65,536.
// In mode 3 the count falls by 2 per input clock, so latched readings are even
// and run from 0 (65,536) down to 2 in each half-cycle of 32,768 clocks; its
// output rises, and IRQ 0 is raised, every 65,536 input clocks.
//
// Counter 2 feeds the speaker. Its gate is port B bit 0; with the gate low its
// output is high. In mode 3 it produces a square wave, high for (N+1)/2 and low
// for N/2 clocks; a count written while it runs takes effect at the end of the
// current half-cycle. Its count falls by 2 per input clock, from the count
// (an odd count: the count less one) to the half-cycle's end, where it is
// reloaded; with the gate low it holds, as the 8254 data sheet gives mode 3.

#include <cstdint>

#include "pc/devices/port_bus.h"
#include "pc/services/clock.h"

namespace pc {

// Told just before counter 2 changes, so that the speaker can first play out
// what the old state produced.
class Counter2Observer {
 public:
  virtual ~Counter2Observer() = default;
  virtual void counter2_changing() = 0;
  virtual void counter2_changed() = 0;
};

// The input clock is the 14.31818 MHz crystal divided by 12.
inline constexpr uint64_t pit_crystal_hz = 14'318'180;
inline constexpr uint64_t pit_crystal_divisor = 12;

// Input clocks completed by virtual time t, and the time at which clock n begins.
uint64_t pit_clocks_at(Picos t);
Picos pit_clock_time(uint64_t n);

class Pit : public PortDevice {
 public:
  explicit Pit(Clock& clock) : clock_(clock) {}
  void attach(PortBus& bus);
  void set_observer(Counter2Observer* o) { observer_ = o; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

  void write_control(uint8_t value);
  void write_counter(int counter, uint8_t value);
  uint8_t read_counter(int counter);

  // Counter 0's current count (0 stands for 65,536), and the time of its n-th
  // output rising edge, the timer tick.
  uint16_t counter0_count(Picos t) const;
  static Picos tick_time(uint64_t n) { return pit_clock_time(n * 65536); }
  static uint64_t ticks_at(Picos t) { return pit_clocks_at(t) / 65536; }

  // Counter 2.
  void set_gate2(bool high);
  bool gate2() const { return gate2_; }
  bool out2(Picos t);
  // Counter 2's current count, as a latch takes it (0 stands for 65,536).
  uint16_t counter2_count(Picos t);
  // The first time after `t` at which counter 2's output changes, or never.
  Picos next_out2_change(Picos t);

  // The read/write field of a control word (bits 4-5): a latch command, or
  // which bytes of the count the counter's port carries from then on.
  enum class AccessMode : uint8_t { latch = 0, low_byte = 1, high_byte = 2, low_then_high = 3 };

 private:
  struct Access {
    AccessMode mode = AccessMode::low_then_high;
    bool low_next = true;  // which byte the next read or write carries
    bool latched = false;
    uint16_t latch = 0;
    uint8_t low_written = 0;
  };
  void catch_up2(Picos t);
  uint64_t half_cycle2(bool high) const;
  void load2(uint16_t count);

  void changing() {
    if (observer_) observer_->counter2_changing();
  }
  void changed() {
    if (observer_) observer_->counter2_changed();
  }

  Clock& clock_;
  Counter2Observer* observer_ = nullptr;
  Access access_[3];
  // Counter 2's state: the current half-cycle began at input clock start2_.
  bool gate2_ = false;
  bool running2_ = false;
  bool level2_ = true;
  uint64_t start2_ = 0;
  uint32_t count2_ = 65536;  // the count of the running half-cycles
  uint16_t reload2_ = 0;     // the last count written
  bool pending2_ = false;    // a written count waits for the half-cycle's end
  bool loaded2_ = false;     // a count has been written since the control word
  uint16_t held2_ = 0;       // the count while it does not run
};

}  // namespace pc
