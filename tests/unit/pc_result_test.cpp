// Errors as values: a Result's value or error, and its propagation step by
// step with the context of each step put before the reason.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/base/result.h"
#include "pc/services/host.h"

using namespace pc;

namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return failure(std::string("not a digit: ") + c);
  return c - '0';
}

// Two steps, each adding its context to a failure of the one below.
Result<std::unique_ptr<int>> sum_of(const std::string& two) {
  PC_TRY(int first, parse_digit(two[0]), "first: ");
  PC_TRY(int second, parse_digit(two[1]), "second: ");
  return std::make_unique<int>(first + second);
}

Outcome check_both(const std::string& two) {
  PC_CHECK(sum_of(two), "sum of " + two + ": ");
  return ok();
}

// A DOS error passed on as it is.
DosResult<int64_t> position(bool fails) {
  if (fails) return DosError::invalid_handle;
  return int64_t{7};
}
DosResult<int64_t> twice(bool fails) {
  PC_TRY(int64_t at, position(fails));
  return 2 * at;
}

}  // namespace

TEST(Result, ValuesAndReasonsPassedOnWithTheirContext) {
  struct Case {
    const char* input;
    int sum;  // -1 when it fails
    const char* why;
  };
  for (Case c : {Case{"34", 7, ""}, Case{"x4", -1, "first: not a digit: x"},
                 Case{"3y", -1, "second: not a digit: y"}}) {
    Result<std::unique_ptr<int>> r = sum_of(c.input);
    EXPECT_EQ(r.ok(), c.sum >= 0) << c.input;
    EXPECT_EQ(r.error(), c.why) << c.input;
    if (r) {
      EXPECT_EQ(*r.take(), c.sum) << c.input;
    }
    Outcome s = check_both(c.input);
    EXPECT_EQ(s.error(), c.sum >= 0 ? "" : std::string("sum of ") + c.input + ": " + c.why);
  }
}

TEST(Result, ErrorCodesPassAsTheyAre) {
  DosResult<int64_t> good = twice(false);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 14);
  EXPECT_EQ(good.error(), DosError::none);
  DosResult<int64_t> bad = twice(true);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error(), DosError::invalid_handle);
}
