// The character model of the text functions. A character is read from its lead
// byte: below 0x80 one byte, 0xF0-0xF7 four bytes, otherwise three bytes when
// bit 5 is set and two when it is not. Continuation bytes are not checked, but
// nothing is ever read past the text's length: a sequence cut short by the end
// of the text is one character made of the bytes that are there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/containers.h"

using CharCode = uint32_t;

// Decodes the character at text[pos] (pos < text.size()); returns the bytes it takes (1..4).
size_t Chars_Decode(std::string_view text, size_t pos, CharCode* code);
size_t Chars_Count(std::string_view text);
// Byte offset of the character with 0-based number n; text.size() when there are fewer.
size_t Chars_Offset(std::string_view text, size_t n);
// Bytes the code takes when written: 1 below 0x80, 2 below 0x800, 3 below 0x10000, else 4.
size_t Chars_EncodedSize(CharCode code);
CArray<CharCode> Chars_DecodeAll(std::string_view text);

// Walks the characters of a text.
struct CharReader {
  std::string_view text;
  size_t pos = 0;
  explicit CharReader(std::string_view t) : text(t) {}
  bool AtEnd() const { return pos >= text.size(); }
  CharCode Next() {
    auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {  // the common case stays inline
      ++pos;
      return lead;
    }
    CharCode c;
    pos += Chars_Decode(text, pos, &c);
    return c;
  }
};

// A text from MemAlloc built piece by piece, handed over as a String's text.
// A builder with a limit refuses pieces that would take it past the limit.
class TextBuilder {
 public:
  explicit TextBuilder(size_t limit = SIZE_MAX) : limit_(limit) {}
  ~TextBuilder();
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  bool Append(std::string_view bytes);
  bool AppendChar(CharCode code);
  bool Reserve(size_t bytes);
  size_t Size() const { return size_; }
  // The NUL-terminated text; the builder is empty afterwards.
  char* Take();

 private:
  bool Grow(size_t needed);
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // bytes available for text, the terminator not counted
  size_t limit_;
};
