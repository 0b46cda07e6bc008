// Buffers: blocks of raw bytes with a read/write position, filled and read with
// typed little-endian values, kept in one table of integer ids.
//
// The model is usable from C++ without game values (the network layer sends
// and receives buffers): numbers go in and out as doubles, texts as bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class BufferKind : int32_t { Fixed = 0, Grow = 1, Wrap = 2, Fast = 3 };

// The data types of reads and writes.
enum BufferType : int32_t {
  kBufferU8 = 1, kBufferS8, kBufferU16, kBufferS16, kBufferU32, kBufferS32,
  kBufferF16, kBufferF32, kBufferF64, kBufferBool, kBufferString
};

// Status of a write or read.
constexpr int kBufferOk = 0;
constexpr int kBufferUnsupported = -1;  // no such type (or the 16-bit float)
constexpr int kBufferNoRoom = -2;       // the value does not fit
constexpr int kBufferPastEnd = -3;      // a read past the end (also the value read)
constexpr int kBufferFastType = -4;     // a fast buffer given a type other than u8

// No buffer grows, loads or is made larger than this; a larger request fails
// as an allocation would.
constexpr int32_t kBufferMaxSize = int32_t{1} << 30;

// Bytes a type takes: 0 for types outside 1..10 (a string's size varies).
int32_t Buffer_SizeOf(int32_t type);
// The alignment a requested one (1..1024) stands for: the smallest power of two
// at least (requested mod 512), 1 when that is 0.
int32_t Buffer_EffectiveAlignment(int32_t requested);

// Where buffer files are read from and written to. readPath gives the existing
// file a name stands for (empty: none); savePath the place to write it (empty:
// refused), with its folders made.
struct BufferFileHooks {
  std::string (*readPath)(const std::string& name) = nullptr;
  std::string (*savePath)(const std::string& name) = nullptr;
};
BufferFileHooks& Buffer_FileHooks();
// A whole file by name, at most kBufferMaxSize bytes; names starting "http://"
// or "https://" are refused at once.
bool Buffer_ReadNamedFile(const std::string& name, std::vector<uint8_t>& out);
// Writes bytes as the whole file (a temporary file renamed into place).
bool Buffer_WriteNamedFile(const std::string& name, const uint8_t* data, size_t size);

class IBuffer {
 public:
  virtual ~IBuffer();
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;

  // Typed access at the position. Write aligns first; the status is kBuffer*.
  // A string (type 11) goes in through WriteText and out through ReadText.
  virtual int Write(int32_t type, double value) = 0;
  virtual int WriteText(std::string_view text) = 0;
  // *value is the value read, kBufferPastEnd past the end, 0 for unknown types.
  virtual int Read(int32_t type, double* value) = 0;
  virtual int ReadText(std::string* text) = 0;
  // At an offset, without aligning or moving the position. Peek gives 0 when the
  // value does not fit, for the 16-bit float and for strings.
  virtual double Peek(int32_t offset, int32_t type) = 0;
  virtual void Poke(int32_t offset, int32_t type, double value) = 0;

  // Base 0 start, 1 relative, 2 end; returns the new position.
  int32_t Seek(int32_t base, int32_t offset);

  // Byte ranges (offset, count; count < 0 is the whole buffer): see ResolveRange.
  bool Save(const std::string& name, int32_t offset, int32_t count);
  // Copies the named file (from srcOffset, count bytes) to destOffset.
  bool Load(const std::string& name, int32_t srcOffset, int32_t count, int32_t destOffset);
  std::string Base64Encode(int32_t offset, int32_t count) const;
  // Decodes into floor(3n / 4) + 4 bytes (zero after the data) copied at destOffset.
  bool Base64Decode(std::string_view text, int32_t destOffset);
  std::string Md5(int32_t offset, int32_t count) const;
  std::string Sha1(int32_t offset, int32_t count) const;
  // A new zero-filled block; the old bytes that fit are kept. False (nothing
  // changed) when the size is negative, beyond kBufferMaxSize or not allocatable.
  bool Resize(int32_t newSize);
  // Copies from this buffer into dest (which must be another buffer).
  void CopyTo(int32_t srcOffset, int32_t count, IBuffer& dest, int32_t destOffset) const;
  // Copies outside bytes in, with the destination rules of CopyTo.
  void CopyIn(const uint8_t* src, int32_t count, int32_t destOffset);
  // Fills a range with copies of a value (type 11: text) at aligned positions,
  // zero elsewhere. Nothing for unsupported types.
  void Fill(int32_t offset, int32_t count, int32_t type, double value, std::string_view text);

