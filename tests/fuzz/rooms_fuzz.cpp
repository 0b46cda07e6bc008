// Arbitrary bytes as a game data file read by the ROOM reader (with objects, so
// placed instances can name them): loading must fail cleanly or give rooms whose
// preparation checks every placed instance, tile and view.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    OutputConsole.SetEchoToStdout(false);
    DebugConsole.SetEchoToStdout(false);
    GameData_ClearReaders();
    Object_RegisterChunkReaders();
    Room_RegisterChunkReader();
    return true;
  }();
  (void)ready;
  GameData_SetBlock(data, size);
  LoadSwitches sw;
  if (GameData_Prepass(sw) && LoadGameData(sw) && Object_Prepare() && Room_Prepare()) {
    for (int32_t r = 0; r < Room_Count() && r < 16; ++r) {
      (void)Room_GetName(r);
      (void)Room_Next(r);
      (void)Room_Previous(r);
    }
  }
  Room_Clear();
  Instance_Shutdown();
  Object_Clear();
  GameData_Free();
  return 0;
}
