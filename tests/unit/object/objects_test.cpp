// Objects, their events, the parent chain, event lists, time lines and the
// object_*, event_* and timeline_* built-ins, on small loaded games.
#include "unit/object/fixture.h"

namespace {

// Adds nothing to GameTest: each test builds and loads its own small game through the fixture.
class Objects : public GameTest {};

// ---- Reading ----------------------------------------------------------------------------

struct FieldCase {
  int version;
  // Friction and awake as read back: the record always writes 0.75 and false, but only version 13
  // returns them.
  float expectFriction;
  uint8_t expectAwake;
};

TEST_F(Objects, RecordFieldsForEachFormatVersion) {
  // At versions 5 and 8 the loaded object has friction 0.2 and awake 1 instead of the written 0.75
  // and false; version 5 also leaves usesPhysics at 0 and skips the physics checks.
  for (FieldCase c : {FieldCase{5, 0.2f, 1}, FieldCase{8, 0.2f, 1}, FieldCase{13, 0.75f, 0}}) {
    SCOPED_TRACE(c.version);
    GameSpec g;
    g.version = c.version;
    ObjectDef o = Obj("o_full", {}, -100, -7);
    o.sprite = 3;
    o.visible = false;
    o.solid = true;
    o.persistent = true;
    o.mask = 2;
    o.usesPhysics = true;
    o.shape = 2;
    o.density = 1.5f;
    o.friction = 0.75f;
    o.awake = false;
    o.points = {1, 2, 3, 4, 5, 6};
    g.objects = {o, Obj("o_child", {}, 0)};
    ASSERT_TRUE(Load(g)) << output;
    CGameObject* f = Object_Get(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name, "o_full");
    EXPECT_EQ(f->spriteIndex, 3);
    EXPECT_FALSE(f->Visible());
    EXPECT_TRUE(f->Solid());
    EXPECT_TRUE(f->Persistent());
    EXPECT_EQ(f->depth, -7);
    EXPECT_EQ(f->maskIndex, 2);
    if (c.version > 5) {
      EXPECT_EQ(f->usesPhysics, 1);
      EXPECT_EQ(f->shape, 2);
      EXPECT_FLOAT_EQ(f->density, 1.5f);
      EXPECT_EQ(f->shapePoints.size(), 6u);
    } else {
      EXPECT_EQ(f->usesPhysics, 0);
    }
    EXPECT_FLOAT_EQ(f->friction, c.expectFriction);
    EXPECT_EQ(f->awake, c.expectAwake);
    EXPECT_EQ(Object_Get(1)->parent, f);
    // Repeats the fixture's TearDown cleanup so that the next format version loads into an empty
    // state.
    Instance_Shutdown();
    Object_Clear();
    Script_Clear();
    VM_ClearCodeEntries();
    GameData_Free();
  }
}

TEST_F(Objects, SpriteMarkerBitIsNotPartOfTheIndex) {
  GameSpec g;
  ObjectDef a = Obj("a"), b = Obj("b");
  // The top bit of 0x80000004 is the marker, so the index read is 4, while -1 keeps its whole
  // value.
  a.sprite = static_cast<int32_t>(0x80000004u);  // marker + index 4
  b.sprite = -1;                                  // bits 28-30 set: the whole word
  g.objects = {a, b};
  ASSERT_TRUE(Load(g));
  EXPECT_EQ(Object_Get(0)->spriteIndex, 4);
  EXPECT_EQ(Object_Get(1)->spriteIndex, -1);
}

struct BadParentCase {
  const char* what;
  std::vector<int32_t> parents;   // per object
  // Expected parent index of each object after loading, -100 meaning none.
  std::vector<int32_t> expected;  // parent index after loading
  const char* warning;            // part of the log
};

TEST_F(Objects, BadParentsAreRepairedWithAWarning) {
  // Traced: in {1, 0}, o0 names o1 and o1 names o0; o1 closes the cycle and loses its parent,
  // while o0 keeps 1. In {2, 0, 1}, o1 is cut, leaving the chain o0 to o2 to o1. An instance id
  // such as 100001 counts as a missing parent.
  const BadParentCase cases[] = {
      {"missing parent", {57, -100}, {-100, -100}, "names the parent 57, which does not exist"},
      {"own parent", {0, -100}, {-100, -100}, "closes a cycle"},
      {"two-object cycle", {1, 0}, {1, -100}, "Object o1 closes a cycle"},
      {"three-object cycle", {2, 0, 1}, {2, -100, 1}, "Object o1 closes a cycle"},
      {"instance id as parent", {100001, -100}, {-100, -100}, "does not exist"},
  };
  for (const BadParentCase& c : cases) {
    SCOPED_TRACE(c.what);
    GameSpec g;
    g.code = {LogNumber(1)};
    for (size_t i = 0; i < c.parents.size(); ++i)
      g.objects.push_back(Obj("o" + std::to_string(i), {Ev(kEvStep, 5, 0)}, c.parents[i]));
    output.clear();
    ASSERT_TRUE(Load(g));
    EXPECT_NE(output.find(c.warning), std::string::npos) << output;
    for (size_t i = 0; i < c.parents.size(); ++i) EXPECT_EQ(Object_Get(static_cast<int32_t>(i))->parentIndex, c.expected[i]);
    // No walk loops: lookups of a missing event end.
    for (size_t i = 0; i < c.parents.size(); ++i)
      EXPECT_EQ(GetEventHandler(Object_Get(static_cast<int32_t>(i)), kEvStep, 0), nullptr);
    Object_Clear();
    Script_Clear();
    VM_ClearCodeEntries();
    GameData_Free();
  }
}

TEST_F(Objects, OutOfRangeEventSubtypesAreDroppedWithAWarning) {
  GameSpec g;
  g.code = {LogNumber(1)};
  // Keyboard 300, Collision 100000 and Alarm -1 are dropped; of the two Step 0 entries one is kept
  // and the other is reported as given twice.
  g.objects = {Obj("o", {Ev(kEvKeyboard, 300, 0), Ev(kEvCollision, 100000, 0), Ev(kEvAlarm, -1, 0),
                         Ev(kEvStep, 0, 0), Ev(kEvStep, 0, 0), Ev(kEvCollision, 0, 0)})};
  ASSERT_TRUE(Load(g));
  CGameObject* o = Object_Get(0);
  EXPECT_EQ(o->OwnEvent(kEvKeyboard, 300), nullptr);
  EXPECT_EQ(o->OwnEvent(kEvCollision, 100000), nullptr);
  EXPECT_NE(o->OwnEvent(kEvStep, 0), nullptr);
  EXPECT_NE(o->OwnEvent(kEvCollision, 0), nullptr);
  EXPECT_NE(output.find("subtype 300, which is out of range"), std::string::npos);
  EXPECT_NE(output.find("subtype 100000, which is out of range"), std::string::npos);
  EXPECT_NE(output.find("subtype -1, which is out of range"), std::string::npos);
  EXPECT_NE(output.find("is given twice"), std::string::npos);
}

// A raw OBJT chunk with one record whose event table points at `eventListCount`.
std::vector<uint8_t> RawObjects(uint32_t typeCount, uint32_t eventListCount, uint32_t objectCount = 1) {
  // Builds a minimal game by hand: one OBJT record whose event type table has min(typeCount, 12)
  // pointers, all aimed at a single count word with no list data after it.
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  ChunkBuilder& c = w.AddChunk("OBJT");
  // The object count is written as given, although only one record offset follows.
  c.Out().U32(objectCount);
  size_t slot = c.ReserveRef();
  // The reserved offset slot is patched to point right after itself, where the record starts.
  c.PatchLocalRef(slot, c.Pos());
  c.StringRef("o");
  for (int k = 0; k < 7; ++k) c.Out().I32(k == 5 ? -100 : k == 6 ? -1 : 0);  // sprite .. mask
  for (int k = 0; k < 9; ++k) c.Out().U32(0);                     // physics words, 0 points
  c.Out().F32(0.2f);
  c.Out().U32(1);
  c.Out().U32(0);
  // typeCount is written as is, so 13 claims one more pointer than the 12 written.
  c.Out().U32(typeCount);
  // Skips the pointer table, 4 bytes per pointer: with typeCount 3 the lists start 12 bytes past
  // the current position.
  size_t listAt = c.Pos() + 4ull * std::min<uint32_t>(typeCount, 12);
  for (uint32_t t = 0; t < std::min<uint32_t>(typeCount, 12); ++t) c.LocalRef(listAt);
  c.Out().U32(eventListCount);
  return w.Finish();
}

TEST_F(Objects, CorruptRecordsFailToLoadWithoutCrashing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  // A huge event list count or object count must fail the load instead of reading past the chunk;
  // 13 types and 3 types both still load.
  const Case cases[] = {
      {"event list count beyond the data", RawObjects(12, 0x10000000u), false},
      {"object count beyond the chunk", RawObjects(12, 0, 0x40000000u), false},
      {"a thirteenth event type", RawObjects(13, 0), true},
      {"fewer event types", RawObjects(3, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameData_SetBlock(c.bytes.data(), c.bytes.size());
    // Only the read stage runs, with no Prepare steps, so these cases test parsing alone.
    bool ok = GameData_Prepass({}) && LoadGameData({});
    EXPECT_EQ(ok, c.loads);
    Object_Clear();
    GameData_Free();
  }
}

// ---- Inheritance and performing --------------------------------------------------------

TEST_F(Objects, ThreeLevelParentChainWithEventInherited) {
  GameSpec g;
  g.code = {
      LogNumber(1),                                      // a: Step
      LogNumber(2) + Call("event_inherited", {}),        // b: Step
      LogNumber(3) + Call("event_inherited", {}),        // c: Step
      LogNumber(9) + Call("event_inherited", {}),        // lone: Step, no parent
  };
  // o_b's parent is o_a, o_c's is o_b, and o_d's is o_c with no events of its own; o_lone has no
  // parent.
  g.objects = {Obj("o_a", {Ev(kEvStep, 0, 0)}), Obj("o_b", {Ev(kEvStep, 0, 1)}, 0),
               Obj("o_c", {Ev(kEvStep, 0, 2)}, 1), Obj("o_d", {}, 2), Obj("o_lone", {Ev(kEvStep, 0, 3)})};
  ASSERT_TRUE(Load(g));
  struct Case {
    int32_t object;
    const char* trace;
  };
  // o_d has no Step, so it runs o_c's and logs 3,2,1; o_lone's event_inherited finds no parent
  // handler, so only 9 is logged.
  for (Case c : {Case{2, "3,2,1"}, Case{1, "2,1"}, Case{0, "1"}, Case{3, "3,2,1"}, Case{4, "9"}}) {
    SCOPED_TRACE(c.object);
    trace.clear();
    CInstance* i = Instance_Create(0, 0, c.object);
    PerformEvent(i, i, kEvStep, 0);
    EXPECT_EQ(Trace(), c.trace);
    // The depth is back to 0 after each nested chain of inherited calls.
    EXPECT_EQ(Event_Depth(), 0);
  }
  // The handler is found in the nearest object of the chain.
  CGameObject* found = nullptr;
  EXPECT_NE(GetEventHandler(Object_Get(3), kEvStep, 0, &found), nullptr);
  EXPECT_EQ(found->index, 2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Objects, EventUserAndEventPerformRunTheirSubtypes) {
  GameSpec g;
  // Create calls event_user(3), which runs Other subtype 13 (user events start at subtype 10), and
  // then event_perform for Alarm 4.
  g.code = {LogNumber(13), LogNumber(2), Call("event_user", {3}) + Call("event_perform", {kEvAlarm, 4})};
  g.objects = {Obj("o", {Ev(kEvOther, 13, 0), Ev(kEvAlarm, 4, 1), Ev(kEvCreate, 0, 2)})};
  ASSERT_TRUE(Load(g));
  CInstance* i = Instance_Create(0, 0, 0);
  PerformEvent(i, i, kEvCreate, 0);
  EXPECT_EQ(Trace(), "13,2");
  // Out-of-range types and subtypes find nothing.
  trace.clear();
  // Types -1, 12 and 100000, and Other subtypes -5 and 1 << 30, all find no handler and log
  // nothing.
  for (auto [type, sub] : {std::pair{-1, 0}, {12, 0}, {100000, 0}, {kEvOther, -5}, {kEvOther, 1 << 30}})
    PerformEvent(i, i, type, sub);
  EXPECT_EQ(Trace(), "");
}

TEST_F(Objects, RecursionStopsAtDepth33WithTheFatalReport) {
  GameSpec g;
  // The User Defined 0 handler calls event_user(0) again, so it recurses until the depth limit
  // stops it.
  g.code = {LogNumber(1) + Call("event_user", {0})};
  g.objects = {Obj("o_loop", {Ev(kEvOther, 10, 0)})};
  ASSERT_TRUE(Load(g));
  CInstance* i = Instance_Create(0, 0, 0);
  PerformEvent(i, i, kEvOther, 10);
  // 32 nested runs logged before the limit; the report is raised once, not once per level.
  EXPECT_EQ(trace.size(), 32u);  // the 33rd level did not run
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("FATAL ERROR in\naction number 1\nof User Defined 0\nfor object o_loop"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find("PerformEvent recursion depth failure - check for infinite loops, check objects for "
                           "parenting"),
            std::string::npos);
  EXPECT_EQ(Event_Depth(), 0);
  // The error context is restored after the failed chain, leaving an event type of 0.
  EXPECT_EQ(Error_Context().eventType, 0);  // restored
}

TEST_F(Objects, CollisionWithAParentAppliesToItsChildren) {
  GameSpec g;
  g.code = {LogNumber(4)};
  // a collides with p; c is p's child; q is unrelated.
  g.objects = {Obj("o_a", {Ev(kEvCollision, 1, 0)}), Obj("o_p"), Obj("o_c", {}, 1), Obj("o_q")};
  ASSERT_TRUE(Load(g));
  CGameObject* found = nullptr;
  // Asking o_a about object 2 (o_c) finds o_a's handler for o_p through o_c's parent, while o_q
  // (3) finds none.
  EXPECT_NE(GetEventHandler(Object_Get(0), kEvCollision, 2, &found), nullptr);
  EXPECT_EQ(found->index, 0);
  EXPECT_EQ(GetEventHandler(Object_Get(0), kEvCollision, 3), nullptr);
  std::vector<std::pair<int, int>> pairs;
  // Each pair is the object with the handler and an object it collides with, children of the named
  // object included: (0,1) and (0,2).
  for (CollisionPair p : Event_CollisionPairs()) pairs.emplace_back(p.a, p.b);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
}

TEST_F(Objects, EventListsHoldOwnAndInheritedEventsInIndexOrder) {
  GameSpec g;
  g.code = {LogNumber(1)};
  // o_c (index 0) inherits o_p's BeginStep and KeyPress 32 handlers; o_y has BeginStep, Alarm 11
  // and Keyboard 200.
  g.objects = {Obj("o_c", {}, 2), Obj("o_x", {Ev(kEvDraw, 0, 0)}), Obj("o_p", {Ev(kEvStep, 1, 0), Ev(kEvKeyPress, 32, 0)}),
               Obj("o_y", {Ev(kEvStep, 1, 0), Ev(kEvAlarm, 11, 0), Ev(kEvKeyboard, 200, 0)})};
  ASSERT_TRUE(Load(g));
  auto list = [](int type, int sub) {
    auto s = Event_ObjectList(type, sub);
    return std::vector<int32_t>(s.begin(), s.end());
  };
  // The lists are ordered by object index, and inherited events count, so o_c is at the front.
  EXPECT_EQ(list(kEvStep, kStepBegin), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(list(kEvKeyPress, 32), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(list(kEvAlarm, 11), (std::vector<int32_t>{3}));
  EXPECT_EQ(list(kEvDraw, 0), (std::vector<int32_t>{1}));
  EXPECT_TRUE(list(kEvKeyboard, 200).empty());  // no list above key 128
  EXPECT_TRUE(list(kEvStep, 17).empty());
  EXPECT_TRUE(list(-1, 0).empty());
  // object_event_clear takes the event out and rebuilds the lists.
  CInstance* i = Instance_Create(0, 0, 3);
  Value r{};
  Value args[3] = {Value_Real(3), Value_Real(kEvStep), Value_Real(kStepBegin)};
  // Calls object_event_clear(3, Step, BeginStep) directly; afterwards o_y is gone from the
  // BeginStep list.
  Function_GetBuiltin(Function_FindBuiltin("object_event_clear"))->handler(r, i, i, 3, args);
  EXPECT_EQ(list(kEvStep, kStepBegin), (std::vector<int32_t>{0, 2}));
}

TEST_F(Objects, NoEventsRunWhileARoomChangeIsPendingExceptPersistentCreate) {
  GameSpec g;
  // Entry 0 logs 0 and is both objects' Create; entry 1 logs 3 and is their Step.
  g.code = {LogNumber(0), LogNumber(3)};
  ObjectDef p = Obj("o_p", {Ev(kEvCreate, 0, 0), Ev(kEvStep, 0, 1)});
  p.persistent = true;
  g.objects = {Obj("o", {Ev(kEvCreate, 0, 0), Ev(kEvStep, 0, 1)}), p};
  ASSERT_TRUE(Load(g));
  CInstance* a = Instance_Create(0, 0, 0);
  CInstance* b = Instance_Create(0, 0, 1);
  // Any newRoom other than kNewRoomNone marks a pending room change.
  Runner().newRoom = 2;
  for (CInstance* i : {a, b}) {
    PerformEvent(i, i, kEvCreate, 0);
    PerformEvent(i, i, kEvStep, 0);
  }
  // Neither PerformEventAll nor either Step call logs anything while the change is pending.
  PerformEventAll(kEvStep, 0);
  EXPECT_EQ(Trace(), "0");  // only b's Create
  Runner().newRoom = kNewRoomNone;
}

// ---- Dispatch ------------------------------------------------------------------------------

TEST_F(Objects, InstancesCreatedDuringAPassWaitForTheNextPass) {
  GameSpec g;
  // o_spawner's Step logs its id and creates an o_spawner; every instance logs in Step.
  g.code = {"push.v -1.$id$\ncall.i log(1)\npopz.v\n" + Call("instance_create", {0, 0, 0})};
  g.objects = {Obj("o_spawner", {Ev(kEvStep, 0, 0)})};
  ASSERT_TRUE(Load(g));
  // The first id is 100001, one past the fixture's lastInstanceId of 100000.
  Instance_Create(0, 0, 0);
  Event_DispatchList(kEvStep, 0);
  // The o_spawner made during this pass is not stepped until the next one.
  EXPECT_EQ(Trace(), "100001");
  trace.clear();
  Event_DispatchList(kEvStep, 0);
  EXPECT_EQ(Trace(), "100001,100002");
  // Each of the two passes created one instance, so four are active: ids 100001 to 100004.
  EXPECT_EQ(Instance_ActiveCount(), 4);
}

TEST_F(Objects, EventNames) {
  GameSpec g;
  g.objects = {Obj("o_wall")};
  ASSERT_TRUE(Load(g));
  struct Case {
    int type, sub;
    const char* name;
  };
  // Type 4 names the collision object by its subtype, or "<undefined>" if it does not exist; types
  // 11 and -3 give "<Unknown Event>", and subtypes without a name inside a known type give
  // "<unknown>".
  const Case cases[] = {
      {0, 0, "Create"},          {1, 0, "Destroy"},           {2, 7, "Alarm 7"},
      {3, 0, "Step"},            {3, 1, "BeginStep"},         {3, 2, "EndStep"},
      {4, 0, "o_wall"},          {4, 9, "<undefined>"},       {5, 0, "<no key>"},
      {5, 1, "<any key>"},       {5, 8, "<Backspace>"},       {5, 65, "A"},
      {9, 32, "press <Space>"},  {10, 37, "release <Left>"},  {6, 4, "Left Pressed"},
      {6, 19, "Joystick 1 Down"}, {6, 43, "Joystick 2 Button 8"}, {6, 21, "Joystick 1 Button 1"},
      {6, 57, "Glob Right Released"}, {6, 61, "Mouse Wheel Down"}, {6, 14, "<unknown>"},
      {7, 13, "User Defined 3"}, {7, 47, "Outside View 7"},   {7, 50, "Boundary View 0"},
      {7, 62, "HTTP"},           {7, 30, "Close Button"},     {7, 99, "<unknown>"},
      {8, 64, "Draw"},           {11, 0, "<Unknown Event>"},  {-3, 0, "<Unknown Event>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Event_Name(c.type, c.sub), c.name) << c.type << "," << c.sub;
}

// ---- object_* built-ins ---------------------------------------------------------------------

class ObjectBuiltins : public GameTest {
 protected:
  // Calls the built-in with null self and other and frees the arguments; the caller frees the
  // result. An unknown name fails the expectation and returns an empty value.
  Value Call(const char* name, std::vector<Value> args) {
    Value r{};
    BuiltinFunction* f = Function_GetBuiltin(Function_FindBuiltin(name));
    EXPECT_NE(f, nullptr) << name;
    if (f) f->handler(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (Value& a : args) Value_Free(&a);
    return r;
  }
  double Num(const char* name, std::vector<Value> args) {
    Value r = Call(name, std::move(args));
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  }
  std::string Text(const char* name, std::vector<Value> args) {
    Value r = Call(name, std::move(args));
    // AsText gives null for a result that is not text, which becomes an empty string.
    std::string s = r.AsText() ? r.AsText() : "";
    Value_Free(&r);
    return s;
  }
  static Value R(double d) { return Value_Real(d); }
};

TEST_F(ObjectBuiltins, SetParentRefusesCyclesAndMissingParents) {
  GameSpec g;
  g.code = {LogNumber(1)};
  g.objects = {Obj("a", {Ev(kEvStep, 0, 0)}), Obj("b", {}, 0), Obj("c", {}, 1)};
  ASSERT_TRUE(Load(g));
  struct Case {
    int ind, par;
    const char* error;  // null: accepted
    int parentAfter;
  };
  // The cases run in order on a, b (parent a) and c (parent b): parenting a to itself or to c,
  // whose chain reaches a, makes a cycle; 9 does not exist; c then takes a as its parent, and -1
  // clears it to -100.
  const Case cases[] = {
      {0, 0, "Creating a cycle in the parent relation.", -100},
      {0, 2, "Creating a cycle in the parent relation.", -100},
      {0, 9, "Setting a non-existing parent.", -100},
      {2, 0, nullptr, 0},
      {2, -1, nullptr, -100},
  };
  for (const Case& c : cases) {
    errors.clear();
    Num("object_set_parent", {R(c.ind), R(c.par)});
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.error), std::string::npos);
    } else {
      EXPECT_TRUE(errors.empty());
    }
    EXPECT_EQ(Num("object_get_parent", {R(c.ind)}), c.parentAfter);
  }
  // The lists follow: c lost its parent chain to a's Step.
  auto l = Event_ObjectList(kEvStep, 0);
  EXPECT_EQ(std::vector<int32_t>(l.begin(), l.end()), (std::vector<int32_t>{0, 1}));
  // object_is_ancestor(1, 0) is 1 because a is b's parent; no object is its own ancestor, and a
  // missing object gives -1.
  EXPECT_EQ(Num("object_is_ancestor", {R(1), R(0)}), 1);
  EXPECT_EQ(Num("object_is_ancestor", {R(0), R(0)}), 0);
  EXPECT_EQ(Num("object_is_ancestor", {R(7), R(0)}), -1);
}

TEST_F(ObjectBuiltins, AddDeleteAndFields) {
  GameSpec g;
  for (int i = 0; i < 6; ++i) g.objects.push_back(Obj("o" + std::to_string(i)));
  ASSERT_TRUE(Load(g));
  // Added objects take the next indices after the six loaded ones and are named "__newobject" plus
  // their index.
  EXPECT_EQ(Num("object_add", {}), 6);
  EXPECT_EQ(Num("object_add", {}), 7);
  EXPECT_EQ(Text("object_get_name", {R(6)}), "__newobject6");
  EXPECT_EQ(Text("object_name", {R(7)}), "__newobject7");
  Num("object_set_depth", {R(6), R(-40)});
  Num("object_set_solid", {R(6), R(1)});
  EXPECT_EQ(Num("object_get_depth", {R(6)}), -40);
  EXPECT_EQ(Num("object_get_solid", {R(6)}), 1);
  Num("object_delete", {R(6)});
  EXPECT_EQ(Num("object_exists", {R(6)}), 0);
  // A deleted object reads as "<undefined>" with depth -1, and deleting it again reports one
  // error.
  EXPECT_EQ(Text("object_get_name", {R(6)}), "<undefined>");
  EXPECT_EQ(Num("object_get_depth", {R(6)}), -1);
  Num("object_delete", {R(6)});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Trying to delete non-existing object."), std::string::npos);
  EXPECT_EQ(Num("object_add", {}), 8);  // indices are not reused
  // object_event_add does nothing but print the deprecation line to the output console.
  Num("object_event_add", {R(0), R(0), R(0), R(0)});
  EXPECT_NE(output.find("object_event_add :: deprecated function\n"), std::string::npos);
}

TEST_F(Objects, DeletingTheRunningObjectKeepsItsCodeAlive) {
  GameSpec g;
  // Step: delete our own object, clear our own Step event, then go on running.
  g.code = {Call("object_delete", {0}) + LogNumber(1) + LogNumber(2)};
  g.objects = {Obj("o_doomed", {Ev(kEvStep, 0, 0)}), Obj("o_other")};
  ASSERT_TRUE(Load(g));
  CInstance* i = Instance_Create(0, 0, 0);
  PerformEvent(i, i, kEvStep, 0);
  EXPECT_EQ(Trace(), "1,2");
  EXPECT_FALSE(Object_Exists(0));
  // The instance lives on without events; freeing it afterwards is clean.
  trace.clear();
  // The second Step runs nothing because the instance's object is gone.
  PerformEvent(i, i, kEvStep, 0);
  EXPECT_EQ(Trace(), "");
  Instance_Destroy(i);
  RemoveDestroyed();
  EXPECT_EQ(Instance_ActiveCount(), 0);
}

// ---- Time lines ----------------------------------------------------------------------------

struct TimeLineCase {
  const char* what;
  float speed;
  float start;
  // Whether the position wraps back after passing the last moment.
  bool loop;
  int steps;
  const char* expected;  // "step:moment" for every moment run
};

TEST_F(Objects, TimeLineStepping) {
  // Moments at 0 and 5: at speed 1 step 1 runs 0 and step 6 runs 5, and looping runs 0 again at
  // step 7. At speed 2 the position passes 5 during step 3 and still runs it. At speed -1 from 5
  // the order is reversed, and speed 0 runs nothing, not even the moment at the start.
  const TimeLineCase cases[] = {
      {"speed 1, looping", 1, 0, true, 12, "1:0,6:5,7:0,12:5"},
      {"speed 1, once", 1, 0, false, 12, "1:0,6:5"},
      {"speed 2 skips nothing", 2, 0, false, 4, "1:0,3:5"},
      {"speed -1, looping", -1, 5, true, 7, "1:5,6:0,7:5"},
      {"speed -1, once", -1, 5, false, 8, "1:5,6:0"},
      {"speed 0", 0, 0, true, 5, ""},
  };
  GameSpec g;
  // Logs event_number, which inside a moment is the moment's step, so the trace tells which moment
  // ran.
  g.code = {"push.v -1.$event_number$\ncall.i log(1)\npopz.v\n"};
  TimeLineDef t;
  t.name = "tl_main";
  t.moments = {MomentDef{0, 0, ""}, MomentDef{5, 0, ""}};
  g.timeLines = {t};
  g.objects = {Obj("o")};
  ASSERT_TRUE(Load(g));
  for (const TimeLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new instance for each case; the earlier ones stay but are not stepped.
    CInstance* i = Instance_Create(0, 0, 0);
    Set(i, "timeline_index", 0);
    Set(i, "timeline_speed", c.speed);
    Set(i, "timeline_position", c.start);
    Set(i, "timeline_loop", c.loop);
    std::string got;
    for (int s = 1; s <= c.steps; ++s) {
      trace.clear();
      TimeLine_StepInstance(i);
      for (const std::string& m : trace) got += (got.empty() ? "" : ",") + std::to_string(s) + ":" + m;
    }
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(Event_Depth(), 0);
}

TEST_F(Objects, TimeLineBuiltinsAndScriptMoments) {
  GameSpec g;
  g.code = {LogNumber(7), "push.v -1.$event_type$\ncall.i log(1)\npopz.v\n" + Call("timeline_delete", {0}) + LogNumber(8)};
  g.scripts = {{"scr_moment", 0}};
  TimeLineDef t;
  t.name = "tl";
  t.moments = {MomentDef{2, 1, ""}};
  g.timeLines = {t};
  g.objects = {Obj("o")};
  ASSERT_TRUE(Load(g));
  auto call = [](const char* name, std::vector<double> a) {
    std::vector<Value> args;
    for (double d : a) args.push_back(Value_Real(d));
    Value r{};
    Function_GetBuiltin(Function_FindBuiltin(name))->handler(r, nullptr, nullptr, static_cast<int>(args.size()),
                                                             args.data());
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  };
  // A script moment at step 1, before the code moment at 2; adding step 2 again keeps the code.
  call("timeline_moment_add_script", {0, 1, 0});
  call("timeline_moment_add_script", {0, 2, 0});
  ASSERT_EQ(TimeLine_Get(0)->moments.size(), 2u);
  EXPECT_EQ(TimeLine_Get(0)->moments[0].script, 0);
  EXPECT_NE(TimeLine_Get(0)->moments[1].event, nullptr);
  CInstance* i = Instance_Create(0, 0, 0);
  Set(i, "timeline_index", 0);
  Set(i, "timeline_position", 1);
  TimeLine_StepInstance(i);  // step 1: the script
  EXPECT_EQ(Trace(), "7");
  trace.clear();
  TimeLine_StepInstance(i);  // step 2: the code, which deletes the running time line
  // The logged event type in a moment is 100000, and the code goes on after deleting its own time
  // line.
  EXPECT_EQ(Trace(), "100000,8");
  EXPECT_FALSE(TimeLine_Exists(0));
  // The new time line gets index 1 even though 0 was deleted, and is named "__newtimeline1".
  EXPECT_EQ(call("timeline_add", {}), 1);
  EXPECT_EQ(TimeLine_GetName(1), std::string("__newtimeline1"));
  call("timeline_moment_add_script", {1, 4, 0});
  call("timeline_moment_add_script", {1, 3, 0});
  // Clearing step 4 leaves only the step 3 moment.
  call("timeline_moment_clear", {1, 4});
  ASSERT_EQ(TimeLine_Get(1)->moments.size(), 1u);
  EXPECT_EQ(TimeLine_Get(1)->moments[0].step, 3);
  call("timeline_clear", {1});
  EXPECT_TRUE(TimeLine_Get(1)->moments.empty());
  errors.clear();
  call("timeline_delete", {5});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Trying to delete non-existing timeline."), std::string::npos);
}

TEST_F(Objects, UnsortedMomentsAreSortedWithAWarning) {
  GameSpec g;
  g.code = {LogNumber(1)};
  TimeLineDef t;
  t.name = "tl_jumbled";
  // Written as 9 then 3; preparing sorts them to 3, 9 and warns with the time line's name.
  t.moments = {MomentDef{9, 0, ""}, MomentDef{3, 0, ""}};
  g.timeLines = {t};
  ASSERT_TRUE(Load(g));
  EXPECT_EQ(TimeLine_Get(0)->moments[0].step, 3);
  EXPECT_NE(output.find("tl_jumbled has its moments out of order"), std::string::npos);
}

TEST_F(Objects, ErrorsInsideEventsNameTheEventAndObject) {
  GameSpec g;
  // Object 42 does not exist, so the EndStep code raises an error that names the event, the action
  // and o_maker.
  g.code = {Call("instance_create", {0, 0, 42})};
  g.objects = {Obj("o_maker", {Ev(kEvStep, kStepEnd, 0)})};
  ASSERT_TRUE(Load(g));
  CInstance* i = Instance_Create(0, 0, 0);
  PerformEvent(i, i, kEvStep, kStepEnd);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ERROR in\naction number 1\nof EndStep\nfor object o_maker:\n\n\nCreating instance for "
                           "non-existing object: 42"),
            std::string::npos)
      << errors[0];
}

TEST_F(Objects, PrepareLogsEveryObject) {
  GameSpec g;
  g.objects = {Obj("o_first"), ObjectDef{}, Obj("o_third")};
  g.objects[1].present = false;
  ASSERT_TRUE(Load(g));
  // The count of 3 includes the object marked not present, but only objects 0 and 2 are listed.
  EXPECT_NE(output.find("Preparing 3 objects:\n\tObjects 0: o_first\n\tObjects 2: o_third\n"), std::string::npos)
      << output;
  EXPECT_FALSE(Object_Exists(1));
}

}  // namespace