  // The bytes of the range, in order (a wrap range continues from the start).
  std::vector<uint8_t> RangeBytes(int32_t offset, int32_t count) const;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::span<const uint8_t> Bytes() const { return {data_, static_cast<size_t>(size_)}; }
  int32_t size() const { return size_; }
  int32_t alignment() const { return alignment_; }
  BufferKind kind() const { return kind_; }
  int32_t position() const { return position_; }
  int32_t phase() const { return phase_; }
  bool ownsMemory() const { return owns_; }
  // A number naming this buffer for its life where an address was asked for;
  // it never reaches memory.
  uint32_t handle() const { return handle_; }

 protected:
  IBuffer(BufferKind kind, int32_t alignment);
  // A zero-filled owned block of `size` bytes; false when it cannot be made.
  bool Allocate(int32_t size);
  // The range [start, start + count) of the block after the kind's rules; wrap
  // ranges may run on from the start.
  void ResolveRange(int32_t offset, int32_t count, int32_t* start, int32_t* resolved) const;
  void AdvancePhase(int32_t turns);

  uint8_t* raw_ = nullptr;  // the allocation (size + alignment bytes)
  size_t rawSize_ = 0;
  uint8_t* data_ = nullptr;  // raw_ aligned to the alignment
  int32_t size_ = 0;
  int32_t alignment_ = 1;
  BufferKind kind_;
  int32_t position_ = 0;
  int32_t phase_ = 0;
  bool owns_ = true;
  uint32_t handle_ = 0;

  friend IBuffer* Buffer_CreateAround(uint8_t* data, int32_t size, int32_t alignment);
};

// Kinds 0, 1, 2 (and any other number, which behaves as fixed).
class Buffer_Standard final : public IBuffer {
 public:
  Buffer_Standard(BufferKind kind, int32_t alignment) : IBuffer(kind, alignment) {}
  int Write(int32_t type, double value) override;
  int WriteText(std::string_view text) override;
  int Read(int32_t type, double* value) override;
  int ReadText(std::string* text) override;
  double Peek(int32_t offset, int32_t type) override;
  void Poke(int32_t offset, int32_t type, double value) override;

 private:
  // Rounds the position up to the alignment of the stream offset and, in a wrap
  // buffer, brings it back inside the block.
  void AlignPosition();
  int WriteBytes(const uint8_t* bytes, int32_t length);
  bool Grow(int64_t needed);
};

// Kind 3: unsigned bytes only, no alignment, wrapping or growing.
class Buffer_Fast final : public IBuffer {
 public:
  explicit Buffer_Fast(int32_t alignment) : IBuffer(BufferKind::Fast, alignment) {}
  int Write(int32_t type, double value) override;
  int WriteText(std::string_view text) override;
  int Read(int32_t type, double* value) override;
  int ReadText(std::string* text) override;
  double Peek(int32_t offset, int32_t type) override;
  void Poke(int32_t offset, int32_t type, double value) override;
};

// A new buffer of `size` zero bytes (size 0 .. kBufferMaxSize); kind is the
// number game code gives (3 fast, 1 grow, 2 wrap, anything else fixed) and
// alignment already effective. Null when the block cannot be allocated.
IBuffer* Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A fixed buffer over memory owned elsewhere (received packets), which the
// buffer never frees; a resize moves it into a block of its own.
IBuffer* Buffer_CreateAround(uint8_t* data, int32_t size, int32_t alignment);
// A grow buffer, alignment 1, holding a copy of the bytes.
IBuffer* Buffer_FromBytes(const uint8_t* data, size_t size);

// The buffer table: ids are slots, the lowest empty one is reused; capacity
// starts at 32 and doubles when full.
int32_t BufferTable_Add(IBuffer* buffer);  // takes ownership; returns the id
IBuffer* BufferTable_Get(int32_t id);      // null when the id is not a live buffer
bool BufferTable_Delete(int32_t id);
int32_t BufferTable_Capacity();
void BufferTable_Clear();  // frees every buffer (end of the run, tests)
