#include "pc/devices/pit.h"

#include <algorithm>

#include "pc/base/uint128.h"

namespace pc {

uint64_t pit_clocks_at(Picos t) {
  return static_cast<uint64_t>(uint128{t} * pit_crystal_hz /
                               (uint128{pit_crystal_divisor} * ps_per_s));
}

Picos pit_clock_time(uint64_t n) {
  uint128 den = pit_crystal_hz;
  return static_cast<Picos>((uint128{n} * pit_crystal_divisor * ps_per_s + den - 1) / den);
}

void Pit::attach(PortBus& bus) {
  for (uint16_t port = 0x40; port <= 0x43; ++port) bus.map(port, this);
}

uint16_t Pit::counter0_count(Picos t) const {
  uint64_t c = pit_clocks_at(t);
  return static_cast<uint16_t>(65536 - 2 * (c % 32768));
}

uint8_t Pit::in(uint16_t port) {
  int counter = port & 3;
  if (counter == 3 || counter == 1) return 0xFF;
  return read_counter(counter);
}

void Pit::out(uint16_t port, uint8_t value) {
  int counter = port & 3;
  if (counter == 3)
    write_control(value);
  else
    write_counter(counter, value);
}

void Pit::write_control(uint8_t value) {
  int counter = value >> 6;
  if (counter == 3 || counter == 1) return;  // read-back command; counter 1 is the refresh timer
  Access& a = access_[counter];
  auto rw = static_cast<AccessMode>((value >> 4) & 3);
  if (rw == AccessMode::latch) {
    // Counter latch: freeze the count until it has been read.
    if (!a.latched) {
      a.latch = counter == 0 ? counter0_count(clock_.now()) : counter2_count(clock_.now());
      a.latched = true;
      a.low_next = true;
    }
    return;
  }
  a.mode = rw;
  a.low_next = true;
  a.latched = false;
  // Counter 0 keeps running as the BIOS set it: the programs only read it.
  if (counter == 2) {
    changing();
    catch_up2(clock_.now());
    running2_ = false;
    loaded2_ = false;
    pending2_ = false;
    level2_ = true;  // writing a control word sets a mode 3 output high
    changed();
  }
}

void Pit::write_counter(int counter, uint8_t value) {
  Access& a = access_[counter];
  uint16_t count;
  if (a.mode == AccessMode::low_then_high) {
    if (a.low_next) {
      a.low_written = value;
      a.low_next = false;
      return;
    }
    a.low_next = true;
    count = static_cast<uint16_t>(a.low_written | (value << 8));
  } else if (a.mode == AccessMode::low_byte) {
    count = value;
  } else {
    count = static_cast<uint16_t>(value << 8);
  }
  if (counter == 2) load2(count);
}

uint8_t Pit::read_counter(int counter) {
  Access& a = access_[counter];
  uint16_t value = a.latched      ? a.latch
                   : counter == 0 ? counter0_count(clock_.now())
                                  : counter2_count(clock_.now());
  bool both = a.mode == AccessMode::low_then_high;
  bool low = a.mode == AccessMode::low_byte || (both && a.low_next);
  if (both) a.low_next = !a.low_next;
  if (a.latched && (!both || a.low_next)) a.latched = false;
  return static_cast<uint8_t>(low ? value : value >> 8);
}

void Pit::load2(uint16_t count) {
  changing();
  Picos now = clock_.now();
  catch_up2(now);
  reload2_ = count;
  if (running2_) {
    pending2_ = true;
    return;
  }
  count2_ = count ? count : 65536;
  loaded2_ = true;
  held2_ = static_cast<uint16_t>(count2_ & ~uint32_t{1});  // mode 3 loads an odd count less one
  if (gate2_) {
    running2_ = true;
    level2_ = true;
    start2_ = pit_clocks_at(now) + 1;
  }
  changed();
}

void Pit::set_gate2(bool high) {
  if (high == gate2_) return;
  changing();
  Picos now = clock_.now();
  catch_up2(now);
  gate2_ = high;
  if (high && loaded2_) {
    // A rising gate restarts the count on the next input clock.
    if (pending2_) count2_ = reload2_ ? reload2_ : 65536;
    pending2_ = false;
    running2_ = true;
    level2_ = true;
    start2_ = pit_clocks_at(now) + 1;
  } else if (!high) {
    held2_ = counter2_count(now);
    running2_ = false;
    level2_ = true;
  }
  changed();
}

uint64_t Pit::half_cycle2(bool high) const {
  uint64_t n = count2_;
  return std::max<uint64_t>(high ? (n + 1) / 2 : n / 2, 1);
}

void Pit::catch_up2(Picos t) {
  if (!running2_) return;
  uint64_t c = pit_clocks_at(t);
  while (start2_ + half_cycle2(level2_) <= c) {
    start2_ += half_cycle2(level2_);
    level2_ = !level2_;
    if (pending2_) {
      count2_ = reload2_ ? reload2_ : 65536;
      pending2_ = false;
    }
  }
}

uint16_t Pit::counter2_count(Picos t) {
  if (!running2_) return held2_;
  catch_up2(t);
  uint64_t c = pit_clocks_at(t);
  uint64_t into = c > start2_ ? c - start2_ : 0;  // clocks into the half-cycle
  uint64_t first = count2_ & ~uint32_t{1};
  return static_cast<uint16_t>(first - 2 * into);
}

bool Pit::out2(Picos t) {
  if (!running2_) return true;
  catch_up2(t);
  return level2_;
}

Picos Pit::next_out2_change(Picos t) {
  if (!running2_) return never;
  catch_up2(t);
  return pit_clock_time(start2_ + half_cycle2(level2_));
}

}  // namespace pc
