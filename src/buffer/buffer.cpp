/*
 * Implements byte buffers with an aligned backing block, a read/write position and typed
 * little-endian values carried as doubles through Encode and Decode. IBuffer handles allocation,
 * seeking, byte ranges, files, Base64, hashes and bulk copies, while Buffer_Standard and
 * Buffer_Fast implement the typed reads and writes at the position. The kinds differ at the edges:
 * fixed clamps or refuses, grow resizes, and wrap takes offsets modulo the size. position_ and
 * phase_ are shared state. phase_ holds the stream offset modulo the alignment across wrap turns,
 * so AlignPosition aligns to total bytes passed rather than to the index in the block.
 */
#include "buffer/buffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/numeric.h"
#include "hash/hash.h"

namespace {

// Byte width of each type, indexed by its BufferType value; index 0 and the string type are 0,
// since neither has a fixed width.
constexpr int32_t kTypeSizes[12] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0};

// Serial used by every IBuffer constructor to give each buffer a distinct handle; it increases by
// one per buffer made.
uint32_t g_nextSerial = 1;

// Remainder taken toward negative infinity, always in [0, m) for m > 0; FloorMod(-3, 10) is 7
// where % gives -3.
int64_t FloorMod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Quotient matching FloorMod; FloorDiv(-3, 10) is (-3 - 7) / 10 = -1, so a step back before the
// block counts as one turn back.
int64_t FloorDiv(int64_t a, int64_t m) { return (a - FloorMod(a, m)) / m; }

// Below this a double rounds to at most FLT_MAX; from it on, to infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Doubles between FLT_MAX and kFloatOverflow are left to the cast, which rounds them down to
// FLT_MAX rather than up to infinity.
float ToFloat(double x) {
  if (x >= kFloatOverflow) return INFINITY;
  if (x <= -kFloatOverflow) return -INFINITY;
  return static_cast<float>(x);
}

