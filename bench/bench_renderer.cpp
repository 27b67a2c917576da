// The sound renderer's speed, as seconds of sound rendered per second of wall
// time, driven the way the speaker drives it.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "pc/services/clock.h"
#include "pc/services/sound_renderer.h"

namespace {

struct NullSink : pc::SoundSink {
  void write(std::span<const int16_t> samples) override {
    benchmark::DoNotOptimize(samples.data());
    count += samples.size();
  }
  void finish() override {}
  size_t count = 0;
};

// Changes of the speaker input over `seconds`, one every `min_us` to `max_us`.
std::vector<pc::Picos> changes(double seconds, double min_us, double max_us) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<pc::Picos> gap(static_cast<pc::Picos>(min_us * 1e6),
                                               static_cast<pc::Picos>(max_us * 1e6));
  std::vector<pc::Picos> out;
  auto end = static_cast<pc::Picos>(seconds * 1e12);
  for (pc::Picos t = gap(rng); t < end; t += gap(rng)) out.push_back(t);
  return out;
}

// Renders the changes, with render_until every 5 ms of virtual time as the
// speaker does.
void render(benchmark::State& state, double seconds, double min_us, double max_us) {
  const std::vector<pc::Picos> input = changes(seconds, min_us, max_us);
  const auto end = static_cast<pc::Picos>(seconds * 1e12);
  constexpr pc::Picos period = 5 * pc::ps_per_ms;
  for (auto _ : state) {
    NullSink sink;
    pc::SoundRenderer r(sink);
    bool level = false;
    pc::Picos next_render = period;
    for (pc::Picos t : input) {
      for (; next_render <= t; next_render += period) r.render_until(next_render);
      level = !level;
      r.input(t, level);
    }
    r.finish(end);
    benchmark::DoNotOptimize(sink.count);
  }
  auto iterations = static_cast<double>(state.iterations());
  state.counters["sound_s_per_s"] =
      benchmark::Counter(seconds * iterations, benchmark::Counter::kIsRate);
  state.counters["changes_per_s"] = benchmark::Counter(
      static_cast<double>(input.size()) * iterations, benchmark::Counter::kIsRate);
}

// Speech: a change every 100-300 us.
void BM_RenderSpeech(benchmark::State& state) {
  render(state, 60, 100, 300);
}
BENCHMARK(BM_RenderSpeech)->Unit(benchmark::kMillisecond);

// Dense changes (every 1-10 us): the cost per change.
void BM_RenderDense(benchmark::State& state) {
  render(state, 10, 1, 10);
}
BENCHMARK(BM_RenderDense)->Unit(benchmark::kMillisecond);

// A change every 0.5-1.5 s: mostly decaying held levels and silence, where
// denormal filter states would show.
void BM_RenderSparse(benchmark::State& state) {
  render(state, 60, 500000, 1500000);
}
BENCHMARK(BM_RenderSparse)->Unit(benchmark::kMillisecond);

}  // namespace
