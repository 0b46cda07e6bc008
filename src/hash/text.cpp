// Digest texts, CRC-32 and Base64.
#include <zlib.h>

#include <cstdio>

#include "hash/hash.h"

namespace {

// A character's position here is its 6-bit value, so Sextet is the inverse of indexing this table.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a Base64 character, or -1 outside the alphabet.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Hash_Md5Text(const std::array<uint8_t, 16>& digest) {
  std::string s;
  s.reserve(32);
  char two[3];
  for (uint8_t b : digest) {
    // Lower-case hex, always two digits per byte; the buffer holds the two digits and the
    // terminator.
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

std::string Hash_Sha1Text(const std::array<uint32_t, 5>& digest) {
  std::string s;
  s.reserve(40);
  char eight[9];
  for (uint32_t w : digest) {
    // Each word becomes eight digits, high byte first, giving the 40-character text.
    std::snprintf(eight, sizeof eight, "%08x", w);
    s += eight;
  }
  return s;
}

std::string Hash_Md5Hex(const void* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  return Hash_Md5Text(md5.Final());
}

std::string Hash_Sha1Hex(const void* data, size_t size) {
  Sha1 sha1;
  sha1.Update(data, size);
  return Hash_Sha1Text(sha1.Final());
}

uint32_t Hash_Crc32(const void* data, size_t size, uint32_t previous) {
  auto* p = static_cast<const Bytef*>(data);
  uLong crc = previous;
  // zlib takes 32-bit lengths.
  while (size > 0) {
    // Pieces of at most 0x40000000 bytes fit zlib's 32-bit length, and crc32 continues from the
    // running value, so the result equals one call over the whole block.
    uInt piece = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = crc32(crc, p, piece);
    p += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

std::string Base64_Encode(const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // Every started group of three bytes becomes four characters, e.g. 4 bytes give 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte needs two characters for its 8 bits; "==" completes the group of four.
  if (size - i == 1) {
    uint32_t v = uint32_t{p[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<uint8_t> Base64_Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    int s = Sextet(static_cast<unsigned char>(ch));
    // Stops at '=', any character outside the alphabet, or the end, keeping what was decoded so
    // far.
    if (s < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(s);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A group cut short: the whole bytes its characters carry.
  if (count == 2) {
    // Two characters carry 12 bits; the top 8 form one byte. Three carry 18 bits, whose top 16
    // form two bytes (shift by 10 and by 2).
    out.push_back(static_cast<uint8_t>(bits >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return out;
}
