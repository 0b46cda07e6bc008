// Rooms and the step on small loaded games whose event code is assembled byte
// code: the start-up order, the passes, room changes, persistence, the room
// built-ins, view following, the depth merge and hostile ROOM records.
#include <cmath>
#include <cstring>
#include <limits>

#include "unit/room/fixture.h"

namespace {

class Rooms : public RoomTest {};

// Object o_log logs its name at Create, Game Start, Room Start and the three steps.
std::vector<std::string> StandardCode() {
  // Code entries 0 to 10 each log one word. The index comments say which event or creation code
  // uses each entry.
  return {
      Log("create"),      // 0
      Log("gamestart"),   // 1
      Log("roomstart"),   // 2
      Log("begin"),       // 3
      Log("step"),        // 4
      Log("end"),         // 5
      Log("cc1"),         // 6 instance creation code
      Log("cc2"),         // 7
      Log("roomcode"),    // 8 room creation code
      Log("roomend"),     // 9
      Log("gameend"),     // 10
  };
}
ObjectDef LoggingObject(const std::string& name) {
  // Entries 6, 7 and 8 are not events here; rooms and placements use them as creation codes.
  return Obj(name, {Ev(kEvCreate, 0, 0), Ev(kEvOther, kOtherGameStart, 1), Ev(kEvOther, kOtherRoomStart, 2),
                    Ev(kEvStep, kStepBegin, 3), Ev(kEvStep, kStepNormal, 4), Ev(kEvStep, kStepEnd, 5),
                    Ev(kEvOther, kOtherRoomEnd, 9), Ev(kEvOther, kOtherGameEnd, 10)});
}

TEST_F(Rooms, StartUpOrderOverTheFirstThreeSteps) {
  RoomGame rg;
  rg.game.code = StandardCode();
  rg.game.objects = {LoggingObject("o_log")};
  rg.rooms = {MakeRoom("r_first", {Place(0, 100001, 0, 0, 6), Place(0, 100002, 0, 0, 7)}, 8)};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  // Each instance runs its Create and then its creation code, in placement order. Game Start then
  // runs for each instance, then the room's creation code, then Room Start for each.
  EXPECT_EQ(Trace(), "create,cc1,create,cc2,gamestart,gamestart,roomcode,roomstart,roomstart");
  // Within a frame, each step pass runs for every instance before the next pass begins.
  EXPECT_EQ(Frames(3), "1:begin,begin,step,step,end,end | 2:begin,begin,step,step,end,end | "
                       "3:begin,begin,step,step,end,end");
  EXPECT_EQ(Runner().stepCounter, 3);
  trace.clear();
  EndGame();
  // EndGame runs Room End for all instances, then Game End for all, and leaves no active
  // instances.
  EXPECT_EQ(Trace(), "roomend,roomend,gameend,gameend");
  EXPECT_EQ(Instance_ActiveCount(), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Rooms, InstanceCreatedInBeginStepGetsStepAndEndStepButNotBeginStep) {
  RoomGame rg;
  // o_maker makes one o_log in its first Begin Step only.
  rg.game.code = StandardCode();
  // Entry 11 creates an o_log and then destroys its maker, so only the first Begin Step creates
  // anything.
  rg.game.code.push_back(Call("instance_create", {0, 0, 0}) + "call.i instance_destroy(0)\npopz.v\n");  // 11
  rg.game.objects = {LoggingObject("o_log"), Obj("o_maker", {Ev(kEvStep, kStepBegin, 11)})};
  rg.rooms = {MakeRoom("r", {Place(1, 100001)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  trace.clear();
  // An instance created during Begin Step gets its Create, then the Normal and End Step of that
  // same frame, but not the Begin Step already under way.
  EXPECT_EQ(Frames(2), "1:create,step,end | 2:begin,step,end");
  EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(Rooms, RoomGotoInBeginStepSkipsTheRestOfTheStep) {
  RoomGame rg;
  rg.game.code = StandardCode();
  rg.game.code.push_back(Log("goto") + Call("room_goto", {1}));  // 11
  ObjectDef o = LoggingObject("o_log");
  // Slot 3 of LoggingObject's events is the Begin Step, so o_log calls room_goto instead of
  // logging "begin".
  o.events[3] = Ev(kEvStep, kStepBegin, 11);
  rg.game.objects = {o, Obj("o_other", {Ev(kEvOther, kOtherRoomStart, 2), Ev(kEvStep, kStepNormal, 4)})};
  rg.rooms = {MakeRoom("r0", {Place(0, 100001)}), MakeRoom("r1", {Place(1, 100002)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  trace.clear();
  int32_t steps = Runner().stepCounter;
  // After room_goto, the rest of frame 1 is skipped. The change then runs Room End in r0 and Room
  // Start in r1, and frame 2 is a normal step of o_other.
  EXPECT_EQ(Frames(2), "1:goto,roomend,roomstart | 2:step");
  EXPECT_EQ(Runner().stepCounter, steps + 1);  // the interrupted step is not counted
  EXPECT_EQ(Room_CurrentIndex(), 1);
  EXPECT_EQ(Instance_Find(100001), nullptr);  // freed without a Destroy event
}

TEST_F(Rooms, AlarmsSetToOneFireNextStepSetToZeroNever) {
  RoomGame rg;
  rg.game.code = {
      "push.e -1\npush.e 0\npush.e 1\npop.i.i $alarm$[]\npush.e -1\npush.e 1\npush.e 0\npop.i.i $alarm$[]\n"
      "push.e -1\npush.e 2\npush.e 3\npop.i.i $alarm$[]\n",
      Log("alarm0"), Log("alarm1"), Log("alarm2")};
  // The Create code sets alarm 0 to 1, alarm 1 to 0 and alarm 2 to 3. The test then expects the
  // first alarm to fire in frame 1, the second never, and the third in frame 3.
  rg.game.objects = {Obj("o", {Ev(kEvCreate, 0, 0), Ev(kEvAlarm, 0, 1), Ev(kEvAlarm, 1, 2), Ev(kEvAlarm, 2, 3)})};
  rg.rooms = {MakeRoom("r", {Place(0, 100001)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  EXPECT_EQ(Frames(4), "1:alarm0 | 2: | 3:alarm2 | 4:");
  CInstance* i = Instance_Find(100001);
  // A fired alarm is left at -1, and so is one set to 0.
  EXPECT_EQ(i->alarms[0], -1);
  EXPECT_EQ(i->alarms[1], -1);
  EXPECT_EQ(i->alarms[2], -1);
}

TEST_F(Rooms, AnimationEndWithoutASpriteFiresEveryStepWhileTheIndexIsNotNegative) {
  RoomGame rg;
  rg.game.code = {Log("animend"), SetSelf("image_speed", -1)};
  rg.game.objects = {Obj("o_plain", {Ev(kEvOther, kOtherAnimationEnd, 0)}),
                     Obj("o_back", {Ev(kEvOther, kOtherAnimationEnd, 0), Ev(kEvCreate, 0, 1)})};
  rg.rooms = {MakeRoom("r", {Place(0, 100001)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  // An instance with no sprite fires Animation End on every step.
  EXPECT_EQ(Frames(3), "1:animend | 2:animend | 3:animend");
  // image_speed -1 without frames: the index goes below 0 and back by 0 frames, firing each step.
  CInstance* b = Instance_CreateAndPerform(0, 0, 1);
  trace.clear();
  Frame();
  EXPECT_EQ(Trace(), "animend,animend");
  EXPECT_EQ(b->imageIndex, -1);
}

TEST_F(Rooms, OutsideRoomOncePerExitBoundaryEveryStep) {
  RoomGame rg;
  rg.game.code = {Log("outside"), Log("boundary"), SetSelf("hspeed", 4)};
  rg.game.objects = {
      Obj("o_mover", {Ev(kEvOther, kOtherOutside, 0), Ev(kEvOther, kOtherBoundary, 1), Ev(kEvCreate, 0, 2)})};
  // o_mover starts at x 632 and Create gives it hspeed 4.
  RoomDef r = MakeRoom("r", {Place(0, 100001, 632, 10)});
  rg.rooms = {r};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  // x: 636, 640 (on the edge: inside), 644, 648; then it is turned back.
  EXPECT_EQ(Frames(4), "1: | 2: | 3:outside,boundary | 4:boundary");
  Instance_SetHSpeed(Instance_Find(100001), -4);
  // Moving back, x is 644 (still outside, so Boundary fires), then 640 and 636 inside, with
  // Outside silent.
  EXPECT_EQ(Frames(3), "1:boundary | 2: | 3:");
  Instance_SetHSpeed(Instance_Find(100001), 4);
  // Turned right again, x goes 640, 644 (Outside and Boundary), then 648 (Boundary only). Outside
  // fires once per exit.
  EXPECT_EQ(Frames(3), "1: | 2:outside,boundary | 3:boundary");
}

TEST_F(Rooms, PersistentRoomKeepsItsInstancesAndRunsOnlyRoomStartOnReturn) {
  RoomGame rg;
  rg.game.code = StandardCode();
  rg.game.code.push_back(SetSelf("visits", 5));  // 11
  ObjectDef o = LoggingObject("o_log");
  o.events.push_back(Ev(kEvOther, kOtherUser0, 11));
  rg.game.objects = {o};
  RoomDef a = MakeRoom("r_keep", {Place(0, 100001, 0, 0, 6)}, 8);
  a.persistent = true;
  rg.rooms = {a, MakeRoom("r_other")};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  CInstance* i = Instance_Find(100001);
  // User event 0 sets visits to 5, a value that must survive the stay in the other room.
  PerformEvent(i, i, kEvOther, kOtherUser0);
  trace.clear();
  // Leaving a persistent room runs only Room End. Its instances are stored outside the id table
  // and the object's instance count.
  Room_Change(1);
  EXPECT_EQ(Trace(), "roomend");
  EXPECT_TRUE(Room_IsStored(0));
  EXPECT_EQ(Instance_Find(100001), nullptr);  // parked outside the id table
  EXPECT_EQ(Object_Get(0)->ownInstances.count, 0);
  trace.clear();
  Room_Change(0);
  // Returning restores the very same instance objects, with their counts and variables; only Room
  // Start runs.
  EXPECT_EQ(Trace(), "roomstart");  // no Create, no creation codes
  CInstance* again = Instance_Find(100001);
  ASSERT_EQ(again, i);
  EXPECT_EQ(Object_Get(0)->ownInstances.count, 1);
  EXPECT_EQ(Get(again, "visits"), 5);
  // Restarting a persistent room restores the same state.
  trace.clear();
  // Changing to the persistent room already running ends it and restores the stored state.
  Room_Change(0);
  EXPECT_EQ(Trace(), "roomend,roomstart");
  EXPECT_EQ(Instance_Find(100001), i);
}

TEST_F(Rooms, PersistentInstanceIsCarriedAndReplacesAPlacedInstanceWithItsId) {
  RoomGame rg;
  rg.game.code = StandardCode();
  ObjectDef p = LoggingObject("o_persistent");
  p.persistent = true;
  rg.game.objects = {p, LoggingObject("o_log")};
  rg.rooms = {MakeRoom("r0", {Place(0, 100001, 5, 6)}), MakeRoom("r1", {Place(0, 100001, 50, 60), Place(1, 100002)}),
              MakeRoom("r2")};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  Instance_Find(100001)->x = 99;
  trace.clear();
  Room_Change(1);
  // The carried instance replaces r1's placement with the same id and keeps x 99. Its Room End
  // runs in r0; in r1, o_log gets its Create, and both instances run Room Start.
  EXPECT_EQ(Trace(), "roomend,create,roomstart,roomstart");  // the carried one: no second Create
  CInstance* c = Instance_Find(100001);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 99);  // the carried values won over the placed ones
  EXPECT_EQ(Instance_ActiveCount(), 2);
  trace.clear();
  Room_Change(2);
  // r2 places nothing, so only the carried instance arrives, and o_log is freed with the room.
  EXPECT_EQ(Trace(), "roomend,roomend,roomstart");
  EXPECT_EQ(Instance_ActiveCount(), 1);
  EXPECT_EQ(Instance_Find(100001)->x, 99);
}

TEST_F(Rooms, GameRestartKeepsGlobalsAndResetsScoreAndLives) {
  RoomGame rg;
  rg.game.code = {
      "push.v -5.$g$\npush.e 1\nadd.i.v\npop.v.v -5.$g$\n" + SetSelf("score", 50) + SetSelf("lives", 3),
      "call.i game_restart(0)\npopz.v\n", Log("gamestart")};
  rg.game.objects = {
      Obj("o", {Ev(kEvCreate, 0, 0), Ev(kEvOther, kOtherUser0 + 1, 1), Ev(kEvOther, kOtherGameStart, 2)})};
  rg.rooms = {MakeRoom("r", {Place(0, 100001)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  // g starts at 0, so the first Create makes it 1.
  Value zero = Value_Real(0);
  Variable_SetGlobal(Variable_Find("g"), -1, &zero);
  Start();
  Value gv{};
  EXPECT_EQ(Runner().score, 50) << output << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(Runner().lives, 3);
  CInstance* i = Instance_Find(100001);
  PerformEvent(i, i, kEvOther, kOtherUser0 + 1);
  Runner().score = 7;
  trace.clear();
  Frame();  // the restart: EndGame, StartGame, the Create again
  EXPECT_EQ(Trace(), "gamestart");
  Variable_GetGlobal(Variable_Find("g"), -1, &gv);
  EXPECT_EQ(gv.AsReal(), 2);  // kept, then incremented by the new Create
  EXPECT_EQ(Runner().score, 50);  // reset to 0, then set again by Create
  // After an end and a fresh start, lives is 3 again, set once more by Create.
  Runner().lives = 1;
  EndGame();
  StartGame();
  EXPECT_EQ(Runner().lives, 3);
}

TEST_F(Rooms, RoomGotoThenGameEndInTheSameStepEndsTheGame) {
  RoomGame rg;
  // In one Normal Step, room_goto 1 is followed by game_end. The end wins: the game stops, the
  // room stays 0, and no Room Start runs.
  rg.game.code = {Call("room_goto", {1}) + "call.i game_end(0)\npopz.v\n", Log("roomstart")};
  rg.game.objects = {Obj("o", {Ev(kEvStep, kStepNormal, 0), Ev(kEvOther, kOtherRoomStart, 1)})};
  rg.rooms = {MakeRoom("r0", {Place(0, 100001)}), MakeRoom("r1", {Place(0, 100002)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  trace.clear();
  Frame();
  EXPECT_TRUE(ended);
  EXPECT_EQ(Room_CurrentIndex(), 0);
  EXPECT_EQ(Trace(), "");
}

TEST_F(Rooms, RoomChangeErrorsAreFatal) {
  RoomGame rg;
  rg.game.code = {Call("room_goto", {7}), "call.i room_goto_next(0)\npopz.v\n",
                  "call.i room_goto_previous(0)\npopz.v\n"};
  rg.game.objects = {Obj("o", {Ev(kEvOther, kOtherUser0, 0), Ev(kEvOther, kOtherUser0 + 1, 1),
                               Ev(kEvOther, kOtherUser0 + 2, 2)})};
  rg.rooms = {MakeRoom("r0", {Place(0, 100001)}), MakeRoom("r1")};
  // With the order {1, 0}, the game starts in r1, which is empty. Setting newRoom to 0 and running
  // a frame moves to r0, where the instance lives.
  rg.order = {1, 0};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  EXPECT_EQ(Room_CurrentIndex(), 1);
  Runner().newRoom = 0;
  Frame();
  CInstance* i = Instance_Find(100001);
  ASSERT_NE(i, nullptr) << Room_CurrentIndex() << " " << Runner().newRoom;
  struct Case {
    int32_t user;
    const char* error;
  };
  // room_goto 7 names no room, and room_goto_next from r0 steps past the last room in the order.
  // Both report a fatal error and set newRoom to abort.
  for (Case c : {Case{0, "Unexisting room number: 7"}, Case{1, "Moving to next room after the last room."}}) {
    errors.clear();
    Error_ResetState();  // a fatal report stops later ones until the game has ended
    Runner().newRoom = kNewRoomNone;
    PerformEvent(i, i, kEvOther, kOtherUser0 + c.user);
    ASSERT_FALSE(errors.empty()) << output;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_EQ(Runner().newRoom, kNewRoomAbort);
  }
  errors.clear();
  Runner().newRoom = kNewRoomNone;
  // room_goto_previous from r0 is r1 in this order, so it is a plain request with no error.
  PerformEvent(i, i, kEvOther, kOtherUser0 + 2);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Runner().newRoom, 1);
}

// ---- The room order and the room built-ins ----------------------------------------------------

TEST_F(Rooms, OrderNavigationTable) {
  RoomGame rg;
  rg.rooms = {MakeRoom("a"), MakeRoom("b"), MakeRoom("c"), MakeRoom("d")};
  rg.order = {2, 0, 1, 7};  // 7 does not exist: left out with a warning; 3 is outside the order
  ASSERT_TRUE(LoadRooms(rg)) << output;
  EXPECT_NE(output.find("The room order names room 7, which does not exist"), std::string::npos);
  struct Case {
    int32_t n, next, previous;
  };
  // The order is 2, 0, 1. Room 2 has no previous and room 1 no next; room 3, which is outside the
  // order, gives 0 both ways. Room 9 and room -1 give -1.
  for (Case c : {Case{2, 0, -1}, Case{0, 1, 2}, Case{1, -1, 0}, Case{3, 0, 0}, Case{9, -1, -1}, Case{-1, -1, -1}}) {
    EXPECT_EQ(Room_Next(c.n), c.next) << c.n;
    EXPECT_EQ(Room_Previous(c.n), c.previous) << c.n;
  }
  EXPECT_EQ(Room_First(), 2);
  EXPECT_EQ(Room_Last(), 1);
}

TEST_F(Rooms, AddDuplicateAssignAndDefinitionChanges) {
  RoomGame rg;
  rg.game.objects = {Obj("o")};
  rg.game.lastInstanceId = 100010;
  rg.rooms = {MakeRoom("r0", {Place(0, 100001)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  CInstance* self = Instance_Find(100001);
  // call finds the built-in by name and runs it with self as both instances. It frees the
  // arguments and returns the result for the caller to free; real converts that result to a number
  // and frees it.
  auto call = [&](const char* name, std::vector<Value> args) {
    Value r{};
    BuiltinFunction* f = Function_GetBuiltin(Function_FindBuiltin(name));
    EXPECT_NE(f, nullptr) << name;
    if (f) f->handler(r, self, self, static_cast<int>(args.size()), args.data());
    for (Value& a : args) Value_Free(&a);
    Value out = r;
    return out;
  };
  auto real = [&](const char* name, std::vector<Value> args) {
    Value r = call(name, std::move(args));
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  };
  // room_add makes room 1 with the defaults checked below, such as speed 30 and a view border of
  // 32.
  EXPECT_EQ(real("room_add", {}), 1);
  CRoom* added = Room_Definition(1);
  EXPECT_EQ(added->s.name, "__newroom1");
  EXPECT_EQ(added->s.colour, 0xC0C0C0);
  EXPECT_EQ(added->s.speed, 30);
  EXPECT_EQ(added->s.views[0].hborder, 32);
  EXPECT_EQ(added->s.views[0].hspeed, -1);
  EXPECT_EQ(added->s.backgrounds[0].htiled, 1);
  // A duplicate shares its source record with the original, so an instance added to room 2 shows
  // up in room 0's list. Its id is lastInstanceId + 1 = 100011, and its x of 3.9 is stored as 3.
  EXPECT_EQ(real("room_duplicate", {Value_Real(0)}), 2);
  EXPECT_EQ(Room_Definition(2)->source, Room_Definition(0)->source);
  double id = real("room_instance_add", {Value_Real(2), Value_Real(3.9), Value_Real(4.2), Value_Real(0)});
  EXPECT_EQ(id, 100011);
  EXPECT_EQ(Room_Definition(0)->source->instances.size(), 2u);  // shared record
  EXPECT_EQ(Room_Definition(0)->source->instances[1].x, 3);
  // A room that does not exist gives 0 and an error.
  EXPECT_EQ(real("room_duplicate", {Value_Real(42)}), 0);
  EXPECT_NE(errors.back().find("Trying to duplicate non-existing room."), std::string::npos);
  // room_assign shares the other room's source record but keeps the target's own name.
  real("room_assign", {Value_Real(1), Value_Real(0)});
  EXPECT_EQ(Room_Definition(1)->source, Room_Definition(0)->source);
  EXPECT_EQ(Room_Definition(1)->s.name, "__newroom1");
  real("room_assign", {Value_Real(1), Value_Real(77)});
  EXPECT_NE(errors.back().find("Error assigning a room."), std::string::npos);
  // A definition change is not seen by the running room.
  real("room_set_caption", {Value_Real(0), Value_String("new")});
  real("room_set_width", {Value_Real(0), Value_Real(800)});
  EXPECT_EQ(Get(self, "room_width"), 640);
  EXPECT_EQ(Room_Definition(0)->s.width, 800);
  Value cap{};
  Variable_GetInstance(self, Variable_Find("room_caption"), -1, &cap);
  EXPECT_STREQ(cap.AsText(), "");
  Value_Free(&cap);
  // An index with no room reads as "<undefined>".
  Value name = call("room_get_name", {Value_Real(5)});
  EXPECT_STREQ(name.AsText(), "<undefined>");
  Value_Free(&name);
  // The tile refers to background 0, which this game lacks, so the call returns 0 and reports an
  // error.
  EXPECT_EQ(real("room_tile_add", {Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(0), Value_Real(1),
                                    Value_Real(1), Value_Real(0), Value_Real(0), Value_Real(0)}),
            0);
  EXPECT_NE(errors.back().find("Background does not exist."), std::string::npos);
  // Transition 21 exists and 22 does not; the call is also logged to the output.
  EXPECT_EQ(real("transition_exists", {Value_Real(21)}), 1);
  EXPECT_EQ(real("transition_exists", {Value_Real(22)}), 0);
  EXPECT_NE(output.find("TransFunctionExists()\n"), std::string::npos);
}

TEST_F(Rooms, RoomVariables) {
  RoomGame rg;
  rg.game.objects = {Obj("o")};
  RoomDef r = MakeRoom("r0", {Place(0, 100001)});
  r.speed = 60;
  r.width = 1000;
  r.backgrounds[3].hspeed = 2;
  r.views[2].visible = true;
  r.views[2].wview = 320;
  rg.rooms = {r, MakeRoom("r1")};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  Start();
  CInstance* i = Instance_Find(100001);
  EXPECT_EQ(Runner().roomSpeed, 60);
  EXPECT_EQ(Get(i, "room_speed"), 60);
  EXPECT_EQ(Get(i, "room_width"), 1000);
  EXPECT_EQ(Get(i, "room_first"), 0);
  EXPECT_EQ(Get(i, "room_last"), 1);
  EXPECT_EQ(Get(i, "background_hspeed", 3), 2);
  EXPECT_EQ(Get(i, "background_hspeed", 9), 0);  // outside 0..7: slot 0
  EXPECT_EQ(Get(i, "view_wview", 2), 320);
  EXPECT_EQ(Get(i, "view_visible", 2), 1);
  // 29.6 rounds to 30. 0.4 is refused with the "<= 0" error, which fits rounding to 0 before the
  // check, and the speed stays 30.
  EXPECT_TRUE(Set(i, "room_speed", 29.6));
  EXPECT_EQ(Runner().roomSpeed, 30);
  EXPECT_TRUE(Set(i, "room_speed", 0.4));
  EXPECT_EQ(Get(i, "room_speed"), 30);
  EXPECT_NE(errors.back().find("Trying to set the room speed to a value <= 0."), std::string::npos);
  // transition_kind stays 0 with a warning, and transition_steps starts at 80 with -3 raised to 1.
  // A persistent flag of 0.6 reads as 1, and room_width cannot be written.
  EXPECT_TRUE(Set(i, "transition_kind", 5));
  EXPECT_EQ(Get(i, "transition_kind"), 0);
  EXPECT_NE(output.find("BUG: Room transitions don't function well"), std::string::npos);
  EXPECT_EQ(Get(i, "transition_steps"), 80);
  Set(i, "transition_steps", -3);
  EXPECT_EQ(Get(i, "transition_steps"), 1);
  Set(i, "room_persistent", 0.6);
  EXPECT_EQ(Get(i, "room_persistent"), 1);
  EXPECT_FALSE(Set(i, "room_width", 5));
  // Scrolling: each step moves background 3 by its speed.
  Frame();
  EXPECT_EQ(Get(i, "background_x", 3), 2);
  // Writing room requests it like room_goto.
  Set(i, "room", 1);
  EXPECT_EQ(Runner().newRoom, 1);
}

// ---- Views and the drawing merge -------------------------------------------------------------------

TEST(ViewFollow, Table) {
  struct Case {
    const char* what;
    RoomView v;
    double px, py;
    int32_t rw, rh;
    int32_t x, y;
  };
  // view builds a 640 by 480 view at (xv, yv) with the given borders and speeds; a speed of -1
  // means no limit.
  auto view = [](int32_t xv, int32_t yv, int32_t hb, int32_t vb, int32_t hs, int32_t vs) {
    RoomView v;
    v.xview = xv;
    v.yview = yv;
    v.wview = 640;
    v.hview = 480;
    v.hborder = hb;
    v.vborder = vb;
    v.hspeed = hs;
    v.vspeed = vs;
    return v;
  };
  // Worked example for the right edge: the view spans 100 to 740, and the player at 720 is inside
  // the 32 border. The view moves so the player is 32 from its edge: 720 + 32 - 640 = 112. With
  // speed 4, x moves only +4 to 104, and y, with the player above the view, moves -4 to 96.
  // Half-view borders centre the view: 1000 - 320 = 680 and 1000 - 240 = 760. When the room is
  // smaller than the view, the result is room size minus view size: 300 - 640 = -340.
  const Case cases[] = {
      {"inside the borders: no move", view(100, 100, 32, 32, -1, -1), 400, 300, 2000, 2000, 100, 100},
      {"within 32 of the right edge", view(100, 100, 32, 32, -1, -1), 720, 300, 2000, 2000, 112, 100},
      {"within 32 of the left edge", view(100, 100, 32, 32, -1, -1), 120, 300, 2000, 2000, 88, 100},
      {"below", view(100, 100, 32, 32, -1, -1), 400, 580, 2000, 2000, 100, 132},
      {"right room edge", view(1300, 0, 32, 32, -1, -1), 1990, 10, 2000, 2000, 1360, 0},
      {"left room edge", view(10, 0, 32, 32, -1, -1), 5, 10, 2000, 2000, 0, 0},
      {"speed limit 4", view(100, 100, 32, 32, 4, 4), 900, 50, 2000, 2000, 104, 96},
      {"speed 0 never moves", view(100, 100, 32, 32, 0, 0), 900, 900, 2000, 2000, 100, 100},
      {"borders of half the view: centred", view(0, 0, 320, 240, -1, -1), 1000, 1000, 2000, 2000, 680, 760},
      {"room smaller than the view", view(0, 0, 32, 32, -1, -1), 100, 100, 300, 200, -340, -280},
      {"rounded position", view(100, 100, 32, 32, -1, -1), 720.5, 300, 2000, 2000, 112, 100},
      {"huge position", view(0, 0, 32, 32, -1, -1), 1e12, -1e12, INT32_MAX, 2000, INT32_MAX - 640, 0},
  };
  for (const Case& c : cases) {
    ViewFollowResult r = View_Follow(c.v, c.px, c.py, c.rw, c.rh);
    EXPECT_EQ(r.xview, c.x) << c.what;
    EXPECT_EQ(r.yview, c.y) << c.what;
  }
}

TEST(DepthMerge, Table) {
  using K = DrawKind;
  struct Case {
    const char* what;
    std::vector<float> inst, tiles, parts;
    std::vector<DrawItem> order;
  };
  const Case cases[] = {
      {"instances only", {10, 0}, {}, {}, {{K::Instance, 0}, {K::Instance, 1}}},
      {"instance before tile at equal depth", {0}, {0}, {}, {{K::Instance, 0}, {K::Tile, 0}}},
      {"deeper tile first", {0}, {5}, {}, {{K::Tile, 0}, {K::Instance, 0}}},
      {"particles after instance, before tile", {0}, {0}, {0}, {{K::Instance, 0}, {K::Particles, 0}, {K::Tile, 0}}},
      {"particles deepest", {1}, {2}, {3}, {{K::Particles, 0}, {K::Tile, 0}, {K::Instance, 0}}},
      {"interleaved", {10, 5, -5}, {7, 5, -10}, {6},
       {{K::Instance, 0}, {K::Tile, 0}, {K::Particles, 0}, {K::Instance, 1}, {K::Tile, 1}, {K::Instance, 2},
        {K::Tile, 2}}},
      {"empty", {}, {}, {}, {}},
      {"NaN depths still end", {NAN}, {NAN}, {NAN}, {{K::Tile, 0}, {K::Instance, 0}, {K::Particles, 0}}},
  };
  for (const Case& c : cases) {
    std::vector<DrawItem> out;
    Step_DepthMerge(c.inst, c.tiles, c.parts, out);
    EXPECT_EQ(out, c.order) << c.what;
  }
}

TEST(StepPure, FrictionCullAndBoundaries) {
  // Friction moves the value toward 0 without crossing it, so 0.5 and -0.5 stop at 0. Negative
  // friction adds: 2 with -1 gives 3.
  EXPECT_EQ(Step_ApplyFriction(3, 1), 2);
  EXPECT_EQ(Step_ApplyFriction(0.5, 1), 0);
  EXPECT_EQ(Step_ApplyFriction(-0.5, 1), 0);
  EXPECT_EQ(Step_ApplyFriction(-3, 1), -2);
  EXPECT_EQ(Step_ApplyFriction(2, -1), 3);
  RoomView v;
  v.xview = 100;
  v.yview = 50;
  v.wview = 200;
  v.hview = 100;
  // Unrotated, the cull rectangle is the view itself. At 30 degrees it becomes a 300 by 300 square
  // about the view's centre (200, 100): 200 - 150 = 50 and 100 - 150 = -50.
  StepRect r = Step_ViewCullRect(v);
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.w, 200);
  v.angle = 30;
  r = Step_ViewCullRect(v);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, -50);
  EXPECT_EQ(r.w, 300);
  EXPECT_EQ(r.h, 300);
  RoomTile t;
  t.x = 290;
  t.y = 0;
  t.width = 16;
  t.height = 16;
  // A tile from 290 to 306 overlaps a rectangle ending at 300; one starting at 301 does not. With
  // xscale -2, the tile spans back from 301 by 32 to 269.
  EXPECT_TRUE(Step_TileVisibleIn(t, {0, 0, 300, 300}));
  t.x = 301;
  EXPECT_FALSE(Step_TileVisibleIn(t, {0, 0, 300, 300}));
  t.xscale = -2;  // mirrored: reaches back to 269
  EXPECT_TRUE(Step_TileVisibleIn(t, {0, 0, 300, 300}));
  // A point on the right edge at 640 counts as inside the room; 641 does not. Being wholly inside
  // needs the whole box within the room, so a box running from 630 to 650 fails.
  EXPECT_TRUE(Step_InsideRoom(640, 0, 640, 0, 640, 480));
  EXPECT_FALSE(Step_InsideRoom(641, 0, 650, 10, 640, 480));
  EXPECT_FALSE(Step_WhollyInside(630, 0, 650, 10, 0, 0, 640, 480));
  EXPECT_TRUE(Step_WhollyInside(0, 0, 640, 480, 0, 0, 640, 480));
}

TEST(TileOrder, StableDescendingAndOnlyWhenNeeded) {
  std::vector<RoomTile> tiles(5);
  float depths[] = {0, 10, 0, -5, 10};
  for (int i = 0; i < 5; ++i) {
    tiles[i].depth = depths[i];
    tiles[i].id = i;
  }
  EXPECT_TRUE(Room_SortTiles(tiles));
  std::vector<int32_t> ids;
  for (auto& t : tiles) ids.push_back(t.id);
  // Sorting is by depth, highest first, and stable: depth 10 gives ids 1 and 4, depth 0 gives 0
  // and 2, and -5 gives 3.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 4, 0, 2, 3}));
  // Sorting returns true only when it changed the order, so a second call on sorted tiles returns
  // false.
  EXPECT_FALSE(Room_SortTiles(tiles));
}

// ---- The drawing pass: Draw events in depth order --------------------------------------------------

TEST_F(Rooms, DrawEventsRunByDepthAndTheFirstImageIsDrawnOnEntry) {
  RoomGame rg;
  // The Draw code logs "draw" and then the instance's depth, so the trace shows the order of the
  // pass.
  rg.game.code = {Log("draw") + "push.v -1.$depth$\ncall.i log(1)\npopz.v\n", Log("gui")};
  ObjectDef deep = Obj("o_deep", {Ev(kEvDraw, kDrawNormal, 0)}, -100, 10);
  ObjectDef front = Obj("o_front", {Ev(kEvDraw, kDrawNormal, 0), Ev(kEvDraw, kDrawGui, 1)}, -100, 0);
  rg.game.objects = {front, deep};
  rg.rooms = {MakeRoom("r", {Place(0, 100001), Place(1, 100002), Place(0, 100003)})};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  // With the drawing pass hooked in before Start, the first image is drawn on entry to the room,
  // and its Draw events appear in the start-up trace.
  Room_Hooks().drawRoom = DrawingPass;
  Start();
  // Depth 10 first; of the two at depth 0 the later-inserted first.
  EXPECT_EQ(Trace(), "draw,10,draw,0,draw,0,gui,gui");
  std::vector<int32_t> drawn;
  // With no visible views, the pass reports a single view of -1.
  Step_Hooks().beginView = [&](int view, const RoomView*) { drawn.push_back(view); };
  Frame();
  EXPECT_EQ(drawn, (std::vector<int32_t>{-1}));
  // With draw events off, the pass runs no Draw events at all.
  Runner().drawEventsEnabled = 0;
  trace.clear();
  Frame();
  EXPECT_EQ(Trace(), "");
  Runner().drawEventsEnabled = 1;
}

// ---- Hostile ROOM records ----------------------------------------------------------------------------

TEST_F(Rooms, CheckedRecordsWarnOrFailWithoutCrashing) {
  RoomGame rg;
  rg.game.objects = {Obj("o")};
  // The placements include an unknown object 5, a repeated id 100001, an invalid id 12 and object
  // -1. Together with 10 backgrounds and 9 views, each earns a warning, but the load still
  // succeeds.
  RoomDef r = MakeRoom("r_bad", {Place(0, 100001), Place(5, 100002), Place(0, 100001), Place(0, 12), Place(-1, 5)});
  r.backgrounds.resize(10);
  r.views.resize(9);
  rg.rooms = {r};
  ASSERT_TRUE(LoadRooms(rg)) << output;
  for (const char* w : {"lists 10 backgrounds", "lists 9 views", "places an instance of object 5",
                        "places the instance id 100001 more than once", "with the invalid id 12"})
    EXPECT_NE(output.find(w), std::string::npos) << w << "\n" << output;
  Start();
  // o x3: the duplicate and the invalid id got fresh ids; the missing object and -1 are left out.
  EXPECT_EQ(Instance_ActiveCount(), 3);
  EXPECT_NE(Instance_Find(100001), nullptr);

  // Hostile counts and references fail the load with a reason.
  std::vector<uint8_t> good = BuildRooms(rg);
  struct Patch {
    const char* what;
    uint32_t value;
    int word;  // word of the first room record to overwrite
  };
  // Find the ROOM chunk and its first record.
  auto roomRecord = [&](std::vector<uint8_t>& b) -> size_t {
    for (size_t at = 8; at + 8 <= b.size();) {
      uint32_t len = ByteView(b.data(), b.size()).U32(at + 4);
      if (std::memcmp(&b[at], "ROOM", 4) == 0) return ByteView(b.data(), b.size()).U32(at + 12);
      at += 8 + len;
    }
    return 0;
  };
  for (Patch p : {Patch{"instance list outside the file", 0x7FFFFFF0u, 12}, Patch{"name outside", 0xFFFFFFF0u, 0},
                  Patch{"view list outside", 3u, 11}}) {
    std::vector<uint8_t> b = good;
    size_t rec = roomRecord(b);
    ASSERT_NE(rec, 0u);
    // One word of the first record is overwritten, with all room, instance and object state
    // cleared first, so each load is judged on its own bytes and must fail.
    std::memcpy(&b[rec + 4 * p.word], &p.value, 4);
    Room_Clear();
    Instance_Shutdown();
    Object_Clear();
    EXPECT_FALSE(LoadBytes(b)) << p.what;
  }
  // A huge instance count inside a valid list reference.
  std::vector<uint8_t> b = good;
  size_t rec = roomRecord(b);
  // Word 12 of the record, at byte offset 48, is the offset of the instance list; its first word,
  // the count, is set huge.
  uint32_t list = ByteView(b.data(), b.size()).U32(rec + 48);
  uint32_t huge = 0x40000000u;
  std::memcpy(&b[list], &huge, 4);
  Room_Clear();
  Instance_Shutdown();
  Object_Clear();
  EXPECT_FALSE(LoadBytes(b));
}

}  // namespace
