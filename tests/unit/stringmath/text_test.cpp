/*
 * Checks the text and conversion built-ins on UTF-8 texts, where lengths, positions and counts are
 * in characters and indexes start at 1. It also checks the encoder and decoder in chars.h. Each
 * test holds a NoLeaks check and passes Str and R values through CallText or CallReal.
 * ReportCapture is used where bad input should produce a report instead of a crash. Tables pair
 * inputs with expected results, covering fractional indexes, positions out of range, non-String
 * arguments and malformed byte sequences. One test builds a comma-decimal locale when localedef
 * allows, to show that parsing and formatting ignore the process locale.
 */
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>

#include "stringmath/chars.h"
#include "support.h"

namespace {

// "é" is two bytes, "€" three, "😀" four.
const char* const kE = "\xC3\xA9";
const char* const kEuro = "\xE2\x82\xAC";
const char* const kSmile = "\xF0\x9F\x98\x80";

// Joins up to three pieces so the multibyte constants can be spliced into texts. A temporary
// returned by S lives until the end of the full expression, which covers the .c_str() use inside
// Str(...).
std::string S(const std::string& a, const std::string& b = "", const std::string& c = "") { return a + b + c; }

// real() skips leading whitespace and reads the longest numeric prefix: "12abc" gives 12, "1,5"
// gives 1, and no number gives 0. The kE and kEuro rows show multibyte characters being passed
// over: "é5" gives 5 and "4€2" gives 42.
TEST(MathConversions, Real) {
  NoLeaks check;
  struct Case {
    Value arg;
    double want;
  } cases[] = {
      {R(7.5), 7.5},           {Str("  12.5 "), 12.5},     {Str("1e3"), 1000},      {Str("12abc"), 12},
      {Str("abc"), 0},         {Str(""), 0},               {Str("\t-3\n"), -3},     {Str("1,5"), 1},
      {Str("\xC3\xA9" "5"), 5}, {Str("  \x01 "), 0},       {Value_Undefined(), 0},  {Str("-0.25"), -0.25},
      {Str("4\xE2\x82\xAC" "2"), 42},
  };
  for (Case& c : cases) EXPECT_EQ(CallReal("real", {c.arg}), c.want);
}

// A locale whose decimal separator is a comma, made for the test when the
// system's locale sources are there; empty when it cannot be made.
std::string MakeCommaLocale(std::string& dir) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/mavrin-locale-XXXXXX";
  if (!mkdtemp(pattern)) return "";
  dir = pattern;
  // Output is discarded. On a non-zero status the name comes back empty but dir stays set, so the
  // caller still removes the directory.
  std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  // Points glibc's setlocale at the directory just built.
  setenv("LOCPATH", dir.c_str(), 1);
  return "de_DE.UTF-8";
}

TEST(MathConversions, NumberTextIgnoresTheProcessLocale) {
  NoLeaks check;
  std::string dir;
  std::string name = MakeCommaLocale(dir);
  // The name is copied into a string because the next setlocale call may overwrite the buffer it
  // points to.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  bool switched = !name.empty() && std::setlocale(LC_ALL, name.c_str()) != nullptr;
  if (switched) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    // Confirms that the switch really changed printf's decimal separator; otherwise the checks
    // below would prove nothing.
    EXPECT_STREQ(probe, "2,5") << "the test locale should use a comma";
  }
  EXPECT_EQ(CallReal("real", {Str("2.5")}), 2.5);
  // The comma ends the number even under this locale, so only 2 is read.
  EXPECT_EQ(CallReal("real", {Str("2,5")}), 2);
  EXPECT_EQ(CallText("string_format", {R(3.14159), R(5), R(2)}), "3.14");
  EXPECT_EQ(CallText("string", {R(2.5)}), "2.50");
  // The locale and LOCPATH are restored before the directory is removed.
  std::setlocale(LC_ALL, saved.c_str());
  unsetenv("LOCPATH");
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  // The skip comes last so the checks above still run in the C locale.
  if (!switched) GTEST_SKIP() << "localedef could not make a comma locale; checked in the C locale only";
}

