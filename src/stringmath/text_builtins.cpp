// Conversions between numbers and texts, and the string* functions. Positions
// count characters from 1 and are found by decoding from the start of the text;
// searches compare character codes at character positions. Characters are
// located by decoding, but the bytes of a kept character are copied as they
// are, so a malformed sequence is never turned into other characters.
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/containers.h"
#include "core/numeric.h"
#include "stringmath/chars.h"
#include "stringmath/stringmath.h"
#include "value/builtin.h"
#include "value/report.h"
#include "value/text.h"

namespace {


// The largest size_t, which no real byte offset can equal; MatchAt returns it for a miss, and an
// empty Match carries it in begin and end.
constexpr size_t kNoMatch = static_cast<size_t>(-1);


// Hands the builder's bytes to the result as owned text; Take leaves the builder empty.
void SetBuilt(Value& result, TextBuilder& text) { Result_OwnedText(result, text.Take()); }

// The byte just past the characters pattern[from..] when they begin at byte pos
// of text; kNoMatch otherwise.
size_t MatchAt(std::string_view text, size_t pos, const CArray<CharCode>& pattern, size_t from = 0) {
  // Starting at byte pos, one character is decoded per remaining pattern code; running out of text
  // or any differing code returns kNoMatch. FindFrom passes from = 1 after checking pattern[0]
  // itself.
  CharReader r(text);
  r.pos = pos;
  for (size_t i = from; i < pattern.size(); ++i)
    if (r.AtEnd() || r.Next() != pattern[i]) return kNoMatch;
  return r.pos;
}

struct Match {
  size_t begin = kNoMatch;  // byte offsets
  size_t end = kNoMatch;
  size_t position = 0;  // 1-based character position
};
// The first occurrence of `pattern` at a character position at or after byte
// `from`; its position counts characters from there.
Match FindFrom(std::string_view text, size_t from, const CArray<CharCode>& pattern) {
  // With no pattern codes there is nothing to find, so the default Match comes back and callers
  // see "not found".
  if (pattern.empty()) return {};
  CharReader r(text);
  r.pos = from;
  // Every character is tried as a possible start; after a failed try the scan goes on from the
  // next character, not from the end of the partial match. In "aab" with pattern "ab" the first
  // try fails and the second matches, giving begin 1, end 3 and position 2.
  for (size_t position = 1; !r.AtEnd(); ++position) {
    size_t begin = r.pos;
    if (r.Next() != pattern[0]) continue;
    size_t end = MatchAt(text, r.pos, pattern, 1);
    if (end != kNoMatch) return {begin, end, position};
  }
  return {};
}

// ---- conversions -------------------------------------------------------------

BUILTIN_HANDLER(F_real) {
  // Reals are returned as they are; all other kinds go through their text.
  const Value& a = Arg_At(argc, args, 0);
  if (a.IsReal()) {
    Result_Real(result, a.real);
    return;
  }
  std::string_view text = Arg_TextView(argc, args, 0, {});
  CArray<char> kept;
  kept.reserve(text.size() + 1);
  // Every byte of 128 or more is removed, even between digits, so the digits around it join;
  // blanks are kept here and trimmed only at the two ends below.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 128) kept.push_back(c);
  size_t b = 0, e = kept.size();
  while (b < e && static_cast<unsigned char>(kept[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(kept[e - 1]) <= 32) --e;
  // If nothing but blanks remains, result is left as it was.
  if (b == e) return;
  // The terminator placed at e ends the number there for strtod_l, while the blanks before b are
  // skipped by the pointer offset. The extra reserved byte is for this terminator.
  kept.resize(e);
  kept.push_back('\0');
  // The C locale keeps '.' the separator whatever locale the process runs in.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // Only the leading number is read and the rest ignored, so "7e2 apples" gives 700. Text with no
  // leading number gives 0.
  Result_Real(result, strtod_l(kept.data() + b, nullptr, cLocale));
}

BUILTIN_HANDLER(F_string) {
  const Value& a = Arg_At(argc, args, 0);
  Result_OwnedText(result, Value_ToString(&a));
}

BUILTIN_HANDLER(F_string_format) {
  const Value& value = Arg_At(argc, args, 0);
  // For a text, the text is the result and the other two arguments go unread.
  if (value.IsString()) {
    Result_Text(result, Arg_TextView(argc, args, 0, {}));
    return;
  }
  // With value 2.5, total 7 and decimals 1, the width is 6 and the precision 1, so digits is
  // "2.5", pad is 3 and the result is "   2.5". A total of -7 gives width -8 and "2.5" followed by
  // five spaces.
  double total = Arg_Real(argc, args, 1, 0.0), decimals = Arg_Real(argc, args, 2, 0.0);
  // The width of "%<width>.<decimals>f": a negative width aligns to the left.
  int64_t width = TruncToInt64(total - decimals);
  int64_t precision = TruncToInt64(decimals);
  if (width > kMaxFormatWidth || width < -int64_t{kMaxFormatWidth}) {
    CodeError_Report(false, "string_format: width %lld is beyond the limit of %d", static_cast<long long>(width),
                     kMaxFormatWidth);
    Result_Text(result, "");
    return;
  }
  if (precision > kMaxFormatDecimals) {
    CodeError_Report(false, "string_format: %lld decimals is beyond the limit of %d",
                     static_cast<long long>(precision), kMaxFormatDecimals);
    Result_Text(result, "");
    return;
  }
  // A negative decimals count is quietly treated as 0; only counts above the limit are reported.
  if (precision < 0) precision = 0;
  std::string digits = FormatFixed(value.AsReal(), static_cast<int>(precision));
  size_t field = static_cast<size_t>(width < 0 ? -width : width);
  // When the digits are wider than the field, nothing is cut and no padding is added.
  size_t pad = field > digits.size() ? field - digits.size() : 0;
  TextBuilder out;
  if (width > 0) out.Append(std::string(pad, ' '));
  out.Append(digits);
  if (width < 0) out.Append(std::string(pad, ' '));
  SetBuilt(result, out);
}

BUILTIN_HANDLER(F_chr) {
  TextBuilder out;
  // The code is wrapped and masked to 16 bits, so 66 and 65602 both give "B". A code that masks to
  // 0 gives the empty text.
  CharCode code = WrapToUInt32(Arg_Real(argc, args, 0, 0.0)) & 0xFFFFu;
  if (code != 0) out.AppendChar(code);
  SetBuilt(result, out);
}

BUILTIN_HANDLER(F_ansi_char) {
  // Rounded, wrapped, then reduced to its low byte: 322 gives byte 66. The byte goes into the text
  // unencoded, and a zero byte gives the empty text.
  char byte = static_cast<char>(WrapToUInt32(RoundHalfEven(Arg_Real(argc, args, 0, 0.0))) & 0xFFu);
  Result_Text(result, byte ? std::string_view(&byte, 1) : std::string_view());
}

BUILTIN_HANDLER(F_ord) {
  std::string_view text = Arg_TextView(argc, args, 0, {});
  // Empty text leaves result unset; otherwise the first character is decoded and its code becomes
  // the number.
  if (text.empty()) return;
  CharCode code;
  Chars_Decode(text, 0, &code);
  Result_Real(result, code);
}

// ---- text functions ---------------------------------------------------------------

BUILTIN_HANDLER(F_string_length) { Result_Real(result, static_cast<double>(Chars_Count(Arg_TextView(argc, args, 0, {})))); }

// The length in bytes: each multi-byte character counts once per byte here but once in
// string_length.
BUILTIN_HANDLER(F_string_byte_length) { Result_Real(result, static_cast<double>(Arg_TextView(argc, args, 0, {}).size())); }

BUILTIN_HANDLER(F_string_pos) {
  std::string_view pattern = Arg_TextView(argc, args, 0, {}), text = Arg_TextView(argc, args, 1, {});
  // An empty pattern or text, or no occurrence, leaves result untouched. The position counts
  // characters from the start, since the search begins at byte 0.
  if (pattern.empty() || text.empty()) return;
  Match m = FindFrom(text, 0, Chars_DecodeAll(pattern));
  if (m.begin != kNoMatch) Result_Real(result, static_cast<double>(m.position));
}

bool KindsAre(int argc, const Value* args, std::initializer_list<ValueKind> kinds) {
  // Fails unless argc equals the number of listed kinds, checked in order.
  if (argc != static_cast<int>(kinds.size())) return false;
  int i = 0;
  for (ValueKind k : kinds)
    if (args[i++].Kind() != k) return false;
  return true;
}

// Moves the reader over n characters; false when the text ends first.
bool Skip(CharReader& r, int64_t n) {
  // Zero or negative counts succeed without moving. The end is checked before each step, so a skip
  // ending exactly at the end still succeeds.
  for (int64_t i = 0; i < n; ++i) {
    if (r.AtEnd()) return false;
    r.Next();
  }
  return true;
}

BUILTIN_HANDLER(F_string_copy) {
  // Wrong argument count or kinds give the empty text, without a report.
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real, ValueKind::Real})) {
    Result_Text(result, "");
    return;
  }
  std::string_view text = Arg_TextView(argc, args, 0, {});
  int32_t givenIndex = RoundToInt32(args[1].real), givenCount = RoundToInt32(args[2].real);
  // Indexes below 1 are raised to 1 and negative counts to 0; the report prints the values as
  // given.
  int64_t index = givenIndex < 1 ? 1 : givenIndex;
  int64_t count = givenCount < 0 ? 0 : givenCount;
  CharReader r(text);
  // For "xyz", index 4 succeeds with the empty result, while index 5 reports. A count that runs
  // past the end just stops at the end.
  if (!Skip(r, index - 1)) {
    CodeError_Report(false, "string_copy(%s, %d, %d): Index is out of bounds", std::string(text).c_str(), givenIndex,
                     givenCount);
    Result_Text(result, "");
    return;
  }
  size_t begin = r.pos;
  Skip(r, count);
  // The characters' bytes are taken unchanged: "año!" with index 2 and count 2 gives the bytes of
  // "ño".
  Result_Text(result, text.substr(begin, r.pos - begin));
}