// x truncated toward zero, as two's complement bits (the low ones are kept).
// Inside the 64-bit range the cast alone does it; NaN, infinities and huge
// values take the exact modular path.
inline uint64_t TruncatedBits(double x) {
  // The bounds are -2^63 and 2^63 exclusive, so the int64_t cast is defined for every value that
  // passes.
  if (x > -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<uint64_t>(static_cast<int64_t>(x));
  return static_cast<uint64_t>(WrapToInt64(x));
}

// The little-endian bytes of a value written as type; 0 when the type has no
// number form (the 16-bit float, strings, unknown numbers).
int32_t Encode(int32_t type, double x, uint8_t* out) {
  uint64_t bits = 0;
  int32_t len = 0;
  switch (type) {
    case kBufferU8: case kBufferS8: bits = TruncatedBits(x) & 0xFFu; len = 1; break;
    case kBufferU16: case kBufferS16: bits = TruncatedBits(x) & 0xFFFFu; len = 2; break;
    case kBufferU32: bits = TruncatedBits(x) & 0xFFFFFFFFu; len = 4; break;
    // The signed 32-bit case goes through TruncToInt32; the other integer widths keep only their
    // low bits, so 300 written as u8 stores 44.
    case kBufferS32: bits = static_cast<uint32_t>(TruncToInt32(x)); len = 4; break;
    case kBufferF32: {
      float f = ToFloat(x);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      bits = u;
      len = 4;
      break;
    }
    case kBufferF64: std::memcpy(&bits, &x, 8); len = 8; break;
    // Bool stores 1 only for values above 0.5, so 0.5 itself is stored as 0.
    case kBufferBool: bits = x > 0.5 ? 1 : 0; len = 1; break;
    default: return 0;
  }
  for (int32_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return len;
}

// Assembles kTypeSizes[type] little-endian bytes into one word, then reinterprets it by type:
// signed types through a narrow cast so the top bit gives the sign. The 16-bit float has a width
// but no case, so it decodes to 0.
double Decode(int32_t type, const uint8_t* b) {
  uint64_t bits = 0;
  for (int32_t i = 0; i < kTypeSizes[type]; ++i) bits |= static_cast<uint64_t>(b[i]) << (8 * i);
  switch (type) {
    case kBufferU8: case kBufferBool: return static_cast<double>(bits);
    case kBufferS8: return static_cast<int8_t>(bits);
    case kBufferU16: return static_cast<double>(bits);
    case kBufferS16: return static_cast<int16_t>(bits);
    case kBufferU32: return static_cast<double>(bits);
    case kBufferS32: return static_cast<int32_t>(bits);
    case kBufferF32: {
      uint32_t u = static_cast<uint32_t>(bits);
      float f;
      std::memcpy(&f, &u, 4);
      return f;
    }
    case kBufferF64: {
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    default: return 0;
  }
}

}  // namespace

// Only types 1..10 have a size; the string type and unknown numbers give 0, which callers treat as
// unsupported.
int32_t Buffer_SizeOf(int32_t type) { return type >= 1 && type <= 10 ? kTypeSizes[type] : 0; }

// Smallest power of two not below requested mod 512: 6 gives 8, 1000 gives 488 and then 512, and
// 512 gives 0 and then 1.
int32_t Buffer_EffectiveAlignment(int32_t requested) {
  int32_t a = requested % 512;
  int32_t p = 1;
  while (p < a) p <<= 1;
  return p;
}

// ---- IBuffer --------------------------------------------------------------

IBuffer::IBuffer(BufferKind kind, int32_t alignment) : alignment_(alignment), kind_(kind) {
  // Anything outside 1..512 or not a power of two becomes 1, because the mask arithmetic in
  // Allocate needs a power of two.
  if (alignment_ < 1 || alignment_ > 512 || (alignment_ & (alignment_ - 1)) != 0) alignment_ = 1;
  // Serials are shifted by four bits, so consecutive handles differ by 16.
  handle_ = 0x40000000u + (g_nextSerial++ << 4);
}

// Memory taken over by Buffer_CreateAround has owns_ false and is left to its owner.
IBuffer::~IBuffer() {
  if (owns_) MemFree(raw_);
}

// Returns false with the buffer unchanged on a bad size or failed allocation, so Resize can rely
// on the old bytes surviving failure.
bool IBuffer::Allocate(int32_t size) {
  if (size < 0 || size > kBufferMaxSize) return false;
  // The extra alignment bytes leave room to move the data start up to the next aligned address
  // inside the block.
  size_t rawSize = static_cast<size_t>(size) + static_cast<size_t>(alignment_);
  // Growing an owned block uses realloc; shrinking, a first allocation and memory owned elsewhere
  // all take the fresh-block path below.
  if (owns_ && raw_ && size > size_) {
    // Growing in place where the C library can: no copy of the old bytes and
    // only the new part is zeroed.
    const size_t oldOffset = static_cast<size_t>(data_ - raw_);
    auto* raw = static_cast<uint8_t*>(MEM_REALLOC(raw_, rawSize));
    if (!raw) return false;
    uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (at + static_cast<uintptr_t>(alignment_) - 1) & ~(static_cast<uintptr_t>(alignment_) - 1);
    uint8_t* data = raw + (aligned - at);
    // Realloc may return an address with a different alignment offset; the old bytes are then
    // moved to the new aligned start and everything after them is cleared.
    if (static_cast<size_t>(data - raw) != oldOffset) {
      std::memmove(data, raw + oldOffset, static_cast<size_t>(size_));
      std::memset(data + size_, 0, static_cast<size_t>(size - size_));
    } else {
      // The old block's slack after the data was not part of it: zero it too.
      size_t slackEnd = std::min(rawSize_, oldOffset + static_cast<size_t>(size));
      // With the same offset, only the bytes from the old data end up to the old block end are
      // cleared here.
      size_t dataEnd = oldOffset + static_cast<size_t>(size_);
      if (slackEnd > dataEnd) std::memset(raw + dataEnd, 0, slackEnd - dataEnd);
    }
    raw_ = raw;
    rawSize_ = rawSize;
    data_ = data;
    size_ = size;
    return true;
  }
  // Fresh path: a zeroed block, aligned start as above, e.g. address 0x1003 with alignment 8 puts
  // data at 0x1008.
  auto* raw = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(rawSize));
  if (!raw) return false;
  uintptr_t at = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (at + static_cast<uintptr_t>(alignment_) - 1) & ~(static_cast<uintptr_t>(alignment_) - 1);
  uint8_t* data = raw + (aligned - at);
  // Only min(old, new) bytes are kept, so a shrink drops the tail; a foreign block is copied
  // before the buffer starts owning its memory.
  if (size_ > 0 && data_) std::memcpy(data, data_, static_cast<size_t>(std::min(size_, size)));
  // The old block is freed only after the copy and only when it was owned.
  if (owns_) MemFree(raw_);
  raw_ = raw;
  rawSize_ = rawSize;
  data_ = data;
  size_ = size;
  owns_ = true;
  return true;
}

// The phase changes by size per turn, modulo alignment; size 10 with alignment 4 moves it by 2 per
// turn.
void IBuffer::AdvancePhase(int32_t turns) {
  if (alignment_ <= 1) return;
  // The 64-bit product avoids overflow for large turn counts times sizes.
  phase_ = static_cast<int32_t>(FloorMod(phase_ + static_cast<int64_t>(turns) * size_, alignment_));
}

int32_t IBuffer::Seek(int32_t base, int32_t offset) {
  switch (base) {
    // From the start: the offset is clamped to the last byte, and the phase resets because the
    // stream restarts at 0.
    case 0:
      position_ = std::clamp(offset, 0, std::max(size_ - 1, 0));
      phase_ = 0;
      break;
    case 1: {
      int64_t p = static_cast<int64_t>(position_) + offset;
      // Wrap: position -3 in size 10 gives one turn back and position 7; turns are reduced mod
      // alignment first, which leaves the phase change the same.
      if (kind_ == BufferKind::Wrap && size_ > 0) {
        int64_t turns = FloorDiv(p, size_);
        position_ = static_cast<int32_t>(p - turns * size_);
        AdvancePhase(static_cast<int32_t>(FloorMod(turns, std::max(alignment_, 1))));
      } else {
        // Other kinds clamp to [0, size - 1]; an empty buffer ends at 0.
        position_ = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(p, size_ - 1)));
      }
      break;
    }
    // From the end: offset 0 is the last byte, and offsets are capped at size - 2, so size 10 with
    // offset 3 gives 6 and huge offsets give 1.
    case 2: {
      int32_t o = std::clamp(offset, 0, std::max(size_ - 2, 0));
      position_ = std::max(size_ - 1 - o, 0);
      phase_ = 0;
      break;
    }
    default: break;
  }
  return position_;
}

