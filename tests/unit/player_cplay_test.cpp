// The playback engine on the emulated PC: its port sequence, its counts and
// pointer steps, its calibration, and its timing on each machine profile.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <set>

#include "pc/machine/machine.h"
#include "player/cplay.h"
#include "test_support.h"

using namespace pc;
using testing_support::PortEvent;

namespace {

constexpr double units_per_ns = 2.0 * 14'318'180.0 / 12.0 / 1e9;  // falls of 1 in counter 0

struct Played {
  std::vector<PortEvent> events;
  FarPtr result;
  uint8_t delay;
  unsigned passes;
  uint32_t ticks_before, ticks_after;
  bool interrupts_after;
};

struct Options {
  std::string machine = "at";
  uint16_t word = 0;
  std::vector<uint8_t> data{0x55};
  FarPtr image{0x2000, 0};
  std::optional<FarPtr> first{};  // default: image + 2
  std::optional<uint16_t> low{};  // default: data size
  uint8_t high = 0;
  bool masked_on_entry = false;
  Picos start_at = 0;
};

Played play(const Options& o) {
  testing_support::ScratchDir dir;
  Settings s;
  s.machine = o.machine;
  Machine m(s);
  auto trace = testing_support::file_trace(dir.file("trace"));
  m.memory.write16(o.image, o.word);
  FarPtr first = o.first.value_or(o.image + 2);
  FarPtr p = first;
  for (uint8_t b : o.data) {
    m.memory.write8(p, b);
    p = p.next();
  }
  m.clock.advance(o.start_at);
  if (o.masked_on_entry) m.cpu.cli();
  m.set_trace(std::move(trace));
  Played r;
  r.ticks_before = m.bios.ticks();
  r.result = PLAY(o.image, first, o.low.value_or(static_cast<uint16_t>(o.data.size())), o.high);
  r.ticks_after = m.bios.ticks();
  r.interrupts_after = m.cpu.interrupts_enabled();
  r.delay = delay;
  r.passes = passes;
  m.set_trace(nullptr);
  r.events = testing_support::read_port_trace(dir.file("trace"));
  return r;
}

// Index of the first event of playing: the one after the last calibration read.
size_t play_start(const std::vector<PortEvent>& ev) {
  size_t last = 0;
  for (size_t i = 0; i < ev.size(); ++i)
    if (!ev[i].out && ev[i].port == 0x40) last = i;
  return last + 1;
}

// The port 0x61 writes of the playing loop, grouped by byte.
std::vector<std::vector<uint8_t>> played_bytes(const std::vector<PortEvent>& ev) {
  std::vector<std::vector<uint8_t>> bytes;
  for (size_t i = play_start(ev); i < ev.size(); ++i) {
    const PortEvent& e = ev[i];
    if (!e.out && e.port == 0x61 && (i == play_start(ev) || ev[i - 1].port == 0x61) &&
        (i + 1 < ev.size() && ev[i + 1].out)) {
      bytes.emplace_back();
    } else if (e.out && e.port == 0x61) {
      bytes.back().push_back(e.value);
    }
  }
  return bytes;
}

// A calibration pass: from its start latch to its end latch, and its data byte.
struct Pass {
  uint64_t start_ns, end_ns;
  uint16_t start_reading, end_reading;
};
std::vector<Pass> calibration_passes(const std::vector<PortEvent>& ev) {
  std::vector<Pass> passes;
  std::vector<size_t> latches;
  for (size_t i = 0; i < ev.size(); ++i)
    if (ev[i].out && ev[i].port == 0x43) latches.push_back(i);
  for (size_t k = 0; k + 1 < latches.size(); k += 2) {
    size_t a = latches[k], b = latches[k + 1];
    passes.push_back({ev[a].ns, ev[b].ns,
                      static_cast<uint16_t>(ev[a + 1].value | ev[a + 2].value << 8),
                      static_cast<uint16_t>(ev[b + 1].value | ev[b + 2].value << 8)});
  }
  return passes;
}

// Start times of played bytes: the in 0061 that opens each byte.
std::vector<uint64_t> byte_starts(const std::vector<PortEvent>& ev) {
  std::vector<uint64_t> starts;
  size_t i = play_start(ev);
  while (i < ev.size()) {
    starts.push_back(ev[i].ns);  // in 0061
    i += 1 + 8 + 2;              // eight writes, in 0060, in 0061
  }
  return starts;
}

}  // namespace

