/*
 * Checks the scalar helpers at their edges: roots of zero, NaN passed to Max, and interpolation
 * outside a range, at its ends and on a collapsed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vuz/math/Utils.h"

namespace {

using VUZ::Math::Utils;

TEST(UtilsTest, SquareRoots) {
  EXPECT_EQ(Utils::Sqrt(0.0f), 0.0f);
  // Taking the root as x * InvSqrt(x) would give 0 * infinity here, which is NaN.
  EXPECT_FALSE(std::isnan(Utils::Sqrt(0.0f)));
  EXPECT_NEAR(Utils::Sqrt(4.0f), 2.0f, 1e-6f);
  EXPECT_NEAR(Utils::Sqrt(2.0f), 1.4142135f, 1e-6f);
  EXPECT_NEAR(Utils::InvSqrt(4.0f), 0.5f, 1e-7f);
  EXPECT_TRUE(std::isinf(Utils::InvSqrt(0.0f)));
}

TEST(UtilsTest, MaxFollowsItsComparisonOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Utils::Max(1.0f, 2.0f), 2.0f);
  EXPECT_EQ(Utils::Max(3.0f, 2.0f), 3.0f);
  EXPECT_EQ(Utils::Max(nan, 1.0f), 1.0f);  // NaN > 1 is false, so b
  EXPECT_TRUE(std::isnan(Utils::Max(1.0f, nan)));

  EXPECT_EQ(Utils::Max(1.0f, 5.0f, 3.0f), 5.0f);
  EXPECT_EQ(Utils::Max(nan, 1.0f, 2.0f), 2.0f);
  EXPECT_EQ(Utils::Max(1.0f, nan, 2.0f), 2.0f);
  // 3 > NaN is false, so a NaN in last place is the result, while an earlier one is dropped by the
  // next comparison.
  EXPECT_TRUE(std::isnan(Utils::Max(3.0f, 1.0f, nan)));
}

TEST(UtilsTest, Interpolate) {
  struct Case {
    float from, to, start, x, end, expected;
  };
  // For x = 2.5 in 1 to 4 the fraction is 1.5 / 3 = 0.5, so 48 to 64 gives 48 + 16 * 0.5 = 56.
  const Case cases[] = {
      {48, 64, 1, 0, 4, 48},                // before the range
      {48, 64, 1, 5, 4, 64},                // after the range
      {48, 64, 1, 2.5f, 4, 56},             // inside
      {48, 64, 1, 1, 4, 48},                // at the start
      {48, 64, 1, 4, 4, 64},                // at the end
      {10, 20, 3, -100, 3, 10},             // degenerate range always gives from
      {10, 20, 3, 100, 3, 10},              //
      {10, 20, 3, 3.00005f, 3.00009f, 10},  // narrower than 0.0001
      {64, 48, 1, 2.5f, 4, 56},             // decreasing target range
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Utils::interpolate(c.from, c.to, c.start, c.x, c.end), c.expected, 1e-4f)
        << c.from << " " << c.to << " " << c.start << " " << c.x << " " << c.end;
  }
}

}  // namespace