void IBuffer::ResolveRange(int32_t offset, int32_t count, int32_t* start, int32_t* resolved) const {
  *start = 0;
  *resolved = 0;
  // An empty buffer resolves to start 0 and count 0 for every request.
  if (size_ <= 0) return;
  int32_t c = count < 0 ? size_ : count;
  if (kind_ == BufferKind::Wrap) {
    *start = static_cast<int32_t>(FloorMod(offset, size_));
    *resolved = std::min(c, size_);
  } else {
    *start = std::clamp(offset, 0, size_ - 1);
    *resolved = std::min(c, size_ - *start);
  }
}

// Example in wrap size 10, offset -3, count 5: start 7, the first copy takes bytes 7..9 and the
// second takes bytes 0..1.
std::vector<uint8_t> IBuffer::RangeBytes(int32_t offset, int32_t count) const {
  int32_t start, n;
  ResolveRange(offset, count, &start, &n);
  std::vector<uint8_t> out(static_cast<size_t>(n));
  // first is the part before the block end; only wrap ranges can exceed it.
  int32_t first = std::min(n, size_ - start);
  if (first > 0) std::memcpy(out.data(), data_ + start, static_cast<size_t>(first));
  if (n > first) std::memcpy(out.data() + first, data_, static_cast<size_t>(n - first));
  return out;
}

bool IBuffer::Save(const std::string& name, int32_t offset, int32_t count) {
  std::vector<uint8_t> bytes = RangeBytes(offset, count);
  return Buffer_WriteNamedFile(name, bytes.data(), bytes.size());
}

bool IBuffer::Load(const std::string& name, int32_t srcOffset, int32_t count, int32_t destOffset) {
  std::vector<uint8_t> file;
  if (!Buffer_ReadNamedFile(name, file)) return false;
  // An empty file counts as success with nothing copied.
  if (file.empty()) return true;
  auto fileSize = static_cast<int32_t>(file.size());
  // Source start is clamped into the file, and the count is cut to what the file has after it.
  int32_t start = std::clamp(srcOffset, 0, fileSize - 1);
  int32_t n = std::min(count < 0 ? fileSize : count, fileSize - start);
  CopyIn(file.data() + start, n, destOffset);
  return true;
}