// string() prints whole numbers bare and other values with two decimals (1.5 gives "1.50");
// undefined gives "undefined". string_format's field width is total minus decimals, with a
// negative width aligning left. For example, 8 - 2 = 6 pads "3.14" with two spaces.
TEST(MathConversions, StringAndFormat) {
  NoLeaks check;
  EXPECT_EQ(CallText("string", {R(1)}), "1");
  EXPECT_EQ(CallText("string", {R(1.5)}), "1.50");
  EXPECT_EQ(CallText("string", {Str("a")}), "a");
  EXPECT_EQ(CallText("string", {Value_Undefined()}), "undefined");
  struct Case {
    Value value;
    double total, decimals;
    const char* want;
  } cases[] = {
      {R(3.14159), 5, 2, "3.14"},   // width 3
      {R(3.14159), 8, 2, "  3.14"},  // width 6
      {R(1), 5, 1, " 1.0"},
      {R(2.5), 0, 2, "2.50"},       // width -2: left alignment, nothing to pad
      {R(2.5), -3, 2, "2.50 "},     // width -5
      {R(1), 3, -1, "   1"},        // negative decimals print none
      {R(-0.5), 6, 3, "-0.500"},
      {R(2.675), 4.9, 2.9, "2.67"}, // width trunc(2.0), decimals 2; 2.675 is below the half
      {R(1e20), 0, 0, "100000000000000000000"},
      {Str("abc"), 10, 2, "abc"},
  };
  // A String value comes back unchanged regardless of width and decimals.
  for (Case& c : cases) EXPECT_EQ(CallText("string_format", {c.value, R(c.total), R(c.decimals)}), c.want);
}

// A width beyond 4096 or more than 100 decimals gives an empty text and one report.
TEST(MathConversions, FormatWidthsAreCapped) {
  NoLeaks check;
  {
    ReportCapture reports;
    EXPECT_EQ(CallText("string_format", {R(1), R(1e9), R(0)}), "");
    EXPECT_EQ(reports.Only(), "string_format: width 1000000000 is beyond the limit of 4096");
  }
  {
    ReportCapture reports;
    EXPECT_EQ(CallText("string_format", {R(1), R(-1e300), R(0)}), "");
    EXPECT_EQ(reports.entries.size(), 1u);
  }
  {
    ReportCapture reports;
    EXPECT_EQ(CallText("string_format", {R(1), R(200), R(150)}), "");
    EXPECT_EQ(reports.Only(), "string_format: 150 decimals is beyond the limit of 100");
  }
  ReportCapture reports;
  // A width of exactly the limit is accepted and fills the whole field.
  EXPECT_EQ(CallText("string_format", {R(1), R(kMaxFormatWidth), R(0)}).size(), size_t{kMaxFormatWidth});
  // -4094 - 2 gives a width of -4096, the limit with left alignment: "1.00" padded to 4096.
  EXPECT_EQ(CallText("string_format", {R(1), R(-kMaxFormatWidth + 2), R(2)}).size(), size_t{kMaxFormatWidth});
  EXPECT_TRUE(reports.entries.empty());
}

// chr truncates the code, keeps its low 16 bits and writes UTF-8; 0 and NaN give an empty text.
// ansi_char rounds the code, keeps its low 8 bits (321 gives 65) and writes a single raw byte. ord
// decodes the first character and gives 0 for an empty text or a non-String.
TEST(MathConversions, CharactersAndCodes) {
  NoLeaks check;
  EXPECT_EQ(CallText("chr", {R(65)}), "A");
  EXPECT_EQ(CallText("chr", {R(65.9)}), "A");
  EXPECT_EQ(CallText("chr", {R(233)}), kE);
  EXPECT_EQ(CallText("chr", {R(0x20AC)}), kEuro);
  EXPECT_EQ(CallText("chr", {R(65 + 65536)}), "A");  // low 16 bits
  EXPECT_EQ(CallText("chr", {R(0)}), "");
  EXPECT_EQ(CallText("chr", {R(NAN)}), "");
  EXPECT_EQ(CallText("ansi_char", {R(65)}), "A");
  EXPECT_EQ(CallText("ansi_char", {R(65.5)}), "B");  // rounded, halves to even
  EXPECT_EQ(CallText("ansi_char", {R(64.5)}), "@");
  EXPECT_EQ(CallText("ansi_char", {R(321)}), "A");
  EXPECT_EQ(CallText("ansi_char", {R(200)}), "\xC8");
  EXPECT_EQ(CallReal("ord", {Str("A")}), 65);
  EXPECT_EQ(CallReal("ord", {Str(kE)}), 233);
  EXPECT_EQ(CallReal("ord", {Str(kEuro)}), 0x20AC);
  EXPECT_EQ(CallReal("ord", {Str(kSmile)}), 0x1F600);
  EXPECT_EQ(CallReal("ord", {Str("")}), 0);
  EXPECT_EQ(CallReal("ord", {R(5)}), 0);
}

