#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/layout.h"

namespace {

// Every character advances 10 pixels, as in a monospaced test font.
int Ten(uint16_t) { return 10; }

std::string Narrow(const Text16& s, const TextLine& l) {
  std::string out;
  for (size_t i = l.start; i < l.end; ++i) out.push_back(s[i] == kTextCR ? '\r' : static_cast<char>(s[i]));
  return out;
}

struct SplitCase {
  const char* text;
  double width;
  std::vector<std::string> lines;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Lines) {
  const SplitCase& c = GetParam();
  const Text16 s = Text_Prepare(c.text);
  const std::vector<TextLine> lines = Text_SplitLines(s, c.width, Ten);
  std::vector<std::string> got;
  for (const TextLine& l : lines) got.push_back(Narrow(s, l));
  EXPECT_EQ(got, c.lines) << "text \"" << c.text << "\" width " << c.width;
}

INSTANTIATE_TEST_SUITE_P(
    Layout, SplitTest,
    ::testing::Values(
        // Without a width: '#', CR and LF end lines and are not drawn.
        SplitCase{"a#b", -1, {"a", "b"}}, SplitCase{"a\\#b", -1, {"a#b"}}, SplitCase{"a\r\nb", -1, {"a", "", "b"}},
        SplitCase{"a##b", -1, {"a", "", "b"}}, SplitCase{"", -1, {}}, SplitCase{"ab#", -1, {"ab"}},
        SplitCase{"a \\ b", -1, {"a \\ b"}},
        // With a width: words move to the next line at the space before them.
        SplitCase{"hello world", 50, {"hello", "world"}}, SplitCase{"abcdefghijkl", 50, {"abcdefghijkl"}},
        SplitCase{"averylongword more", 50, {"averylongword", "more"}},
        SplitCase{"one two three", 70, {"one two", "three"}},
        // Nothing fits: the rest of the text is dropped.
        SplitCase{"abc", 5, {}}, SplitCase{"abc", 0, {}}, SplitCase{"ab cdefgh", 20, {"ab", "cdefgh"}},
        // Runs of spaces: the first ends the line, the others begin the next one.
        SplitCase{"ab  cd", 40, {"ab", " cd"}}, SplitCase{"ab   ", 100, {"ab"}}, SplitCase{"  ab", 100, {"  ab"}},
        // '#' still breaks; LF is an ordinary character once a width is given.
        SplitCase{"ab#cd", 100, {"ab", "cd"}}, SplitCase{"a##b", 100, {"a", "", "b"}},
        SplitCase{"ab\ncd", 100, {"ab\ncd"}}, SplitCase{"aaaaaaaaaa#b", 50, {"aaaaaaaaaa", "b"}},
        // The sum may reach the width exactly; going over gives the character back.
        SplitCase{"abcde fghij", 55, {"abcde", "fghij"}}, SplitCase{"abcd efg", 45, {"abcd", "efg"}}));

TEST(LayoutMeasure, HeightsAndWidths) {
  struct Case {
    const char* text;
    double sep, width;
    int64_t wantWidth;
    double wantHeight;
  } cases[] = {
      {"", -1, -1, 0, 0},
      {"A", -1, -1, 10, 13},
      {"A#A", -1, -1, 10, 26},
      {"A#AAA#A", 20, -1, 30, 53},
      {"abcdefghijkl", -1, 50, 120, 13},
      {"hello world", -1, 50, 50, 26},
      {"ab  cd", -1, 40, 30, 26},  // the second line keeps its leading space
      {"abc", -1, 5, 0, 0},
  };
  for (const Case& c : cases) {
    const Text16 s = Text_Prepare(c.text);
    const TextSize size = Text_Measure(s, Text_SplitLines(s, c.width, Ten), c.sep, 13, Ten);
    EXPECT_EQ(size.width, c.wantWidth) << c.text;
    EXPECT_EQ(size.height, c.wantHeight) << c.text;
  }
}

TEST(LayoutMeasure, MissingGlyphsCountNothing) {
  const TextAdvance some = [](uint16_t c) { return c == 'x' ? 0 : 7; };
  const Text16 s = Text_Prepare("axb");
  EXPECT_EQ(Text_LineWidth(s, {0, s.size()}, some), 14);
}

TEST(LayoutText, Utf8AndHash) {
  struct Case {
    const char* text;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"a#", {'a', 13}},
      {"\\#", {'#'}},
      {"\\\\#", {'\\', '#'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE4\xB8\xAD", {0x4E2D}},
      {"\xF0\x9F\x98\x80", {0xFFFD}},  // beyond 16 bits
      {"\xC3", {0xFFFD}},              // cut short
      {"\xFF" "a", {0xFFFD, 'a'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_Prepare(c.text), Text16(c.codes)) << c.text;
}

TEST(LayoutText, NumbersShownAsText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12, "12"}, {-3, "-3"}, {1.5, "1.50"}, {0.1, "0.10"}, {2.005, "2.01"}, {0, "0"},
               {1e10, "2147483647"}, {-1e10, "-2147483648"}, {16777217, "16777216"}};
  for (const Case& c : cases) EXPECT_EQ(Text_FromNumber(c.value), c.text) << c.value;
}

}  // namespace