TEST(Calibration, ExtremeTimingWordsOnEveryProfile) {
  for (std::string machine : {"xt", "at", "386", "486"}) {
    SCOPED_TRACE(machine);
    Played zero = play({.machine = machine, .word = 0});
    EXPECT_EQ(zero.passes, 1u);
    EXPECT_EQ(zero.delay, 1);
    Played max = play({.machine = machine, .word = 0xFFFF});
    EXPECT_EQ(max.passes, 255u);
    EXPECT_EQ(max.delay, 0);  // 256 rounds
    EXPECT_EQ(calibration_passes(max.events).size(), 255u);
  }
}

TEST(Calibration, IsSilentAndPicksTheFirstCountThatReachesTheWord) {
  Played r = play({.word = 1000});
  auto list = calibration_passes(r.events);
  ASSERT_EQ(list.size(), r.passes);
  for (size_t i = 0; i < list.size(); ++i) {
    auto elapsed = static_cast<uint16_t>(list[i].start_reading - list[i].end_reading);
    if (i + 1 < list.size())
      EXPECT_LT(elapsed, 1000) << "pass " << i + 1;
    else
      EXPECT_GE(elapsed, 1000);
    EXPECT_EQ(list[i].start_reading % 2, 0);  // mode 3 readings are even
  }
  EXPECT_EQ(r.delay, list.size());
  // Nothing reaches the speaker before the first sample bit.
  for (size_t i = 0; i < play_start(r.events); ++i)
    if (r.events[i].out && r.events[i].port == 0x61) {
      EXPECT_EQ(r.events[i].value & 3, 0);
    }
}

TEST(Playing, BitsGoOutMostSignificantFirstAndInverted) {
  struct Case {
    uint8_t byte;
    std::vector<uint8_t> speaker_bits;  // bit 1 of each write
  };
  std::vector<Case> cases = {
      {0xFF, {0, 0, 0, 0, 0, 0, 0, 0}}, {0x00, {1, 1, 1, 1, 1, 1, 1, 1}},
      {0x80, {0, 1, 1, 1, 1, 1, 1, 1}}, {0x01, {1, 1, 1, 1, 1, 1, 1, 0}},
      {0xA5, {0, 1, 0, 1, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    Played r = play({.data = {c.byte}});
    auto bytes = played_bytes(r.events);
    ASSERT_EQ(bytes.size(), 1u);
    ASSERT_EQ(bytes[0].size(), 8u);
    uint8_t read = r.events[play_start(r.events)].value;
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ((bytes[0][i] >> 1) & 1, c.speaker_bits[i]) << int(c.byte) << " bit " << i;
      EXPECT_EQ(bytes[0][i] & 1, 0);               // the gate stays closed
      EXPECT_EQ(bytes[0][i] & 0xFC, read & 0xFC);  // bits 2 to 7 carried through
    }
  }
}

TEST(Playing, CountsAndPointerSteps) {
  struct Case {
    uint16_t low;
    uint8_t high;
    size_t bytes;
  };
  for (Case c : {Case{1, 0, 1}, Case{3, 0, 3}, Case{0, 0, 65536}, Case{5, 1, 65541}}) {
    Played r = play({.word = 0, .data = {}, .image = {0x1000, 0}, .low = c.low, .high = c.high});
    size_t reads_60 = 0;
    for (size_t i = play_start(r.events); i < r.events.size(); ++i)
      if (r.events[i].port == 0x60) ++reads_60;
    EXPECT_EQ(reads_60, c.bytes) << c.low << "/" << int(c.high);
    uint32_t end = FarPtr{0x1000, 2}.linear() + static_cast<uint32_t>(c.bytes);
    EXPECT_EQ(r.result.linear(), end);
  }
  // Crossing a segment's end steps the segment by 0x1000.
  Played r = play({.data = {1, 2, 3}, .first = FarPtr{0x3000, 0xFFFE}, .low = 3});
  EXPECT_EQ(r.result, (FarPtr{0x4000, 0x0001}));
}

TEST(Playing, ReadsTheBytesAcrossASegmentBoundary) {
  Played r = play({.data = {0xFF, 0x00, 0xFF}, .first = FarPtr{0x3000, 0xFFFE}, .low = 3});
  auto bytes = played_bytes(r.events);
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes[0][0] & 2, 0);
  EXPECT_EQ(bytes[1][0] & 2, 2);
  EXPECT_EQ(bytes[2][0] & 2, 0);
}