// string_pos(sub, text) returns the 1-based character position of the first match, or 0 when there
// is none, sub is empty or an argument is not a String. string_count counts overlapping matches:
// "aa" occurs 3 times in "aaaa".
TEST(MathText, LengthsAndPositions) {
  NoLeaks check;
  struct Case {
    const char* fn;
    Value a, b;
    double want;
  } cases[] = {
      {"string_pos", Str(""), Str("abc"), 0},
      {"string_pos", Str("b"), Str("abc"), 2},
      {"string_pos", Str("c"), Str(""), 0},
      {"string_pos", Str("x"), Str("abc"), 0},
      {"string_pos", Str("lo"), Str(S("h", kE, "llo").c_str()), 4},
      {"string_pos", Str(kE), Str(S("a", kE).c_str()), 2},
      {"string_pos", Str("b"), Str(S(kSmile, "b").c_str()), 2},
      {"string_pos", Str("abcd"), Str("abc"), 0},
      {"string_pos", Str("aab"), Str("aaab"), 2},
      {"string_pos", R(1), Str("1"), 0},
      {"string_count", Str("aa"), Str("aaaa"), 3},
      {"string_count", Str(""), Str("abc"), 0},
      {"string_count", Str("b"), Str("abcb"), 2},
      {"string_count", Str("x"), Str(""), 0},
  };
  for (Case& c : cases) EXPECT_EQ(CallReal(c.fn, {c.a, c.b}), c.want) << c.fn;
  EXPECT_EQ(CallReal("string_length", {Str("hello")}), 5);
  // é counts as one character, so "héllo" has length 5 but byte length 6.
  EXPECT_EQ(CallReal("string_length", {Str(S("h", kE, "llo").c_str())}), 5);
  EXPECT_EQ(CallReal("string_length", {Str(S("a", kSmile, kEuro).c_str())}), 3);
  EXPECT_EQ(CallReal("string_length", {Str("")}), 0);
  EXPECT_EQ(CallReal("string_length", {R(12)}), 0);
  EXPECT_EQ(CallReal("string_byte_length", {Str(S("h", kE, "llo").c_str())}), 6);
  EXPECT_EQ(CallReal("string_byte_length", {R(12)}), 0);
}

// string_copy(text, index, count) clamps an index below 1 up to 1, and an index one past the end
// gives "" with no report. count is cut to what remains. Fractional indexes round halves to even:
// 2.5 gives 2 ("e") and 3.5 gives 4 ("l").
TEST(MathText, Copy) {
  NoLeaks check;
  struct Case {
    const char* text;
    double index, count;
    std::string want;
  } cases[] = {
      {"hello", 2, 3, "ell"},   {"hello", 6, 1, ""},      {"hello", 0, 2, "he"},   {"hello", -5, 1, "h"},
      {"hello", 2, 100, "ello"}, {"hello", 2, -1, ""},    {"hello", 2.5, 1, "e"},  {"hello", 3.5, 1, "l"},
      {"hello", 1, 2.5, "he"},  {"", 1, 3, ""},           {"h\xC3\xA9llo", 2, 2, S(kE, "l")},
      {"a\xF0\x9F\x98\x80" "b", 2, 1, kSmile},
  };
  for (Case& c : cases) EXPECT_EQ(CallText("string_copy", {Str(c.text), R(c.index), R(c.count)}), c.want) << c.text;
  // Only a String and two Reals, exactly three of them.
  EXPECT_EQ(CallText("string_copy", {R(5), R(1), R(1)}), "");
  EXPECT_EQ(CallText("string_copy", {Str("hello"), Str("1"), R(1)}), "");
  EXPECT_EQ(CallText("string_copy", {Str("hello"), R(1)}), "");
}

