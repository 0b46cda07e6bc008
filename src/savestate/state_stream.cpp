/*
 * Typed values go into a growing byte vector or come out of a fixed buffer, one after another.
 * Each value is copied as its raw host bytes. Texts are their bytes followed by one zero byte. A
 * read that does not fit marks the reader failed. From then on every read yields zero or an empty
 * text, so a caller can read a whole record and check Failed() once at the end.
 */
#include "savestate/state_stream.h"

#include <cstring>

#include "core/memory.h"

// Appends n raw bytes at the end, so values appear in the order of the calls.
void StateWriter::Put(const void* p, size_t n) {
  size_t at = bytes_.size();
  bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, p, n);
}

// The host is little-endian (x86-64), as the format is.
bool StateWriter::WriteS32(int32_t v) {
  // Never fails; the bool only meets the IValueStream interface.
  Put(&v, sizeof v);
  return true;
}
bool StateWriter::WriteF64(double v) {
  Put(&v, sizeof v);
  return true;
}
bool StateWriter::WriteString(const char* text) {
  // A null text is written as a single zero byte, the same as an empty one. A text with an inner
  // zero byte is cut there by strlen.
  const char* t = text ? text : "";
  Put(t, std::strlen(t) + 1);
  return true;
}
void StateWriter::S16(int32_t v) {
  // Only the low 16 bits are kept. For example 70000 (0x11170) is stored as 0x1170.
  auto s = static_cast<int16_t>(static_cast<uint16_t>(v));
  Put(&s, sizeof s);
}
void StateWriter::U32(uint32_t v) { Put(&v, sizeof v); }
void StateWriter::F32(float v) { Put(&v, sizeof v); }

bool StateReader::Take(void* p, size_t n) {
  // The subtraction cannot wrap, because position_ never passes size_. The output is zeroed on
  // failure so typed reads return 0 rather than stack garbage.
  if (failed_ || size_ - position_ < n) {
    failed_ = true;
    std::memset(p, 0, n);
    return false;
  }
  std::memcpy(p, data_ + position_, n);
  position_ += n;
  return true;
}

bool StateReader::ReadS32(int32_t& out) { return Take(&out, sizeof out); }
bool StateReader::ReadF64(double& out) { return Take(&out, sizeof out); }

bool StateReader::ReadString(char*& out) {
  out = nullptr;
  if (failed_) return false;
  // With nothing left, memchr searches zero bytes and finds nothing, so the read fails.
  const void* end = std::memchr(data_ + position_, 0, size_ - position_);
  if (!end) {
    failed_ = true;
    return false;
  }
  size_t n = static_cast<const uint8_t*>(end) - (data_ + position_);
  // The result is a new MEM_ALLOC buffer of n + 1 bytes, copied with its terminating zero.
  out = static_cast<char*>(MEM_ALLOC(n + 1));
  std::memcpy(out, data_ + position_, n + 1);
  position_ += n + 1;
  return true;
}

int32_t StateReader::S32() {
  int32_t v;
  Take(&v, sizeof v);
  return v;
}
int32_t StateReader::S16() {
  int16_t v;
  Take(&v, sizeof v);
  return v;
}
uint32_t StateReader::U32() {
  uint32_t v;
  Take(&v, sizeof v);
  return v;
}
float StateReader::F32() {
  float v;
  Take(&v, sizeof v);
  return v;
}
double StateReader::F64() {
  double v;
  Take(&v, sizeof v);
  return v;
}

std::string StateReader::Text() {
  if (failed_) return {};
  const void* end = std::memchr(data_ + position_, 0, size_ - position_);
  if (!end) {
    failed_ = true;
    return {};
  }
  size_t n = static_cast<const uint8_t*>(end) - (data_ + position_);
  std::string s(reinterpret_cast<const char*>(data_ + position_), n);
  position_ += n + 1;
  return s;
}

int32_t StateReader::Count(size_t minBytes) {
  int32_t n = S32();
  // The product is taken in 64 bits. For example, a count of 2 records of 8 bytes with 10 bytes
  // left needs 16 > 10 and fails the stream.
  if (n < 0 || static_cast<uint64_t>(n) * minBytes > Remaining()) {
    failed_ = true;
    return 0;
  }
  return n;
}
