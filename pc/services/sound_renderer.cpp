#include "pc/services/sound_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "pc/base/round.h"
#include "pc/base/uint128.h"

// Each change of the input adds a band-limited impulse (a windowed sinc, read
// from a table of fractional phases) into a buffer of deltas at its exact
// sample position. Integrating the deltas gives band-limited steps; the
// integrator leaks slightly, which is the DC blocker: y[n] = d[n] + r * y[n-1]
// is x[n] - x[n-1] + r * y[n-1] for the integrated signal x. Two one-pole
// low-passes model the cone, and a fixed gain makes a full step half of full
// scale. Samples leave the buffer as soon as no later change can touch them.

namespace pc {
namespace {

constexpr int taps = 32;  // kernel length, in output samples
constexpr int half_taps = taps / 2;
constexpr int phase_bits = 7;
constexpr int phases = 1 << phase_bits;  // table rows per sample; one more for the top
constexpr int frac_bits = 32 - phase_bits;
constexpr double cutoff_hz = 20000;
constexpr double kaiser_beta = 8;  // stop band about -84 dB from 24 kHz up
constexpr double dc_corner_hz = 10;
constexpr double cone_corner_hz = 10000;  // each of two one-pole sections: -3 dB near 6.4 kHz
constexpr float step_gain = 16384;        // a full step of the input is half of full scale
constexpr int block = 4096;               // at most this many samples per write
constexpr int capacity = block + taps;    // delta buffer length
constexpr int64_t tail_samples = sound_rate * 40 / 1000;  // decay after the last input
constexpr int64_t fade_samples = sound_rate * 10 / 1000;  // end of the tail, faded to zero
constexpr float tiny = 1e-12f;                            // filter states below this are zero

static_assert(sound_rate == 48000, "the position arithmetic below assumes 48 kHz");

// A sample position: the sample at or before the time and the fraction past it
// in units of 2^-32 sample.
struct Position {
  int64_t index;
  uint32_t frac;
};

// t * 48000 * 2^32 / 10^12 = t * 3 * 2^27 / 5^9, exactly, rounded down. Split
// as t = q * 5^9 + r so that both divisions are 64-bit ones by a constant.
Position position(Picos t) {
  constexpr uint64_t den = 1953125;  // 5^9
  constexpr uint64_t num = uint64_t{3} << 27;
  uint64_t q = t / den;
  uint64_t r = t % den;
  uint128 fixed = static_cast<uint128>(q) * num + (r * num) / den;
  return {static_cast<int64_t>(fixed >> 32), static_cast<uint32_t>(fixed)};
}

constexpr double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= x / (2 * k);
    sum += term * term;
  }
  return sum;
}

// The table is worked out by the compiler, so a renderer costs nothing to
// make. Sine and square root are evaluated in long double and rounded once,
// which gives the values the C library's correctly rounded functions give
// (a test compares the whole table with them).
// Pi in two parts: the double nearest it, exact in any long double, and the rest.
constexpr long double pi_high = std::numbers::pi;
constexpr long double pi_low = 1.2246467991473531772260659322750011792e-16L;