// An index two or more past the end reports. The message shows the index after clamping to 32
// bits, so 1e12 appears as 2147483647.
TEST(MathText, CopyPastTheEndReports) {
  NoLeaks check;
  ReportCapture reports;
  EXPECT_EQ(CallText("string_copy", {Str("hello"), R(7), R(1)}), "");
  EXPECT_EQ(reports.Only(), "string_copy(hello, 7, 1): Index is out of bounds");
  EXPECT_FALSE(reports.entries[0].fatal);
  // Cleared so that Only() sees just the second call's report.
  reports.entries.clear();
  EXPECT_EQ(CallText("string_copy", {Str("hello"), R(1e12), R(-3)}), "");
  EXPECT_EQ(reports.Only(), "string_copy(hello, 2147483647, -3): Index is out of bounds");
}

// string_char_at moves index 0 to the first character, and past the end gives "". string_byte_at
// clamps its index to the byte range (10 reads the last byte) and returns bytes as signed values:
// 0xC3 is 195 - 256 = -61.
TEST(MathText, CharAndByteAccess) {
  NoLeaks check;
  EXPECT_EQ(CallText("string_char_at", {Str("hello"), R(1)}), "h");
  EXPECT_EQ(CallText("string_char_at", {Str("hello"), R(0)}), "h");
  EXPECT_EQ(CallText("string_char_at", {Str("hello"), R(5)}), "o");
  EXPECT_EQ(CallText("string_char_at", {Str("hello"), R(6)}), "");
  EXPECT_EQ(CallText("string_char_at", {Str(S("h", kE).c_str()), R(2)}), kE);
  EXPECT_EQ(CallText("string_char_at", {R(5), R(1)}), "");
  EXPECT_EQ(CallText("string_char_at", {Str("hello"), Str("1")}), "");

  EXPECT_EQ(CallReal("string_byte_at", {Str(S(kE, "a").c_str()), R(1)}), -61);  // 0xC3
  EXPECT_EQ(CallReal("string_byte_at", {Str(S(kE, "a").c_str()), R(2)}), -87);  // 0xA9
  EXPECT_EQ(CallReal("string_byte_at", {Str("abc"), R(0)}), 97);
  EXPECT_EQ(CallReal("string_byte_at", {Str("abc"), R(10)}), 99);
  EXPECT_EQ(CallReal("string_byte_at", {Str(""), R(1)}), 0);
  EXPECT_EQ(CallReal("string_byte_at", {R(3), R(1)}), 0);

  // The new byte is truncated and keeps its low 8 bits: 321.9 becomes 321 and then 65, and -191 +
  // 256 is also 65. Index 0, past the end, or a negative index leaves the text unchanged and
  // reports.
  EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), R(2), R(65)}), "aAc");
  EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), R(2), R(321.9)}), "aAc");
  EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), R(2), R(-191)}), "aAc");
  EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), Str("2"), R(65)}), "abc");
  for (double index : {0.0, 4.0, -1.0}) {
    ReportCapture reports;
    EXPECT_EQ(CallText("string_set_byte_at", {Str("abc"), R(index), R(65)}), "abc");
    EXPECT_EQ(reports.Only(), "string_set_byte_at : index beyond end of string");
  }
}

