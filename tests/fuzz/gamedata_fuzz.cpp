// Arbitrary bytes as a game data file: both passes must fail cleanly or succeed.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "gamedata/gamedata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    OutputConsole.SetEchoToStdout(false);
    return true;
  }();
  (void)quiet;
  GameData_SetBlock(data, size);
  LoadSwitches sw;
  GameData_Prepass(sw);
  LoadGameData(sw);
  GameData& gd = GameData_Get();
  for (uint32_t i = 0; i < gd.stringCount; ++i) (void)gd.String(i);
  GameData_Free();
  return 0;
}
