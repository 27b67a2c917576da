#pragma once
// A sound file being read by mksample: its rate and channels, and its frames
// as floats from -1 to 1, as libsndfile gives them.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// A vector whose new elements are left unset, for buffers that a reader
// fills: no pass over memory about to be written anyway, and no page touched
// that never is.
template <typename T>
struct LeftUnset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using UnsetVector = std::vector<T, LeftUnset<T>>;

}  // namespace tools
