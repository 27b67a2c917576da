#pragma once
// A real-mode far pointer: 16-bit segment and offset, 20-bit linear address.

#include <compare>
#include <cstdint>

namespace pc {

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t linear() const { return ((uint32_t{segment} << 4) + offset) & 0xFFFFF; }
  // One byte on, as a string instruction would step it: when the offset wraps
  // to 0 the segment moves to the next 64 KiB.
  constexpr FarPtr next() const {
    FarPtr p{segment, static_cast<uint16_t>(offset + 1)};
    if (p.offset == 0) p.segment = static_cast<uint16_t>(segment + 0x1000);
    return p;
  }
  // Offset arithmetic within the segment (C's far pointer `p + n`).
  constexpr FarPtr operator+(uint16_t n) const {
    return {segment, static_cast<uint16_t>(offset + n)};
  }
  // The same address with the smallest offset (a "huge" pointer's normal form).
  constexpr FarPtr normalized() const {
    uint32_t l = linear();
    return {static_cast<uint16_t>(l >> 4), static_cast<uint16_t>(l & 0xF)};
  }
  friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};

inline constexpr FarPtr null_far{0, 0};

}  // namespace pc
