// Saved game states on small loaded games: the stream round trip, the staged
// load that leaves the game alone when the stream is damaged, foreign or
// hostile, and the queue of game_load.
#include <cstring>

#include "input/input.h"
#include "savestate/savestate.h"
#include "savestate/state_stream.h"
#include "unit/room/fixture.h"
#include "value/stream.h"
#include "variable/variable.h"

namespace {

class SaveState : public RoomTest {
 public:
  void TearDown() override {
    SaveState_ClearQueue();
    RoomTest::TearDown();
  }

  // Two rooms: r0 persistent with two o_a and a tile, r1 with one o_b.
  void LoadTwoRooms() {
    RoomGame rg;
    rg.game.objects = {Obj("o_a"), Obj("o_b")};
    rg.game.lastInstanceId = 100003;
    RoomDef r0 = MakeRoom("r0", {Place(0, 100001, 10, 20), Place(0, 100002, 30, 40)});
    r0.persistent = true;
    RoomTileDef tile;
    tile.x = 8;
    tile.depth = 5;
    r0.tiles = {tile};
    rg.rooms = {r0, MakeRoom("r1", {Place(1, 100003, 1, 2)})};
    ASSERT_TRUE(LoadRooms(rg)) << output;
    Start();
  }

  static void SetVar(CInstance* inst, const char* name, Value v) {
    inst->variables->Set(Variable_Find(name), -1, &v);
    Value_Free(&v);
  }
  static double GetReal(CInstance* inst, const char* name) {
    Value v{};
    inst->variables->Get(Variable_Find(name), -1, &v);
    double d = v.AsReal();
    Value_Free(&v);
    return d;
  }

  // A state with a stored room, changed values, an array, a deactivated
  // instance, a globalvar and a virtual button.
  void MakeVariedState() {
    LoadTwoRooms();
    CInstance* a = Instance_Find(100001);
    a->x = 12.5f;
    a->alarms[3] = 7;
    SetVar(a, "hp", Value_Real(3));
    SetVar(a, "name", Value_String("first"));
    Value one = Value_Real(1);
    a->variables->Set(Variable_Find("list"), 5, &one);
    Runner().newRoom = 1;
    Frame();  // into r1: r0 is stored
    CInstance* b = Instance_Find(100003);
    b->depth = -4;
    Instance_SetDeactivated(Instance_Create(5, 6, 0), true);
    ApplyDeferredChanges();
    Variable_DeclareGlobal(Variable_Find("gv"));
    Value g = Value_Real(44);
    Variable_SetGlobal(Variable_Find("gv"), -1, &g);
    Runner().score = 12;
    Runner().captionScore = "Points: ";
    Runner().health = 55.25;
    Room_Running()->s.caption = "saved";
    Room_Running()->s.views[2].xview = 33;
    Input_AddVirtualButton(1, 2, 3, 4, 65, 0, 7, 8, true);
  }

  // Changes everything the varied state holds.
  void ChangeEverything() {
    Value g = Value_Real(-1);
    Variable_SetGlobal(Variable_Find("gv"), -1, &g);
    Runner().score = 0;
    Runner().captionScore = "x";
    Runner().health = 1;
    Room_Running()->s.caption = "changed";
    Instance_Free(Instance_Find(100003));
    Instance_Create(9, 9, 1);
    Input_SetVirtualButton(0, VirtualButton{});
  }

