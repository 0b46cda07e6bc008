/*
 * Walks a chunked file held in one growing block to its STRG chunk and checks each string record
 * that chunk lists, resuming on each Advance call where the last call stopped for lack of loaded
 * bytes. Each chunk is an 8-byte header (four-byte tag, 32-bit length) followed by its body. The
 * STRG body starts with a count, then that many 32-bit record offsets. Any bound, order or
 * terminator it cannot confirm ends in GaveUp.
 */
#include "gamedata/string_scan.h"

#include <cstring>

#include "core/bytes.h"

void StringPoolScan::Advance(const uint8_t* b, size_t loaded, size_t total) {
  for (;;) {
    switch (state_) {
      case State::FindChunk: {
        // Needs the whole 8-byte header loaded; returning leaves the state unchanged, so the next
        // call retries here.
        if (chunkPos_ + 8 > loaded) return;
        uint32_t len = ByteView::Load32(b + chunkPos_ + 4);
        if (chunkPos_ + 8 + len > total) {
          state_ = State::GaveUp;
          return;
        }
        if (std::memcmp(b + chunkPos_, "STRG", 4) == 0 && len >= 4) {
          listAt_ = chunkPos_ + 8;
          state_ = State::ReadList;
        } else {
          // Steps over any other chunk, or a STRG chunk too short to hold its count; the cast
          // keeps 8 + len from wrapping in 32 bits.
          chunkPos_ += 8 + static_cast<uint64_t>(len);
          if (chunkPos_ >= total) {
            state_ = State::GaveUp;  // no pool: nothing was verified
            return;
          }
        }
        break;
      }
      case State::ReadList: {
        if (listAt_ + 4 > loaded) return;
        count_ = ByteView::Load32(b + listAt_);
        if (listAt_ + 4 + 4ull * count_ > total) {
          state_ = State::GaveUp;
          return;
        }
        if (listAt_ + 4 + 4ull * count_ > loaded) return;
        state_ = State::Strings;
        break;
      }
      case State::Strings: {
        const uint8_t* entries = b + listAt_ + 4;
        while (next_ < count_) {
          // Entries point at each string's record: length word, text, zero byte.
          uint32_t rec = ByteView::Load32(entries + 4ull * next_);
          // Zero offsets are skipped unchecked and do not move lastRef_.
          if (rec == 0) {
            ++next_;
            continue;
          }
          // Only an ascending pool can be checked as it streams in.
          if (rec < 8 || rec < lastRef_ || rec + 4ull > total) {
            state_ = State::GaveUp;
            return;
          }
          if (rec + 4ull > loaded) return;
          uint64_t ref = rec + 4ull;
          uint64_t len = ByteView::Load32(b + rec);
          // Example: total 100 and rec 40 give ref 44; a length of 56 or more leaves no room for
          // the zero byte at ref + len.
          if (len >= total - ref) {
            state_ = State::GaveUp;
            return;
          }
          if (ref + len + 1 > loaded) return;
          if (b[ref + len] != 0) {
            state_ = State::GaveUp;
            return;
          }
          lastRef_ = rec;
          ++next_;
        }
        state_ = State::Done;
        return;
      }
      case State::Done:
      case State::GaveUp:
        return;
    }
  }
}
