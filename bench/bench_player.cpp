// Rendering a sample to a sound file: a 65,534-byte sample (about 47 s of
// sound at 11,025 bits a second) played by the engine on the emulated PC in
// fast pacing, through the speaker's renderer, into a WAV file. Reports
// seconds of sound per second of wall time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "pc/linux/sound/sound_file.h"
#include "pc/machine/machine.h"
#include "player/cplay.h"

namespace {

void fill_speech_like(pc::Memory& memory, pc::FarPtr at, uint32_t count) {
  // A one-bit voice: runs of equal bits a few samples long, as the sign of
  // band-limited speech gives.
  std::mt19937 random(7);
  std::geometric_distribution<int> run(0.3);
  bool level = false;
  int left = 0;
  for (uint32_t i = 0; i < count; ++i, at = at.next()) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (left-- <= 0) {
        level = !level;
        left = run(random);
      }
      byte = static_cast<uint8_t>(byte << 1 | level);
    }
    memory.write8(at, byte);
  }
}

void RenderSampleToWav(benchmark::State& state) {
  const uint32_t bytes = 65534;
  const uint16_t word = 1732;
  std::string path = (std::filesystem::temp_directory_path() / "quorbo-bench.wav").string();
  double sound_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A file renamed over an old one is flushed to disk first (ext4): that
    // is the file system's cost, not the rendering's.
    std::remove(path.c_str());
    pc::Settings settings;
    settings.pacing = pc::Settings::Pacing::fast;
    pc::Machine m(settings);
    auto sink = pc::linux_host::open_sound_file(path);
    if (!sink) {
      state.SkipWithError(sink.error().c_str());
      return;
    }
    m.speaker.set_render_period(50 * pc::ps_per_ms);
    m.speaker.set_sink(sink->get());
    pc::FarPtr image{0x2000, 0};
    m.memory.write16(image, word);
    fill_speech_like(m.memory, image + 2, bytes);
    state.ResumeTiming();
    pc::Picos start = m.clock.now();
    PLAY(image, image + 2, static_cast<uint16_t>(bytes), 0);
    sound_seconds += static_cast<double>(m.clock.now() - start) / pc::ps_per_s;
    m.speaker.finish();
  }
  std::remove(path.c_str());
  state.counters["sound_s_per_wall_s"] =
      benchmark::Counter(sound_seconds, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(RenderSampleToWav)->Unit(benchmark::kMillisecond)->UseRealTime();
