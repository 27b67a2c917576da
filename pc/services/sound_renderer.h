#pragma once
// Turns the speaker's input, a two-level signal that changes at exact virtual
// times, into 48 kHz 16-bit sound: band-limited steps at the exact times (no
// aliasing from the output rate), a high-pass that removes the DC of a held
// level, a gentle low-pass for the small paper cone, and headroom so that
// nothing clips. Streams: memory stays constant whatever the length.

#include <cstdint>
#include <memory>
#include <span>

#include "pc/services/clock.h"
#include "pc/services/sound_sink.h"

namespace pc {

class SoundRenderer {
 public:
  // The first sample sounds at virtual time `origin`.
  explicit SoundRenderer(SoundSink& sink, Picos origin = 0);
  ~SoundRenderer();
  SoundRenderer(const SoundRenderer&) = delete;
  SoundRenderer& operator=(const SoundRenderer&) = delete;

  // The input changed to `high` at virtual time t. Times never decrease.
  void input(Picos t, bool high);
  // Everything up to t is known: deliver to the sink the samples that are final.
  void render_until(Picos t);
  // Render through t and the filters' decay, write it all and finish the sink.
  void finish(Picos t);

 private:
  struct State;
  Picos since_origin(Picos t) const { return t > origin_ ? t - origin_ : 0; }
  std::unique_ptr<State> state_;
  Picos origin_;
};

// The band-limited step's impulses, 129 rows of 32 taps (row j: a change j/128
// of a sample after a sample), each row summing to 1; for the tests.
std::span<const float> step_kernel_table();
// The fade's cosines: cos(pi * k / 480) for k = 0 ... 480; for the tests.
std::span<const double> fade_cosine_table();

}  // namespace pc
