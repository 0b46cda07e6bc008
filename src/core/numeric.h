// Numeric helpers shared by every subsystem: rounding, truncation, saturating and
// modular conversions with defined results for NaN, infinities and huge values,
// and number text that does not depend on the process locale.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN stays NaN.
double RoundHalfEven(double v);

// Saturating conversions: NaN -> 0, values beyond the range -> the nearest bound.
int32_t SaturateToInt32(double v);
int64_t SaturateToInt64(double v);
uint32_t SaturateToUInt32(double v);

// Index/id/count arguments: round half to even, then saturate.
int32_t RoundToInt32(double v);
// A truth given as a number: true from 0.5 up.
inline bool TruthOf(double v) { return v >= 0.5; }
int64_t RoundToInt64(double v);
// Toward zero, then saturate. Inside the 32-bit range the cast alone truncates
// toward zero: the common case stays inline (conv.v.i of every index).
inline int32_t TruncToInt32(double v) {
  return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : SaturateToInt32(v);
}
int64_t TruncToInt64(double v);

// Modular conversion (two's complement wrap of the truncated value), as for colours
// and bit masks: 4294967295 -> -1, 2^32 + 5 -> 5. NaN and infinities -> 0.
int32_t WrapToInt32(double v);
uint32_t WrapToUInt32(double v);
int64_t WrapToInt64(double v);

// Number text with a fixed number of decimals, '.' as separator whatever the locale.
std::string FormatFixed(double v, int decimals);
// Shortest text that reads back as the same double.
std::string FormatShortest(double v);
// Parses a whole number text ('.' separator, optional sign and exponent); nothing
// when the text is not entirely a number.
std::optional<double> ParseNumber(std::string_view text);
