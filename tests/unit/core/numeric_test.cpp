/*
 * Checks the helpers in core/numeric.h. Rounding sends halves to the even neighbour.
 * Double-to-integer conversions either clamp to the target's limits (saturating) or reduce modulo
 * 2^32 or 2^64 (wrapping). Number text is formatted and parsed the same way whatever the C locale
 * is. Each test is a table or list of inputs and expected results, with the input streamed into
 * the failure message so a failing case names itself.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Numeric, RoundHalfToEven) {
  struct Case {
    double in, out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}};
  // Traced: 2.5 lies halfway between 2 and 3, so the even 2 wins, while 2.5001 is past halfway and
  // gives 3. The -0.5 row expects -0, which EXPECT_EQ treats as equal to 0.
  for (auto c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(-3.5), -4);
}

// NaN gives 0, values past a type's range clamp to its limit, and in-range values truncate toward
// zero, so -7.9 becomes -7 and 2147483647.9 stays INT32_MAX.
TEST(Numeric, SaturatingConversions) {
  struct Case {
    double in;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {kNaN, 0, 0},
      {kInf, INT32_MAX, INT64_MAX},
      {-kInf, INT32_MIN, INT64_MIN},
      {3e9, INT32_MAX, 3000000000},
      {-3e9, INT32_MIN, -3000000000},
      {1e300, INT32_MAX, INT64_MAX},
      {-7.9, -7, -7},
      {2147483647.9, INT32_MAX, 2147483647},
  };
  for (auto c : cases) {
    EXPECT_EQ(TruncToInt32(c.in), c.i32) << c.in;
    EXPECT_EQ(TruncToInt64(c.in), c.i64) << c.in;
  }
  EXPECT_EQ(SaturateToUInt32(-5), 0u);
  EXPECT_EQ(SaturateToUInt32(5e9), UINT32_MAX);
}

TEST(Numeric, ModularConversions) {
  // 4294967295 is 2^32 - 1, which reads back as -1 in a signed 32-bit integer. NaN and infinity
  // give 0 here instead of clamping.
  EXPECT_EQ(WrapToInt32(4294967295.0), -1);
  EXPECT_EQ(WrapToInt32(4294967296.0 + 5), 5);
  EXPECT_EQ(WrapToInt32(-1.0), -1);
  EXPECT_EQ(WrapToUInt32(-1.0), 0xFFFFFFFFu);
  EXPECT_EQ(WrapToInt32(kNaN), 0);
  EXPECT_EQ(WrapToInt32(kInf), 0);
  EXPECT_EQ(WrapToInt64(18446744073709551616.0 + 4096.0), 4096);
  // -2.5 first truncates toward zero to -2.
  EXPECT_EQ(WrapToInt64(-2.5), -2);
}

TEST(Numeric, NumberTextIgnoresLocale) {
  // A locale with a decimal comma must not change the text or the parse.
  const char* changed = std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FormatFixed(2.5, 2), "2.50");
  EXPECT_EQ(FormatFixed(-0.0, 2), "-0.00");
  EXPECT_EQ(FormatFixed(1.0 / 3, 0), "0");
  EXPECT_EQ(FormatShortest(0.1), "0.1");
  EXPECT_EQ(ParseNumber("3.25"), 3.25);
  EXPECT_EQ(ParseNumber("+4e2"), 400);
  // An exponent too large gives a signed infinity and one too small gives 0, not a parse failure.
  EXPECT_EQ(ParseNumber("1e999"), kInf);
  EXPECT_EQ(ParseNumber("-1e999"), -kInf);
  EXPECT_EQ(ParseNumber("1e-999"), 0.0);
  EXPECT_FALSE(ParseNumber("3,25"));
  EXPECT_FALSE(ParseNumber(""));
  EXPECT_FALSE(ParseNumber("12abc"));
  // The locale is only put back when setlocale succeeded, because a failed call left it unchanged.
  if (changed) std::setlocale(LC_ALL, "C");
}