// string_delete counts characters; index 0 or past the end leaves the text unchanged, and the
// count is cut to what remains. Fractional arguments round halves to even, so (2.5, 1.5) acts as
// (2, 2). string_insert(insert, text, index) prepends for index 1 or below and appends past the
// end.
TEST(MathText, DeleteAndInsert) {
  NoLeaks check;
  struct Del {
    const char* text;
    double index, count;
    std::string want;
  } dels[] = {
      {"hello", 3, 0, "hello"}, {"hello", 2, 10, "h"},   {"hello", 2, 2, "hlo"},    {"hello", 6, 1, "hello"},
      {"hello", 0, 1, "hello"}, {"hello", 1, 1, "ello"}, {"hello", 5, 1, "hell"},   {"hello", 2.5, 1.5, "hlo"},
      {"h\xC3\xA9llo", 2, 1, "hllo"}, {"", 1, 1, ""},
  };
  for (Del& d : dels) EXPECT_EQ(CallText("string_delete", {Str(d.text), R(d.index), R(d.count)}), d.want) << d.text;
  struct Ins {
    const char* insert;
    const char* text;
    double index;
    std::string want;
  } inss[] = {
      {"X", "abc", 2, "aXbc"}, {"X", "abc", 0, "Xabc"},  {"X", "abc", 4, "abcX"}, {"X", "abc", 99, "abcX"},
      {"", "abc", 2, "abc"},   {"X", "", 1, "X"},        {"X", "abc", 1, "Xabc"}, {"X", "h\xC3\xA9llo", 3, S("h", kE, "Xllo")},
  };
  for (Ins& i : inss) EXPECT_EQ(CallText("string_insert", {Str(i.insert), Str(i.text), R(i.index)}), i.want);
}

// Case mapping and filtering touch ASCII only: É and é pass through unchanged. string_repeat
// truncates its count, and a count of 0 or less gives "". Repeating an empty text 2e9 times gives
// "" without tripping the cap, because the cap is on the result's size.
TEST(MathText, CaseFiltersAndRepeat) {
  NoLeaks check;
  EXPECT_EQ(CallText("string_lower", {Str(S("HeLLo ", "\xC3\x89", " 1!").c_str())}), "hello \xC3\x89 1!");
  EXPECT_EQ(CallText("string_upper", {Str(S("hello ", kE, " z").c_str())}), S("HELLO ", kE, " Z"));
  EXPECT_EQ(CallText("string_upper", {R(1)}), "");
  EXPECT_EQ(CallText("string_letters", {Str("a1b2-C")}), "abC");
  EXPECT_EQ(CallText("string_digits", {Str(S("a1", kE, "b2").c_str())}), "12");
  EXPECT_EQ(CallText("string_digits", {R(5)}), "");
  EXPECT_EQ(CallText("string_lettersdigits", {Str("a1_b2!Z")}), "a1b2Z");
  EXPECT_EQ(CallText("string_repeat", {Str("ab"), R(3)}), "ababab");
  EXPECT_EQ(CallText("string_repeat", {Str("ab"), R(0)}), "");
  EXPECT_EQ(CallText("string_repeat", {Str("ab"), R(-1)}), "");
  EXPECT_EQ(CallText("string_repeat", {Str("ab"), R(2.5)}), "abab");
  EXPECT_EQ(CallText("string_repeat", {Str(""), R(2e9)}), "");
  EXPECT_EQ(CallText("string_repeat", {R(1), R(3)}), "");
}

// 3 bytes times 1e9 exceeds the 67108864-byte limit, so the result is empty and one report is
// made.
TEST(MathText, RepeatIsCapped) {
  NoLeaks check;
  ReportCapture reports;
  EXPECT_EQ(CallText("string_repeat", {Str("abc"), R(1e9)}), "");
  EXPECT_EQ(reports.Only(), "string_repeat: the result would be longer than 67108864 bytes");
}

