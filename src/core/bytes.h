// Bounds-checked little-endian reading and writing of byte blocks. Every read of
// outside data goes through ByteView: an offset or length that does not fit the
// block throws DataError instead of touching memory outside it.
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void ThrowDataError(const char* format, ...) __attribute__((format(printf, 1, 2)));

class ByteView {
 public:
  ByteView() = default;
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // True when [offset, offset + length) lies inside the block.
  bool Contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  void Require(uint64_t offset, uint64_t length, const char* what) const {
    if (!Contains(offset, length))
      ThrowDataError("%s at offset %llu (length %llu) lies outside the data (%zu bytes)", what,
                     static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length), size_);
  }

  uint8_t U8(uint64_t off) const {
    Require(off, 1, "byte");
    return data_[off];
  }
  uint16_t U16(uint64_t off) const {
    Require(off, 2, "16-bit value");
    return static_cast<uint16_t>(data_[off] | (data_[off + 1] << 8));
  }
  uint32_t U32(uint64_t off) const {
    Require(off, 4, "32-bit value");
    return Load32(data_ + off);
  }
  int32_t I32(uint64_t off) const { return static_cast<int32_t>(U32(off)); }
  uint64_t U64(uint64_t off) const {
    Require(off, 8, "64-bit value");
    return static_cast<uint64_t>(Load32(data_ + off)) | (static_cast<uint64_t>(Load32(data_ + off + 4)) << 32);
  }
  float F32(uint64_t off) const {
    uint32_t u = U32(off);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  double F64(uint64_t off) const {
    uint64_t u = U64(off);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  // A string referenced at its first character: the 32-bit length word stands
  // just before it and a zero byte just after it, both inside the block.
  std::string_view String(uint64_t ref) const;
  bool IsValidString(uint64_t ref) const;

  static uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Little-endian writer into a growable byte vector; positions can be patched later.
class ByteWriter {
 public:
  size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    U64(u);
  }
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Tag(const char tag[4]) { Raw(tag, 4); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Align(size_t a) {
    while (bytes_.size() % a) U8(0);
  }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  std::vector<uint8_t> bytes_;
};