BUILTIN_HANDLER(F_string_char_at) {
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real})) {
    Result_Text(result, "");
    return;
  }
  std::string_view text = Arg_TextView(argc, args, 0, {});
  int32_t index = RoundToInt32(args[1].real);
  CharReader r(text);
  // An index below 1 reads the first character; any index past the last character gives the empty
  // text, unreported.
  if (!Skip(r, index < 1 ? 0 : int64_t{index} - 1) || r.AtEnd()) {
    Result_Text(result, "");
    return;
  }
  size_t begin = r.pos;
  r.Next();
  Result_Text(result, text.substr(begin, r.pos - begin));
}

BUILTIN_HANDLER(F_string_byte_at) {
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real})) return;
  std::string_view text = Arg_TextView(argc, args, 0, {});
  if (text.empty()) return;
  // Indexes are clamped into the byte range, not reported: for "xyz", index -3 reads 'x' and index
  // 99 reads 'z'.
  int64_t index = RoundToInt32(args[1].real);
  if (index < 1) index = 1;
  if (index > static_cast<int64_t>(text.size())) index = static_cast<int64_t>(text.size());
  // Read as a signed byte, so bytes of 128 or more come out negative: 0xC3 gives -61.
  Result_Real(result, static_cast<int8_t>(text[static_cast<size_t>(index - 1)]));
}