TEST(Playing, LeavesTheLastBitAndEnablesInterrupts) {
  Played r = play({.data = {0xFE}, .masked_on_entry = true});
  EXPECT_TRUE(r.interrupts_after);
  auto bytes = played_bytes(r.events);
  EXPECT_EQ(bytes.back().back() & 3, 2);
}

TEST(Playing, NoTimerTickIsServedWhileASamplePlays) {
  // About 0.7 s of sound: a dozen ticks fall due, none is served until the
  // end, and then only the one the interrupt controller kept.
  std::vector<uint8_t> data(1000, 0x5A);
  Played r = play({.word = 1700, .data = data});
  uint64_t duration_ns = r.events.back().ns - r.events.front().ns;
  ASSERT_GT(duration_ns, 10 * 54'925'000ull);
  EXPECT_LE(r.ticks_after - r.ticks_before, 1u);
}

// One calibration pass and one played byte run the same body: for the same
// delay count and data byte they differ by the same small amount (the latches
// and NOPs against the pointer and count step), whatever the count.
TEST(Timing, CalibrationPassAndPlayedByteAreAlike) {
  std::vector<uint8_t> all(257);
  std::iota(all.begin(), all.end(), 0);
  for (std::string machine : {"xt", "at", "386", "486"}) {
    SCOPED_TRACE(machine);
    std::optional<int64_t> difference;
    std::set<int> counts;
    for (int word : {0, 20, 40, 100, 200, 300, 600, 1200, 2500, 9000, 30000}) {
      Played r = play({.machine = machine, .word = static_cast<uint16_t>(word), .data = all});
      // Out of reach, the engine plays with 256 rounds, a count never measured.
      if (r.delay == 0) continue;
      Pass last = calibration_passes(r.events).back();
      uint8_t d = static_cast<uint8_t>(last.start_reading);
      auto starts = byte_starts(r.events);
      ASSERT_GT(starts.size(), size_t{d} + 1);
      auto byte_ns = static_cast<int64_t>(starts[d + 1] - starts[d]);
      auto pass_ns = static_cast<int64_t>(last.end_ns - last.start_ns);
      if (!difference) difference = pass_ns - byte_ns;
      // Nanosecond rounding of the trace's times allows 2 ns.
      EXPECT_LE(std::abs(pass_ns - byte_ns - *difference), 2) << "word " << word;
      counts.insert(r.delay);
    }
    EXPECT_GE(counts.size(), 3u);
    // The difference is the latch writes and counter reads that only the pass
    // has, less what only the loop has: a few bus cycles and instructions.
    const MachineProfile& p = profile(machine);
    EXPECT_LT(std::abs(*difference) * 1000, static_cast<int64_t>(3 * p.port_access + 64 * p.cycle));
  }
}

// The promise of the calibration: one timing word gives the same byte time
// on every machine that can reach it, and a machine too fast for it plays
// with the longest delay, too fast.
TEST(Timing, SameByteTimeOnXtAtAnd386TooFastOn486) {
  const uint16_t word = 1200;  // about 503 us a byte, 15.9 kbit/s
  std::vector<uint8_t> data(64, 0x5A);
  for (std::string machine : {"xt", "at", "386", "486"}) {
    SCOPED_TRACE(machine);
    Played r = play({.machine = machine, .word = word, .data = data});
    auto starts = byte_starts(r.events);
    double units = static_cast<double>(starts[33] - starts[1]) / 32 * units_per_ns;
    double step_units =
        8.0 * static_cast<double>(profile(machine).wait_round()) / 1000 * units_per_ns;
    if (machine == "486") {
      EXPECT_EQ(r.delay, 0);
      EXPECT_LT(units, word * 0.5);
    } else {
      EXPECT_NE(r.delay, 0);
      EXPECT_GT(units, word - step_units);
      EXPECT_LT(units, word + 1.5 * step_units);
    }
  }
}

TEST(Timing, CalibrationSurvivesTheCounterReloading) {
  // Start each run at another phase of counter 0, so that passes straddle
  // its reload from 2 to 65,536.
  for (Picos start :
       {Picos{0}, Picos{27'000'000'000}, Picos{27'450'000'000}, Picos{54'900'000'000}}) {
    Played r = play({.word = 1000, .start_at = start});
    Played reference = play({.word = 1000});
    EXPECT_NEAR(r.delay, reference.delay, 1) << start;
  }
}
