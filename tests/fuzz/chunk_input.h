// Fuzz input read as one chunk of a game data file: bytes 4-7 give the chunk's
// length (cut to what arrived), the body starts at byte 8, and references may
// point anywhere in the data. Callers make sure there are at least 8 bytes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "core/console.h"
#include "gamedata/gamedata.h"

// The readers' console lines would drown the fuzzer's own output.
inline void FuzzQuietConsole() {
  static const bool quiet = [] {
    OutputConsole.SetEchoToStdout(false);
    return true;
  }();
  (void)quiet;
}

inline GameDataChunk FuzzChunk(const char* tag, const uint8_t* data, size_t size) {
  GameDataChunk c;
  c.file = ByteView(data, size);
  std::memcpy(c.tag, tag, 4);
  c.offset = 8;
  c.length = static_cast<uint32_t>(std::min<size_t>(ByteView::Load32(data + 4), size - 8));
  return c;
}
