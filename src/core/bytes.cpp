/*
 * Throws DataError with a printf-formatted message, and checks length-prefixed, zero-terminated
 * strings inside a ByteView.
 */
#include "core/bytes.h"

#include <cstdarg>
#include <cstdio>

void ThrowDataError(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // Messages longer than 511 characters are cut off.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  throw DataError(buffer);
}

// Makes the same checks as String but returns false instead of throwing. ref must be at least 4 so
// the length word fits, and len + 1 is formed in 64 bits so it cannot wrap.
bool ByteView::IsValidString(uint64_t ref) const {
  if (ref < 4 || ref > size_) return false;
  uint32_t len = Load32(data_ + ref - 4);
  return Contains(ref, static_cast<uint64_t>(len) + 1) && data_[ref + len] == 0;
}

std::string_view ByteView::String(uint64_t ref) const {
  if (ref < 4 || ref > size_) ThrowDataError("string reference %llu lies outside the data", static_cast<unsigned long long>(ref));
  uint32_t len = Load32(data_ + ref - 4);
  if (!Contains(ref, static_cast<uint64_t>(len) + 1))
    ThrowDataError("string at %llu (length %u) runs past the end of the data", static_cast<unsigned long long>(ref), len);
  if (data_[ref + len] != 0)
    ThrowDataError("string at %llu (length %u) has no terminating zero byte", static_cast<unsigned long long>(ref), len);
  return {reinterpret_cast<const char*>(data_ + ref), len};
}
