// random*, the numeric functions, min/max/mean/median/clamp/lerp and the vector
// helpers. Many results are deliberately computed in single precision: games
// depend on the exact values (lengthdir_x(10, 60) is 4.9999995, not 5).
#include <algorithm>
#include <cmath>

#include "core/containers.h"
#include "core/numeric.h"
#include "stringmath/handler_util.h"
#include "stringmath/random.h"
#include "stringmath/stringmath.h"
#include "value/report.h"

namespace {

using namespace stringmath;

// Both constants hold pi rounded to float: the float one serves the float direction arithmetic,
// the double one gives degtorad and radtodeg the same rounded value.
constexpr float kPiF = 3.1415927410125732f;  // pi rounded to single precision
constexpr double kPiSingle = 3.1415927410125732;

// Gives every handler the registry's signature; the two CInstance parameters are unnamed and no
// handler below reads them.
#define HANDLER(name) void name(Value& result, CInstance*, CInstance*, int argc, Value* args)

// ---- random numbers --------------------------------------------------------

HANDLER(F_Random) { SetReal(result, RealArg(argc, args, 0) * Random_NextReal()); }

// Because the span is absolute and starts at the smaller bound, random_range(8, 3) and
// random_range(3, 8) both return 3 + r * 5 with r in [0, 1).
HANDLER(F_RandomRange) {
  double a = RealArg(argc, args, 0), b = RealArg(argc, args, 1);
  SetReal(result, std::min(a, b) + Random_NextReal() * std::fabs(b - a));
}

HANDLER(F_IRandom) {
  double x = RealArg(argc, args, 0);
  // Moving one step away from zero and truncating includes the bound itself: x = 4 gives n = 5 and
  // results 0..4, while x = -2.2 gives -3.2, n = -3, and results 0, -1 or -2.
  int64_t n = TruncToInt64(x < 0 ? x + -1 : x + 1);
  // This early return skips SetReal, so the result keeps its previous value.
  if (n == 0) return;  // only NaN gets here
  // Unsigned negation yields the magnitude without the signed overflow that negating the most
  // negative int64 would cause.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The non-negative 63-bit draw modulo the magnitude stays in 0..magnitude-1; the sign of n is
  // reapplied afterwards.
  double r = static_cast<double>(static_cast<uint64_t>(Random_Next63()) % magnitude);
  SetReal(result, n < 0 ? -r : r);
}

HANDLER(F_IRandomRange) {
  double a = RealArg(argc, args, 0), b = RealArg(argc, args, 1);
  double lo = std::min(a, b);
  // The count of reachable whole numbers is the span plus one, truncated, and the truncated low
  // bound is added: irandom_range(1.5, 4.9) gives n = 4 and results 1..4.
  int64_t n = TruncToInt64(std::fabs(b - a) + 1);
  if (n <= 0) return;  // NaN
  // A 63-bit draw is never negative, so the remainder is in 0..n-1.
  SetReal(result, std::trunc(lo) + static_cast<double>(Random_Next63() % n));
}

HANDLER(F_RandomSetSeed) {
  // The truncated seed's low 32 bits; the wrapping helper also defines NaN and huge seeds.
  Random_SetSeed(WrapToUInt32(RealArg(argc, args, 0)));
  // Seeding always reports 0 to the script.
  SetReal(result, 0);
}

HANDLER(F_RandomGetSeed) { SetReal(result, Random_GetSeed()); }

// The seed chosen from the clock is returned so the script can replay the sequence by passing it
// to random_set_seed.
HANDLER(F_Randomize) { SetReal(result, Random_Randomize()); }

HANDLER(F_Choose) {
  // No arguments, no pick: the result stays as passed in.
  if (argc <= 0) return;
  // The index is the 32-bit draw modulo the count, and SetCopy duplicates the chosen value,
  // strings included.
  SetCopy(result, args[Random_Next() % static_cast<uint32_t>(argc)]);
}

// ---- numbers ---------------------------------------------------------------

// The single-precision convention of the trigonometric functions.
double SingleResult(double r) {
  float f = static_cast<float>(r);
  // The float rounding is applied first; anything smaller than 0.00001 in magnitude then becomes
  // 0, so cos of 90 degrees in radians reads as 0.
  return std::fabs(f) < 0.00001f ? 0.0 : f;
}
float Single(double x) { return static_cast<float>(x); }
// The library functions run in double on single-precision inputs; the float
// overloads could differ from the correctly rounded result in the last place.
double Wide(float f) { return f; }

// Going through float makes abs(0.1) return 0.100000001490116.
HANDLER(F_Abs) { SetReal(result, std::fabs(Single(RealArg(argc, args, 0)))); }
HANDLER(F_Round) { SetReal(result, RoundToInt32(RealArg(argc, args, 0))); }
HANDLER(F_Floor) { SetReal(result, SaturateToInt32(std::floor(RealArg(argc, args, 0)))); }
HANDLER(F_Ceil) { SetReal(result, SaturateToInt32(std::ceil(RealArg(argc, args, 0)))); }
HANDLER(F_Sign) {
  double x = RealArg(argc, args, 0);
  // NaN fails both comparisons and gives 0.
  SetReal(result, x > 0 ? 1 : x < 0 ? -1 : 0);
}
HANDLER(F_Frac) {
  double integral;
  // The fraction carries the argument's sign: frac(-1.25) is -0.25.
  SetReal(result, std::modf(RealArg(argc, args, 0), &integral));
}
HANDLER(F_Sqrt) {
  double x = RealArg(argc, args, 0);
  // Only values strictly below zero report and give 0; NaN and -0 fall through to std::sqrt.
  if (x < 0) {
    CodeError_Report(false, "Cannot apply sqrt to negative number.");
    SetReal(result, 0);
    return;
  }
  SetReal(result, std::sqrt(x));
}
HANDLER(F_Sqr) {
  double x = RealArg(argc, args, 0);
  SetReal(result, x * x);
}
HANDLER(F_Exp) { SetReal(result, std::exp(RealArg(argc, args, 0))); }
HANDLER(F_Ln) { SetReal(result, std::log(RealArg(argc, args, 0))); }
HANDLER(F_Log2) { SetReal(result, std::log(RealArg(argc, args, 0)) / std::log(2.0)); }
HANDLER(F_Log10) { SetReal(result, std::log10(RealArg(argc, args, 0))); }
// The base comes first: logn(10, 1000) is ln 1000 / ln 10.
HANDLER(F_LogN) { SetReal(result, std::log(RealArg(argc, args, 1)) / std::log(RealArg(argc, args, 0))); }
HANDLER(F_Power) { SetReal(result, std::pow(RealArg(argc, args, 0), RealArg(argc, args, 1))); }

// Argument rounded to float, computed in double, result rounded to float and snapped near zero by
// SingleResult.
HANDLER(F_Sin) { SetReal(result, SingleResult(std::sin(Wide(Single(RealArg(argc, args, 0)))))); }
HANDLER(F_Cos) { SetReal(result, SingleResult(std::cos(Wide(Single(RealArg(argc, args, 0)))))); }
HANDLER(F_Tan) { SetReal(result, SingleResult(std::tan(Wide(Single(RealArg(argc, args, 0)))))); }
HANDLER(F_ArcTan) { SetReal(result, SingleResult(std::atan(Wide(Single(RealArg(argc, args, 0)))))); }
HANDLER(F_ArcTan2) {
  // y comes before x, as in std::atan2, and both are rounded to float first.
  SetReal(result, SingleResult(std::atan2(Wide(Single(RealArg(argc, args, 0))), Wide(Single(RealArg(argc, args, 1))))));
}

// Asin and Acos below give the overloaded std functions a single address so they can serve as this
// template argument.
template <double (*Fn)(double)>
void InverseTrig(Value& result, int argc, Value* args, const char* error) {
  float x = Single(RealArg(argc, args, 0));
  // Testing the float value means an argument that rounds to exactly 1.0f or -1.0f is accepted;
  // any other out-of-range value reports the message and sets 0.
  if (!(x >= -1.0f && x <= 1.0f)) {  // NaN lies outside too
    CodeError_Report(false, "%s", error);
    SetReal(result, 0);
    return;
  }
  SetReal(result, SingleResult(Fn(Wide(x))));
}
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
HANDLER(F_ArcSin) { InverseTrig<Asin>(result, argc, args, "Error in function arcsin()."); }
HANDLER(F_ArcCos) { InverseTrig<Acos>(result, argc, args, "Error in function arccos()."); }

// Using single pi in double arithmetic makes degtorad(180) equal 3.1415927410125732, not the
// double pi.
HANDLER(F_DegToRad) { SetReal(result, RealArg(argc, args, 0) * kPiSingle / 180); }
HANDLER(F_RadToDeg) { SetReal(result, RealArg(argc, args, 0) * 180 / kPiSingle); }

// A copy of the smallest (largest) argument, the first of equal ones winning.
template <bool kMax>
void MinMax(Value& result, int argc, Value* args) {
  // A string anywhere fails the whole call: the scan finishes before any comparison, reports and
  // sets 0.
  for (int i = 0; i < argc; ++i) {
    if (!args[i].IsReal()) {
      CodeError_Report(false, kMax ? "Error max(): illegal argument; strings not permitted"
                                   : "Error min(): illegal argument; strings not permitted");
      SetReal(result, 0);
      return;
    }
  }
  // No arguments leave the result as passed in.
  if (argc <= 0) return;
  int best = 0;
  for (int i = 1; i < argc; ++i)
    if (kMax ? args[i].real > args[best].real : args[i].real < args[best].real) best = i;
  SetCopy(result, args[best]);
}
HANDLER(F_Min) { MinMax<false>(result, argc, args); }
HANDLER(F_Max) { MinMax<true>(result, argc, args); }

HANDLER(F_Mean) {
  // An empty call returns before dividing by zero.
  if (argc <= 0) return;
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i].AsReal();
  SetReal(result, sum / argc);
}

