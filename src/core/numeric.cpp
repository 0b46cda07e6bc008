/*
 * Converts doubles to integers with defined results for NaN, infinities and huge values, and
 * numbers to and from locale-independent text. The rounding and truncating conversions all funnel
 * into Saturate, which clamps to the target range; the wrap conversions reduce modulo 2^32 or 2^64
 * instead.
 */
#include "core/numeric.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

double RoundHalfEven(double v) { return std::nearbyint(v); }  // default FE_TONEAREST

namespace {
template <class I>
I Saturate(double v) {
  if (std::isnan(v)) return 0;
  // Compare in double against bounds that are exactly representable.
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  // max() + 1 is a power of two and exact, while int64 max itself becomes 2^63 as a double, so the
  // bound is tested as max + 1 with v >= hiExclusive.
  constexpr double hiExclusive = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hiExclusive) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}
}  // namespace

int32_t SaturateToInt32(double v) { return Saturate<int32_t>(std::trunc(v)); }
int64_t SaturateToInt64(double v) { return Saturate<int64_t>(std::trunc(v)); }
uint32_t SaturateToUInt32(double v) { return Saturate<uint32_t>(std::trunc(v)); }

int32_t RoundToInt32(double v) { return Saturate<int32_t>(RoundHalfEven(v)); }
int64_t RoundToInt64(double v) { return Saturate<int64_t>(RoundHalfEven(v)); }
int64_t TruncToInt64(double v) { return Saturate<int64_t>(std::trunc(v)); }

uint32_t WrapToUInt32(double v) {
  if (!std::isfinite(v)) return 0;
  // fmod keeps the dividend's sign, so -1 stays -1 here and is lifted to 4294967295.
  double t = std::fmod(std::trunc(v), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<uint32_t>(t);
}
int32_t WrapToInt32(double v) { return static_cast<int32_t>(WrapToUInt32(v)); }
int64_t WrapToInt64(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (std::fabs(t) < 9223372036854775808.0) return static_cast<int64_t>(t);
  // Beyond 2^63 a double is a multiple of 2^11; reduce it modulo 2^64 exactly.
  double m = std::fmod(t, 18446744073709551616.0);
  if (m < 0) m += 18446744073709551616.0;
  // m = 2^63 + 2048 becomes 2048 plus 2^63 as uint64, which as int64 is -9223372036854773760.
  if (m >= 9223372036854775808.0) return static_cast<int64_t>(static_cast<uint64_t>(m - 9223372036854775808.0) + (1ull << 63));
  return static_cast<int64_t>(m);
}

std::string FormatFixed(double v, int decimals) {
  if (decimals < 0) decimals = 0;
  // The clamp bounds the output: -DBL_MAX with 100 decimals needs about 411 characters, within
  // buf.
  if (decimals > 100) decimals = 100;
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  return std::string(buf, r.ptr);
}

std::string FormatShortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> ParseNumber(std::string_view text) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;  // from_chars does not take a leading '+'
  if (b == e) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
    // Overflow reads as infinity and underflow as zero, as strtod does; the C
    // locale keeps the separator a '.' whatever the process locale is.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a NUL-terminated string, which a string_view does not promise.
    std::string s(b, e);
    return strtod_l(s.c_str(), nullptr, cLocale);
  }
  // Leftover characters, as in "12px" or " 12", reject the whole text.
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}
