/*
 * SHA-1 is computed incrementally here. Update gathers input into 64-byte blocks and hands each
 * full block to Block, which expands it to 80 words and folds it into the five-word state. Final
 * appends the 0x80 byte, zeros and the big-endian bit length through Update itself, then returns
 * the state words. Final must come once, after the last Update, because it changes the state.
 */
#include <algorithm>
#include <cstring>

#include "hash/hash.h"

namespace {
// Callers pass 1, 5 or 30; a count of 0 would shift by 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
}  // namespace

Sha1::Sha1() : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void Sha1::Block(const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{p[i * 4]} << 24) | (uint32_t{p[i * 4 + 1]} << 16) | (uint32_t{p[i * 4 + 2]} << 8) |
           uint32_t{p[i * 4 + 3]};
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::Update(const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  length_ += size;
  if (pendingSize_ > 0) {
    size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    if (pendingSize_ < sizeof pending_) return;
    Block(pending_);
    pendingSize_ = 0;
  }
  // Whole blocks are hashed straight from the caller's buffer without copying.
  for (; size >= 64; p += 64, size -= 64) Block(p);
  if (size > 0) std::memcpy(pending_, p, size);
  pendingSize_ = size;
}

std::array<uint32_t, 5> Sha1::Final() {
  const uint64_t bits = length_ * 8;
  static const uint8_t kPad[64] = {0x80};
  // Worked: 10 pending bytes get 46 pad bytes, reaching 56, and the 8 length bytes end the block
  // at 64; 60 pending get 60 pad bytes (120), and the length closes a second block at 128.
  size_t padSize = pendingSize_ < 56 ? 56 - pendingSize_ : 120 - pendingSize_;
  Update(kPad, padSize);
  uint8_t lengthBytes[8];
  // Most significant byte first, as SHA-1 requires.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(lengthBytes, 8);
  return {state_[0], state_[1], state_[2], state_[3], state_[4]};
}
