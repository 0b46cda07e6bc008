// Message digests, checksums and Base64 over byte blocks: MD5 (RFC 1321), SHA-1
// (FIPS 180), CRC-32 (zlib's) and Base64 (RFC 4648, standard alphabet).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Incremental MD5: Update any number of times, then Final once.
class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t size);
  std::array<uint8_t, 16> Final();

 private:
  void Block(const uint8_t* p);
  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes hashed so far
  uint8_t pending_[64];
  size_t pendingSize_ = 0;
};

// Incremental SHA-1.
class Sha1 {
 public:
  Sha1();
  void Update(const void* data, size_t size);
  std::array<uint32_t, 5> Final();

 private:
  void Block(const uint8_t* p);
  uint32_t state_[5];
  uint64_t length_ = 0;
  uint8_t pending_[64];
  size_t pendingSize_ = 0;
};

// The digest texts game code sees: MD5 as 16 bytes of two lower-case hex digits,
// SHA-1 as five 32-bit words of eight lower-case hex digits each.
std::string Hash_Md5Hex(const void* data, size_t size);
std::string Hash_Sha1Hex(const void* data, size_t size);
std::string Hash_Md5Text(const std::array<uint8_t, 16>& digest);
std::string Hash_Sha1Text(const std::array<uint32_t, 5>& digest);

// CRC-32 (the zlib/PNG polynomial); pass the previous result to continue a sum.
uint32_t Hash_Crc32(const void* data, size_t size, uint32_t previous = 0);

// RFC 4648 with '=' padding and no line breaks.
std::string Base64_Encode(const void* data, size_t size);
// Reads characters until the first '=', the first character outside the
// alphabet, or the end. Each group of four gives three bytes; a final group of
// two or three characters gives one or two bytes (a lone final character
// carries too few bits for a byte and gives nothing).
std::vector<uint8_t> Base64_Decode(std::string_view text);