BUILTIN_HANDLER(F_string_set_byte_at) {
  // Taken first so that wrong argument kinds still return this text unchanged.
  std::string_view text = Arg_TextView(argc, args, 0, {});
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real, ValueKind::Real})) {
    Result_Text(result, text);
    return;
  }
  int32_t index = RoundToInt32(args[1].real);
  // This index counts bytes, from 1 to the byte length; anything outside reports and returns the
  // text unchanged.
  if (index < 1 || static_cast<size_t>(index) > text.size()) {
    CodeError_Report(false, "string_set_byte_at : index beyond end of string");
    Result_Text(result, text);
    return;
  }
  Result_Text(result, text);
  // The byte is written into the result's copy, not into the argument's text. The value is wrapped
  // to its low 8 bits, so 511 stores 255.
  if (result.text) result.text[index - 1] = static_cast<char>(WrapToUInt32(args[2].real) & 0xFFu);
}

BUILTIN_HANDLER(F_string_delete) {
  std::string_view text = Arg_TextView(argc, args, 0, {});
  int32_t index = RoundToInt32(Arg_Real(argc, args, 1, 0.0)), count = RoundToInt32(Arg_Real(argc, args, 2, 0.0));
  CharReader r(text);
  // Nothing is removed, and nothing is reported, when the index or count is below 1 or the index
  // is past the last character.
  if (index < 1 || count < 1 || !Skip(r, int64_t{index} - 1) || r.AtEnd()) {
    Result_Text(result, text);
    return;
  }
  // For "abcdef" with index 3 and count 2, begin is byte 2 and the reader stops at byte 4, giving
  // "abef". Counts past the end delete to the end.
  size_t begin = r.pos;
  Skip(r, count);
  TextBuilder out;
  if (out.Append(text.substr(0, begin)) && out.Append(text.substr(r.pos))) SetBuilt(result, out);
  else Result_Text(result, "");
}

