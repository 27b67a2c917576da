#include "pc/dos/dos_memory.h"

#include <algorithm>

namespace pc {

DosResult<uint16_t> DosMemory::allocate(uint32_t paragraphs) {
  if (paragraphs == 0) return DosError::insufficient_memory;
  uint32_t cursor = first_;
  for (auto [segment, size] : blocks_) {
    if (segment - cursor >= paragraphs) break;
    cursor = segment + size;
  }
  if (cursor + paragraphs > top) return DosError::insufficient_memory;
  blocks_[static_cast<uint16_t>(cursor)] = paragraphs;
  return static_cast<uint16_t>(cursor);
}

bool DosMemory::free(uint16_t segment) {
  return blocks_.erase(segment) == 1;
}

bool DosMemory::resize(uint16_t segment, uint32_t paragraphs) {
  auto it = blocks_.find(segment);
  if (it == blocks_.end() || paragraphs == 0) return false;
  auto next = std::next(it);
  uint32_t limit = next == blocks_.end() ? top : next->first;
  if (uint32_t{segment} + paragraphs > limit) return false;
  it->second = paragraphs;
  return true;
}

uint32_t DosMemory::largest_free() const {
  uint32_t cursor = first_, best = 0;
  for (auto [segment, size] : blocks_) {
    best = std::max(best, segment - cursor);
    cursor = segment + size;
  }
  return std::max(best, top > cursor ? top - cursor : 0);
}

}  // namespace pc
