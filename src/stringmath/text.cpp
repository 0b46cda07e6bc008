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
#include "stringmath/handler_util.h"
#include "stringmath/stringmath.h"
#include "value/report.h"
#include "value/text.h"

namespace {

using namespace stringmath;

// Sentinel byte offset for "no match", returned by MatchAt and left in Match.begin and Match.end;
// it is the largest size_t, so it can never be a real offset into a text.
constexpr size_t kNoMatch = static_cast<size_t>(-1);

// Every handler gets the result slot, two instance pointers it ignores, and the argument count and
// array; the macro is removed again before the table below.
#define HANDLER(name) void name(Value& result, CInstance*, CInstance*, int argc, Value* args)

// Moves the builder's bytes into the result as text the result owns, emptying the builder through
// Take.
void SetBuilt(Value& result, TextBuilder& text) { SetOwnedText(result, text.Take()); }

// The byte just past the characters pattern[from..] when they begin at byte pos
// of text; kNoMatch otherwise.
size_t MatchAt(std::string_view text, size_t pos, const CArray<CharCode>& pattern, size_t from = 0) {
  // The reader starts at byte pos and decodes one character for each remaining pattern code. If
  // the text ends early or any code differs, the result is a miss. With from = 1 the caller has
  // already compared pattern[0] itself.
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
  // An empty pattern gives the default Match, so every caller treats an empty search text as not
  // found.
  if (pattern.empty()) return {};
  CharReader r(text);
  r.pos = from;
  // Each character is tried as a start, and after a failed attempt the scan resumes just past that
  // start character, not past the partial match. For "aab" and pattern "ab", position 1 fails on
  // the second 'a' and position 2 matches, giving begin 1, end 3, position 2; continue still runs
  // ++position.
  for (size_t position = 1; !r.AtEnd(); ++position) {
    size_t begin = r.pos;
    if (r.Next() != pattern[0]) continue;
    size_t end = MatchAt(text, r.pos, pattern, 1);
    if (end != kNoMatch) return {begin, end, position};
  }
  return {};
}

// ---- conversions -------------------------------------------------------------

HANDLER(F_Real) {
  // A real passes through unchanged. Any other kind is read as text, so only this branch keeps the
  // double without a trip through characters.
  const Value& a = Arg(argc, args, 0);
  if (a.IsReal()) {
    SetReal(result, a.real);
    return;
  }
  std::string_view text = TextArg(argc, args, 0);
  CArray<char> kept;
  kept.reserve(text.size() + 1);
  // Bytes of 128 or more are dropped wherever they are, even between digits, so the digits on
  // either side join up. Spaces and control bytes are kept here and only trimmed from the ends
  // below.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 128) kept.push_back(c);
  size_t b = 0, e = kept.size();
  while (b < e && static_cast<unsigned char>(kept[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(kept[e - 1]) <= 32) --e;
  // Empty or all-blank input returns without touching result, so result keeps whatever value it
  // held.
  if (b == e) return;
  // Cutting at e and adding the terminator makes strtod_l stop at the trimmed end. The leading
  // blanks are skipped through the offset b instead. The +1 in the reserve above is for this
  // terminator.
  kept.resize(e);
  kept.push_back('\0');
  // The C locale keeps '.' the separator whatever locale the process runs in.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l reads the longest leading number and ignores what follows, so " 12.5abc " gives 12.5;
  // a text with no leading number gives 0.
  SetReal(result, strtod_l(kept.data() + b, nullptr, cLocale));
}

HANDLER(F_String) {
  const Value& a = Arg(argc, args, 0);
  SetOwnedText(result, Value_ToString(&a));
}

HANDLER(F_StringFormat) {
  const Value& value = Arg(argc, args, 0);
  // A text argument is returned as it is; the total and decimals arguments are not read.
  if (value.IsString()) {
    SetText(result, TextArg(argc, args, 0));
    return;
  }
  // Example: value 3.14159, total 10 and decimals 2 give width 8 and precision 2, so digits is
  // "3.14", pad is 4 and the result is "    3.14". With total -10 the width is -12, so the digits
  // come first, followed by 8 spaces.
  double total = RealArg(argc, args, 1), decimals = RealArg(argc, args, 2);
  // The width of "%<width>.<decimals>f": a negative width aligns to the left.
  int64_t width = TruncToInt64(total - decimals);
  int64_t precision = TruncToInt64(decimals);
  if (width > kMaxFormatWidth || width < -int64_t{kMaxFormatWidth}) {
    CodeError_Report(false, "string_format: width %lld is beyond the limit of %d", static_cast<long long>(width),
                     kMaxFormatWidth);
    SetText(result, "");
    return;
  }
  if (precision > kMaxFormatDecimals) {
    CodeError_Report(false, "string_format: %lld decimals is beyond the limit of %d",
                     static_cast<long long>(precision), kMaxFormatDecimals);
    SetText(result, "");
    return;
  }
  // Only too many decimals is an error: a negative count is treated as 0.
  if (precision < 0) precision = 0;
  std::string digits = FormatFixed(value.AsReal(), static_cast<int>(precision));
  size_t field = static_cast<size_t>(width < 0 ? -width : width);
  // Digits longer than the field are never cut; the pad is then 0.
  size_t pad = field > digits.size() ? field - digits.size() : 0;
  TextBuilder out;
  if (width > 0) out.Append(std::string(pad, ' '));
  out.Append(digits);
  if (width < 0) out.Append(std::string(pad, ' '));
  SetBuilt(result, out);
}

HANDLER(F_Chr) {
  TextBuilder out;
  // Only the low 16 bits of the wrapped code are kept, so 65 and 65601 both give "A". A code that
  // masks to 0, such as 65536, gives the empty text.
  CharCode code = WrapToUInt32(RealArg(argc, args, 0)) & 0xFFFFu;
  if (code != 0) out.AppendChar(code);
  SetBuilt(result, out);
}

HANDLER(F_AnsiChar) {
  // The argument is rounded, wrapped to 32 bits and cut to its low byte, so 321 gives byte 65. The
  // byte is stored raw rather than encoded as a character, and 0 gives the empty text.
  char byte = static_cast<char>(WrapToUInt32(RoundHalfEven(RealArg(argc, args, 0))) & 0xFFu);
  SetText(result, byte ? std::string_view(&byte, 1) : std::string_view());
}

HANDLER(F_Ord) {
  std::string_view text = TextArg(argc, args, 0);
  // An empty text leaves result unset; otherwise the number is the code of the first decoded
  // character.
  if (text.empty()) return;
  CharCode code;
  Chars_Decode(text, 0, &code);
  SetReal(result, code);
}

// ---- text functions ---------------------------------------------------------------

HANDLER(F_StringLength) { SetReal(result, static_cast<double>(Chars_Count(TextArg(argc, args, 0)))); }

// Counts bytes, not characters: a character stored in two bytes adds 2 here but 1 to
// string_length.
HANDLER(F_StringByteLength) { SetReal(result, static_cast<double>(TextArg(argc, args, 0).size())); }

HANDLER(F_StringPos) {
  std::string_view pattern = TextArg(argc, args, 0), text = TextArg(argc, args, 1);
  // If either text is empty, or the pattern is not found, result is left untouched. Because the
  // search starts at byte 0, the position counts characters from the start of the text.
  if (pattern.empty() || text.empty()) return;
  Match m = FindFrom(text, 0, Chars_DecodeAll(pattern));
  if (m.begin != kNoMatch) SetReal(result, static_cast<double>(m.position));
}

bool KindsAre(int argc, const Value* args, std::initializer_list<ValueKind> kinds) {
  // The argument count must equal the list exactly; extra arguments fail just as missing ones do.
  if (argc != static_cast<int>(kinds.size())) return false;
  int i = 0;
  for (ValueKind k : kinds)
    if (args[i++].Kind() != k) return false;
  return true;
}

// Moves the reader over n characters; false when the text ends first.
bool Skip(CharReader& r, int64_t n) {
  // A count of 0 or less moves nothing and succeeds. The end is tested before each step, so
  // reaching the end on the last step still succeeds.
  for (int64_t i = 0; i < n; ++i) {
    if (r.AtEnd()) return false;
    r.Next();
  }
  return true;
}

HANDLER(F_StringCopy) {
  // Any other argument count or kinds give the empty text, with no report.
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real, ValueKind::Real})) {
    SetText(result, "");
    return;
  }
  std::string_view text = TextArg(argc, args, 0);
  int32_t givenIndex = RoundToInt32(args[1].real), givenCount = RoundToInt32(args[2].real);
  // Indexes below 1 start at the first character, and negative counts take nothing. The report
  // still shows the numbers as given.
  int64_t index = givenIndex < 1 ? 1 : givenIndex;
  int64_t count = givenCount < 0 ? 0 : givenCount;
  CharReader r(text);
  // For "abc", index 4 skips three characters and succeeds, giving the empty text; index 5 fails
  // and reports. A count past the end is not an error: the copy stops at the end of the text.
  if (!Skip(r, index - 1)) {
    CodeError_Report(false, "string_copy(%s, %d, %d): Index is out of bounds", std::string(text).c_str(), givenIndex,
                     givenCount);
    SetText(result, "");
    return;
  }
  size_t begin = r.pos;
  Skip(r, count);
  // The characters' bytes are taken as they are, so "héllo" with index 2 and count 3 gives the
  // bytes of "éll".
  SetText(result, text.substr(begin, r.pos - begin));
}