HANDLER(F_Median) {
  if (argc <= 0) return;
  CArray<double> values;
  values.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) values.push_back(args[i].AsReal());
  // NaN sorts last so that the order stays a strict weak ordering.
  auto less = [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
  // argc / 2 takes the upper middle for even counts: median(4, 1, 3, 2) gives 3, not 2.5.
  auto middle = values.begin() + argc / 2;
  std::nth_element(values.begin(), middle, values.end(), less);
  SetReal(result, *middle);
}

HANDLER(F_Clamp) {
  // The lower bound is applied first and the upper one second, so with swapped bounds the upper
  // wins: clamp(5, 10, 0) is 0.
  double x = RealArg(argc, args, 0), lo = RealArg(argc, args, 1), hi = RealArg(argc, args, 2);
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  SetReal(result, x);
}

HANDLER(F_Lerp) {
  // Only a call with exactly three arguments sets a result.
  if (argc != 3) return;
  double a = args[0].AsReal(), b = args[1].AsReal(), t = args[2].AsReal();
  // lerp(0, 8, 0.5) is 4; t = -1 extrapolates to -8.
  SetReal(result, (b - a) * t + a);
}

// ---- vectors and directions -------------------------------------------------

// Negative zero would print and compare as zero, but stays out of results all the same.
double NoNegativeZero(float f) { return f == 0.0f ? 0.0 : f; }

