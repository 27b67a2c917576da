#pragma once
// A sound file being read by mksample: its rate and channels, and its frames
// as floats from -1 to 1, as libsndfile gives them.

#include <cstddef>
#include <string>

#include "pc/base/result.h"

namespace tools {

class SoundInput {
 public:
  virtual ~SoundInput() = default;
  virtual int samplerate() const = 0;
  virtual int channels() const = 0;
  // Up to `frames` frames, interleaved, into `out`; how many, 0 at the end;
  // or why reading failed.
  virtual pc::Result<size_t> read_frames(float* out, size_t frames) = 0;
};

}  // namespace tools