std::string IBuffer::Base64Encode(int32_t offset, int32_t count) const {
  std::vector<uint8_t> bytes = RangeBytes(offset, count);
  return Base64_Encode(bytes.data(), bytes.size());
}

bool IBuffer::Base64Decode(std::string_view text, int32_t destOffset) {
  // Byte count is 3 per full 4 characters, plus 3/4 of the remaining characters, plus 4; 10
  // characters give 6 + 1 + 4 = 11.
  uint64_t total = text.size() / 4 * 3 + (text.size() % 4) * 3 / 4 + 4;
  if (total > static_cast<uint64_t>(kBufferMaxSize)) return false;
  std::vector<uint8_t> bytes = Base64_Decode(text);
  // The decoded bytes are padded with zeros to exactly total, so the copy length never depends on
  // what the decoder returned.
  bytes.resize(total, 0);
  CopyIn(bytes.data(), static_cast<int32_t>(total), destOffset);
  return true;
}

std::string IBuffer::Md5(int32_t offset, int32_t count) const {
  // Empty buffers give an empty string instead of the hash of no bytes.
  if (size_ <= 0) return "";
  std::vector<uint8_t> bytes = RangeBytes(offset, count);
  return Hash_Md5Hex(bytes.data(), bytes.size());
}

std::string IBuffer::Sha1(int32_t offset, int32_t count) const {
  if (size_ <= 0) return "";
  std::vector<uint8_t> bytes = RangeBytes(offset, count);
  return Hash_Sha1Hex(bytes.data(), bytes.size());
}

bool IBuffer::Resize(int32_t newSize) {
  if (!Allocate(newSize)) return false;
  // A position equal to the new size is kept; only one past it resets position and phase together.
  if (position_ > size_) {
    position_ = 0;
    phase_ = 0;
  }
  return true;
}

void IBuffer::CopyTo(int32_t srcOffset, int32_t count, IBuffer& dest, int32_t destOffset) const {
  // Bytes are first gathered into a vector by this buffer's range rules, then placed by dest's
  // CopyIn rules.
  std::vector<uint8_t> bytes = RangeBytes(srcOffset, count);
  dest.CopyIn(bytes.data(), static_cast<int32_t>(bytes.size()), destOffset);
}

void IBuffer::CopyIn(const uint8_t* src, int32_t count, int32_t destOffset) {
  if (count <= 0) return;
  // Grow buffers, and buffers of any kind that are still empty, grow to destOffset + count, with
  // negative offsets taken as 0.
  if (kind_ == BufferKind::Grow || size_ == 0) {
    int64_t at = std::max(destOffset, 0);
    int64_t need = at + count;
    // Failing to grow, or passing kBufferMaxSize, drops the whole copy silently.
    if (need > size_ && (need > kBufferMaxSize || !Resize(static_cast<int32_t>(need)))) return;
    std::memcpy(data_ + at, src, static_cast<size_t>(count));
  } else if (kind_ == BufferKind::Wrap) {
    int64_t at = FloorMod(destOffset, size_);
    if (count > size_) {  // only the last turn round the block stays
      // Writing 6 bytes at 0 into size 4 keeps bytes 2..5 at 2, 3, 0, 1: the same layout as
      // writing all six in order.
      at = FloorMod(at + (count - size_), size_);
      src += count - size_;
      count = size_;
    }
    int32_t first = std::min<int32_t>(count, size_ - static_cast<int32_t>(at));
    std::memcpy(data_ + at, src, static_cast<size_t>(first));
    if (count > first) std::memcpy(data_, src + first, static_cast<size_t>(count - first));
  } else {
    // Fixed and fast: the start is clamped inside the block and the bytes past the end are
    // dropped.
    int32_t at = std::clamp(destOffset, 0, size_ - 1);
    int32_t n = std::min(count, size_ - at);
    std::memcpy(data_ + at, src, static_cast<size_t>(n));
  }
}

