#include "pc/base/round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Every kind of argument the rounding sees, each compared with lround: halves
// both ways, the doubles either side of a half, large whole numbers, and what
// lies out of range.
TEST(RoundTest, AgreesWithTheLibraryEverywhere) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> cases = {0.0,     -0.0,       0.5,    -0.5,        1.5,         -1.5,
                               2.5,     -2.5,       0.49,   -0.49,       32767.5,     -32768.5,
                               10000.0, 12000.4,    8333.5, 1e15 + 0.5,  -1e15 - 0.5, 0x1p52,
                               -0x1p52, 0x1p52 + 1, 0x1p62, -0x1p63,     0x1p63,      -0x1p64,
                               1e300,   inf,        -inf,   std::nan("")};
  for (double half = 0.5; half < 0x1p53; half = half * 2 + 0.5) {
    cases.push_back(std::nextafter(half, 0.0));
    cases.push_back(std::nextafter(half, inf));
    cases.push_back(-std::nextafter(half, 0.0));
    cases.push_back(-std::nextafter(half, inf));
  }
  for (int k = -4000; k <= 4000; ++k) cases.push_back(k * 0.125 + k * 1e-9);
  for (double v : cases) EXPECT_EQ(pc::round_to_long(v), std::lround(v)) << v;
}

}  // namespace
