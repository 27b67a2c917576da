#pragma once
// Where the speaker's rendered sound goes: 48 kHz, mono, signed 16-bit.

#include <cstdint>
#include <span>

namespace pc {

inline constexpr int sound_rate = 48000;

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void write(std::span<const int16_t> samples) = 0;
  // The end of the sound: a live device plays out what it holds, a file is
  // completed. Called once; nothing is written after it.
  virtual void finish() = 0;
  // The end, when the program never sounded: a file is not made at all, so
  // an old file of that name stays as it was. Called instead of finish().
  virtual void abandon() { finish(); }
};

}  // namespace pc
