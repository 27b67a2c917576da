#pragma once
// Rounding to the nearest whole number, halves away from zero, exactly as the
// C library's lround does, but without it: the programs then need no maths
// library at run time, which saves its loading on every start.

#include <limits>

namespace pc {

constexpr long round_to_long(double v) {
  constexpr double whole_from = 4503599627370496.0;   // 2^52: every double from here on is whole
  constexpr double long_end = 9223372036854775808.0;  // 2^63
  // Out of range or not a number: what lround gives on this machine.
  if (!(v > -long_end && v < long_end)) return std::numeric_limits<long>::min();
  if (v >= whole_from || v <= -whole_from) return static_cast<long>(v);
  long whole = static_cast<long>(v);             // toward zero
  double rest = v - static_cast<double>(whole);  // exact below 2^52
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return whole;
}

}  // namespace pc