HANDLER(F_StringCharAt) {
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real})) {
    SetText(result, "");
    return;
  }
  std::string_view text = TextArg(argc, args, 0);
  int32_t index = RoundToInt32(args[1].real);
  CharReader r(text);
  // An index below 1 reads the first character. Any index past the last character gives the empty
  // text, without a report.
  if (!Skip(r, index < 1 ? 0 : int64_t{index} - 1) || r.AtEnd()) {
    SetText(result, "");
    return;
  }
  size_t begin = r.pos;
  r.Next();
  SetText(result, text.substr(begin, r.pos - begin));
}

HANDLER(F_StringByteAt) {
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real})) return;
  std::string_view text = TextArg(argc, args, 0);
  if (text.empty()) return;
  // Out-of-range indexes are clamped rather than reported: for "abc", index 0 reads 'a' and index
  // 10 reads 'c'.
  int64_t index = RoundToInt32(args[1].real);
  if (index < 1) index = 1;
  if (index > static_cast<int64_t>(text.size())) index = static_cast<int64_t>(text.size());
  // The byte is read as signed, so bytes of 128 or more give negative numbers: 0xE9 gives -23.
  SetReal(result, static_cast<int8_t>(text[static_cast<size_t>(index - 1)]));
}

HANDLER(F_StringSetByteAt) {
  // Read before the kind check, so a call with wrong kinds still returns the first argument's
  // text.
  std::string_view text = TextArg(argc, args, 0);
  if (!KindsAre(argc, args, {ValueKind::String, ValueKind::Real, ValueKind::Real})) {
    SetText(result, text);
    return;
  }
  int32_t index = RoundToInt32(args[1].real);
  // The index counts bytes here, from 1 up to the byte length.
  if (index < 1 || static_cast<size_t>(index) > text.size()) {
    CodeError_Report(false, "string_set_byte_at : index beyond end of string");
    SetText(result, text);
    return;
  }
  SetText(result, text);
  // Only the result's own copy changes, never the argument's text. The new byte is the value
  // wrapped to its low 8 bits, so 300 stores 44.
  if (result.text) result.text[index - 1] = static_cast<char>(WrapToUInt32(args[2].real) & 0xFFu);
}

