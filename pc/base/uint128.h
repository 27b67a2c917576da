#pragma once
// 128-bit unsigned arithmetic, for exact time conversions between clocks.

namespace pc {

__extension__ typedef unsigned __int128 uint128;

}  // namespace pc