// string_replace changes only the first match. string_replace_all scans left to right for
// non-overlapping matches: "aaa" with "aa" gives "ba". An empty search text leaves the text
// unchanged.
TEST(MathText, Replace) {
  NoLeaks check;
  struct Case {
    const char* fn;
    std::string text, find, with, want;
  } cases[] = {
      {"string_replace", "aXbXc", "X", "--", "a--bXc"},
      {"string_replace_all", "aXbXc", "X", "--", "a--b--c"},
      {"string_replace_all", "aaa", "a", "aa", "aaaaaa"},  // replacements are not searched again
      {"string_replace_all", "aaaa", "aa", "b", "bb"},
      {"string_replace_all", "aaa", "aa", "b", "ba"},
      {"string_replace", "abc", "", "z", "abc"},
      {"string_replace_all", "abc", "", "z", "abc"},
      {"string_replace_all", "abc", "d", "z", "abc"},
      {"string_replace_all", "abc", "abc", "", ""},
      {"string_replace_all", S("h", kE, kE), kE, "e", "hee"},
      {"string_replace_all", S(kSmile, "x", kSmile), kSmile, ":)", ":)x:)"},
      {"string_replace", "", "a", "b", ""},
  };
  for (Case& c : cases)
    EXPECT_EQ(CallText(c.fn, {Str(c.text.c_str()), Str(c.find.c_str()), Str(c.with.c_str())}), c.want)
        << c.fn << " " << c.text;
}

TEST(MathText, ReplaceAllIsCapped) {
  NoLeaks check;
  ReportCapture reports;
  std::string text(700000, 'a');
  // 700000 matches times 100 bytes is 70,000,000 bytes, just over the 67108864 limit.
  std::string with(100, 'b');  // 70 000 000 bytes
  EXPECT_EQ(CallText("string_replace_all", {Str(text.c_str()), Str("a"), Str(with.c_str())}), "");
  EXPECT_EQ(reports.Only(), "string_replace_all: the result would be longer than 67108864 bytes");
}

// Texts from outside may be anything: the decoder never reads past the text and
// a cut-off sequence still counts as one character.
TEST(MathText, MalformedSequences) {
  NoLeaks check;
  struct Case {
    std::string text;
    double length;
    double firstCode;
  } cases[] = {
      {"\xE2", 1, 0x2000},            // three-byte lead alone
      {"a\xC3", 2, 'a'},
      {"\x80\x80", 1, 0},             // a continuation byte leads a two-byte character
      {"\xA0" "ab", 1, 0x862},        // bit 5 set: three bytes, taking the low bits of a and b
      {"\xF0\x9F\x98", 1, 0x1F600 >> 6 << 6},
      {"\xFF\xFF\xFF\xFF", 2, 0xFFFF},
      {"\xC0\x80x", 2, 0},            // overlong NUL
  };
  for (Case& c : cases) {
    EXPECT_EQ(CallReal("string_length", {Str(c.text.c_str())}), c.length);
    EXPECT_EQ(CallReal("ord", {Str(c.text.c_str())}), c.firstCode);
    // Kept characters keep their bytes.
    EXPECT_EQ(CallText("string_copy", {Str(c.text.c_str()), R(1), R(100)}), c.text);
    EXPECT_EQ(CallText("string_insert", {Str("-"), Str(c.text.c_str()), R(100)}), c.text + "-");
  }
  // The overlong sequence counts as one character, so "x" is character 2.
  EXPECT_EQ(CallText("string_copy", {Str("\xC0\x80x"), R(2), R(1)}), "x");
  EXPECT_EQ(CallReal("string_pos", {Str("x"), Str("\xC0\x80x")}), 2);
}

// The size boundaries are 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000. Each code is then
// round-tripped: it is encoded with TextBuilder, and decoding from offset 0 must consume exactly
// the encoded size and return the same code.
TEST(MathChars, EncodedSizes) {
  EXPECT_EQ(Chars_EncodedSize(0x7F), 1u);
  EXPECT_EQ(Chars_EncodedSize(0x80), 2u);
  EXPECT_EQ(Chars_EncodedSize(0x7FF), 2u);
  EXPECT_EQ(Chars_EncodedSize(0x800), 3u);
  EXPECT_EQ(Chars_EncodedSize(0xFFFF), 3u);
  EXPECT_EQ(Chars_EncodedSize(0x10000), 4u);
  for (CharCode code : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    TextBuilder b;
    b.AppendChar(code);
    char* t = b.Take();
    CharCode back = 0;
    std::string_view view(t);
    EXPECT_EQ(Chars_Decode(view, 0, &back), Chars_EncodedSize(code));
    EXPECT_EQ(back, code);
    // The text from Take belongs to the caller and is released with MemFree.
    MemFree(t);
  }
}

}  // namespace
