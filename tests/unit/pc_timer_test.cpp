// The PIT, the timer tick and the interrupt flag.

#include <gtest/gtest.h>

#include "pc/machine/machine.h"

using namespace pc;

namespace {

uint16_t latch_counter0(Machine& m) {
  m.ports.out(0x43, 0x00);
  uint8_t low = m.ports.in(0x40);
  uint8_t high = m.ports.in(0x40);
  return static_cast<uint16_t>(low | high << 8);
}

}  // namespace

TEST(Counter0, ReadingsAreEvenAndFallByTwoPerInputClock) {
  Machine m;
  for (uint64_t clocks : {0ull, 1ull, 2ull, 1000ull, 32767ull, 32768ull, 32769ull, 100000ull}) {
    EXPECT_EQ(m.pit.counter0_count(pit_clock_time(clocks)),
              static_cast<uint16_t>(65536 - 2 * (clocks % 32768)))
        << clocks;
  }
  // Through the ports: the latched value is taken at the latch write and
  // read low byte first, and readings fall as time goes on.
  uint16_t a = latch_counter0(m);
  m.clock.advance(100 * ps_per_us);
  uint16_t b = latch_counter0(m);
  EXPECT_EQ(a % 2, 0);
  EXPECT_EQ(b % 2, 0);
  // 100 us plus the port cycles: about 2 * 119 + a few.
  auto fall = static_cast<uint16_t>(a - b);
  EXPECT_GT(fall, 238);
  EXPECT_LT(fall, 250);
}

TEST(Counter0, TheLatchFreezesTheCountUntilRead) {
  Machine m;
  m.clock.advance(5 * ps_per_ms);
  m.ports.out(0x43, 0x00);
  uint16_t expected = m.pit.counter0_count(m.clock.now());
  m.clock.advance(3 * ps_per_ms);
  uint8_t low = m.ports.in(0x40);
  m.clock.advance(3 * ps_per_ms);
  uint8_t high = m.ports.in(0x40);
  EXPECT_EQ(low | high << 8, expected);
}

TEST(Counter2, SquareWaveHalfCyclesAndGate) {
  struct Case {
    uint16_t count;
    uint64_t high_clocks, low_clocks;
  };
  for (Case c :
       {Case{100, 50, 50}, Case{101, 51, 50}, Case{62799, 31400, 31399}, Case{0, 32768, 32768}}) {
    Machine m;
    m.ports.out(0x43, 0xB6);
    m.ports.out(0x42, static_cast<uint8_t>(c.count));
    m.ports.out(0x42, static_cast<uint8_t>(c.count >> 8));
    EXPECT_TRUE(m.pit.out2(m.clock.now()));
    EXPECT_EQ(m.pit.next_out2_change(m.clock.now()), never);  // gate low: output held high
    m.ports.out(0x61, 0x03);
    // The counter only moves forward in time: query in order.
    Picos t0 = m.pit.next_out2_change(m.clock.now());
    EXPECT_FALSE(m.pit.out2(t0));
    Picos t1 = m.pit.next_out2_change(t0);
    EXPECT_TRUE(m.pit.out2(t1));
    Picos t2 = m.pit.next_out2_change(t1);
    EXPECT_EQ(pit_clocks_at(t1) - pit_clocks_at(t0), c.low_clocks) << c.count;
    EXPECT_EQ(pit_clocks_at(t2) - pit_clocks_at(t1), c.high_clocks) << c.count;
  }
}

TEST(Counter2, ANewCountTakesEffectAtTheEndOfTheHalfCycle) {
  Machine m;
  m.ports.out(0x43, 0xB6);
  m.ports.out(0x42, 200);
  m.ports.out(0x42, 0);
  m.ports.out(0x61, 0x03);
  uint64_t started = pit_clocks_at(m.clock.now()) + 1;
  m.ports.out(0x42, 100);  // no new control word: no gap
  m.ports.out(0x42, 0);
  Picos first = m.pit.next_out2_change(m.clock.now());
  Picos second = m.pit.next_out2_change(first);
  EXPECT_EQ(pit_clocks_at(first) - started, 100u);  // the old count's high half
  EXPECT_EQ(pit_clocks_at(second) - pit_clocks_at(first), 50u);
}

TEST(PortB, SpeakerIsBitOneAndCounterTwo) {
  Machine m;
  m.ports.out(0x61, 0x02);
  EXPECT_TRUE(m.speaker.input());  // gate low: counter 2's output is high
  m.ports.out(0x61, 0x00);
  EXPECT_FALSE(m.speaker.input());
  m.ports.out(0x61, 0x0E);
  EXPECT_EQ(m.ports.in(0x61) & 0x0F, 0x0E);  // bits 0 to 3 read back as written
  EXPECT_EQ(m.ports.in(0x61) & 0x20, 0x20);  // counter 2's output
  EXPECT_EQ(m.ports.in(0x60), 0);
}

TEST(TimerTick, CountsWhileInterruptsAreEnabled) {
  Machine m;
  int user_ticks = 0;
  m.cpu.set_vector(0x1C, [&] { ++user_ticks; });
  m.clock.advance(Pit::tick_time(10) + 1);
  EXPECT_EQ(m.bios.ticks(), 10u);
  EXPECT_EQ(user_ticks, 10);
}

TEST(TimerTick, MaskedTicksAreLostButOne) {
  Machine m;
  m.cpu.cli();
  m.clock.advance(Pit::tick_time(20));
  EXPECT_EQ(m.bios.ticks(), 0u);
  m.cpu.sti();
  EXPECT_EQ(m.bios.ticks(), 1u);  // the one request the controller held
  m.clock.advance(Pit::tick_time(21) - m.clock.now());
  EXPECT_EQ(m.bios.ticks(), 2u);
}

TEST(TimerTick, PeriodIs65536InputClocks) {
  EXPECT_EQ(pit_clocks_at(Pit::tick_time(1)), 65536u);
  EXPECT_NEAR(static_cast<double>(Pit::tick_time(1)) / ps_per_us, 54925.4, 0.1);
}