HANDLER(F_PointDistance) {
  // Coordinates are x1, y1, x2, y2; the differences and the sum of squares are float, so the float
  // overload of std::sqrt runs.
  float dx = Single(RealArg(argc, args, 2)) - Single(RealArg(argc, args, 0));
  float dy = Single(RealArg(argc, args, 3)) - Single(RealArg(argc, args, 1));
  SetReal(result, std::sqrt(dx * dx + dy * dy));
}

HANDLER(F_PointDistance3D) {
  float dx = Single(RealArg(argc, args, 3)) - Single(RealArg(argc, args, 0));
  float dy = Single(RealArg(argc, args, 4)) - Single(RealArg(argc, args, 1));
  float dz = Single(RealArg(argc, args, 5)) - Single(RealArg(argc, args, 2));
  SetReal(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

HANDLER(F_PointDirection) {
  float dx = Single(RealArg(argc, args, 2)) - Single(RealArg(argc, args, 0));
  float dy = Single(RealArg(argc, args, 3)) - Single(RealArg(argc, args, 1));
  // Vertical and coincident cases skip atan2: dy > 0 is straight down, 270; dy < 0 is up, 90; no
  // difference at all gives 0.
  if (dx == 0.0f) {
    SetReal(result, dy > 0 ? 270 : dy < 0 ? 90 : 0);
    return;
  }
  // Traced: to (1, -1) atan2 yields -45 and the result is 45; to (1, 1) it yields 45 and the
  // result is 315; to (1, 0) it yields 0, negation gives -0, and NoNegativeZero returns 0.
  float a = Single(std::atan2(Wide(dy), Wide(dx))) * 180.0f / kPiF;
  // The y axis points down, so directions turn the other way round.
  SetReal(result, NoNegativeZero(a <= 0 ? -a : 360.0f - a));
}

// A result within 0.0001 above (or below) a whole number becomes that number.
double SnapFraction(float r) {
  float integral;
  float fraction = std::modf(r, &integral);
  // Only fractions with magnitude under 0.0001 snap: 7.00003 becomes 7, but 6.9999995 stays,
  // because its fraction is 0.9999995.
  return NoNegativeZero(std::fabs(fraction) < 0.0001f ? integral : r);
}

HANDLER(F_LengthDirX) {
  float length = Single(RealArg(argc, args, 0));
  // Converting degrees in float with float pi makes lengthdir_x(10, 60) land on 4.9999995, which
  // SnapFraction leaves alone.
  float radians = Single(RealArg(argc, args, 1)) * kPiF / 180.0f;
  SetReal(result, SnapFraction(Single(std::cos(Wide(radians))) * length));
}

HANDLER(F_LengthDirY) {
  float length = Single(RealArg(argc, args, 0));
  float radians = Single(RealArg(argc, args, 1)) * kPiF / 180.0f;
  // Negating the sine makes positive angles point up: lengthdir_y(10, 90) is -10.
  SetReal(result, SnapFraction(-Single(std::sin(Wide(radians))) * length));
}

HANDLER(F_DotProduct) {
  double x1 = RealArg(argc, args, 0), y1 = RealArg(argc, args, 1);
  double x2 = RealArg(argc, args, 2), y2 = RealArg(argc, args, 3);
  // Unlike the normalised versions, these work on the full double values.
  SetReal(result, x1 * x2 + y1 * y2);
}

HANDLER(F_DotProduct3D) {
  double x1 = RealArg(argc, args, 0), y1 = RealArg(argc, args, 1), z1 = RealArg(argc, args, 2);
  double x2 = RealArg(argc, args, 3), y2 = RealArg(argc, args, 4), z2 = RealArg(argc, args, 5);
  SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// The dot product of the two vectors over the product of their lengths; a
// vector of length 0 has no direction and gives 0 rather than NaN.
double NormalisedDot(const float* a, const float* b, int n) {
  float dot = 0, la = 0, lb = 0;
  for (int i = 0; i < n; ++i) {
    dot += a[i] * b[i];
    la += a[i] * a[i];
    lb += b[i] * b[i];
  }
  float lengths = std::sqrt(la) * std::sqrt(lb);
  // A zero or NaN product of lengths returns 0.
  if (!(lengths != 0.0f)) return 0;
  // (1, 0) against (0, 1) gives 0 / 1 = 0; (2, 0) against (5, 0) gives 10 / 10 = 1.
  return dot / lengths;
}

HANDLER(F_DotProductNormalised) {
  // Components are x1, y1, then x2, y2, each rounded to float.
  float a[2] = {Single(RealArg(argc, args, 0)), Single(RealArg(argc, args, 1))};
  float b[2] = {Single(RealArg(argc, args, 2)), Single(RealArg(argc, args, 3))};
  SetReal(result, NormalisedDot(a, b, 2));
}

HANDLER(F_DotProduct3DNormalised) {
  float a[3] = {Single(RealArg(argc, args, 0)), Single(RealArg(argc, args, 1)), Single(RealArg(argc, args, 2))};
  float b[3] = {Single(RealArg(argc, args, 3)), Single(RealArg(argc, args, 4)), Single(RealArg(argc, args, 5))};
  SetReal(result, NormalisedDot(a, b, 3));
}

#undef HANDLER

// Each entry binds a script name to its handler and an argument count; min3 and max3 share F_Min
// and F_Max with a count of 3.
constexpr BuiltinDef kNumberBuiltins[] = {
    {"random", F_Random, 1},
    {"random_range", F_RandomRange, 2},
    {"irandom", F_IRandom, 1},
    {"irandom_range", F_IRandomRange, 2},
    {"random_set_seed", F_RandomSetSeed, 1},
    {"random_get_seed", F_RandomGetSeed, 0},
    {"randomize", F_Randomize, 0},
    {"choose", F_Choose, -1},
    {"abs", F_Abs, 1},
    {"round", F_Round, 1},
    {"floor", F_Floor, 1},
    {"ceil", F_Ceil, 1},
    {"sign", F_Sign, 1},
    {"frac", F_Frac, 1},
    {"sqrt", F_Sqrt, 1},
    {"sqr", F_Sqr, 1},
    {"exp", F_Exp, 1},
    {"ln", F_Ln, 1},
    {"log2", F_Log2, 1},
    {"log10", F_Log10, 1},
    {"logn", F_LogN, 2},
    {"power", F_Power, 2},
    {"sin", F_Sin, 1},
    {"cos", F_Cos, 1},
    {"tan", F_Tan, 1},
    {"arcsin", F_ArcSin, 1},
    {"arccos", F_ArcCos, 1},
    {"arctan", F_ArcTan, 1},
    {"arctan2", F_ArcTan2, 2},
    {"degtorad", F_DegToRad, 1},
    {"radtodeg", F_RadToDeg, 1},
    {"min", F_Min, -1},
    {"max", F_Max, -1},
    {"min3", F_Min, 3},
    {"max3", F_Max, 3},
    {"mean", F_Mean, -1},
    {"median", F_Median, -1},
    {"clamp", F_Clamp, 3},
    {"lerp", F_Lerp, -1},
    {"point_distance", F_PointDistance, 4},
    {"point_distance_3d", F_PointDistance3D, 6},
    {"point_direction", F_PointDirection, 4},
    {"lengthdir_x", F_LengthDirX, 2},
    {"lengthdir_y", F_LengthDirY, 2},
    {"dot_product", F_DotProduct, 4},
    {"dot_product_3d", F_DotProduct3D, 6},
    {"dot_product_normalised", F_DotProductNormalised, 4},
    {"dot_product_3d_normalised", F_DotProduct3DNormalised, 6},
};

}  // namespace

// The returned span refers to the constant table, which lives for the whole run.
std::span<const BuiltinDef> Math_NumberBuiltins() { return kNumberBuiltins; }
