// The sound renderer: band-limited steps at exact times, DC removal, headroom,
// and streaming in bounded memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "pc/services/sound_renderer.h"

using namespace pc;

namespace {

constexpr double full_scale = 32767;

// Keeps everything the renderer writes.
struct CaptureSink : SoundSink {
  void write(std::span<const int16_t> s) override {
    if (finishes > 0) wrote_after_finish = true;
    writes.push_back(s.size());
    samples.insert(samples.end(), s.begin(), s.end());
  }
  void finish() override { ++finishes; }

  std::vector<int16_t> samples;
  std::vector<size_t> writes;
  int finishes = 0;
  bool wrote_after_finish = false;
};

Picos at(double seconds) {
  return static_cast<Picos>(std::llround(seconds * 1e12));
}

// Toggles at `hz` (a square wave, starting high at `start`) until `end`.
void square(SoundRenderer& r, double hz, double start, double end) {
  bool level = true;
  for (int64_t k = 0;; ++k) {
    double t = start + static_cast<double>(k) / (2 * hz);
    if (t >= end) break;
    r.input(at(t), level);
    level = !level;
  }
}

std::vector<int16_t> render_square(double hz, double seconds) {
  CaptureSink sink;
  SoundRenderer r(sink);
  square(r, hz, 0, seconds);
  r.finish(at(seconds));
  return sink.samples;
}

size_t index_at(double seconds) {
  return static_cast<size_t>(seconds * sound_rate);
}

double rms(const std::vector<int16_t>& s, double from, double to) {
  double sum = 0;
  for (size_t i = index_at(from); i < index_at(to); ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(index_at(to) - index_at(from)));
}

int peak(const std::vector<int16_t>& s) {
  int p = 0;
  for (int16_t v : s) p = std::max(p, std::abs(int{v}));
  return p;
}

// Upward zero crossings in [from, to), at sub-sample positions.
std::vector<double> rising_crossings(const std::vector<int16_t>& s, double from, double to) {
  std::vector<double> out;
  for (size_t i = index_at(from); i + 1 < index_at(to); ++i)
    if (s[i] < 0 && s[i + 1] >= 0)
      out.push_back(static_cast<double>(i) + double(s[i]) / (double(s[i]) - s[i + 1]));
  return out;
}

}  // namespace

TEST(SoundRenderer, SquareWaveHasItsFrequencyAndLength) {
  for (double hz : {220.0, 1000.0, 4000.0}) {
    std::vector<int16_t> s = render_square(hz, 1.0);
    // Output covers the second plus the kernel and a decay tail of 20-50 ms.
    EXPECT_GE(s.size(), index_at(1.02)) << hz;
    EXPECT_LE(s.size(), index_at(1.05)) << hz;
    // One rising crossing per period once the DC has settled, evenly spaced.
    std::vector<double> up = rising_crossings(s, 0.3, 0.9);
    ASSERT_GE(up.size(), 2u) << hz;
    double periods = static_cast<double>(up.size() - 1);
    double measured = periods * sound_rate / (up.back() - up.front());
    EXPECT_NEAR(measured, hz, hz * 1e-4) << hz;
    EXPECT_NEAR(static_cast<double>(up.size()), 0.6 * hz, 1.0) << hz;
  }
}

TEST(SoundRenderer, RenderUntilDeliversAllButTheLastKernel) {
  CaptureSink sink;
  SoundRenderer r(sink);
  square(r, 1000, 0, 0.5);
  r.render_until(at(0.5));
  EXPECT_LE(sink.samples.size(), index_at(0.5));
  EXPECT_GE(sink.samples.size(), index_at(0.5) - 48);  // within 1 ms
  EXPECT_EQ(sink.finishes, 0);
}

TEST(SoundRenderer, HeldLevelIsAStepOfHalfScaleThatDecaysToZero) {
  for (bool start_high : {false, true}) {
    CaptureSink sink;
    SoundRenderer r(sink);
    if (start_high) r.input(0, true);
    r.input(at(0.1), !start_high);
    r.finish(at(1.0));
    const std::vector<int16_t>& s = sink.samples;
    int step = peak(std::vector<int16_t>(s.begin() + index_at(0.09), s.begin() + index_at(0.2)));
    EXPECT_GT(step, 0.4 * full_scale) << start_high;
    EXPECT_LT(step, 0.6 * full_scale) << start_high;
    for (size_t i = index_at(0.6); i < s.size(); ++i) ASSERT_LE(std::abs(s[i]), 1) << i;
  }
}

