/*
 * Checks the numeric built-ins by calling each one by name with Real arguments and comparing the
 * result exactly. RunTable drives most tests from tables of name, arguments and expected value.
 * Other tests capture reports to check the messages that out-of-domain input produces, and hold a
 * NoLeaks check while texts are passed. Expected values are often written as single-precision
 * roundings, because several built-ins compute in float. The cases cover saturation to the 32-bit
 * integer range, tiny trigonometric results snapped to zero, and the sign of zero results.
 */
#include <cmath>
#include <limits>

#include "support.h"

namespace {

constexpr double kPi = 3.1415927410125732;  // the game's `pi`
// Serves both as an input and as an expected value. RunTable handles an expected NaN separately
// because NaN never compares equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row: the built-in's name, its arguments (each wrapped as a Real), and the exact
// expected result or kNaN.
struct Case {
  const char* fn;
  std::vector<double> args;
  double want;
};

// CallReal already fails the test if the result is not a Real. EXPECT_EQ compares doubles exactly,
// so expected values must match bit for bit. The one exception is +0 against -0, which compare
// equal; the signbit checks elsewhere cover that case.
void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<Value> args;
    for (double a : c.args) args.push_back(R(a));
    double got = CallReal(c.fn, args);
    // Any NaN is accepted here, since EXPECT_EQ would reject NaN against NaN.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.fn;
    else
      EXPECT_EQ(got, c.want) << c.fn << "(" << (c.args.empty() ? 0 : c.args[0]) << ", ...)";
  }
}

TEST(MathNumbers, RoundingToThirtyTwoBitIntegers) {
  RunTable({
      {"round", {2.5}, 2},           {"round", {3.5}, 4},          {"round", {-2.5}, -2},
      {"round", {-2.6}, -3},         {"round", {1e20}, 2147483647}, {"round", {-1e20}, -2147483648.0},
      {"round", {kNaN}, 0},          {"floor", {-0.5}, -1},         {"floor", {2.999}, 2},
      {"floor", {kNaN}, 0},          {"floor", {1e12}, 2147483647}, {"ceil", {0.2}, 1},
      {"ceil", {-0.2}, 0},           {"ceil", {-1e12}, -2147483648.0},
      {"sign", {-3}, -1},            {"sign", {0}, 0},              {"sign", {0.001}, 1},
      {"sign", {kNaN}, 0},           {"frac", {2.75}, 0.75},        {"frac", {-2.75}, -0.75},
  });
}

// logn takes the base first: logn(2, 8) is compared with log(8)/log(2) computed in double.
// power(9, 0.5) takes a square root.
TEST(MathNumbers, PowersAndLogarithms) {
  RunTable({
      {"sqr", {3}, 9},         {"sqrt", {16}, 4},        {"exp", {0}, 1},          {"ln", {1}, 0},
      {"log2", {8}, 3},        {"log10", {1000}, 3},     {"logn", {2, 8}, std::log(8.0) / std::log(2.0)},
      {"power", {2, 10}, 1024}, {"power", {9, 0.5}, 3},
  });
}

// The result passes through float, so 0.1 comes back as float(0.1), which is not the double 0.1.
// -1e300 is beyond float range, so its absolute value becomes infinity.
TEST(MathNumbers, AbsIsSinglePrecision) {
  EXPECT_EQ(CallReal("abs", {R(0.1)}), static_cast<double>(0.1f));
  EXPECT_NE(CallReal("abs", {R(0.1)}), 0.1);
  EXPECT_EQ(CallReal("abs", {R(-3)}), 3);
  EXPECT_EQ(CallReal("abs", {R(-1e300)}), std::numeric_limits<double>::infinity());
}

// A negative argument gives 0, not NaN, along with exactly one non-fatal report.
TEST(MathNumbers, SqrtOfANegativeNumberReports) {
  ReportCapture reports;
  EXPECT_EQ(CallReal("sqrt", {R(-1)}), 0);
  EXPECT_EQ(reports.Only(), "Cannot apply sqrt to negative number.");
  EXPECT_FALSE(reports.entries[0].fatal);
}