BUILTIN_HANDLER(F_string_insert) {
  std::string_view insert = Arg_TextView(argc, args, 0, {}), text = Arg_TextView(argc, args, 1, {});
  int32_t index = RoundToInt32(Arg_Real(argc, args, 2, 0.0));
  // Indexes below 1 insert at the front; otherwise the insert goes before character index, so "X"
  // into "abc" at 3 gives "abXc".
  size_t at = index < 1 ? 0 : Chars_Offset(text, static_cast<size_t>(index) - 1);
  TextBuilder out;
  if (out.Append(text.substr(0, at)) && out.Append(insert) && out.Append(text.substr(at))) SetBuilt(result, out);
  else Result_Text(result, "");
}

// The C library's case mapping as it stands in the "C" locale the runtime runs
// in: A-Z and a-z only, whatever the host's locale.
template <bool kUpper>
void MapCase(Value& result, int argc, Value* args) {
  std::string_view text = Arg_TextView(argc, args, 0, {});
  TextBuilder out;
  out.Reserve(text.size());
  // Only A-Z or a-z change; every other character is copied as its original bytes, malformed
  // sequences included.
  for (CharReader r(text); !r.AtEnd();) {
    size_t begin = r.pos;
    CharCode c = r.Next();
    if (kUpper && c >= 'a' && c <= 'z') out.AppendChar(c - 'a' + 'A');
    else if (!kUpper && c >= 'A' && c <= 'Z') out.AppendChar(c - 'A' + 'a');
    else out.Append(text.substr(begin, r.pos - begin));
  }
  SetBuilt(result, out);
}
BUILTIN_HANDLER(F_string_lower) { MapCase<false>(result, argc, args); }
BUILTIN_HANDLER(F_string_upper) { MapCase<true>(result, argc, args); }

BUILTIN_HANDLER(F_string_repeat) {
  std::string_view text = Arg_TextView(argc, args, 0, {});
  int32_t count = RoundToInt32(Arg_Real(argc, args, 1, 0.0));
  // Counts below 1 and empty texts give the empty text, unreported.
  if (count < 1 || text.empty()) {
    Result_Text(result, "");
    return;
  }
  // The check divides the cap instead of multiplying, so size * count cannot overflow. A 100-byte
  // text repeated 1,000,000 times would need 100,000,000 bytes, over the 67,108,864 cap, and is
  // refused.
  if (text.size() > kMaxTextResultBytes / static_cast<size_t>(count)) {
    CodeError_Report(false, "string_repeat: the result would be longer than %zu bytes", kMaxTextResultBytes);
    Result_Text(result, "");
    return;
  }
  TextBuilder out;
  // If reserving or any append fails, the result is the empty text, with no report.
  bool ok = out.Reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; ok && i < count; ++i) ok = out.Append(text);
  if (ok) SetBuilt(result, out);
  else Result_Text(result, "");
}