constexpr double constant_sin(double v) {
  // The nearest multiple of pi taken off in two parts, then the series.
  auto x = static_cast<long double>(v);
  auto n = static_cast<long long>(x / pi_high + (x < 0 ? -0.5L : 0.5L));
  long double r =
      (x - static_cast<long double>(n) * pi_high) - static_cast<long double>(n) * pi_low;
  long double term = r, sum = r;
  for (int k = 1; k < 30; ++k) {
    term *= -r * r / static_cast<long double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return static_cast<double>(n % 2 ? -sum : sum);
}

// Cosine in the same way, for the fade: the nearest multiple of pi/2 taken off
// in two parts, then the series of sine or cosine of what is left.
constexpr double constant_cos(double v) {
  auto x = static_cast<long double>(v);
  auto n = static_cast<long long>(x / (pi_high / 2) + (x < 0 ? -0.5L : 0.5L));
  long double r = (x - static_cast<long double>(n) * (pi_high / 2)) -
                  static_cast<long double>(n) * (pi_low / 2);
  long double sin_term = r, sin_sum = r, cos_term = 1, cos_sum = 1;
  for (int k = 1; k < 30; ++k) {
    sin_term *= -r * r / static_cast<long double>((2 * k) * (2 * k + 1));
    sin_sum += sin_term;
    cos_term *= -r * r / static_cast<long double>((2 * k - 1) * (2 * k));
    cos_sum += cos_term;
  }
  long double values[4] = {cos_sum, -sin_sum, -cos_sum, sin_sum};
  return static_cast<double>(values[((n % 4) + 4) % 4]);
}

constexpr double constant_sqrt(double v) {
  if (v <= 0) return 0;
  auto x = static_cast<long double>(v);
  long double y = x < 1 ? 1 : x;
  for (int k = 0; k < 100; ++k) {
    long double next = (y + x / y) / 2;
    if (next == y) break;
    y = next;
  }
  return static_cast<double>(y);
}

using KernelRow = std::array<float, taps>;

// Row j is the impulse of a change j/phases of a sample after sample n, spread
// over samples n - half_taps + 1 ... n + half_taps. Each row sums to 1 so that
// a step integrates to exactly its height.
constexpr KernelRow kernel_row(int j) {
  const double wc = 2 * cutoff_hz / sound_rate;
  const double norm = bessel_i0(kaiser_beta);
  double frac = static_cast<double>(j) / phases;
  std::array<double, taps> h{};
  double sum = 0;
  for (int k = 0; k < taps; ++k) {
    double x = k - (half_taps - 1) - frac;
    double r = x / half_taps;
    double window = r * r < 1 ? bessel_i0(kaiser_beta * constant_sqrt(1 - r * r)) / norm : 0;
    double arg = std::numbers::pi * wc * x;
    double sinc = x == 0 ? 1 : constant_sin(arg) / arg;
    h[k] = wc * sinc * window;
    sum += h[k];
  }
  KernelRow row{};
  for (int k = 0; k < taps; ++k) row[k] = static_cast<float>(h[k] / sum);
  return row;
}

// Each row its own constant, so that no single evaluation grows past the
// compilers' step limits.
template <int J>
constexpr KernelRow kernel_row_v = kernel_row(J);

template <int... J>
constexpr std::array<float, (phases + 1) * taps> join_rows(std::integer_sequence<int, J...>) {
  std::array<float, (phases + 1) * taps> rows{};
  int at = 0;
  for (const KernelRow* row : {&kernel_row_v<J>...})
    for (float v : *row) rows[at++] = v;
  return rows;
}

constexpr std::array<float, (phases + 1)* taps> kernel_rows =
    join_rows(std::make_integer_sequence<int, phases + 1>());

// cos(pi * k / fade_samples) for k = 0 ... fade_samples: the fade's gain k
// samples before its end is 0.5 - 0.5 * cos(pi * k / fade_samples).
constexpr std::array<double, fade_samples + 1> fade_cosines = [] {
  std::array<double, fade_samples + 1> c{};
  for (int k = 0; k <= fade_samples; ++k)
    c[k] = constant_cos(std::numbers::pi *
                        (static_cast<double>(k) / static_cast<double>(fade_samples)));
  return c;
}();

}  // namespace

std::span<const float> step_kernel_table() {
  return kernel_rows;
}

std::span<const double> fade_cosine_table() {
  return fade_cosines;
}

struct SoundRenderer::State {
  explicit State(SoundSink& s)
      : sink(s),
        rows(kernel_rows.data()),
        leak(static_cast<float>(std::exp(-2 * std::numbers::pi * dc_corner_hz / sound_rate))),
        keep(static_cast<float>(std::exp(-2 * std::numbers::pi * cone_corner_hz / sound_rate))),
        cone(1 - keep) {
    delta.fill(0);
  }

  void add_change(Picos t, float height);
  // Filters the next `count` (<= block) samples and hands them to the sink;
  // samples from `fade_from` on (absolute index) fade out towards `fade_end`.
  void produce(int64_t count, int64_t fade_from = std::numeric_limits<int64_t>::max(),
               int64_t fade_end = 0);
  void produce_until(int64_t end, int64_t fade_from = std::numeric_limits<int64_t>::max(),
                     int64_t fade_end = 0) {
    while (base < end) produce(std::min<int64_t>(block, end - base), fade_from, fade_end);
  }

  SoundSink& sink;
  const float* rows;
  const float leak;  // DC blocker pole
  const float keep;  // low-pass pole
  const float cone;  // low-pass input weight
  bool level = false;
  bool finished = false;
  // Absolute sample index of delta[0]. It starts early enough to hold the
  // leading taps of a change at time 0; samples before index 0 are filtered
  // but not written.
  int64_t base = -taps;
  int64_t pending_end = -taps;  // delta[i] is zero from this absolute index on
  float hp = 0, lp1 = 0, lp2 = 0;
  std::array<float, capacity> delta;
  std::array<int16_t, block> out;
};

