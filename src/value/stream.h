// The stream form of a Value (game saves, the debugger). The stream is an
// interface so that game buffers can carry it; CMemoryStream is the in-memory one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/value.h"

class IValueStream {
 public:
  virtual ~IValueStream() = default;
  // Little-endian, as the buffer types signed 32-bit (6), 64-bit float (9) and string (11).
  virtual bool WriteS32(int32_t v) = 0;
  virtual bool WriteF64(double v) = 0;
  virtual bool WriteString(const char* text) = 0;  // the bytes and a zero byte
  virtual bool ReadS32(int32_t& out) = 0;
  virtual bool ReadF64(double& out) = 0;
  // A new MemAlloc text up to the next zero byte, which is consumed. False (and
  // nothing allocated) when there is no zero byte before the end.
  virtual bool ReadString(char*& out) = 0;
  // An upper bound on the bytes still readable. Readers size what they allocate
  // by it, so a hostile count cannot ask for more memory than the data could fill.
  virtual size_t Remaining() const = 0;
};

// A growable byte block with a read position, allocated through the memory manager.
class CMemoryStream final : public IValueStream {
 public:
  CMemoryStream() = default;
  CMemoryStream(const uint8_t* data, size_t size);  // a copy, positioned at the start
  ~CMemoryStream() override;
  CMemoryStream(const CMemoryStream&) = delete;
  CMemoryStream& operator=(const CMemoryStream&) = delete;

  bool WriteS32(int32_t v) override;
  bool WriteF64(double v) override;
  bool WriteString(const char* text) override;
  bool ReadS32(int32_t& out) override;
  bool ReadF64(double& out) override;
  bool ReadString(char*& out) override;
  size_t Remaining() const override { return size_ - position_; }

  bool WriteBytes(const void* p, size_t n);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  size_t Position() const { return position_; }
  void Rewind() { position_ = 0; }

 private:
  bool Reserve(size_t more);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t position_ = 0;
};

// False when the stream refused a write. An array nested inside itself, or more
// than 512 deep, is written as an array with no rows.
bool Value_Write(IValueStream& stream, const Value* v);
// v must hold nothing that needs releasing. A read array is owned by v. False
// for a truncated or malformed record; v is then Real 0 and nothing is kept.
bool Value_Read(IValueStream& stream, Value* v);
