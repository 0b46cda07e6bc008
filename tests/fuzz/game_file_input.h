// Fuzz input read as a whole game data file by the chunk readers that
// `registerReaders` installs, once per process, with both consoles quiet (the
// readers' lines would drown the fuzzer's own output).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "gamedata/gamedata.h"

// True when both passes over the file succeed.
inline bool FuzzLoadGameFile(const uint8_t* data, size_t size, void (*registerReaders)()) {
  static const bool ready = [registerReaders] {
    OutputConsole.SetEchoToStdout(false);
    DebugConsole.SetEchoToStdout(false);
    GameData_ClearReaders();
    registerReaders();
    return true;
  }();
  (void)ready;
  GameData_SetBlock(data, size);
  LoadSwitches sw;
  return GameData_Prepass(sw) && LoadGameData(sw);
}
