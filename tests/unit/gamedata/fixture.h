// Builds small game data files for loader tests and captures the log.
#pragma once
#include <string>
#include <vector>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "pack/writer.h"
#include "unit/support/console_capture.h"

// The output console, where the loader logs.
struct LogCapture : ConsoleCapture {
  LogCapture() : ConsoleCapture(OutputConsole) {}
};

inline std::vector<uint8_t> MinimalGame(int version = 13, std::vector<int32_t> roomOrder = {0}) {
  GameDataWriter w;
  Gen8Fields g;
  g.version = version;
  g.gameName = "fixture";
  g.displayName = "Fixture Game";
  g.roomOrder = std::move(roomOrder);
  WriteGen8(w, g);
  OptnFields o;
  o.constants = {{"speed", "4"}, {"title", "\"x\""}};
  WriteOptn(w, o);
  return w.Finish();
}

// Loads bytes through both passes; returns the result of the chunk pass.
inline bool LoadBytes(const std::vector<uint8_t>& bytes, LoadSwitches sw = {}) {
  GameData_SetBlock(bytes.data(), bytes.size());
  bool pre = GameData_Prepass(sw);
  bool load = LoadGameData(sw);
  return pre && load;
}

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
// Offset of the data of the first chunk with this tag.
inline size_t ChunkData(const std::vector<uint8_t>& b, const char* tag) {
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    if (std::string(reinterpret_cast<const char*>(&b[pos]), 4) == tag) return pos + 8;
    pos += 8 + GetU32(b, pos + 4);
  }
  return 0;
}
