// The byte stream of a saved game state: little-endian typed values, texts as
// UTF-8 bytes and a zero byte. Reading is bounds-checked; the first failed read
// leaves the stream failed and every later read fails too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "value/stream.h"

class StateWriter final : public IValueStream {
 public:
  bool WriteS32(int32_t v) override;
  bool WriteF64(double v) override;
  bool WriteString(const char* text) override;
  bool ReadS32(int32_t&) override { return false; }
  bool ReadF64(double&) override { return false; }
  bool ReadString(char*&) override { return false; }
  size_t Remaining() const override { return 0; }

  void S16(int32_t v);
  void U32(uint32_t v);
  void F32(float v);
  void Text(const std::string& text) { WriteString(text.c_str()); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void Put(const void* p, size_t n);
  std::vector<uint8_t> bytes_;
};

class StateReader final : public IValueStream {
 public:
  StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool WriteS32(int32_t) override { return false; }
  bool WriteF64(double) override { return false; }
  bool WriteString(const char*) override { return false; }
  bool ReadS32(int32_t& out) override;
  bool ReadF64(double& out) override;
  bool ReadString(char*& out) override;
  size_t Remaining() const override { return failed_ ? 0 : size_ - position_; }

  // Typed reads that give 0 (or the empty text) once the stream has failed.
  int32_t S32();
  int32_t S16();
  uint32_t U32();
  float F32();
  double F64();
  std::string Text();
  // A count of records each at least minBytes long; fails the stream when negative
  // or when the rest of the data could not hold that many.
  int32_t Count(size_t minBytes);

  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  size_t Position() const { return position_; }

 private:
  bool Take(void* p, size_t n);
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};