  LoadResult Load(const std::vector<uint8_t>& bytes) {
    StagedStatePtr staged;
    LoadResult r = SaveState_Read(bytes.data(), bytes.size(), &staged);
    if (r == LoadResult::Loaded) SaveState_Apply(std::move(staged));
    return r;
  }
};

TEST_F(SaveState, LoadBringsBackEveryRoomInstanceAndValue) {
  MakeVariedState();
  std::vector<uint8_t> saved = SaveState_Write();
  ChangeEverything();
  ASSERT_NE(SaveState_Write(), saved);
  ASSERT_EQ(Load(saved), LoadResult::Loaded);
  // Saving again gives the same bytes: everything the stream holds came back.
  EXPECT_EQ(SaveState_Write(), saved);
  EXPECT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(Room_Running()->s.caption, "saved");
  EXPECT_EQ(Room_Running()->s.name, "r1");
  EXPECT_EQ(Runner().captionScore, "Points: ");
  EXPECT_EQ(Runner().newRoom, kNewRoomNone);
  ASSERT_NE(Instance_Find(100003), nullptr);
  EXPECT_EQ(Instance_Find(100003)->depth, -4);
  EXPECT_EQ(Instance_Lists().deactivatedCount, 1);
  EXPECT_TRUE(Variable_IsGlobalVar(Variable_Find("gv")));
  EXPECT_EQ(Input_VirtualButton(0).key, 65);
  // The stored room is parked: out of the id table until it is entered again.
  EXPECT_EQ(Instance_Find(100001), nullptr);
  Runner().newRoom = 0;
  Frame();
  CInstance* a = Instance_Find(100001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->x, 12.5f);
  EXPECT_EQ(a->alarms[3], 7);
  EXPECT_EQ(GetReal(a, "hp"), 3);
  EXPECT_EQ(Room_Running()->tiles.size(), 1u);
  EXPECT_EQ(Room_Running()->tiles[0].x, 8);
  // New ids continue after the loaded counter.
  EXPECT_GT(Instance_Create(0, 0, 0)->id, 100004);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SaveState, PendingRoomChangeIsCarried) {
  LoadTwoRooms();
  Runner().newRoom = 1;
  std::vector<uint8_t> saved = SaveState_Write();
  Runner().newRoom = kNewRoomNone;
  ASSERT_EQ(Load(saved), LoadResult::Loaded);
  EXPECT_EQ(Runner().newRoom, 1);
}

// Every cut of the stream is refused and leaves the game as it was.
TEST_F(SaveState, TruncatedStreamsChangeNothing) {
  MakeVariedState();
  std::vector<uint8_t> saved = SaveState_Write();
  ChangeEverything();
  std::vector<uint8_t> before = SaveState_Write();
  std::vector<size_t> cuts;
  for (size_t n = 0; n < 200; ++n) cuts.push_back(n);
  for (size_t n = 200; n + 8000 < saved.size(); n += 997) cuts.push_back(n);
  // The rooms and the virtual buttons: every 17th byte, and every byte at the end.
  for (size_t n = saved.size() > 8000 ? saved.size() - 8000 : 0; n < saved.size(); n += n + 64 < saved.size() ? 17 : 1)
    cuts.push_back(n);
  for (size_t n : cuts) {
    std::vector<uint8_t> cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
    LoadResult r = Load(cut);
    ASSERT_NE(r, LoadResult::Loaded) << n;
    ASSERT_EQ(SaveState_Write(), before) << n;
  }
}

// A stream written by hand: a run state, an empty global list, no rooms.
struct Crafted {
  StateWriter w;
  explicit Crafted(int32_t marker = kSaveStateMarker, int32_t currentRoom = 0) {
    w.WriteS32(marker);
    w.WriteS32(0);            // game id
    w.WriteS32(currentRoom);  // current room
    for (int i = 0; i < 5; ++i) w.WriteS32(0);
    w.Text("");
    w.WriteS32(0);
    w.WriteS32(0);
    w.Text("");
    w.WriteF64(0);
    w.WriteS32(0);
    w.Text("");
    for (int i = 0; i < 3; ++i) w.WriteS32(0);
  }
};

TEST_F(SaveState, ForeignAndHostileStreamsChangeNothing) {
  LoadTwoRooms();
  std::vector<uint8_t> before = SaveState_Write();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    LoadResult want;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, LoadResult::Damaged});
  cases.push_back({"text", {'[', 'a', ']', '\n', 0, 0, 0, 0}, LoadResult::NotSaved});
  {
    Crafted c(852);
    cases.push_back({"other marker", c.w.Bytes(), LoadResult::NotSaved});
  }
  {
    Crafted c;
    c.w.WriteS32(0x7FFFFFFF);  // globals claimed
    cases.push_back({"2^31 globals", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    Crafted c;
    c.w.WriteS32(0);
    c.w.WriteS32(0x7FFFFFFF);  // globalvar marks claimed
    cases.push_back({"2^31 marks", c.w.Bytes(), LoadResult::Damaged});
  }
  auto roomsHead = [](Crafted& c, int32_t tableSize) {
    c.w.WriteS32(0);  // globals
    c.w.WriteS32(0);  // marks
    c.w.WriteS32(tableSize);
    c.w.WriteS32(100010);
    c.w.WriteS32(10000010);
  };
  auto roomValues = [](Crafted& c) {
    c.w.Text("caption");
    for (int i = 0; i < 6; ++i) c.w.WriteS32(1);
    c.w.Text("");
    for (int i = 0; i < 8 * 13; ++i) c.w.WriteS32(0);
    c.w.WriteS32(0);
    for (int i = 0; i < 8 * 16; ++i) c.w.WriteS32(0);
  };
  {
    Crafted c;
    roomsHead(c, 0x7FFFFFFF);
    cases.push_back({"2^31 rooms", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    Crafted c;
    roomsHead(c, 1);
    c.w.WriteS32(1);
    roomValues(c);
    c.w.WriteS32(0x7FFFFFFF);  // tiles
    cases.push_back({"2^31 tiles", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    Crafted c;
    roomsHead(c, 1);
    c.w.WriteS32(1);
    roomValues(c);
    c.w.WriteS32(0);
    c.w.WriteS32(0x7FFFFFFF);  // instances
    for (int i = 0; i < 1000; ++i) c.w.WriteS32(0);
    cases.push_back({"2^31 instances", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    Crafted c;
    roomsHead(c, 1);
    c.w.WriteS32(0);  // the current room's slot is empty
    c.w.WriteS32(kSaveStateMarker);
    c.w.WriteS32(0);
    cases.push_back({"no running room", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    Crafted c;
    roomsHead(c, 3);
    c.w.WriteS32(0);
    c.w.WriteS32(0);
    c.w.WriteS32(1);  // room 2 does not exist in this game
    roomValues(c);
    cases.push_back({"unknown room", c.w.Bytes(), LoadResult::Damaged});
  }
  // An instance of an object the game lacks, and two instances with one id.
  for (int variant = 0; variant < 2; ++variant) {
    Crafted c;
    roomsHead(c, 1);
    c.w.WriteS32(1);
    roomValues(c);
    c.w.WriteS32(0);
    c.w.WriteS32(2);
    for (int k = 0; k < 2; ++k) {
      c.w.WriteS32(100001);
      c.w.WriteS32(0);
      c.w.WriteS32(variant == 0 ? 7 : 0);  // object
      for (int i = 0; i < 59; ++i) c.w.WriteS32(0);
      c.w.WriteS32(0);  // variables
    }
    c.w.WriteS32(0);
    c.w.WriteS32(kSaveStateMarker);
    c.w.WriteS32(0);
    cases.push_back({variant == 0 ? "unknown object" : "duplicate id", c.w.Bytes(), LoadResult::Damaged});
  }
  {
    // A global holding arrays nested a million deep.
    Crafted c;
    c.w.WriteS32(1);
    c.w.Text("deep");
    for (int i = 0; i < 1000000; ++i) {
      c.w.WriteS32(2);  // Array
      c.w.WriteS32(1);  // one row
      c.w.WriteS32(1);  // of one element
    }
    c.w.WriteS32(0);
    cases.push_back({"nested 10^6 deep", c.w.Bytes(), LoadResult::Damaged});
  }
  Variable_Find("deep");
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.bytes), c.want) << c.what;
    EXPECT_EQ(SaveState_Write(), before) << c.what;
  }
}

// A stream written by hand that is sound loads: the instance layout is the one
// the writer uses.
TEST_F(SaveState, HandWrittenStreamLoads) {
  LoadTwoRooms();
  Crafted c(kSaveStateMarker, 1);
  c.w.WriteS32(0);
  c.w.WriteS32(0);
  c.w.WriteS32(2);
  c.w.WriteS32(100500);
  c.w.WriteS32(10000010);
  c.w.WriteS32(0);
  c.w.WriteS32(1);
  c.w.Text("hand");
  for (int32_t v : {100, 50, 30, 0}) c.w.WriteS32(v);
  c.w.U32(0x00FF00);
  c.w.WriteS32(1);
  c.w.Text("");
  for (int i = 0; i < 8 * 13; ++i) c.w.WriteS32(0);
  c.w.WriteS32(0);
  for (int i = 0; i < 8 * 16; ++i) c.w.WriteS32(0);
  c.w.WriteS32(0);  // tiles
  c.w.WriteS32(1);  // one active instance
  c.w.WriteS32(100400);
  c.w.WriteS32(0);
  c.w.WriteS32(1);   // o_b
  c.w.WriteS32(-1);  // sprite
  for (int i = 0; i < 6; ++i) c.w.F32(1);
  c.w.U32(0xFFFFFF);
  c.w.WriteS32(-1);
  c.w.F32(-7);  // depth
  c.w.WriteS32(0);
  c.w.F32(25);  // x
  c.w.F32(35);  // y
  for (int i = 0; i < 11; ++i) c.w.F32(0);
  for (int i = 0; i < 4; ++i) c.w.WriteS32(0);
  for (int i = 0; i < 3; ++i) c.w.WriteS32(1);
  for (int i = 0; i < 12; ++i) c.w.WriteS32(i == 0 ? 9 : -1);
  c.w.WriteS32(0);
  c.w.WriteS32(-1);
  for (int i = 0; i < 5; ++i) c.w.F32(0);
  c.w.WriteS32(0);
  c.w.F32(0);
  c.w.F32(0);
  c.w.WriteS32(-1);
  c.w.F32(0);
  c.w.F32(1);
  for (int i = 0; i < 3; ++i) c.w.WriteS32(0);
  c.w.WriteS32(1);  // one variable
  c.w.Text("hp");
  Value v = Value_Real(8);
  Value_Write(c.w, &v);
  c.w.WriteS32(0);  // deactivated
  c.w.WriteS32(kSaveStateMarker);
  c.w.WriteS32(0);
  Variable_Find("hp");
  ASSERT_EQ(Load(c.w.Bytes()), LoadResult::Loaded);
  EXPECT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(Room_Running()->s.caption, "hand");
  EXPECT_EQ(Room_Running()->s.colour, 0x00FF00);
  EXPECT_EQ(Instance_ActiveCount(), 1);
  CInstance* inst = Instance_Find(100400);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->x, 25);
  EXPECT_EQ(inst->depth, -7);
  EXPECT_EQ(inst->alarms[0], 9);
  EXPECT_EQ(GetReal(inst, "hp"), 8);
  EXPECT_EQ(Instance_LastId(), 100500);
  // r0 (not stored in the stream) is made fresh when entered.
  EXPECT_FALSE(Room_IsStored(0));
}

TEST_F(SaveState, QueueTakesOneLoadAndTheStepAppliesIt) {
  LoadTwoRooms();
  std::vector<uint8_t> saved = SaveState_Write();
  Runner().score = 99;
  EXPECT_TRUE(SaveState_Queue(saved));
  EXPECT_FALSE(SaveState_Queue(saved));
  EXPECT_NE(output.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
  EXPECT_EQ(Runner().score, 99);
  SaveState_ApplyQueued();
  EXPECT_FALSE(SaveState_HasQueued());
  EXPECT_EQ(Runner().score, 0);
  std::vector<uint8_t> broken(saved.begin(), saved.begin() + 100);
  Runner().score = 7;
  SaveState_Queue(broken);
  SaveState_ApplyQueued();
  EXPECT_EQ(Runner().score, 7);
  EXPECT_NE(output.find("WARNING: Game load failed, the saved game is damaged\n"), std::string::npos);
}

}  // namespace