void IBuffer::Fill(int32_t offset, int32_t count, int32_t type, double value, std::string_view text) {
  std::vector<uint8_t> item;
  // A text item includes its terminating zero byte.
  if (type == kBufferString) {
    item.assign(text.begin(), text.end());
    item.push_back(0);
  } else {
    uint8_t b[8];
    int32_t len = Encode(type, value, b);
    if (len == 0) return;
    item.assign(b, b + len);
  }
  // The value is encoded before the size check, so an unsupported type returns early even on an
  // empty buffer.
  if (size_ <= 0) return;
  int32_t start, n;
  if (kind_ == BufferKind::Wrap) {
    start = static_cast<int32_t>(FloorMod(offset, size_));
    n = std::min(count < 0 ? size_ : count, size_);
  } else {
    // Non-wrap fills ignore an offset outside the block rather than clamping it as ResolveRange
    // does.
    if (offset < 0 || offset >= size_) return;
    start = offset;
    n = std::min(count < 0 ? size_ : count, size_ - start);
  }
  const bool wrap = kind_ == BufferKind::Wrap;
  // Maps a fill index to its byte, wrapping modulo size in wrap buffers.
  auto at = [&](int64_t i) -> uint8_t& { return data_[wrap ? (start + i) % size_ : start + i]; };
  const auto len = static_cast<int64_t>(item.size());
  for (int64_t i = 0; i < n;) {
    int64_t p = wrap ? (start + i) % size_ : start + i;
    int64_t misalign = p % alignment_;
    // Whole items go only at positions that are multiples of the alignment, where the whole item
    // still fits.
    if (misalign == 0 && n - i >= len) {
      for (int64_t k = 0; k < len; ++k) at(i + k) = item[static_cast<size_t>(k)];
      i += len;
    } else {
      // Alignment 4 with a 2-byte item from 0 over 8 bytes gives item, 0, 0, item, 0, 0; a tail
      // too short for an item is all zeros.
      int64_t gap = misalign == 0 ? n - i : std::min<int64_t>(alignment_ - misalign, n - i);
      for (int64_t k = 0; k < gap; ++k) at(i + k) = 0;
      i += gap;
    }
  }
}

// ---- Buffer_Standard ------------------------------------------------------

void Buffer_Standard::AlignPosition() {
  // Aligns the stream offset position + phase: position 1 and phase 2 with alignment 4 make
  // misalign 3, so the position moves to 2.
  if (alignment_ > 1) {
    int64_t misalign = (static_cast<int64_t>(position_) + phase_) % alignment_;
    if (misalign != 0) position_ += static_cast<int32_t>(alignment_ - misalign);
  }
  // Alignment or an earlier exact-fit write can leave the position at or past the end; each turn
  // back advances the phase.
  if (kind_ == BufferKind::Wrap && size_ > 0) {
    while (position_ >= size_) {
      position_ -= size_;
      AdvancePhase(1);
    }
  }
}

bool Buffer_Standard::Grow(int64_t needed) {
  if (needed > kBufferMaxSize) return false;
  // Doubles from max(size, 1) until needed is reached, capped at kBufferMaxSize; size 10 needing
  // 35 becomes 40.
  int64_t n = std::max(size_, 1);
  while (n < needed) n *= 2;
  return Resize(static_cast<int32_t>(std::min<int64_t>(n, kBufferMaxSize)));
}

int Buffer_Standard::WriteBytes(const uint8_t* bytes, int32_t length) {
  const int64_t end = static_cast<int64_t>(position_) + length;
  // Writes that fit skip to the single memcpy below; grow buffers reach it after growing.
  if (end > size_) {
    if (kind_ == BufferKind::Grow) {
      if (!Grow(end)) return kBufferNoRoom;
    } else if (kind_ == BufferKind::Wrap && size_ > 0) {
      // Wrap overflow is written byte by byte, so the write crosses the end and continues at 0,
      // advancing the phase there.
      for (int32_t i = 0; i < length; ++i) {
        data_[position_++] = bytes[i];
        if (position_ >= size_) {
          position_ = 0;
          AdvancePhase(1);
        }
      }
      return kBufferOk;
    } else {
      return kBufferNoRoom;
    }
  }
  std::memcpy(data_ + position_, bytes, static_cast<size_t>(length));
  position_ += length;
  // Only a single-byte write that ends exactly at the block end wraps or grows at once; longer
  // writes leave position == size for the next AlignPosition or room check.
  if (length == 1 && position_ == size_) {
    if (kind_ == BufferKind::Wrap) {
      position_ = 0;
      AdvancePhase(1);
    } else if (kind_ == BufferKind::Grow) {
      // The result is ignored: if doubling fails, the next write's Grow or room check handles it.
      Grow(static_cast<int64_t>(size_) * 2);
    }
  }
  return kBufferOk;
}

