// Saved game states: saving and loading a room of 10,000 instances with 10
// variables each, reported per run with the stream's size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"
#include "pack/objects_writer.h"
#include "pack/rooms_writer.h"
#include "pack/writer.h"
#include "room/room.h"
#include "savestate/savestate.h"
#include "variable/variable.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kVariables = 10;

// A game of one object and one room, running, with the room filled.
struct SavedWorld {
  // This is the game data block. GameData_SetBlock receives a pointer into it, so it is kept here
  // for the lifetime of the World.
  std::vector<uint8_t> file;
  SavedWorld() {
    OutputConsole.SetEchoToStdout(false);
    GameDataWriter w;
    Gen8Fields gen;
    // The room order has one entry, room 0, which EnterRoom(0, ...) enters later.
    gen.roomOrder = {0};
    WriteGen8(w, gen);
    WriteOptn(w, OptnFields{});
    ObjectDef o;
    o.name = "oThing";
    WriteObjects(w, {o});
    RoomDef r;
    r.name = "rBig";
    WriteRooms(w, {r});
    file = w.Finish();
    GameData_ClearReaders();
    Variable_ClearBuiltinBinders();
    Variable_AddBuiltinBinder(Instance_BindVariables);
    Variable_AddBuiltinBinder(Object_BindVariables);
    Variable_Init();
    Variable_PrepareGlobals();
    Instance_InstallInterfaces();
    Object_RegisterChunkReaders();
    Room_RegisterChunkReader();
    GameData_SetBlock(file.data(), file.size());
    // Any failed step aborts. The checks run in this order and stop at the first failure.
    if (!GameData_Prepass({}) || !LoadGameData({}) || !Object_Prepare() || !Room_Prepare()) std::abort();
    Room_StartGame();
    EnterRoom(0, false);
    int32_t ids[kVariables];
    for (int v = 0; v < kVariables; ++v) ids[v] = Variable_Find(("v" + std::to_string(v)).c_str());
    for (int i = 0; i < kInstances; ++i) {
      // Instances sit on a grid 100 wide, so i = 250 is placed at (50, 2). All of them belong to
      // object 0, the only object written.
      CInstance* inst = Instance_Create(static_cast<float>(i % 100), static_cast<float>(i / 100), 0);
      for (int v = 0; v < kVariables; ++v) {
        // v0 holds a text and the others hold reals. For i = 3, v2 gets 3 * 0.5 + 2 = 3.5.
        Value value = v == 0 ? Value_String("name") : Value_Real(i * 0.5 + v);
        inst->variables->Set(ids[v], -1, &value);
        Value_Free(&value);
      }
    }
  }
  ~SavedWorld() {
    // Tear-down runs in the reverse order of setup: the room and instances before objects, game
    // data before its readers, and variables last.
    Room_Clear();
    Instance_Shutdown();
    Object_Clear();
    GameData_Free();
    GameData_ClearReaders();
    Variable_SetInstanceAccess(nullptr);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
  }
};

void BM_SaveRoom10k(benchmark::State& state) {
  SavedWorld w;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> s = SaveState_Write();
    bytes = s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveRoom10k)->Unit(benchmark::kMillisecond);

void BM_LoadRoom10k(benchmark::State& state) {
  SavedWorld w;
  // The state is written once, outside the timed loop, and each iteration reads and applies the
  // same bytes.
  std::vector<uint8_t> s = SaveState_Write();
  for (auto _ : state) {
    StagedStatePtr staged;
    // Any result other than Loaded aborts, so a timed iteration never skips its apply.
    if (SaveState_Read(s.data(), s.size(), &staged) != LoadResult::Loaded) std::abort();
    SaveState_Apply(std::move(staged));
  }
  state.counters["file_bytes"] = static_cast<double>(s.size());
  // This is read after the last apply, so it gives the instance count that loading the stream
  // produced.
  state.counters["instances"] = static_cast<double>(Instance_ActiveCount());
}
BENCHMARK(BM_LoadRoom10k)->Unit(benchmark::kMillisecond);

}  // namespace