HANDLER(F_StringDelete) {
  std::string_view text = TextArg(argc, args, 0);
  int32_t index = RoundToInt32(RealArg(argc, args, 1)), count = RoundToInt32(RealArg(argc, args, 2));
  CharReader r(text);
  // An index below 1, a count below 1, or an index past the last character returns the text
  // unchanged, without a report.
  if (index < 1 || count < 1 || !Skip(r, int64_t{index} - 1) || r.AtEnd()) {
    SetText(result, text);
    return;
  }
  // For "hello" with index 2 and count 3, begin is byte 1 and the reader stops at byte 4, leaving
  // "ho". A count past the end removes everything from the index on.
  size_t begin = r.pos;
  Skip(r, count);
  TextBuilder out;
  if (out.Append(text.substr(0, begin)) && out.Append(text.substr(r.pos))) SetBuilt(result, out);
  else SetText(result, "");
}

HANDLER(F_StringInsert) {
  std::string_view insert = TextArg(argc, args, 0), text = TextArg(argc, args, 1);
  int32_t index = RoundToInt32(RealArg(argc, args, 2));
  // An index below 1 inserts at the front. Otherwise the text is split before character index, so
  // inserting "X" into "ab" at 2 gives "aXb".
  size_t at = index < 1 ? 0 : Chars_Offset(text, static_cast<size_t>(index) - 1);
  TextBuilder out;
  if (out.Append(text.substr(0, at)) && out.Append(insert) && out.Append(text.substr(at))) SetBuilt(result, out);
  else SetText(result, "");
}

// The C library's case mapping as it stands in the "C" locale the runtime runs
// in: A-Z and a-z only, whatever the host's locale.
template <bool kUpper>
void MapCase(Value& result, int argc, Value* args) {
  std::string_view text = TextArg(argc, args, 0);
  TextBuilder out;
  out.Reserve(text.size());
  // Characters other than ASCII letters are copied as their original bytes, so everything else,
  // including malformed sequences, comes out exactly as it went in.
  for (CharReader r(text); !r.AtEnd();) {
    size_t begin = r.pos;
    CharCode c = r.Next();
    if (kUpper && c >= 'a' && c <= 'z') out.AppendChar(c - 'a' + 'A');
    else if (!kUpper && c >= 'A' && c <= 'Z') out.AppendChar(c - 'A' + 'a');
    else out.Append(text.substr(begin, r.pos - begin));
  }
  SetBuilt(result, out);
}
HANDLER(F_StringLower) { MapCase<false>(result, argc, args); }
HANDLER(F_StringUpper) { MapCase<true>(result, argc, args); }