int Buffer_Standard::Write(int32_t type, double value) {
  // Aligning must come before the room check, since it can move the position past the end in fixed
  // buffers.
  AlignPosition();
  // Grow buffers skip this check because WriteBytes grows them.
  if (kind_ != BufferKind::Grow && position_ >= size_) return kBufferNoRoom;
  uint8_t b[8];
  int32_t len = Encode(type, value, b);
  if (len == 0) return kBufferUnsupported;
  return WriteBytes(b, len);
}

int Buffer_Standard::WriteText(std::string_view text) {
  AlignPosition();
  if (kind_ != BufferKind::Grow && position_ >= size_) return kBufferNoRoom;
  if (text.size() >= static_cast<size_t>(kBufferMaxSize)) return kBufferNoRoom;
  // Length counts the terminating zero, which is always written.
  const auto length = static_cast<int32_t>(text.size() + 1);
  const int64_t end = static_cast<int64_t>(position_) + length;
  if (end > size_ && kind_ == BufferKind::Grow && !Grow(end)) return kBufferNoRoom;
  // Fixed buffers refuse a text that does not fit entirely; nothing partial is written.
  if (end <= size_ || kind_ != BufferKind::Wrap) {
    if (end > size_) return kBufferNoRoom;
    std::memcpy(data_ + position_, text.data(), text.size());
    data_[position_ + length - 1] = 0;
    position_ += length;
    return kBufferOk;
  }
  // Only wrap overflow reaches here; the zero-terminated copy goes through the byte-by-byte wrap
  // path.
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return WriteBytes(bytes.data(), length);
}

int Buffer_Standard::Read(int32_t type, double* value) {
  AlignPosition();
  // kBufferPastEnd is returned as the status and also stored as the value.
  if (position_ >= size_) {
    *value = kBufferPastEnd;
    return kBufferPastEnd;
  }
  // The 16-bit float has width 2 here, so Read consumes two bytes and Decode yields 0.
  const int32_t len = Buffer_SizeOf(type);
  if (len == 0) {
    *value = 0;
    return kBufferUnsupported;
  }
  uint8_t b[8];
  // Fixed and grow reads that would cross the end fail without moving the position.
  if (static_cast<int64_t>(position_) + len <= size_) {
    std::memcpy(b, data_ + position_, static_cast<size_t>(len));
    position_ += len;
  } else if (kind_ == BufferKind::Wrap) {
    for (int32_t i = 0; i < len; ++i) {
      b[i] = data_[position_++];
      if (position_ >= size_) {
        position_ = 0;
        AdvancePhase(1);
      }
    }
  } else {
    *value = kBufferPastEnd;
    return kBufferPastEnd;
  }
  *value = Decode(type, b);
  return kBufferOk;
}

int Buffer_Standard::ReadText(std::string* text) {
  AlignPosition();
  text->clear();
  if (position_ >= size_) return kBufferPastEnd;
  // At most one full turn is read; the zero byte is consumed, so the next read starts after it.
  if (kind_ == BufferKind::Wrap) {
    // The text runs on from the start as it was written; without a zero byte
    // it is one whole turn of the block.
    for (int32_t i = 0; i < size_; ++i) {
      const uint8_t c = data_[position_++];
      if (position_ >= size_) {
        position_ = 0;
        AdvancePhase(1);
      }
      // The zero check comes after the position advance so the terminator is consumed in every
      // case.
      if (c == 0) break;
      text->push_back(static_cast<char>(c));
    }
    return kBufferOk;
  }
  // A text without a zero byte ends at the end of the block.
  const uint8_t* from = data_ + position_;
  // Searches only up to the block end; without a zero the whole rest becomes the text and the
  // position moves to size.
  const auto* zero = static_cast<const uint8_t*>(std::memchr(from, 0, static_cast<size_t>(size_ - position_)));
  const size_t n = zero ? static_cast<size_t>(zero - from) : static_cast<size_t>(size_ - position_);
  text->assign(reinterpret_cast<const char*>(from), n);
  position_ = zero ? position_ + static_cast<int32_t>(n) + 1 : size_;
  return kBufferOk;
}

