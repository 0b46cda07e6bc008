/*
 * Reads characters from byte texts by their lead byte, writes code points back as one to four
 * bytes, and builds texts in growing MemAlloc buffers. CharReader calls Chars_Decode for bytes
 * from 0x80 up, and counting, offsets and whole-text decoding all walk with CharReader, so they
 * share its handling of cut-short sequences. A TextBuilder grows by doubling within its limit, and
 * Take hands the buffer to the caller NUL-terminated, leaving the builder empty.
 */
#include "stringmath/chars.h"

#include <cstring>

#include "core/memory.h"

size_t Chars_Decode(std::string_view text, size_t pos, CharCode* code) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  // pos must be below text.size(); available bounds every read that follows.
  const size_t available = text.size() - pos;
  unsigned char lead = p[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  size_t n;
  CharCode c;
  if (lead >= 0xF0 && lead <= 0xF7) {
    n = 4;
    c = lead & 0x07;
  } else if (lead & 0x20) {
    n = 3;
    c = lead & 0x0F;
  } else {
    n = 2;
    c = lead & 0x1F;
  }
  // Missing bytes shift in zero bits, and the returned length is clipped to what remains. A
  // three-byte lead with one byte after it returns 2 and a code whose low six bits are zero.
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (k < available ? (p[k] & 0x3F) : 0);
  *code = c;
  return n < available ? n : available;
}

size_t Chars_Count(std::string_view text) {
  size_t count = 0;
  for (CharReader r(text); !r.AtEnd(); r.Next()) ++count;
  return count;
}

size_t Chars_Offset(std::string_view text, size_t n) {
  CharReader r(text);
  for (size_t i = 0; i < n && !r.AtEnd(); ++i) r.Next();
  return r.pos < text.size() ? r.pos : text.size();
}

size_t Chars_EncodedSize(CharCode code) {
  if (code < 0x80) return 1;
  if (code < 0x800) return 2;
  if (code < 0x10000) return 3;
  return 4;
}

CArray<CharCode> Chars_DecodeAll(std::string_view text) {
  CArray<CharCode> codes;
  for (CharReader r(text); !r.AtEnd();) codes.push_back(r.Next());
  return codes;
}

TextBuilder::~TextBuilder() {
  if (data_) MemFree(data_);
}

bool TextBuilder::Grow(size_t needed) {
  if (needed > limit_) return false;
  if (needed <= capacity_) return true;
  size_t capacity = capacity_ < 32 ? 32 : capacity_;
  while (capacity < needed) capacity = capacity > SIZE_MAX / 4 ? needed : capacity * 2;
  if (capacity > limit_) capacity = limit_;
  // One extra byte keeps room for the terminator; on failure the old buffer stays untouched.
  auto* grown = static_cast<char*>(MEM_REALLOC(data_, capacity + 1));
  if (!grown) return false;
  data_ = grown;
  capacity_ = capacity;
  return true;
}

// The first test keeps size_ + bytes from overflowing.
bool TextBuilder::Reserve(size_t bytes) { return bytes <= SIZE_MAX - size_ && Grow(size_ + bytes); }

bool TextBuilder::Append(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (!Reserve(bytes.size())) return false;
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

bool TextBuilder::AppendChar(CharCode code) {
  char buf[4];
  size_t n = Chars_EncodedSize(code);
  switch (n) {
    case 1: buf[0] = static_cast<char>(code); break;
    case 2:
      buf[0] = static_cast<char>(0xC0 | (code >> 6));
      buf[1] = static_cast<char>(0x80 | (code & 0x3F));
      break;
    case 3:
      buf[0] = static_cast<char>(0xE0 | (code >> 12));
      buf[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (code & 0x3F));
      break;
    default:
      buf[0] = static_cast<char>(0xF0 | ((code >> 18) & 0x07));
      buf[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (code & 0x3F));
      break;
  }
  return Append(std::string_view(buf, n));
}

char* TextBuilder::Take() {
  char* text = data_;
  // With no buffer, or more than 64 bytes spare, an exact copy is made: capacity 256 holding 100
  // bytes becomes a 101-byte text. If that allocation fails, the larger buffer is handed over
  // instead.
  if (!data_ || capacity_ - size_ > 64) {
    // Trimmed to its length: texts live on in variables.
    if (auto* exact = static_cast<char*>(MEM_ALLOC(size_ + 1))) {
      if (size_) std::memcpy(exact, data_, size_);
      if (data_) MemFree(data_);
      text = exact;
    }
  }
  if (text) text[size_] = '\0';  // a null text reads as the empty text
  // The caller now owns the text, and the builder can be reused.
  data_ = nullptr;
  size_ = capacity_ = 0;
  return text;
}