// sin(0.1) is expected to equal sin(float(0.1)), which shows the argument is narrowed as well as
// the result. sin(0.000001) gives 0, so snapping also removes genuinely small results.
// degtorad(180) lands exactly on kPi.
TEST(MathNumbers, TrigonometryInSinglePrecision) {
  // Rounds a double to the nearest float and widens it back, matching what these built-ins return.
  auto single = [](double x) { return static_cast<double>(static_cast<float>(x)); };
  RunTable({
      {"sin", {kPi}, 0},  // exactly 0: the tiny result is snapped
      {"sin", {3.141592653589793}, 0},
      {"cos", {kPi / 2}, 0},
      {"cos", {0}, 1},
      {"sin", {1}, single(std::sin(1.0))},
      {"sin", {0.1}, single(std::sin(single(0.1)))},
      {"tan", {0.5}, single(std::tan(0.5))},
      {"arctan", {1}, single(std::atan(1.0))},
      {"arctan2", {1, -1}, single(std::atan2(1.0, -1.0))},
      {"arcsin", {1}, single(std::asin(1.0))},
      {"arccos", {-1}, single(std::acos(-1.0))},
      {"arccos", {1}, 0},
      {"sin", {0.000001}, 0},
      {"degtorad", {180}, kPi},
      {"radtodeg", {kPi}, 180},
      {"degtorad", {90}, 90 * kPi / 180},
  });
}

// An argument outside [-1, 1], or NaN, gives 0 and one non-fatal report naming the function.
TEST(MathNumbers, InverseTrigonometryOutsideItsDomainReports) {
  struct {
    const char* fn;
    double x;
    const char* message;
  } cases[] = {
      {"arcsin", 1.5, "Error in function arcsin()."},
      {"arcsin", kNaN, "Error in function arcsin()."},
      {"arccos", -1.0001, "Error in function arccos()."},
  };
  for (const auto& c : cases) {
    ReportCapture reports;
    EXPECT_EQ(CallReal(c.fn, {R(c.x)}), 0) << c.fn;
    EXPECT_EQ(reports.Only(), c.message);
    // The empty check comes first so that entries[0] is never read when no report was made.
    EXPECT_FALSE(reports.entries.empty() || reports.entries[0].fatal);
  }
  // 1.00000001 rounds to 1 in single precision, so it is inside.
  ReportCapture reports;
  EXPECT_EQ(CallReal("arcsin", {R(1.00000001)}), static_cast<double>(static_cast<float>(std::asin(1.0))));
  EXPECT_TRUE(reports.entries.empty());
}

// min and max accept any number of arguments and give 0 when there are none. min(-1e300, 0) keeps
// -1e300, so these results are not narrowed to float.
TEST(MathNumbers, MinAndMax) {
  NoLeaks check;
  RunTable({
      {"min", {3, 1, 2}, 1},  {"max", {3, 1, 2}, 3}, {"min", {}, 0},          {"max", {}, 0},
      {"min3", {4, 6, 5}, 4}, {"max3", {4, 6, 5}, 6}, {"min", {-1e300, 0}, -1e300},
  });
  // The first of equal arguments wins: +0 and -0 compare equal.
  EXPECT_FALSE(std::signbit(CallReal("min", {R(0.0), R(-0.0)})));
  EXPECT_TRUE(std::signbit(CallReal("min", {R(-0.0), R(0.0)})));
  // max also keeps the first of equal arguments, so max(-0, +0) returns -0.
  EXPECT_TRUE(std::signbit(CallReal("max", {R(-0.0), R(0.0)})));
}

// Any non-Real argument, whether a String or undefined, makes the call return 0 with a report. The
// message always names max() for max3 and says strings even for undefined.
TEST(MathNumbers, MinAndMaxRejectTexts) {
  NoLeaks check;
  {
    ReportCapture reports;
    EXPECT_EQ(CallReal("min", {R(1), Str("2")}), 0);
    EXPECT_EQ(reports.Only(), "Error min(): illegal argument; strings not permitted");
  }
  {
    ReportCapture reports;
    EXPECT_EQ(CallReal("max", {Value_Undefined(), R(1)}), 0);
    EXPECT_EQ(reports.Only(), "Error max(): illegal argument; strings not permitted");
  }
  {
    ReportCapture reports;
    EXPECT_EQ(CallReal("max3", {R(1), R(2), Str("x")}), 0);
    EXPECT_EQ(reports.Only(), "Error max(): illegal argument; strings not permitted");
  }
}

