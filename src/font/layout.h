// Text layout: the game's text made ready for drawing ('#' line breaks, UTF-8
// decoded to 16-bit codes), split into lines by breaks and a wrap width, and
// measured. Only the advance of each character is needed, so this works on any
// kind of font.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using Text16 = std::vector<uint16_t>;

constexpr uint16_t kTextCR = 13, kTextLF = 10, kTextSpace = 32;

// '#' becomes 13 unless a backslash stands right before it (the backslash is
// dropped, the '#' kept); then UTF-8 is decoded into 16-bit codes (code points
// beyond 16 bits and broken sequences become U+FFFD).
Text16 Text_Prepare(std::string_view utf8);
// UTF-8 alone, without the '#' rule (sprite font maps).
Text16 Text_DecodeUtf8(std::string_view utf8);

// A non-string argument shown as text: as a single-precision number, "%d" when
// it is whole, otherwise "%.2f".
std::string Text_FromNumber(double value);

// One line: [start, end) of the prepared text.
struct TextLine {
  size_t start = 0, end = 0;
  bool Empty() const { return end <= start; }
};

// The advance of a character in pixels (0 for a character without a glyph).
using TextAdvance = std::function<int(uint16_t)>;

// Lines of the text: without a width (w < 0) 13 and 10 end lines; with one,
// lines wrap at spaces so that their advances stay within w where a word allows.
std::vector<TextLine> Text_SplitLines(const Text16& text, double width, const TextAdvance& advance);
// Sum of the advances of a line.
int64_t Text_LineWidth(const Text16& text, const TextLine& line, const TextAdvance& advance);

struct TextSize {
  int64_t width = 0;
  double height = 0;
};
// Widest line; line height + sep x (lines - 1) (sep -1: the line height), 0 without lines.
TextSize Text_Measure(const Text16& text, const std::vector<TextLine>& lines, double sep, int lineHeight,
                      const TextAdvance& advance);
