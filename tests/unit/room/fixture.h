// Small games with rooms: the object fixture's games plus a ROOM chunk and a room
// order, with the runner's start, end and room change wired to the rooms and the
// step as start-up wires them.
#pragma once
#include "pack/rooms_writer.h"
#include "room/room.h"
#include "step/runner_hooks.h"
#include "step/step.h"
#include "unit/object/fixture.h"

struct RoomGame {
  GameSpec game;
  std::vector<RoomDef> rooms;
  std::vector<int32_t> order;  // empty: every room in index order
};

// Words the tests log, as numbers from 1000 (test code has no string pool).
inline std::vector<std::string>& LogWords() {
  static std::vector<std::string> words;
  return words;
}
// log(word)
inline std::string Log(const std::string& word) {
  std::vector<std::string>& w = LogWords();
  size_t i = 0;
  while (i < w.size() && w[i] != word) ++i;
  if (i == w.size()) w.push_back(word);
  return "push.e " + std::to_string(1000 + i) + "\nconv.i.v\ncall.i log(1)\npopz.v\n";
}
// The trace with logged words in place of their numbers.
inline std::string WordTrace(const std::vector<std::string>& trace) {
  std::string s;
  for (const std::string& t : trace) {
    std::string item = t;
    char* end = nullptr;
    long n = std::strtol(t.c_str(), &end, 10);
    if (end && !*end && n >= 1000 && static_cast<size_t>(n - 1000) < LogWords().size()) item = LogWords()[n - 1000];
    s += (s.empty() ? "" : ",") + item;
  }
  return s;
}
// self.name = value (a real)
inline std::string SetSelf(const std::string& name, double value) {
  return "push.d " + std::to_string(value) + "\nconv.d.v\npop.v.v -1.$" + name + "$\n";
}
inline RoomInstanceDef Place(int32_t object, int32_t id, int32_t x = 0, int32_t y = 0, int32_t code = -1) {
  RoomInstanceDef d;
  d.object = object;
  d.id = id;
  d.x = x;
  d.y = y;
  d.codeIndex = code;
  return d;
}
inline RoomDef MakeRoom(const std::string& name, std::vector<RoomInstanceDef> instances = {}, int32_t code = -1) {
  RoomDef r;
  r.name = name;
  r.instances = std::move(instances);
  r.codeIndex = code;
  return r;
}

class RoomTest : public GameTest {
 public:
  bool ended = false;

  void SetUp() override {
    GameTest::SetUp();
    Function_RegisterAll(Room_GameBuiltins());
    Function_RegisterAll(Room_ResourceBuiltins());
    Function_Register("game_end", [](Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomEnd; },
                      0);
    Function_Register("game_restart",
                      [](Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomRestart; }, 0);
    Variable_AddBuiltinBinder(Room_BindVariables);
    Variable_AddBuiltinBinder(Step_BindVariables);
    Variable_Init();
    Variable_PrepareGlobals();
    Room_RegisterChunkReader();
    Error_Hooks().endGame = [] { Runner().newRoom = kNewRoomAbort; };
    Step_InstallRunnerHooks();
  }

  void TearDown() override {
    Room_Clear();
    Room_Hooks() = RoomHooks{};
    Step_Hooks() = StepHooks{};
    Runner_Hooks() = RunnerHooks{};
    GameTest::TearDown();
  }

  static std::vector<uint8_t> BuildRooms(const RoomGame& rg) {
    const GameSpec& g = rg.game;
    GameDataWriter w;
    Gen8Fields gen;
    gen.lastInstanceId = g.lastInstanceId;
    gen.version = g.version;
    gen.roomOrder = rg.order;
    if (gen.roomOrder.empty())
      for (size_t i = 0; i < rg.rooms.size(); ++i) gen.roomOrder.push_back(static_cast<int32_t>(i));
    WriteGen8(w, gen);
    WriteOptn(w, OptnFields{});
    WriteCodeAndObjects(w, g);
    WriteRooms(w, rg.rooms, g.version);
    return w.Finish();
  }

  bool LoadRooms(const RoomGame& rg) {
    std::vector<uint8_t> bytes = BuildRooms(rg);
    return LoadBytes(bytes) && Room_Prepare();
  }

  // Start the game the way Run_Start does.
  void Start() {
    ended = false;
    StartGame();
  }
  // One frame's step and the action on the pending room change, as Run_Frame does.
  void Frame() {
    if (ended) return;
    Run_Step();
    int32_t request = Runner().newRoom;
    if (request == kNewRoomEnd || request == kNewRoomAbort) {
      ended = true;
    } else if (request == kNewRoomRestart) {
      Runner().newRoom = kNewRoomNone;
      EndGame();
      StartGame();
    } else if (request >= 0) {
      Runner().newRoom = kNewRoomNone;
      Room_Change(request);
    }
  }
  static std::string Trace() { return WordTrace(trace); }
  // Each frame's trace, "frame:entry;...".
  std::string Frames(int n) {
    std::string all;
    for (int f = 1; f <= n; ++f) {
      trace.clear();
      Frame();
      all += (all.empty() ? "" : " | ") + std::to_string(f) + ":" + Trace();
    }
    return all;
  }
};
