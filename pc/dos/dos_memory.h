#pragma once
// DOS memory allocation (int 21h functions 48h, 49h, 4Ah) over conventional
// memory, in paragraphs of 16 bytes. Blocks are first-fit, as DOS allocates
// by default, so a large request really fails once memory is used up.

#include <cstdint>
#include <map>

#include "pc/services/host.h"

namespace pc {

class DosMemory {
 public:
  // The arena runs from `first` up to the top of conventional memory (640 KiB).
  static constexpr uint16_t top = 0xA000;
  explicit DosMemory(uint16_t first) : first_(first) {}

  // A block of `paragraphs`, or DOS error 8 when no free run is large
  // enough. A request of 0 paragraphs is refused as well.
  DosResult<uint16_t> allocate(uint32_t paragraphs);
  // Frees a block; false (DOS error 9) for a segment that starts no block.
  bool free(uint16_t segment);
  // Grows or shrinks a block in place (function 4Ah); false when it cannot grow.
  bool resize(uint16_t segment, uint32_t paragraphs);
  // The largest block that allocate would hand out now.
  uint32_t largest_free() const;

 private:
  uint16_t first_;
  std::map<uint16_t, uint32_t> blocks_;  // segment -> paragraphs
};

}  // namespace pc
