#pragma once
// Zeroed memory for a device of the emulated PC (its RAM, the VGA's planes).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

namespace zeroed_bytes_state {
inline bool process_ending = false;  // the core runs on one thread
// The blocks left, held so that a leak checker sees them reachable.
inline uint8_t* left[4] = {};
}  // namespace zeroed_bytes_state

// Said by a host's run on its way to the process's exit: blocks dropped
// from now on are left to the process's end, which takes them with
// everything else, where freeing each would remove its mapping on its own,
// a good part of a short run's cost. Until then they are freed as usual (a
// tool may make machines and go on working).
inline void leave_zeroed_bytes_to_exit() {
  zeroed_bytes_state::process_ending = true;
}

struct FreeZeroedBytes {
  void operator()(uint8_t* p) const {
    if (zeroed_bytes_state::process_ending)
      for (uint8_t*& slot : zeroed_bytes_state::left)
        if (!slot) {
          slot = p;
          return;
        }
    std::free(p);
  }
};
using ZeroedBytes = std::unique_ptr<uint8_t[], FreeZeroedBytes>;

// `size` zero bytes from calloc, whose fresh pages the system hands out
// zero as they are first touched, so a run pays only for what it uses. Null
// when memory is short.
inline ZeroedBytes zeroed_bytes(size_t size) {
  return ZeroedBytes(static_cast<uint8_t*>(std::calloc(size, 1)));
}

}  // namespace pc