HANDLER(F_StringRepeat) {
  std::string_view text = TextArg(argc, args, 0);
  int32_t count = RoundToInt32(RealArg(argc, args, 1));
  // A count below 1 or an empty text gives the empty text, without a report.
  if (count < 1 || text.empty()) {
    SetText(result, "");
    return;
  }
  // Dividing the cap by count avoids overflow in size * count. A 1000-byte text with count 100000
  // would need 100,000,000 bytes, above the cap of 67,108,864, so it is refused.
  if (text.size() > kMaxTextResultBytes / static_cast<size_t>(count)) {
    CodeError_Report(false, "string_repeat: the result would be longer than %zu bytes", kMaxTextResultBytes);
    SetText(result, "");
    return;
  }
  TextBuilder out;
  // A failed reservation or append gives the empty text, without a report.
  bool ok = out.Reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; ok && i < count; ++i) ok = out.Append(text);
  if (ok) SetBuilt(result, out);
  else SetText(result, "");
}

bool IsLetter(CharCode c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(CharCode c) { return c >= '0' && c <= '9'; }

// Unlike MapCase, kept characters are appended by their code. Each predicate used below keeps only
// ASCII codes.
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

HANDLER(F_StringLetters) { Filter<IsLetter>(result, TextArg(argc, args, 0)); }
HANDLER(F_StringDigits) {
  // Only string_digits checks its argument kinds: with wrong kinds it filters the empty text and
  // so gives the empty text.
  Filter<IsDigit>(result, KindsAre(argc, args, {ValueKind::String}) ? TextArg(argc, args, 0) : std::string_view());
}
HANDLER(F_StringLettersDigits) { Filter<IsLetterOrDigit>(result, TextArg(argc, args, 0)); }

// Replaces the first (or every) occurrence, scanning left to right over the text
// not yet replaced. An empty search text matches nowhere.
template <bool kAll>
void Replace(Value& result, int argc, Value* args) {
  std::string_view text = TextArg(argc, args, 0), find = TextArg(argc, args, 1), with = TextArg(argc, args, 2);
  CArray<CharCode> pattern = Chars_DecodeAll(find);
  // Only the all form limits the builder to kMaxTextResultBytes; the single form passes SIZE_MAX.
  TextBuilder out(kAll ? kMaxTextResultBytes : SIZE_MAX);
  size_t done = 0;  // bytes of text already written
  bool ok = true;
  for (Match m = FindFrom(text, 0, pattern); ok && m.begin != kNoMatch;) {
    ok = out.Append(text.substr(done, m.begin - done)) && out.Append(with);
    // The search resumes at the end of the match, so replaced text is never searched again and
    // matches never overlap: replacing "aa" with "b" in "aaa" gives "ba".
    done = m.end;
    if (!kAll) break;
    m = FindFrom(text, done, pattern);
  }
  ok = ok && out.Append(text.substr(done));
  // A failed append gives the empty text; only the all form reports it, naming the cap.
  if (!ok) {
    if (kAll)
      CodeError_Report(false, "string_replace_all: the result would be longer than %zu bytes", kMaxTextResultBytes);
    SetText(result, "");
    return;
  }
  SetBuilt(result, out);
}
HANDLER(F_StringReplace) { Replace<false>(result, argc, args); }
HANDLER(F_StringReplaceAll) { Replace<true>(result, argc, args); }

HANDLER(F_StringCount) {
  std::string_view find = TextArg(argc, args, 0), text = TextArg(argc, args, 1);
  // An empty search text leaves result untouched.
  if (find.empty()) return;
  double count = 0;
  // This search compares bytes, not characters, and restarts one byte after each match start, so
  // matches overlap: "aa" occurs twice in "aaa".
  for (size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + 1)) ++count;
  SetReal(result, count);
}

#undef HANDLER

// Each entry gives the name the game calls, its handler and its argument count.
constexpr BuiltinDef kTextBuiltins[] = {
    {"real", F_Real, 1},
    {"string", F_String, 1},
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
};

}  // namespace

// The span views the static table, which lives for the whole process.
std::span<const BuiltinDef> Math_TextBuiltins() { return kTextBuiltins; }

std::span<const BuiltinDef> Math_Builtins() {
  // A plain vector: the table lives for the whole process, outside the memory manager's accounts.
  static const std::vector<BuiltinDef> all = [] {
    // Built once, on the first call, with the number functions first. The returned span points
    // into this static vector.
    std::vector<BuiltinDef> defs(Math_NumberBuiltins().begin(), Math_NumberBuiltins().end());
    defs.insert(defs.end(), Math_TextBuiltins().begin(), Math_TextBuiltins().end());
    return defs;
  }();
  return all;
}
