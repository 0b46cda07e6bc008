// Arbitrary bytes as a game data file read by the ROOM reader (with objects, so
// placed instances can name them): loading must fail cleanly or give rooms whose
// preparation checks every placed instance, tile and view.
#include <cstddef>
#include <cstdint>

#include "game_file_input.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto registerReaders = [] {
    Object_RegisterChunkReaders();
    Room_RegisterChunkReader();
  };
  if (FuzzLoadGameFile(data, size, registerReaders) && Object_Prepare() && Room_Prepare()) {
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
