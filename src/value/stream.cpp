/*
 * Converts Values to and from a little-endian byte record: a kind, then a number and a text for
 * scalars, or row counts, row lengths and element records for arrays. CMemoryStream is a growable
 * byte block with a read position that implements the stream interface. Writing walks nested
 * arrays with a nesting guard. Reading checks every count against the remaining bytes before
 * allocating and builds arrays in place, so that a failure can free whatever was partly read.
 */
#include "value/stream.h"

#include <cstring>

#include "core/memory.h"
#include "value/nesting.h"

namespace {
// A null text travels as this one-byte text.
constexpr char kNullText[] = "\x04";
}  // namespace

CMemoryStream::CMemoryStream(const uint8_t* data, size_t size) {
  // On failure the stream stays empty. Either way, reading starts at byte 0.
  if (size && WriteBytes(data, size)) position_ = 0;
}

CMemoryStream::~CMemoryStream() { MemFree(data_); }

bool CMemoryStream::Reserve(size_t more) {
  // Checked before adding so that size_ + more cannot wrap around.
  if (more > SIZE_MAX - size_) return false;
  size_t need = size_ + more;
  if (need <= capacity_) return true;
  // Doubles from a first block of 64 bytes. With capacity 64, size 60 and 10 more bytes, the need
  // is 70 and the block grows to 128.
  size_t want = capacity_ ? capacity_ * 2 : 64;
  if (want < need) want = need;
  auto* grown = static_cast<uint8_t*>(MEM_REALLOC(data_, want));
  if (!grown) return false;
  data_ = grown;
  capacity_ = want;
  return true;
}

bool CMemoryStream::WriteBytes(const void* p, size_t n) {
  if (!Reserve(n)) return false;
  if (n) std::memcpy(data_ + size_, p, n);
  size_ += n;
  return true;
}

bool CMemoryStream::WriteS32(int32_t v) {
  uint8_t b[4];
  // Lowest byte first, so -2 is written as FE FF FF FF.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return WriteBytes(b, 4);
}

bool CMemoryStream::WriteF64(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
  return WriteBytes(b, 8);
}

bool CMemoryStream::WriteString(const char* text) {
  // A null text is written as the empty text: just the zero byte.
  if (!text) text = "";
  return WriteBytes(text, std::strlen(text) + 1);
}

bool CMemoryStream::ReadS32(int32_t& out) {
  if (Remaining() < 4) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(data_[position_ + i]) << (8 * i);
  position_ += 4;
  out = static_cast<int32_t>(u);
  return true;
}

bool CMemoryStream::ReadF64(double& out) {
  if (Remaining() < 8) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
  position_ += 8;
  std::memcpy(&out, &u, 8);
  return true;
}

bool CMemoryStream::ReadString(char*& out) {
  out = nullptr;
  const void* end = Remaining() ? std::memchr(data_ + position_, 0, Remaining()) : nullptr;
  if (!end) return false;
  // The count includes the zero byte. For "ab" followed by 0, end is at offset 2 and 3 bytes are
  // copied and consumed.
  size_t n = static_cast<const uint8_t*>(end) - (data_ + position_) + 1;
  out = static_cast<char*>(MEM_ALLOC(n));
  if (!out) return false;
  std::memcpy(out, data_ + position_, n);
  position_ += n;
  return true;
}

