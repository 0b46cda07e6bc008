// Checks the strings of the STRG pool while the file is still being read, slice
// by slice, so each string is checked while its bytes are hot in the cache. A
// second walk over a large pool after the read would cost nearly as much as the
// read itself.
#pragma once
#include <cstddef>
#include <cstdint>

class StringPoolScan {
 public:
  // Call after each slice with the number of bytes now in the block.
  void Advance(const uint8_t* block, size_t loaded, size_t total);
  // True when every string of the pool was found well formed. False means "not
  // known": the loader then checks the pool itself and reports what is wrong.
  bool AllVerified() const { return state_ == State::Done; }

 private:
  enum class State { FindChunk, ReadList, Strings, Done, GaveUp } state_ = State::FindChunk;
  uint64_t chunkPos_ = 8;
  uint64_t listAt_ = 0;
  uint32_t count_ = 0, next_ = 0;
  uint32_t lastRef_ = 0;
};