TEST(SoundRenderer, SilenceStaysSilent) {
  CaptureSink sink;
  SoundRenderer r(sink);
  r.input(at(0.01), false);  // already low
  r.render_until(at(0.5));
  r.finish(at(1.0));
  ASSERT_GE(sink.samples.size(), index_at(1.0));
  EXPECT_EQ(peak(sink.samples), 0);
}

TEST(SoundRenderer, PeaksStayWellBelowFullScale) {
  struct Case {
    const char* name;
    std::vector<double> gaps;  // seconds between changes, repeated
  };
  std::vector<Case> cases = {
      {"long holds", {0.3}},
      {"hold then fast toggling", {0.3, 20e-6, 20e-6, 20e-6, 20e-6, 0.3}},
      {"near the output rate", {1.0 / 48000}},
      {"24 kHz", {1.0 / 48000 / 2}},
      {"narrow pulses after holds", {0.2, 1e-6, 0.2, 3e-6}},
      {"pulse bursts", {21e-6, 21e-6, 21e-6, 21e-6, 21e-6, 21e-6, 300e-6}},
  };
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> gap(0.2e-6, 60e-6);
  Case random{"random gaps", {}};
  for (int i = 0; i < 20000; ++i) random.gaps.push_back(gap(rng));
  cases.push_back(random);

  for (const Case& c : cases) {
    CaptureSink sink;
    SoundRenderer r(sink);
    bool level = false;
    double t = 0.001;
    for (size_t i = 0; t < 2.0; ++i) {
      level = !level;
      r.input(at(t), level);
      t += c.gaps[i % c.gaps.size()];
    }
    r.finish(at(2.0));
    EXPECT_LT(peak(sink.samples), 0.8 * full_scale) << c.name;
    EXPECT_GT(peak(sink.samples), 0) << c.name;
  }
}

TEST(SoundRenderer, StepsLandBetweenSamples) {
  // The same 1 kHz wave started a fraction of a sample later: once settled,
  // its fundamental is delayed by that fraction. The delay is read from the
  // fundamental's phase over whole periods.
  constexpr double hz = 1000;
  auto phase = [](double start) {
    CaptureSink sink;
    SoundRenderer r(sink);
    square(r, hz, start, 0.5);
    r.finish(at(0.5));
    double re = 0, im = 0;
    for (size_t i = index_at(0.3); i < index_at(0.45); ++i) {
      double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / sound_rate;
      re += sink.samples[i] * std::cos(w);
      im -= sink.samples[i] * std::sin(w);
    }
    return std::atan2(im, re);
  };
  const double sample = 1.0 / sound_rate;
  const double radians_per_sample = 2 * std::numbers::pi * hz / sound_rate;
  double base = phase(0.01);
  for (double fraction : {0.1, 0.25, 0.5, 0.75, 1.0, 3.5}) {
    double delay = std::remainder(base - phase(0.01 + fraction * sample), 2 * std::numbers::pi) /
                   radians_per_sample;
    EXPECT_NEAR(delay, fraction, 0.005) << fraction;
  }
}

TEST(SoundRenderer, TogglingAboveTheAudibleBandMakesLittleSound) {
  double reference = rms(render_square(1000, 1.0), 0.5, 1.0);
  ASSERT_GT(reference, 0.1 * full_scale);
  // 47 kHz would fold to 1 kHz if the steps were not band-limited.
  for (double hz : {30000.0, 47000.0, 95000.0}) {
    double level = rms(render_square(hz, 1.0), 0.5, 1.0);
    EXPECT_LT(level, 0.01 * reference) << hz;
  }
}

TEST(SoundRenderer, StreamingInSmallStepsGivesTheSameSamples) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> gap(1e-6, 400e-6);
  std::vector<Picos> changes;
  for (double t = 0.0005; t < 3.0; t += gap(rng)) changes.push_back(at(t));

  // All changes first, no render_until: memory stays bounded, so the renderer
  // has already delivered nearly everything before finish.
  CaptureSink whole;
  {
    SoundRenderer r(whole);
    bool level = false;
    for (Picos t : changes) r.input(t, level = !level);
    EXPECT_GT(whole.samples.size(), index_at(2.9));
    r.finish(at(3.0));
  }
  // Rendering after every change and every 0.1 ms in between.
  CaptureSink steps;
  {
    SoundRenderer r(steps);
    bool level = false;
    size_t next = 0;
    for (Picos t = 0; t < at(3.0); t += at(0.0001)) {
      for (; next < changes.size() && changes[next] <= t; ++next) {
        r.input(changes[next], level = !level);
        r.render_until(changes[next]);
      }
      r.render_until(t);
    }
    r.finish(at(3.0));
  }
  EXPECT_EQ(steps.samples, whole.samples);
  for (const CaptureSink* s : {&whole, &steps})
    for (size_t n : s->writes) {
      EXPECT_GT(n, 0u);
      EXPECT_LE(n, 4096u);
    }
}

