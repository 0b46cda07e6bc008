// random*, the numeric functions, min/max/mean/median/clamp/lerp and the vector
// helpers. Many results are deliberately computed in single precision: games
// depend on the exact values (lengthdir_x(10, 60) is 4.9999995, not 5).
#include <algorithm>
#include <cmath>

#include "core/containers.h"
#include "core/numeric.h"
#include "stringmath/random.h"
#include "stringmath/stringmath.h"
#include "value/builtin.h"
#include "value/report.h"

namespace {


// The same single-precision pi is kept twice: kPiF feeds the float arithmetic of the direction
// helpers, and kPiSingle lets degtorad and radtodeg use that rounded value in double arithmetic.
constexpr float kPiF = 3.1415927410125732f;  // pi rounded to single precision
constexpr double kPiSingle = 3.1415927410125732;


// ---- random numbers --------------------------------------------------------

BUILTIN_HANDLER(F_random) { Result_Real(result, Arg_Real(argc, args, 0, 0.0) * Random_NextReal()); }

// The smaller bound plus the absolute span makes argument order irrelevant: random_range(5, 2) and
// random_range(2, 5) both give 2 + r * 3 with r in [0, 1), so results lie in [2, 5).
BUILTIN_HANDLER(F_random_range) {
  double a = Arg_Real(argc, args, 0, 0.0), b = Arg_Real(argc, args, 1, 0.0);
  Result_Real(result, std::min(a, b) + Random_NextReal() * std::fabs(b - a));
}

BUILTIN_HANDLER(F_irandom) {
  double x = Arg_Real(argc, args, 0, 0.0);
  // Stepping one away from zero before truncating makes the bound inclusive: x = 5 gives n = 6 and
  // results 0..5, x = -3.5 gives -4.5, so n = -4 and results 0, -1, -2 or -3, and x = 0 gives n =
  // 1 and always 0.
  int64_t n = TruncToInt64(x < 0 ? x + -1 : x + 1);
  // Returning here leaves the result exactly as the caller passed it.
  if (n == 0) return;  // only NaN gets here
  // Negating in unsigned arithmetic gives the magnitude even for the most negative int64, where
  // negating n itself would overflow.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The 63-bit draw is never negative, so the remainder lies in 0..magnitude-1 before the sign of
  // n is restored.
  double r = static_cast<double>(static_cast<uint64_t>(Random_Next63()) % magnitude);
  Result_Real(result, n < 0 ? -r : r);
}

BUILTIN_HANDLER(F_irandom_range) {
  double a = Arg_Real(argc, args, 0, 0.0), b = Arg_Real(argc, args, 1, 0.0);
  double lo = std::min(a, b);
  // The span plus one, truncated, counts the whole numbers on offer, and the truncated lower bound
  // is then added: irandom_range(2.7, 5.2) gives n = 3 and results 2, 3 or 4, while
  // irandom_range(-2.5, 1) gives n = 4 and results -2..1.
  int64_t n = TruncToInt64(std::fabs(b - a) + 1);
  if (n <= 0) return;  // NaN
  Result_Real(result, std::trunc(lo) + static_cast<double>(Random_Next63() % n));
}

BUILTIN_HANDLER(F_random_set_seed) {
  // The truncated seed's low 32 bits; the wrapping helper also defines NaN and huge seeds.
  Random_SetSeed(WrapToUInt32(Arg_Real(argc, args, 0, 0.0)));
  // The script always receives 0 from this call.
  Result_Real(result, 0);
}

// This is the seed last stored, whether it came from random_set_seed, from randomize or from the
// zero seed the generator starts with.
BUILTIN_HANDLER(F_random_get_seed) { Result_Real(result, Random_GetSeed()); }

// The clock-derived seed is handed back, so a script can keep it and replay the same sequence
// later through random_set_seed.
BUILTIN_HANDLER(F_randomize) { Result_Real(result, Random_Randomize()); }

BUILTIN_HANDLER(F_choose) {
  // With no arguments there is nothing to pick and the result stays as passed in.
  if (argc <= 0) return;
  // The 32-bit draw modulo the count picks the index, and the chosen value is copied whole, so a
  // string argument comes back as that string.
  Result_Copy(result, args[Random_Next() % static_cast<uint32_t>(argc)]);
}

// ---- numbers ---------------------------------------------------------------

// The single-precision convention of the trigonometric functions.
double SingleResult(double r) {
  float f = static_cast<float>(r);
  // Narrowing happens first, so the caller sees the float value; magnitudes under 0.00001 then
  // become exactly 0, which turns sin of 180 degrees in radians, about -8.7e-8, into 0.
  return std::fabs(f) < 0.00001f ? 0.0 : f;
}
// Every double is rounded to the nearest float and values beyond float range become infinite; 0.1,
// for instance, becomes 0.100000001490116.
float Single(double x) { return static_cast<float>(x); }
// The library functions run in double on single-precision inputs; the float
// overloads could differ from the correctly rounded result in the last place.
double Wide(float f) { return f; }

// abs goes through float, so abs(0.1) returns 0.100000001490116 rather than 0.1.
BUILTIN_HANDLER(F_abs) { Result_Real(result, std::fabs(Single(Arg_Real(argc, args, 0, 0.0)))); }
BUILTIN_HANDLER(F_round) { Result_Real(result, RoundToInt32(Arg_Real(argc, args, 0, 0.0))); }
BUILTIN_HANDLER(F_floor) { Result_Real(result, SaturateToInt32(std::floor(Arg_Real(argc, args, 0, 0.0)))); }
BUILTIN_HANDLER(F_ceil) { Result_Real(result, SaturateToInt32(std::ceil(Arg_Real(argc, args, 0, 0.0)))); }
BUILTIN_HANDLER(F_sign) {
  double x = Arg_Real(argc, args, 0, 0.0);
  // A NaN argument fails both comparisons and gives 0.
  Result_Real(result, x > 0 ? 1 : x < 0 ? -1 : 0);
}
BUILTIN_HANDLER(F_frac) {
  double integral;
  // modf keeps the argument's sign, so frac(-2.75) is -0.75 and frac(2.75) is 0.75; the integral
  // part is thrown away.
  Result_Real(result, std::modf(Arg_Real(argc, args, 0, 0.0), &integral));
}
BUILTIN_HANDLER(F_sqrt) {
  double x = Arg_Real(argc, args, 0, 0.0);
  // NaN and -0 both fail this test and reach std::sqrt, which returns NaN and -0 for them; only
  // values below zero report and yield 0.
  if (x < 0) {
    CodeError_Report(false, "Cannot apply sqrt to negative number.");
    Result_Real(result, 0);
    return;
  }
  Result_Real(result, std::sqrt(x));
}
BUILTIN_HANDLER(F_sqr) {
  double x = Arg_Real(argc, args, 0, 0.0);
  Result_Real(result, x * x);
}
BUILTIN_HANDLER(F_exp) { Result_Real(result, std::exp(Arg_Real(argc, args, 0, 0.0))); }
BUILTIN_HANDLER(F_ln) { Result_Real(result, std::log(Arg_Real(argc, args, 0, 0.0))); }
BUILTIN_HANDLER(F_log2) { Result_Real(result, std::log(Arg_Real(argc, args, 0, 0.0)) / std::log(2.0)); }
BUILTIN_HANDLER(F_log10) { Result_Real(result, std::log10(Arg_Real(argc, args, 0, 0.0))); }
// The first argument is the base and the second the value: logn(2, 8) is ln 8 / ln 2.
BUILTIN_HANDLER(F_logn) { Result_Real(result, std::log(Arg_Real(argc, args, 1, 0.0)) / std::log(Arg_Real(argc, args, 0, 0.0))); }
BUILTIN_HANDLER(F_power) { Result_Real(result, std::pow(Arg_Real(argc, args, 0, 0.0), Arg_Real(argc, args, 1, 0.0))); }

// Each trigonometric handler rounds its argument to float, widens it so the double overload runs,
// and sends the outcome through SingleResult.
BUILTIN_HANDLER(F_sin) { Result_Real(result, SingleResult(std::sin(Wide(Single(Arg_Real(argc, args, 0, 0.0)))))); }
BUILTIN_HANDLER(F_cos) { Result_Real(result, SingleResult(std::cos(Wide(Single(Arg_Real(argc, args, 0, 0.0)))))); }
BUILTIN_HANDLER(F_tan) { Result_Real(result, SingleResult(std::tan(Wide(Single(Arg_Real(argc, args, 0, 0.0)))))); }
BUILTIN_HANDLER(F_arctan) { Result_Real(result, SingleResult(std::atan(Wide(Single(Arg_Real(argc, args, 0, 0.0)))))); }
BUILTIN_HANDLER(F_arctan2) {
  // As with std::atan2, the first argument is y and the second x; both are rounded to float first.
  Result_Real(result, SingleResult(std::atan2(Wide(Single(Arg_Real(argc, args, 0, 0.0))), Wide(Single(Arg_Real(argc, args, 1, 0.0))))));
}

// The inverse function is a template argument so each instantiation calls it directly; Asin and
// Acos wrap the overloaded std names to give plain functions whose addresses can be used there.
template <double (*Fn)(double)>
void InverseTrig(Value& result, int argc, Value* args, const char* error) {
  float x = Single(Arg_Real(argc, args, 0, 0.0));
  // The range test runs on the float value, so an argument a hair above 1 that rounds to 1.0f is
  // accepted; anything outside reports the given message and yields 0.
  if (!(x >= -1.0f && x <= 1.0f)) {  // NaN lies outside too
    CodeError_Report(false, "%s", error);
    Result_Real(result, 0);
    return;
  }
  Result_Real(result, SingleResult(Fn(Wide(x))));
}
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
BUILTIN_HANDLER(F_arcsin) { InverseTrig<Asin>(result, argc, args, "Error in function arcsin()."); }
BUILTIN_HANDLER(F_arccos) { InverseTrig<Acos>(result, argc, args, "Error in function arccos()."); }

// degtorad multiplies by single-precision pi in double arithmetic, so degtorad(180) is
// 3.1415927410125732, slightly above the double pi.
BUILTIN_HANDLER(F_degtorad) { Result_Real(result, Arg_Real(argc, args, 0, 0.0) * kPiSingle / 180); }
BUILTIN_HANDLER(F_radtodeg) { Result_Real(result, Arg_Real(argc, args, 0, 0.0) * 180 / kPiSingle); }

// A copy of the smallest (largest) argument, the first of equal ones winning.
template <bool kMax>
void MinMax(Value& result, int argc, Value* args) {
  // All arguments are checked before any comparison, so a string in any position reports the error
  // and sets 0, even when a number would have won.
  for (int i = 0; i < argc; ++i) {
    if (!args[i].IsReal()) {
      CodeError_Report(false, kMax ? "Error max(): illegal argument; strings not permitted"
                                   : "Error min(): illegal argument; strings not permitted");
      Result_Real(result, 0);
      return;
    }
  }
  // Zero arguments leave the result untouched.
  if (argc <= 0) return;
  // Strict comparisons also mean a NaN never displaces the current best, while a NaN in first
  // place is never displaced: min(NaN, 1) is NaN and min(1, NaN) is 1.
  int best = 0;
  for (int i = 1; i < argc; ++i)
    if (kMax ? args[i].real > args[best].real : args[i].real < args[best].real) best = i;
  Result_Copy(result, args[best]);
}
BUILTIN_HANDLER(F_min) { MinMax<false>(result, argc, args); }
BUILTIN_HANDLER(F_max) { MinMax<true>(result, argc, args); }

BUILTIN_HANDLER(F_mean) {
  // Returning before the division keeps an empty call from dividing by zero; the result stays as
  // passed in.
  if (argc <= 0) return;
  double sum = 0;
  for (int i = 0; i < argc; ++i) sum += args[i].AsReal();
  // The plain average of the values: mean(1, 2, 4) is 7 / 3.
  Result_Real(result, sum / argc);
}

BUILTIN_HANDLER(F_median) {
  if (argc <= 0) return;
  CArray<double> values;
  values.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) values.push_back(args[i].AsReal());
  // NaN sorts last so that the order stays a strict weak ordering.
  auto less = [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
  // For an even count the upper of the two middle values is taken, not their average: median(1, 2,
  // 3, 4) places index 2 and gives 3. nth_element orders only as far as needed to put that element
  // in place.
  auto middle = values.begin() + argc / 2;
  std::nth_element(values.begin(), middle, values.end(), less);
  Result_Real(result, *middle);
}

BUILTIN_HANDLER(F_clamp) {
  // Testing lo before hi lets hi win when the bounds are swapped: clamp(5, 10, 0) first becomes
  // 10, then 0. A NaN x fails both tests and comes back unchanged.
  double x = Arg_Real(argc, args, 0, 0.0), lo = Arg_Real(argc, args, 1, 0.0), hi = Arg_Real(argc, args, 2, 0.0);
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  Result_Real(result, x);
}

BUILTIN_HANDLER(F_lerp) {
  // lerp requires exactly three arguments; any other count leaves the result untouched.
  if (argc != 3) return;
  double a = args[0].AsReal(), b = args[1].AsReal(), t = args[2].AsReal();
  // lerp(10, 20, 0.25) is 10 * 0.25 + 10 = 12.5; t outside [0, 1] extrapolates, so t = 2 gives 30.
  Result_Real(result, (b - a) * t + a);
}

// ---- vectors and directions -------------------------------------------------

// Negative zero would print and compare as zero, but stays out of results all the same.
double NoNegativeZero(float f) { return f == 0.0f ? 0.0 : f; }

BUILTIN_HANDLER(F_point_distance) {
  // Arguments are x1, y1, x2, y2; every coordinate is rounded to float and the sum of squares
  // stays float, so the float overload of std::sqrt produces the distance.
  float dx = Single(Arg_Real(argc, args, 2, 0.0)) - Single(Arg_Real(argc, args, 0, 0.0));
  float dy = Single(Arg_Real(argc, args, 3, 0.0)) - Single(Arg_Real(argc, args, 1, 0.0));
  Result_Real(result, std::sqrt(dx * dx + dy * dy));
}

BUILTIN_HANDLER(F_point_distance_3d) {
  float dx = Single(Arg_Real(argc, args, 3, 0.0)) - Single(Arg_Real(argc, args, 0, 0.0));
  float dy = Single(Arg_Real(argc, args, 4, 0.0)) - Single(Arg_Real(argc, args, 1, 0.0));
  float dz = Single(Arg_Real(argc, args, 5, 0.0)) - Single(Arg_Real(argc, args, 2, 0.0));
  Result_Real(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

BUILTIN_HANDLER(F_point_direction) {
  float dx = Single(Arg_Real(argc, args, 2, 0.0)) - Single(Arg_Real(argc, args, 0, 0.0));
  float dy = Single(Arg_Real(argc, args, 3, 0.0)) - Single(Arg_Real(argc, args, 1, 0.0));
  // A zero horizontal difference is answered without atan2: a target below (dy > 0) is 270, above
  // is 90, and the same point is 0.
  if (dx == 0.0f) {
    Result_Real(result, dy > 0 ? 270 : dy < 0 ? 90 : 0);
    return;
  }
  // Traced: towards (1, -1) atan2 gives -45, returned as 45; towards (1, 1) it gives 45, returned
  // as 315; towards (-1, 0) it gives 180, returned as 180; towards (1, 0) it gives 0, negated to
  // -0 and returned as 0.
  float a = Single(std::atan2(Wide(dy), Wide(dx))) * 180.0f / kPiF;
  // The y axis points down, so directions turn the other way round.
  Result_Real(result, NoNegativeZero(a <= 0 ? -a : 360.0f - a));
}

// A result within 0.0001 above (or below) a whole number becomes that number.
double SnapFraction(float r) {
  float integral;
  float fraction = std::modf(r, &integral);
  // Only a fraction of magnitude below 0.0001 snaps, so 4.9999995 stays (its fraction is
  // 0.9999995) while 3.00005 becomes 3 and -3.00005 becomes -3.
  return NoNegativeZero(std::fabs(fraction) < 0.0001f ? integral : r);
}

BUILTIN_HANDLER(F_lengthdir_x) {
  float length = Single(Arg_Real(argc, args, 0, 0.0));
  // The degree conversion runs in float with float pi: 90 becomes 1.5707964f, whose cosine is
  // about -4.4e-8, so lengthdir_x(10, 90) first gives about -4.4e-7, which SnapFraction turns into
  // 0.
  float radians = Single(Arg_Real(argc, args, 1, 0.0)) * kPiF / 180.0f;
  Result_Real(result, SnapFraction(Single(std::cos(Wide(radians))) * length));
}

BUILTIN_HANDLER(F_lengthdir_y) {
  float length = Single(Arg_Real(argc, args, 0, 0.0));
  float radians = Single(Arg_Real(argc, args, 1, 0.0)) * kPiF / 180.0f;
  // The sine is negated because y grows downwards: lengthdir_y(10, 90) is -10, a step upwards.
  Result_Real(result, SnapFraction(-Single(std::sin(Wide(radians))) * length));
}

BUILTIN_HANDLER(F_dot_product) {
  double x1 = Arg_Real(argc, args, 0, 0.0), y1 = Arg_Real(argc, args, 1, 0.0);
  double x2 = Arg_Real(argc, args, 2, 0.0), y2 = Arg_Real(argc, args, 3, 0.0);
  // These dot products keep full double precision, unlike the normalised ones, which round every
  // component to float.
  Result_Real(result, x1 * x2 + y1 * y2);
}

BUILTIN_HANDLER(F_dot_product_3d) {
  double x1 = Arg_Real(argc, args, 0, 0.0), y1 = Arg_Real(argc, args, 1, 0.0), z1 = Arg_Real(argc, args, 2, 0.0);
  double x2 = Arg_Real(argc, args, 3, 0.0), y2 = Arg_Real(argc, args, 4, 0.0), z2 = Arg_Real(argc, args, 5, 0.0);
  Result_Real(result, x1 * x2 + y1 * y2 + z1 * z2);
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
  // The negated test also sends a NaN product of lengths to 0.
  if (!(lengths != 0.0f)) return 0;
  // For (3, 4) and (4, 3) the sums give 24 / (5 * 5) = 0.96.
  return dot / lengths;
}

BUILTIN_HANDLER(F_dot_product_normalised) {
  // Arguments are x1, y1, x2, y2, each rounded to float.
  float a[2] = {Single(Arg_Real(argc, args, 0, 0.0)), Single(Arg_Real(argc, args, 1, 0.0))};
  float b[2] = {Single(Arg_Real(argc, args, 2, 0.0)), Single(Arg_Real(argc, args, 3, 0.0))};
  Result_Real(result, NormalisedDot(a, b, 2));
}

BUILTIN_HANDLER(F_dot_product_3d_normalised) {
  float a[3] = {Single(Arg_Real(argc, args, 0, 0.0)), Single(Arg_Real(argc, args, 1, 0.0)), Single(Arg_Real(argc, args, 2, 0.0))};
  float b[3] = {Single(Arg_Real(argc, args, 3, 0.0)), Single(Arg_Real(argc, args, 4, 0.0)), Single(Arg_Real(argc, args, 5, 0.0))};
  Result_Real(result, NormalisedDot(a, b, 3));
}

#undef HANDLER

// Each entry pairs the script name with its handler and an argument count; min3 and max3 reuse
// F_min and F_max with a count of 3, and -1 is the count of choose, min, max, mean, median and
// lerp.
constexpr BuiltinDef kNumberBuiltins[] = {
    {"random", F_random, 1},
    {"random_range", F_random_range, 2},
    {"irandom", F_irandom, 1},
    {"irandom_range", F_irandom_range, 2},
    {"random_set_seed", F_random_set_seed, 1},
    {"random_get_seed", F_random_get_seed, 0},
    {"randomize", F_randomize, 0},
    {"choose", F_choose, -1},
    {"abs", F_abs, 1},
    {"round", F_round, 1},
    {"floor", F_floor, 1},
    {"ceil", F_ceil, 1},
    {"sign", F_sign, 1},
    {"frac", F_frac, 1},
    {"sqrt", F_sqrt, 1},
    {"sqr", F_sqr, 1},
    {"exp", F_exp, 1},
    {"ln", F_ln, 1},
    {"log2", F_log2, 1},
    {"log10", F_log10, 1},
    {"logn", F_logn, 2},
    {"power", F_power, 2},
    {"sin", F_sin, 1},
    {"cos", F_cos, 1},
    {"tan", F_tan, 1},
    {"arcsin", F_arcsin, 1},
    {"arccos", F_arccos, 1},
    {"arctan", F_arctan, 1},
    {"arctan2", F_arctan2, 2},
    {"degtorad", F_degtorad, 1},
    {"radtodeg", F_radtodeg, 1},
    {"min", F_min, -1},
    {"max", F_max, -1},
    {"min3", F_min, 3},
    {"max3", F_max, 3},
    {"mean", F_mean, -1},
    {"median", F_median, -1},
    {"clamp", F_clamp, 3},
    {"lerp", F_lerp, -1},
    {"point_distance", F_point_distance, 4},
    {"point_distance_3d", F_point_distance_3d, 6},
    {"point_direction", F_point_direction, 4},
    {"lengthdir_x", F_lengthdir_x, 2},
    {"lengthdir_y", F_lengthdir_y, 2},
    {"dot_product", F_dot_product, 4},
    {"dot_product_3d", F_dot_product_3d, 6},
    {"dot_product_normalised", F_dot_product_normalised, 4},
    {"dot_product_3d_normalised", F_dot_product_3d_normalised, 6},
};

}  // namespace

// The span views a constant array of static storage duration, so callers may keep it for the whole
// run.
std::span<const BuiltinDef> Math_NumberBuiltins() { return kNumberBuiltins; }