void SoundRenderer::State::add_change(Picos t, float height) {
  Position p = position(t);
  int64_t first = p.index - (half_taps - 1);
  uint32_t row = p.frac >> frac_bits;
  float w = static_cast<float>(p.frac & ((uint32_t{1} << frac_bits) - 1)) *
            (1.0f / static_cast<float>(uint32_t{1} << frac_bits));
  if (first < base) {  // before what is already delivered: the earliest open sample
    first = base;
    row = 0;
    w = 0;
  }
  // Samples before `first` are final: make room by delivering them.
  while (first - base > block) produce(block);

  // Interpolated between two phases; built in a local array first so that the
  // compiler sees no aliasing and vectorizes both loops.
  const float* a = rows + row * taps;
  const float* b = a + taps;
  const float wa = (1 - w) * height;
  const float wb = w * height;
  std::array<float, taps> impulse;
  for (int k = 0; k < taps; ++k) impulse[k] = a[k] * wa + b[k] * wb;
  float* d = delta.data() + (first - base);
  for (int k = 0; k < taps; ++k) d[k] += impulse[k];
  pending_end = std::max(pending_end, first + taps);
}

void SoundRenderer::State::produce(int64_t count, int64_t fade_from, int64_t fade_end) {
  float* d = delta.data();
  float y = hp, l1 = lp1, l2 = lp2;
  for (int64_t i = 0; i < count; ++i) {
    y = y * leak + d[i];
    l1 = l1 * keep + y * cone;
    l2 = l2 * keep + l1 * cone;
    // Branch-free: clamp, then round by truncating a positive offset value.
    float v = std::min(std::max(l2 * step_gain, -32767.0f), 32767.0f);
    out[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int32_t>(v + 32768.5f) - 32768);
  }
  // Flush decayed states to exact zero, so silence stays free of denormals.
  hp = std::fabs(y) < tiny ? 0 : y;
  lp1 = std::fabs(l1) < tiny ? 0 : l1;
  lp2 = std::fabs(l2) < tiny ? 0 : l2;

  // Drop the consumed deltas; the rest (at most one kernel long) moves down.
  int64_t used = std::max<int64_t>(pending_end - base, 0);
  if (used > count) {
    std::memmove(d, d + count, static_cast<size_t>(used - count) * sizeof(float));
    std::fill(d + (used - count), d + used, 0.0f);
  } else {
    std::fill(d, d + used, 0.0f);
  }

  int64_t start = base;
  base += count;

  if (fade_from < base) {
    for (int64_t i = std::max<int64_t>(fade_from - start, 0); i < count; ++i) {
      int64_t left = fade_end - (start + i);
      double g = left <= 0
                     ? 0
                     : 0.5 - 0.5 * fade_cosines[static_cast<size_t>(std::min(left, fade_samples))];
      auto& sample = out[static_cast<size_t>(i)];
      sample = static_cast<int16_t>(round_to_long(sample * g));
    }
  }

  int64_t skip = std::clamp<int64_t>(-start, 0, count);
  if (skip < count)
    sink.write(std::span<const int16_t>(out.data() + skip, static_cast<size_t>(count - skip)));
}

SoundRenderer::SoundRenderer(SoundSink& sink, Picos origin)
    : state_(std::make_unique<State>(sink)), origin_(origin) {}

SoundRenderer::~SoundRenderer() = default;

void SoundRenderer::input(Picos t, bool high) {
  State& s = *state_;
  if (high == s.level || s.finished) return;
  s.level = high;
  s.add_change(since_origin(t), high ? 1.0f : -1.0f);
}

// A change at t or later starts touching samples at index(t) - half_taps + 1.
void SoundRenderer::render_until(Picos t) {
  State& s = *state_;
  if (s.finished) return;
  s.produce_until(position(since_origin(t)).index - (half_taps - 1));
}

void SoundRenderer::finish(Picos t) {
  State& s = *state_;
  if (s.finished) return;
  int64_t end =
      std::max<int64_t>(position(since_origin(t)).index + half_taps + 1 + tail_samples, 0);
  s.produce_until(end, end - fade_samples, end);
  s.finished = true;
  s.sink.finish();
}

}  // namespace pc