namespace {

bool WriteValue(IValueStream& s, const Value* v, ValueNestingGuard& guard) {
  // The marks mean something only inside a data structure; written, the map
  // mark would make the kind negative and cut the record short.
  ValueKind kind = v->Kind();
  if (!s.WriteS32(static_cast<int32_t>(kind))) return false;
  switch (kind) {
    case ValueKind::Real:
      // A Real still carries a text, the null marker, so every scalar record has the same shape.
      return s.WriteF64(v->real) && s.WriteString(kNullText);
    case ValueKind::String:
      return s.WriteF64(0.0) && s.WriteString(v->text ? v->text : kNullText);
    case ValueKind::Array: {
      const ValueArray* a = v->array;
      // A null array, a cycle, or nesting deeper than 512 is written as a row count of 0 and has
      // no matching Leave.
      if (!a || !guard.Enter(a)) return s.WriteS32(0);
      bool ok = s.WriteS32(a->rowCount);
      for (int32_t r = 0; ok && r < a->rowCount; ++r) {
        const ValueArrayRow& row = a->rows[r];
        ok = s.WriteS32(row.length);
        for (int32_t c = 0; ok && c < row.length; ++c) ok = WriteValue(s, &row.items[c], guard);
      }
      guard.Leave();
      return ok;
    }
    default:
      return true;
  }
}

// Reads the text that follows a number; the 0x04 text stands for null.
bool ReadText(IValueStream& s, char*& text) {
  if (!s.ReadString(text)) return false;
  if (text && std::strcmp(text, kNullText) == 0) {
    MemFree(text);
    text = nullptr;
  }
  return true;
}

// Every element record takes at least its 4-byte kind, every row its 4-byte
// length: counts beyond what remains are rejected before anything is allocated.
bool FitsRemaining(IValueStream& s, int32_t count) {
  // Widened to 64 bits before multiplying, so a count of 2^31 - 1 cannot overflow. A count of 1000
  // with 100 bytes left (4000 > 100) is rejected.
  return count >= 0 && static_cast<uint64_t>(count) * 4 <= s.Remaining();
}

bool ReadValue(IValueStream& s, Value* v, int depth) {
  *v = Value{};
  int32_t kind;
  if (!s.ReadS32(kind)) return false;
  // A negative kind yields Real 0 and success.
  if (kind < 0) return true;  // ends the record
  switch (static_cast<uint32_t>(kind)) {
    case static_cast<uint32_t>(ValueKind::Real): {
      double d;
      char* text = nullptr;
      if (!s.ReadF64(d) || !ReadText(s, text)) return false;
      // The text is read only to consume it. A Real keeps no text.
      MemFree(text);  // a Real has no text
      v->real = d;
      return true;
    }
    case static_cast<uint32_t>(ValueKind::String): {
      double d;
      char* text = nullptr;
      if (!s.ReadF64(d) || !ReadText(s, text)) return false;
      *v = Value_TakeString(text);
      return true;
    }
    case static_cast<uint32_t>(ValueKind::Array): {
      int32_t rowCount;
      // The depth limit stops hostile input from recursing without bound, and FitsRemaining limits
      // the size of the row table.
      if (depth > kValueMaxNesting || !s.ReadS32(rowCount) || !FitsRemaining(s, rowCount)) return false;
      auto* a = static_cast<ValueArray*>(MEM_ALLOC_CLEAR(sizeof(ValueArray)));
      if (!a) return false;
      a->refCount = 1;
      // The array starts with one reference, held by v.
      a->owner = v;
      v->kind = static_cast<uint32_t>(ValueKind::Array);
      v->array = a;  // from here on, Value_Free(v) releases whatever was read
      bool ok = true;
      if (rowCount > 0) {
        a->rows = static_cast<ValueArrayRow*>(MEM_ALLOC_CLEAR(static_cast<size_t>(rowCount) * sizeof(ValueArrayRow)));
        ok = a->rows != nullptr;
        // rowCount is set only once the row table exists. The table is zero-filled, so rows not
        // yet read are empty and freeing them is harmless.
        if (ok) a->rowCount = rowCount;
      }
      for (int32_t r = 0; ok && r < rowCount; ++r) {
        int32_t length;
        ok = s.ReadS32(length) && FitsRemaining(s, length);
        if (!ok || length == 0) continue;
        auto* items = static_cast<Value*>(MEM_ALLOC_CLEAR(static_cast<size_t>(length) * sizeof(Value)));
        ok = items != nullptr;
        if (!ok) break;
        // The row is stored before its elements are read, so elements read before a failure are
        // released with the array.
        a->rows[r] = {length, items};
        for (int32_t c = 0; ok && c < length; ++c) ok = ReadValue(s, &items[c], depth + 1);
      }
      // Frees everything read so far and leaves v with nothing held.
      if (!ok) Value_Free(v);
      return ok;
    }
    case static_cast<uint32_t>(ValueKind::Undefined):
      *v = Value_Undefined();
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Value_Write(IValueStream& stream, const Value* v) {
  // Each call starts a fresh guard, so separate values may share arrays. Only a path through one
  // value counts as a cycle.
  ValueNestingGuard guard;
  return WriteValue(stream, v, guard);
}

bool Value_Read(IValueStream& stream, Value* v) { return ReadValue(stream, v, 0); }