// median of an even count takes the upper middle: {1,2,3,4} sorts to 1,2,3,4 and gives 3. 3e9 and
// 4e9 sort correctly beyond the 32-bit range. lerp extrapolates: 10 + 2*(20-10) = 30. lerp with
// two or four arguments gives 0.
TEST(MathNumbers, MeanMedianClampLerp) {
  RunTable({
      {"mean", {1, 2, 3, 4}, 2.5},    {"mean", {}, 0},                {"median", {1, 2, 3, 4}, 3},
      {"median", {5, 1, 3}, 3},       {"median", {7}, 7},             {"median", {}, 0},
      {"median", {3e9, 1, 2}, 2},     {"median", {4e9, 5e9, 1}, 4e9}, {"median", {2, kNaN, 1}, 2},
      {"clamp", {5, 0, 3}, 3},        {"clamp", {-1, 0, 3}, 0},       {"clamp", {2, 0, 3}, 2},
      {"lerp", {0, 10, 0.25}, 2.5},   {"lerp", {10, 20, 2}, 30},      {"lerp", {1, 2}, 0},
      {"lerp", {1, 2, 3, 4}, 0},
  });
  // The real fields of texts are 0.
  EXPECT_EQ(CallReal("mean", {Str("5"), R(4)}), 2);
}

TEST(MathNumbers, DistancesAndDirections) {
  RunTable({
      {"point_distance", {0, 0, 3, 4}, 5},
      {"point_distance", {1, 1, 1, 1}, 0},
      {"point_distance", {0, 0, 1, 1}, static_cast<double>(std::sqrt(2.0f))},
      {"point_distance", {0.1, 0, 0, 0}, static_cast<double>(0.1f)},
      {"point_distance_3d", {0, 0, 0, 1, 2, 2}, 3},
      {"point_direction", {0, 0, 0, 10}, 270},
      {"point_direction", {0, 0, 10, 0}, 0},
      {"point_direction", {0, 0, -10, 0}, 180},
      {"point_direction", {0, 0, 0, -10}, 90},
      {"point_direction", {5, 5, 5, 5}, 0},
      {"point_direction", {0, 0, 10, -10}, 45},
      {"point_direction", {0, 0, 10, 10}, 315},
      {"point_direction", {0, 0, -10, 10}, 225},
  });
  // A direction along +x is +0, not -0.
  EXPECT_FALSE(std::signbit(CallReal("point_direction", {R(0), R(0), R(10), R(0)})));
}

// lengthdir_y is negated because y grows downward: 90 degrees gives -10.
TEST(MathNumbers, LengthDirections) {
  RunTable({
      {"lengthdir_x", {10, 90}, 0},                                // snapped
      {"lengthdir_x", {10, 60}, static_cast<double>(4.9999995f)},  // fraction near 1: kept
      {"lengthdir_x", {10, 0}, 10},
      {"lengthdir_y", {10, 90}, -10},
      {"lengthdir_y", {10, 270}, 10},
      {"lengthdir_x", {10, 180}, -10},
      {"lengthdir_y", {10, 0}, 0},
      {"lengthdir_y", {10, 180}, 0},
  });
  EXPECT_NE(CallReal("lengthdir_x", {R(10), R(60)}), 5);
  // Snapped zeros come back as +0.
  EXPECT_FALSE(std::signbit(CallReal("lengthdir_x", {R(10), R(90)})));
  EXPECT_FALSE(std::signbit(CallReal("lengthdir_y", {R(10), R(0)})));
}

TEST(MathNumbers, DotProducts) {
  RunTable({
      {"dot_product", {1, 2, 3, 4}, 11},
      {"dot_product", {0.1, 0, 0.1, 0}, 0.1 * 0.1},  // double
      {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
      {"dot_product_normalised", {1, 0, 0, 1}, 0},
      {"dot_product_normalised", {2, 0, 3, 0}, 1},
      {"dot_product_normalised", {2, 0, -3, 0}, -1},
      {"dot_product_normalised", {0, 0, 3, 0}, 0},  // no direction: 0, not NaN
      {"dot_product_3d_normalised", {0, 0, 2, 0, 0, 5}, 1},
      {"dot_product_3d_normalised", {0, 0, 0, 0, 0, 0}, 0},
  });
  // Directions (1,1) and (1,0) give cos 45 = sqrt(0.5). The second check shows the value is
  // exactly representable as a float, so the normalised form is computed in single precision.
  double half = CallReal("dot_product_normalised", {R(1), R(1), R(1), R(0)});
  EXPECT_NEAR(half, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(half, static_cast<double>(static_cast<float>(half)));
}

// A text counts as its real field, 0. round("3.7") gives 0, and point_distance("x", 0, 3, 4)
// measures from (0,0) to (3,4), giving 5.
TEST(MathNumbers, FunctionsTakeTheRealFieldOfTexts) {
  NoLeaks check;
  EXPECT_EQ(CallReal("round", {Str("3.7")}), 0);
  EXPECT_EQ(CallReal("sqrt", {Str("x")}), 0);
  EXPECT_EQ(CallReal("point_distance", {Str("x"), R(0), R(3), R(4)}), 5);
}

}  // namespace
