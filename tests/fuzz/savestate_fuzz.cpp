// Arbitrary bytes as a saved game state for a small game of two objects and two
// rooms: reading must refuse the stream cleanly or stage a state that, once
// applied, saves again into a stream that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game_file_input.h"
#include "instance/instance.h"
#include "object/object.h"
#include "pack/objects_writer.h"
#include "pack/rooms_writer.h"
#include "pack/writer.h"
#include "room/room.h"
#include "savestate/savestate.h"
#include "variable/variable.h"

namespace {

std::vector<uint8_t> GameFile() {
  GameDataWriter w;
  Gen8Fields gen;
  gen.lastInstanceId = 100010;
  gen.roomOrder = {0, 1};
  WriteGen8(w, gen);
  WriteOptn(w, OptnFields{});
  ObjectDef a, b;
  a.name = "oA";
  b.name = "oB";
  b.persistent = true;
  WriteObjects(w, {a, b});
  RoomDef r0, r1;
  r0.name = "r0";
  r0.persistent = true;
  r1.name = "r1";
  WriteRooms(w, {r0, r1});
  return w.Finish();
}

void Shutdown() {
  Room_Clear();
  Instance_Shutdown();
  Object_Clear();
  GameData_Free();
  Variable_Shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static std::vector<uint8_t> game = GameFile();
  auto registerReaders = [] {
    Object_RegisterChunkReaders();
    Room_RegisterChunkReader();
  };
  if (!FuzzLoadGameFile(game.data(), game.size(), registerReaders) || !Object_Prepare() || !Room_Prepare())
    std::abort();
  Room_StartGame();
  for (const char* name : {"hp", "tag", "inv", "phase", "level", "counter"}) Variable_Find(name);
  std::atexit(Shutdown);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StagedStatePtr staged;
  if (SaveState_Read(data, size, &staged) == LoadResult::Loaded) {
    SaveState_Apply(std::move(staged));
    std::vector<uint8_t> again = SaveState_Write();
    StagedStatePtr reread;
    if (SaveState_Read(again.data(), again.size(), &reread) != LoadResult::Loaded) std::abort();
  }
  Room_ReplaceStates({}, -1);
  return 0;
}