bool IsLetter(CharCode c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(CharCode c) { return c >= '0' && c <= '9'; }

// Kept characters are appended by code, not copied as bytes; the predicates below keep ASCII codes
// only.
template <bool (*Keep)(CharCode)>
void Filter(Value& result, std::string_view text) {
  TextBuilder out;
  for (CharReader r(text); !r.AtEnd();) {
    CharCode c = r.Next();
    if (Keep(c)) out.AppendChar(c);
  }
  SetBuilt(result, out);
}
bool IsLetterOrDigit(CharCode c) { return IsLetter(c) || IsDigit(c); }

BUILTIN_HANDLER(F_string_letters) { Filter<IsLetter>(result, Arg_TextView(argc, args, 0, {})); }
BUILTIN_HANDLER(F_string_digits) {
  // Unlike string_letters and string_lettersdigits, string_digits checks kinds; a wrong call
  // filters the empty text and so returns the empty text.
  Filter<IsDigit>(result, KindsAre(argc, args, {ValueKind::String}) ? Arg_TextView(argc, args, 0, {}) : std::string_view());
}
BUILTIN_HANDLER(F_string_lettersdigits) { Filter<IsLetterOrDigit>(result, Arg_TextView(argc, args, 0, {})); }

// Replaces the first (or every) occurrence, scanning left to right over the text
// not yet replaced. An empty search text matches nowhere.
template <bool kAll>
void Replace(Value& result, int argc, Value* args) {
  std::string_view text = Arg_TextView(argc, args, 0, {}), find = Arg_TextView(argc, args, 1, {}), with = Arg_TextView(argc, args, 2, {});
  CArray<CharCode> pattern = Chars_DecodeAll(find);
  // The cap applies only to the all form; string_replace's builder gets SIZE_MAX.
  TextBuilder out(kAll ? kMaxTextResultBytes : SIZE_MAX);
  size_t done = 0;  // bytes of text already written
  bool ok = true;
  for (Match m = FindFrom(text, 0, pattern); ok && m.begin != kNoMatch;) {
    ok = out.Append(text.substr(done, m.begin - done)) && out.Append(with);
    // The next search starts after the whole match, so inserted text is never rescanned and
    // matches cannot overlap: replacing "aa" with "x" in "aaaa" gives "xx".
    done = m.end;
    if (!kAll) break;
    m = FindFrom(text, done, pattern);
  }
  ok = ok && out.Append(text.substr(done));
  // Any failed append yields the empty text; only string_replace_all reports, naming the cap.
  if (!ok) {
    if (kAll)
      CodeError_Report(false, "string_replace_all: the result would be longer than %zu bytes", kMaxTextResultBytes);
    Result_Text(result, "");
    return;
  }
  SetBuilt(result, out);
}
BUILTIN_HANDLER(F_string_replace) { Replace<false>(result, argc, args); }
BUILTIN_HANDLER(F_string_replace_all) { Replace<true>(result, argc, args); }

BUILTIN_HANDLER(F_string_count) {
  std::string_view find = Arg_TextView(argc, args, 0, {}), text = Arg_TextView(argc, args, 1, {});
  // An empty search text leaves result unset.
  if (find.empty()) return;
  double count = 0;
  // Matches are found by bytes and the search restarts one byte after each start, so overlapping
  // matches count: "aa" occurs three times in "aaaa".
  for (size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + 1)) ++count;
  Result_Real(result, count);
}

#undef HANDLER

// Each entry pairs the name the game calls with its handler and its argument count.
constexpr BuiltinDef kTextBuiltins[] = {
    {"real", F_real, 1},
    {"string", F_string, 1},
    {"string_format", F_string_format, 3},
    {"chr", F_chr, 1},
    {"ansi_char", F_ansi_char, 1},
    {"ord", F_ord, 1},
    {"string_length", F_string_length, 1},
    {"string_byte_length", F_string_byte_length, 1},
    {"string_pos", F_string_pos, 2},
    {"string_copy", F_string_copy, 3},
    {"string_char_at", F_string_char_at, 2},
    {"string_byte_at", F_string_byte_at, 2},
    {"string_set_byte_at", F_string_set_byte_at, 3},
    {"string_delete", F_string_delete, 3},
    {"string_insert", F_string_insert, 3},
    {"string_lower", F_string_lower, 1},
    {"string_upper", F_string_upper, 1},
    {"string_repeat", F_string_repeat, 2},
    {"string_letters", F_string_letters, 1},
    {"string_digits", F_string_digits, 1},
    {"string_lettersdigits", F_string_lettersdigits, 1},
    {"string_replace", F_string_replace, 3},
    {"string_replace_all", F_string_replace_all, 3},
    {"string_count", F_string_count, 2},
};

}  // namespace

// A view of the static table, valid for the life of the process.
std::span<const BuiltinDef> Math_TextBuiltins() { return kTextBuiltins; }

std::span<const BuiltinDef> Math_Builtins() {
  // A plain vector: the table lives for the whole process, outside the memory manager's accounts.
  static const std::vector<BuiltinDef> all = [] {
    // Filled on the first call only, number functions before text ones; the span returned points
    // into this static vector.
    std::vector<BuiltinDef> defs(Math_NumberBuiltins().begin(), Math_NumberBuiltins().end());
    defs.insert(defs.end(), Math_TextBuiltins().begin(), Math_TextBuiltins().end());
    return defs;
  }();
  return all;
}