double Buffer_Standard::Peek(int32_t offset, int32_t type) {
  const int32_t len = Buffer_SizeOf(type);
  // Unlike Read, Peek also refuses the 16-bit float and returns 0.
  if (offset < 0 || len == 0 || type == kBufferF16 || size_ <= 0) return 0;
  uint8_t b[8];
  if (kind_ == BufferKind::Wrap) {
    // Wrap offsets are taken mod size, with bytes wrapping: size 4, offset 6, u16 reads bytes 2
    // and 3.
    int64_t at = offset % size_;
    for (int32_t i = 0; i < len; ++i) b[i] = data_[(at + i) % size_];
  } else {
    if (static_cast<int64_t>(offset) + len > size_) return 0;
    std::memcpy(b, data_ + offset, static_cast<size_t>(len));
  }
  return Decode(type, b);
}

void Buffer_Standard::Poke(int32_t offset, int32_t type, double value) {
  uint8_t b[8];
  const int32_t len = Encode(type, value, b);
  // Negative offsets, unsupported types and empty buffers are ignored; non-wrap values that cross
  // the end are not written.
  if (offset < 0 || len == 0 || size_ <= 0) return;
  if (kind_ == BufferKind::Wrap) {
    int64_t at = offset % size_;
    for (int32_t i = 0; i < len; ++i) data_[(at + i) % size_] = b[i];
  } else {
    if (static_cast<int64_t>(offset) + len > size_) return;
    std::memcpy(data_ + offset, b, static_cast<size_t>(len));
  }
}

// ---- Buffer_Fast ----------------------------------------------------------

int Buffer_Fast::Write(int32_t type, double value) {
  // Fast buffers accept only u8, never align and never wrap or grow.
  if (type != kBufferU8) return kBufferFastType;
  if (position_ >= size_) return kBufferNoRoom;
  // Only the low byte is stored: -1 becomes 255, 300 becomes 44.
  data_[position_++] = static_cast<uint8_t>(TruncatedBits(value));
  return kBufferOk;
}

int Buffer_Fast::WriteText(std::string_view) { return kBufferFastType; }

// The value is zeroed first, so it is 0 for every failure.
int Buffer_Fast::Read(int32_t type, double* value) {
  *value = 0;
  if (type != kBufferU8) return kBufferFastType;
  if (position_ >= size_) return kBufferPastEnd;
  *value = data_[position_++];
  return kBufferOk;
}

int Buffer_Fast::ReadText(std::string* text) {
  text->clear();
  return kBufferFastType;
}

double Buffer_Fast::Peek(int32_t offset, int32_t type) {
  // Offsets outside the block and other types read as 0.
  if (type != kBufferU8 || offset < 0 || offset >= size_) return 0;
  return data_[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, double value) {
  if (type != kBufferU8 || offset < 0 || offset >= size_) return;
  data_[offset] = static_cast<uint8_t>(TruncatedBits(value));
}

// ---- Making buffers -------------------------------------------------------

IBuffer* Buffer_Create(int32_t size, int32_t kind, int32_t alignment) {
  IBuffer* b;
  // Kind numbers map 3 to fast, 1 to grow and 2 to wrap; every other number is fixed.
  if (kind == 3) {
    b = new Buffer_Fast(alignment);
  } else {
    BufferKind k = kind == 1 ? BufferKind::Grow : kind == 2 ? BufferKind::Wrap : BufferKind::Fixed;
    b = new Buffer_Standard(k, alignment);
  }
  // A failed Resize deletes the half-made buffer, so callers see only null.
  if (!b->Resize(size)) {
    delete b;
    return nullptr;
  }
  return b;
}

// The block is used in place without allocation: raw_ stays null, so the first Resize copies it
// into an owned block.
IBuffer* Buffer_CreateAround(uint8_t* data, int32_t size, int32_t alignment) {
  if (!data || size < 0) return nullptr;
  auto* b = new Buffer_Standard(BufferKind::Fixed, alignment);
  b->data_ = data;
  b->size_ = size;
  b->owns_ = false;
  return b;
}

IBuffer* Buffer_FromBytes(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kBufferMaxSize)) return nullptr;
  // Starts empty so that CopyIn's grow path sizes the block to exactly the byte count.
  IBuffer* b = Buffer_Create(0, static_cast<int32_t>(BufferKind::Grow), 1);
  if (!b) return nullptr;
  b->CopyIn(data, static_cast<int32_t>(size), 0);
  // CopyIn drops the copy silently when growing fails, so a size mismatch is the only sign of
  // failure.
  if (b->size() != static_cast<int32_t>(size)) {
    delete b;
    return nullptr;
  }
  return b;
}