TEST(SoundRenderer, RepeatedLevelsChangeNothing) {
  CaptureSink once, repeated;
  {
    SoundRenderer r(once);
    square(r, 500, 0.01, 0.2);
    r.finish(at(0.3));
  }
  {
    SoundRenderer r(repeated);
    bool level = true;
    for (int k = 0; k < 190; ++k) {
      double t = 0.01 + k / 1000.0;
      r.input(at(t), level);
      r.input(at(t + 0.0002), level);
      level = !level;
    }
    r.finish(at(0.3));
  }
  EXPECT_EQ(repeated.samples, once.samples);
}

TEST(SoundRenderer, FinishFlushesTheTailOnce) {
  CaptureSink sink;
  SoundRenderer r(sink);
  r.input(at(0.09), true);  // still high at the end
  r.render_until(at(0.1));
  size_t before = sink.samples.size();
  r.finish(at(0.1));
  EXPECT_EQ(sink.finishes, 1);
  EXPECT_GE(sink.samples.size(), before + index_at(0.02));
  // The tail ends in silence rather than a click.
  EXPECT_EQ(sink.samples.back(), 0);
  EXPECT_GT(std::abs(sink.samples[index_at(0.1)]), 1000);

  // Nothing reaches the sink afterwards.
  r.input(at(0.2), false);
  r.render_until(at(0.5));
  r.finish(at(0.5));
  EXPECT_EQ(sink.finishes, 1);
  EXPECT_FALSE(sink.wrote_after_finish);
}

// The step table the compiler works out is the one the C library's sine and
// square root give, to the last bit: the samples depend on nothing else.
TEST(SoundRenderer, StepTableIsTheWindowedSincOfTheLibrary) {
  constexpr int taps = 32, phases = 128;
  auto i0 = [](double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
      term *= x / (2 * k);
      sum += term * term;
    }
    return sum;
  };
  std::span<const float> table = pc::step_kernel_table();
  ASSERT_EQ(table.size(), static_cast<size_t>((phases + 1) * taps));
  const double wc = 2 * 20000.0 / 48000, norm = i0(8);
  int differing = 0;
  for (int j = 0; j <= phases; ++j) {
    double h[taps], sum = 0;
    for (int k = 0; k < taps; ++k) {
      double x = k - (taps / 2 - 1) - static_cast<double>(j) / phases;
      double r = x / (taps / 2);
      double window = r * r < 1 ? i0(8 * std::sqrt(1 - r * r)) / norm : 0;
      double arg = std::numbers::pi * wc * x;
      h[k] = wc * (x == 0 ? 1 : std::sin(arg) / arg) * window;
      sum += h[k];
    }
    for (int k = 0; k < taps; ++k) {
      float expected = static_cast<float>(h[k] / sum);
      if (std::bit_cast<uint32_t>(table[j * taps + k]) != std::bit_cast<uint32_t>(expected)) {
        ++differing;
        ADD_FAILURE() << "row " << j << " tap " << k << ": " << table[j * taps + k] << " against "
                      << expected;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// The fade's cosines are worked out by the compiler; each must be the C
// library's own, bit for bit, or a sound's last 10 ms could round differently.
TEST(SoundRendererTest, FadeCosinesAreTheLibrarysBitForBit) {
  std::span<const double> table = pc::fade_cosine_table();
  ASSERT_EQ(table.size(), 481u);
  int differing = 0;
  for (size_t k = 0; k < table.size(); ++k) {
    double expected = std::cos(std::numbers::pi * (static_cast<double>(k) / 480.0));
    if (std::bit_cast<uint64_t>(table[k]) != std::bit_cast<uint64_t>(expected)) {
      ++differing;
      ADD_FAILURE() << "k " << k << ": " << table[k] << " against " << expected;
    }
  }
  EXPECT_EQ(differing, 0);
}
