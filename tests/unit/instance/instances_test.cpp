// Instances: the motion coupling, ids, the active list by depth, the deferred
// changes, destruction, activation, the instance_* built-ins and the
// instance-target interfaces.
#include <cmath>
#include <limits>

#include "unit/object/fixture.h"

namespace {

// Loads a game with the given code and objects. lastInstanceId 100500 makes the first created
// instance 100501.
class Instances : public GameTest {
 protected:
  // Two plain objects and a child of the first.
  void LoadPlain(std::vector<std::string> code = {}, std::vector<ObjectDef> objects = {}) {
    GameSpec g;
    g.code = std::move(code);
    // In the default set, o_a is 0, o_b is 1 and o_a_child is 2, and its third argument 0 makes it
    // a child of o_a, which is why counts for object 0 include it.
    g.objects = objects.empty() ? std::vector<ObjectDef>{Obj("o_a"), Obj("o_b"), Obj("o_a_child", {}, 0)} : objects;
    g.lastInstanceId = 100500;
    ASSERT_TRUE(Load(g));
  }
  // Calls a built-in as the given instance, which is both self and other, then frees the arguments
  // and the result and returns the result as a real. A missing built-in records a failure and
  // skips the call.
  double CallBuiltin(const char* name, CInstance* self, std::vector<Value> args) {
    Value r{};
    BuiltinFunction* f = Function_GetBuiltin(Function_FindBuiltin(name));
    EXPECT_NE(f, nullptr) << name;
    if (f) f->handler(r, self, self, static_cast<int>(args.size()), args.data());
    for (Value& a : args) Value_Free(&a);
    double d = r.AsReal();
    Value_Free(&r);
    return d;
  }
  static Value R(double d) { return Value_Real(d); }
};

// ---- Motion ----------------------------------------------------------------------------

struct MotionStep {
  const char* variable;
  double value;
};
struct MotionCase {
  const char* what;
  std::vector<MotionStep> steps;
  double hspeed, vspeed, speed, direction;
};

// Setting any of hspeed, vspeed, speed or direction recomputes the others. y grows downwards, so
// speed 4 at 90 gives vspeed -4, and hspeed 3 with vspeed 4 gives speed 5 at 360 - 53.13 = 306.87.
// Directions wrap into [0, 360) and non-finite ones become 0. Speed 0 keeps the direction, and a
// negative speed stays negative.
TEST_F(Instances, MotionSettersKeepTheValuesCoupled) {
  LoadPlain();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const MotionCase cases[] = {
      {"speed 4 at direction 90", {{"direction", 90}, {"speed", 4}}, 0, -4, 4, 90},
      {"hspeed 3 then vspeed 4", {{"hspeed", 3}, {"vspeed", 4}}, 3, 4, 5, 306.8698976458},
      {"direction -90", {{"speed", 2}, {"direction", -90}}, 0, 2, 2, 270},
      {"direction 720", {{"speed", 2}, {"direction", 720}}, 2, 0, 2, 0},
      {"direction 360", {{"speed", 1}, {"direction", 360}}, 1, 0, 1, 0},
      {"direction -1e30", {{"speed", 1}, {"direction", -1e30}}, std::cos(-1e30f), 0, 1, -1},  // only checks no hang
      {"direction NaN", {{"speed", 3}, {"direction", nan}}, 3, 0, 3, 0},
      {"direction infinity", {{"speed", 3}, {"direction", inf}}, 3, 0, 3, 0},
      {"vspeed up", {{"vspeed", -2}}, 0, -2, 2, 90},
      {"vspeed down", {{"vspeed", 2}}, 0, 2, 2, 270},
      {"hspeed left", {{"hspeed", -1}}, -1, 0, 1, 180},
      {"speed 0 keeps the direction", {{"direction", 45}, {"speed", 0}}, 0, 0, 0, 45},
      {"negative speed", {{"direction", 0}, {"speed", -2}}, -2, 0, -2, 0},
  };
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* i = Instance_Create(0, 0, 0);
    for (const MotionStep& s : c.steps) EXPECT_TRUE(Set(i, s.variable, s.value));
    if (c.direction < 0) {  // the huge angle: normalised into range, nothing more to say
      EXPECT_GE(Get(i, "direction"), 0);
      EXPECT_LT(Get(i, "direction"), 360);
      continue;
    }
    EXPECT_EQ(Get(i, "hspeed"), c.hspeed);
    EXPECT_EQ(Get(i, "vspeed"), c.vspeed);
    EXPECT_EQ(Get(i, "speed"), c.speed);
    EXPECT_NEAR(Get(i, "direction"), c.direction, 1e-4);
    EXPECT_EQ(i->bboxDirty, 1);
  }
  // -720.5 plus three turns of 360 gives 359.5. NaN and -infinity both give 0.
  EXPECT_EQ(Instance_NormaliseAngle(-90), 270);
  EXPECT_EQ(Instance_NormaliseAngle(720), 0);
  EXPECT_EQ(Instance_NormaliseAngle(-720.5), 359.5);
  EXPECT_EQ(Instance_NormaliseAngle(nan), 0);
  EXPECT_EQ(Instance_NormaliseAngle(-inf), 0);
}

TEST_F(Instances, PlainAndSpecialVariables) {
  LoadPlain();
  CInstance* i = Instance_Create(10, 20, 0);
  struct Case {
    const char* name;
    double set;
    int32_t index;
    double expected;
  };
  const Case cases[] = {
      {"alarm", 5.4, 3, 5},          {"alarm", 7, 99, 7},         // index outside 0..11 is 0
      {"solid", 0.4, -1, 0},         {"solid", 0.6, -1, 1},        {"visible", 0, -1, 0},
      {"persistent", -3, -1, 1},     {"path_position", 1.5, -1, 1}, {"path_positionprevious", -2, -1, 0},
      {"path_scale", 2.5, -1, 2.5},  {"image_speed", 0.5, -1, 0.5}, {"image_blend", 255, -1, 255},
      {"timeline_running", 0.5, -1, 0}, {"timeline_running", 1.2, -1, 1}, {"gravity_direction", 180, -1, 180},
      {"x", 12.5, -1, 12.5},         {"friction", 0.25, -1, 0.25},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(i, c.name, c.set, c.index)) << c.name;
    EXPECT_EQ(Get(i, c.name, c.index), c.expected) << c.name << " " << c.set;
  }
  EXPECT_EQ(Get(i, "alarm", 0), 7);
  // An alarm never set reads -1.
  EXPECT_EQ(Get(i, "alarm", 11), -1);
  // image_single couples image_index and image_speed.
  Set(i, "image_single", 3);
  EXPECT_EQ(Get(i, "image_index"), 3);
  EXPECT_EQ(Get(i, "image_speed"), 0);
  EXPECT_EQ(Get(i, "image_single"), 3);
  Set(i, "image_single", -1);
  EXPECT_EQ(Get(i, "image_speed"), 1);
  EXPECT_EQ(Get(i, "image_single"), -1);
  // Read-only and sprite-derived values (no sprite exists here).
  for (const char* ro : {"id", "object_index", "bbox_left", "image_number", "sprite_width", "path_index"})
    EXPECT_FALSE(Set(i, ro, 1)) << ro;
  for (const char* z : {"image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
    EXPECT_EQ(Get(i, z), 0) << z;
  EXPECT_EQ(Get(i, "xstart"), 10);
  EXPECT_EQ(Get(i, "gravity_direction"), 180);
  // Without a sprite the box sits on the position, so x 12.5 gives 12. Reading it recomputes the
  // box and clears bboxDirty. Setting x to the same value leaves the box clean, while a scale
  // change marks it dirty.
  EXPECT_EQ(Get(i, "bbox_left"), 12);  // the position without a sprite
  EXPECT_EQ(i->bboxDirty, 0);
  Set(i, "x", 12.5);
  EXPECT_EQ(i->bboxDirty, 0);  // unchanged position
  Set(i, "image_xscale", 2);
  EXPECT_EQ(i->bboxDirty, 1);
}

// solid, visible, persistent, mask, sprite and depth come from the object. Other variables start
// at fixed values: gravity_direction 270, image_blend 16777215, timeline and path index -1, and
// yprevious equal to the creation y.
TEST_F(Instances, DefaultsFromTheObject) {
  ObjectDef o = Obj("o_wall", {}, -100, 15);
  o.solid = true;
  o.visible = false;
  o.persistent = true;
  o.mask = 3;
  o.sprite = 2;
  LoadPlain({}, {o});
  CInstance* i = Instance_Create(4, 5, 0);
  EXPECT_EQ(i->id, 100501);
  EXPECT_EQ(Get(i, "depth"), 15);
  EXPECT_EQ(Get(i, "solid"), 1);
  EXPECT_EQ(Get(i, "visible"), 0);
  EXPECT_EQ(Get(i, "persistent"), 1);
  EXPECT_EQ(Get(i, "mask_index"), 3);
  EXPECT_EQ(Get(i, "sprite_index"), 2);
  EXPECT_EQ(Get(i, "gravity_direction"), 270);
  EXPECT_EQ(Get(i, "image_xscale"), 1);
  EXPECT_EQ(Get(i, "image_blend"), 16777215);
  EXPECT_EQ(Get(i, "timeline_index"), -1);
  EXPECT_EQ(Get(i, "timeline_speed"), 1);
  EXPECT_EQ(Get(i, "path_index"), -1);
  EXPECT_EQ(Get(i, "yprevious"), 5);
  // An instance made directly by Instance_Create has created 0, unlike one made by the
  // instance_create built-in.
  EXPECT_EQ(i->created, 0);
}

// ---- Ids --------------------------------------------------------------------------------

TEST_F(Instances, IdsComeFromTheLastIdAndCannotOverflow) {
  // Ids are the last id plus one. CreateWithId refuses a taken id or one below 100000, and the
  // next plain create steps over 100503, which is taken. After INT32_MAX the next create fails
  // with an error and does not wrap, and ResetIds below 100000 starts again at 100000.
  LoadPlain();
  EXPECT_EQ(Instance_Create(0, 0, 0)->id, 100501);
  EXPECT_EQ(Instance_Create(0, 0, 1)->id, 100502);
  // A room instance holding the next id is skipped over.
  ASSERT_NE(Instance_CreateWithId(0, 0, 0, 100503), nullptr);
  EXPECT_EQ(Instance_CreateWithId(0, 0, 0, 100503), nullptr);  // taken
  EXPECT_EQ(Instance_CreateWithId(0, 0, 0, 99999), nullptr);   // not an instance id
  EXPECT_EQ(Instance_Create(0, 0, 0)->id, 100504);
  Instance_ResetIds(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(Instance_Create(0, 0, 0)->id, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Instance_Create(0, 0, 0), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("every instance id has been used"), std::string::npos);
  Instance_ResetIds(5);  // ids never fall below 100000
  EXPECT_EQ(Instance_Create(0, 0, 0)->id, 100000);
  EXPECT_EQ(Instance_Find(100502)->objectIndex, 1);
  EXPECT_EQ(Instance_Find(100777), nullptr);
}

// ---- The active list -------------------------------------------------------------------------

TEST_F(Instances, ActiveListIsSortedByDepthNewerAfterEqual) {
  // The list runs in ascending depth, and equal depths keep their creation order. For example,
  // depths 0, -5, 10, 0 give -5, then the first 0, then the fourth 0, then 10. Writing the depth
  // field does not move an instance, so each one is unlinked and re-inserted.
  LoadPlain();
  struct Case {
    std::vector<float> depths;
    std::vector<int> order;  // creation numbers in list order
  };
  const Case cases[] = {
      {{0, 0}, {0, 1}},
      {{0, -5, 10, 0}, {1, 0, 3, 2}},
      {{3, 2, 1}, {2, 1, 0}},
      {{1, 1, -1, 1, -1}, {2, 4, 0, 1, 3}},
      {{NAN, 0, -1}, {2, 0, 1}},  // NaN sorts as 0
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ids;
    for (float d : c.depths) {
      CInstance* i = Instance_Create(0, 0, 0);
      i->depth = d;
      Instance_Lists().Unlink(i);
      Instance_Lists().InsertByDepth(i);
      ids.push_back(i->id);
    }
    std::vector<int32_t> want;
    for (int k : c.order) want.push_back(ids[k]);
    EXPECT_EQ(ActiveIds(), want);
    // Freeing between cases makes each case start from an empty list.
    Instance_FreeAll();
  }
}

// A depth set during dispatch is queued, so the Step pass still visits in the old order. At
// ApplyDeferredChanges, 100501 with depth 10 moves behind the two at 0. After that, depth -20 puts
// 100503 first and depth 5 keeps 100501 last.
TEST_F(Instances, DepthChangeInsideAStepIsAppliedAfterThePass) {
  // Step of every instance logs its id; the first one moves itself to the front.
  std::string step = "push.v -1.$id$\ncall.i log(1)\npopz.v\n"
                     "push.v -1.$id$\npush.i 100501\nseq.i.v\nbf skip\npush.e 10\npop.v.i -1.$depth$\nskip:\n";
  LoadPlain({step}, {Obj("o", {Ev(kEvStep, 0, 0)})});
  for (int k = 0; k < 3; ++k) Instance_Create(0, 0, 0);
  Event_DispatchList(kEvStep, 0);
  EXPECT_EQ(Trace(), "100501,100502,100503");
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100501, 100502, 100503}));  // not yet
  ApplyDeferredChanges();
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100502, 100503, 100501}));
  CInstance* last = Instance_Find(100503);
  Set(last, "depth", -20);
  Set(Instance_Find(100501), "depth", 5);
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100502, 100503, 100501}));
  ApplyDeferredChanges();
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{100503, 100502, 100501}));
}

// ---- Creation and destruction ----------------------------------------------------------------

TEST_F(Instances, DestroyInsideCreateAndDestroyOnlyOnce) {
  // o_brief: Create destroys itself; its Destroy logs 1.
  LoadPlain({Call("instance_destroy", {}) + Call("instance_destroy", {}), LogNumber(1)},
            {Obj("o_brief", {Ev(kEvCreate, 0, 0), Ev(kEvDestroy, 0, 1)})});
  // The direct create runs no Create event here, since the trace only ever shows the single entry
  // from the built-in's instance.
  CInstance* self = Instance_Create(0, 0, 0);
  // The built-in runs Create, which destroys the new instance twice, yet Destroy runs once. The
  // instance stays listed and findable until RemoveDestroyed, but instance_exists and
  // instance_number already leave it out.
  double id = CallBuiltin("instance_create", self, {R(3), R(4), R(0)});
  EXPECT_EQ(id, 100502);
  CInstance* i = Instance_Find(100502);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->created, 1);
  EXPECT_EQ(i->destroyed, 1);
  EXPECT_EQ(Trace(), "1");
  EXPECT_EQ(Instance_ActiveCount(), 2);  // still listed until RemoveDestroyed
  EXPECT_EQ(CallBuiltin("instance_exists", self, {R(100502)}), 0);
  EXPECT_EQ(CallBuiltin("instance_number", self, {R(0)}), 1);
  Instance_Destroy(i);
  EXPECT_EQ(Trace(), "1");
  RemoveDestroyed();
  EXPECT_EQ(Instance_ActiveCount(), 1);
  EXPECT_EQ(Instance_Find(100502), nullptr);
  // Only self remains in o_a's own list.
  EXPECT_EQ(Object_Get(0)->ownInstances.count, 1);
}

// The object index is truncated, so 2.7 creates object 2. An unknown object or a string argument
// returns -1, and each records its error in call order.
TEST_F(Instances, InstanceCreateArguments) {
  LoadPlain({LogNumber(5)}, {Obj("o_a"), Obj("o_b"), Obj("o_logged", {Ev(kEvCreate, 0, 0)})});
  CInstance* self = Instance_Create(0, 0, 0);
  EXPECT_EQ(CallBuiltin("instance_create", self, {R(0), R(0), R(2.7)}), 100502);  // truncated: object 2
  EXPECT_EQ(Trace(), "5");
  EXPECT_EQ(Instance_Find(100502)->objectIndex, 2);
  EXPECT_EQ(CallBuiltin("instance_create", self, {R(0), R(0), R(9)}), -1);
  EXPECT_EQ(CallBuiltin("instance_create", self, {Value_String("x"), R(0), R(0)}), -1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("Creating instance for non-existing object: 9"), std::string::npos);
  EXPECT_NE(errors[1].find("instance_create( ) error: Illegal type"), std::string::npos);
}

// instance_change with events off keeps the id and variables but takes the new object's depth of
// 7. Until the deferred update, counts for the new object come from the waiting list, while the
// old object's lists still hold the instance.
TEST_F(Instances, ChangeCopyAndCounts) {
  LoadPlain({LogNumber(1), LogNumber(2)}, {Obj("o_a", {Ev(kEvDestroy, 0, 0)}), Obj("o_b", {Ev(kEvCreate, 0, 1)}, -100, 7),
                                           Obj("o_a_child", {}, 0)});
  CInstance* a = Instance_Create(0, 0, 0);
  Instance_Create(0, 0, 2);
  Value v = Value_Real(42);
  Variable_SetInstance(a, Variable_Find("mine"), -1, &v);
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 2);  // counts the child
  // Without events: variables and id stay, no event runs.
  CallBuiltin("instance_change", a, {R(1), R(0)});
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(a->objectIndex, 1);
  EXPECT_EQ(a->id, 100501);
  EXPECT_EQ(Get(a, "mine"), 42);
  EXPECT_EQ(Get(a, "depth"), 7);
  // Before the deferred update: counted for o_b through the waiting list.
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(1)}), 1);
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 2);  // still in o_a's lists
  ApplyDeferredChanges();
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(1)}), 1);
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 1);
  // With events: Destroy of the old object, Create of the new.
  CInstance* b = Instance_Create(0, 0, 0);
  // With events on, Destroy of the old object runs before Create of the new.
  CallBuiltin("instance_change", b, {R(1), R(1)});
  EXPECT_EQ(Trace(), "1,2");
  CallBuiltin("instance_change", b, {R(8), R(1)});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Asking to change into non-existing object: 8"), std::string::npos);
  // Copy: variables deep, new id, Create when asked.
  trace.clear();
  // 100504 follows the ids 100501 to 100503 already used. The copy's variables are copied and
  // Create runs because its argument is 1.
  double copy = CallBuiltin("instance_copy", a, {R(1)});
  EXPECT_EQ(copy, 100504);
  CInstance* c = Instance_Find(100504);
  EXPECT_EQ(Get(c, "mine"), 42);
  EXPECT_EQ(c->objectIndex, 1);
  EXPECT_EQ(Trace(), "2");
  // instance_find gives the nth instance of an object, or -4 past the end. -3 gives the first
  // instance in list order. An instance id finds only that instance, at n 0.
  EXPECT_EQ(CallBuiltin("instance_find", a, {R(1), R(1)}), 100504);
  EXPECT_EQ(CallBuiltin("instance_find", a, {R(1), R(2)}), -4);
  EXPECT_EQ(CallBuiltin("instance_find", a, {R(-3), R(0)}), Instance_Nth(0)->id);
  EXPECT_EQ(CallBuiltin("instance_find", a, {R(100504), R(0)}), 100504);
  EXPECT_EQ(CallBuiltin("instance_find", a, {R(100504), R(1)}), -4);
}

// ---- Activation ------------------------------------------------------------------------------

TEST_F(Instances, DeactivateAllThenInstanceCount) {
  // deactivate_all with 1 keeps self. instance_count stays 4 until the update, but queries leave
  // the deactivated out at once. Activation is the reverse: queries see the instances right away,
  // while instance_count and the object lists change only at the update.
  LoadPlain();
  CInstance* self = Instance_Create(0, 0, 0);
  for (int k = 0; k < 3; ++k) Instance_Create(0, 0, 1);
  CallBuiltin("instance_deactivate_all", self, {R(1)});
  EXPECT_EQ(Get(self, "instance_count"), 4);  // until the deferred update
  EXPECT_EQ(CallBuiltin("instance_number", self, {R(-3)}), 1);
  EXPECT_EQ(CallBuiltin("instance_exists", self, {R(1)}), 0);
  ApplyDeferredChanges();
  EXPECT_EQ(Get(self, "instance_count"), 1);
  EXPECT_EQ(Instance_Lists().deactivatedCount, 3);
  EXPECT_EQ(Object_Get(1)->ownInstances.count, 0);
  // Activation: immediately visible to queries, moved at the next update.
  CallBuiltin("instance_activate_object", self, {R(1)});
  EXPECT_EQ(CallBuiltin("instance_exists", self, {R(1)}), 1);  // waiting in the activation list
  EXPECT_EQ(Get(self, "instance_count"), 1);
  ApplyDeferredChanges();
  EXPECT_EQ(Get(self, "instance_count"), 4);
  EXPECT_EQ(Object_Get(1)->ownInstances.count, 3);
  EXPECT_EQ(Get(self, "instance_id", 3), Instance_Nth(3)->id);
  // An index past the active count reads -4.
  EXPECT_EQ(Get(self, "instance_id", 4), -4);
}

// The arguments are left, top, width, height, inside and notme. With inside 0 the instances
// outside are deactivated, and the bounds are inclusive, so x 100 is inside while x 101 is not.
// The flag is set at once, and the list move waits for the update.
TEST_F(Instances, RegionDeactivationByPosition) {
  LoadPlain();
  CInstance* self = Instance_Create(500, 500, 0);
  CInstance* in = Instance_Create(10, 10, 1);
  CInstance* edge = Instance_Create(100, 50, 1);
  CInstance* out = Instance_Create(101, 10, 1);
  // inside = false: deactivate those outside the rectangle; notme keeps self.
  CallBuiltin("instance_deactivate_region", self, {R(0), R(0), R(100), R(100), R(0), R(1)});
  EXPECT_EQ(self->deactivated, 0);
  EXPECT_EQ(in->deactivated, 0);
  EXPECT_EQ(edge->deactivated, 0);
  EXPECT_EQ(out->deactivated, 1);
  ApplyDeferredChanges();
  // inside = true: activate those touching [100, 200] x [0, 100].
  CallBuiltin("instance_activate_region", self, {R(100), R(0), R(100), R(100), R(1)});
  EXPECT_EQ(out->deactivated, 0);
  ApplyDeferredChanges();
  EXPECT_EQ(Instance_Lists().deactivatedCount, 0);
}

// ---- Safety of freeing ----------------------------------------------------------------------------

TEST_F(Instances, FreeingRemovesAnInstanceFromEveryDeferredList) {
  // The instance sits in three deferred lists at once: object change, depth and deactivation.
  // Object 1 ends with no instances, so the queued change never completes for the destroyed
  // instance.
  LoadPlain();
  CInstance* i = Instance_Create(0, 0, 0);
  Instance_Create(0, 0, 0);
  Instance_ChangeObject(i, 1);   // object and depth lists
  Instance_SetDepth(i, 50);
  Instance_SetDeactivated(i, true);
  Instance_Destroy(i);
  RemoveDestroyed();
  ApplyDeferredChanges();  // would touch freed memory if a list still held it
  EXPECT_EQ(Instance_ActiveCount(), 1);
  EXPECT_EQ(Object_Get(1)->allInstances.count, 0);
  // Destroyed while deactivated: removed as well.
  CInstance* d = Instance_Create(0, 0, 0);
  Instance_SetDeactivated(d, true);
  ApplyDeferredChanges();
  Instance_Destroy(d);
  RemoveDestroyed();
  EXPECT_EQ(Instance_Lists().deactivatedCount, 0);
  // Only the second instance made at the start remains.
  EXPECT_EQ(Instance_TableSize(), 1);
}

// Ignores its arguments and frees every instance, which lets code free instances while an event
// walk is running.
void F_free_all(Value&, CInstance*, CInstance*, int, Value*) { Instance_FreeAll(); }

// The first instance's Step frees all three, itself included. Its code still finishes and logs
// once, and the other two never run. The table and the active list are empty at once, but the
// memory is kept until RemoveDestroyed.
TEST_F(Instances, FreeingWhileCodeRunsKeepsTheMemoryUntilItEnds) {
  // Every instance's Step frees every instance (as leaving a room would), then logs.
  Function_Register("free_all", F_free_all, 0);
  LoadPlain({"call.i free_all(0)\npopz.v\n" + LogNumber(1)}, {Obj("o", {Ev(kEvStep, 0, 0)})});
  for (int k = 0; k < 3; ++k) Instance_Create(0, 0, 0);
  Event_DispatchList(kEvStep, 0);
  EXPECT_EQ(Trace(), "1");  // the walk moved on over freed instances without running them
  EXPECT_EQ(Instance_ActiveCount(), 0);
  EXPECT_EQ(Instance_TableSize(), 0);
  RemoveDestroyed();  // releases the memory now that nothing runs
}

// ---- Interfaces --------------------------------------------------------------------------------

TEST_F(Instances, TargetsAndWithFollowTheLists) {
  // An object index resolves to its first instance in list order, kTargetAll to the first of all,
  // an instance id to that instance, and an object with no instances to null.
  LoadPlain();
  CInstance* a1 = Instance_Create(0, 0, 0);
  CInstance* c1 = Instance_Create(0, 0, 2);
  CInstance* b1 = Instance_Create(0, 0, 1);
  IInstanceAccess* access = Variable_GetInstanceAccess();
  EXPECT_EQ(access->ReadTarget(0), a1);
  EXPECT_EQ(access->ReadTarget(2), c1);
  EXPECT_EQ(access->ReadTarget(kTargetAll), a1);
  EXPECT_EQ(access->ReadTarget(b1->id), b1);
  EXPECT_EQ(access->ReadTarget(7), nullptr);
  // Changing b1 into the child: found through the waiting list before the update.
  Instance_ChangeObject(b1, 2);
  Value v = Value_Real(9);
  EXPECT_TRUE(Variable_SetTarget(a1, a1, 2, Variable_Find("mark"), -1, &v));
  EXPECT_EQ(Get(c1, "mark"), 9);
  EXPECT_EQ(Get(b1, "mark"), 9);
  EXPECT_EQ(Get(a1, "mark"), 0);
  // Writing through the parent object reaches its children, once each.
  v = Value_Real(4);
  EXPECT_TRUE(Variable_SetTarget(a1, a1, 0, Variable_Find("mark"), -1, &v));
  EXPECT_EQ(Get(a1, "mark"), 4);
  EXPECT_EQ(Get(c1, "mark"), 4);
  // `with` over the child before and after the update: same instances, list order.
  std::string program = "push.i 2\npushenv end\nstart:\npush.v -1.$id$\ncall.i log(1)\npopz.v\nend:\npopenv start\n";
  VMProgram p;
  std::string error;
  ASSERT_TRUE(VM_Assemble(program, p, error)) << error;
  VM_Execute("with", a1, a1, p, nullptr, nullptr, nullptr);
  EXPECT_EQ(Trace(), "100502,100503");
  trace.clear();
  ApplyDeferredChanges();
  VM_Execute("with", a1, a1, p, nullptr, nullptr, nullptr);
  EXPECT_EQ(Trace(), "100502,100503");
  trace.clear();
  // Deactivated and destroyed instances are not reached.
  Instance_SetDeactivated(c1, true);
  Instance_Destroy(b1);
  VM_Execute("with", a1, a1, p, nullptr, nullptr, nullptr);
  // A deactivated or destroyed instance is skipped by with and no longer resolves by id, even
  // before RemoveDestroyed.
  EXPECT_EQ(Trace(), "");
  EXPECT_EQ(access->ReadTarget(b1->id), nullptr);
}

// object_set_parent rebuilds allInstances at once. When o_b becomes a child, object 0 counts 3 in
// the order the instances joined. Setting o_a_child's parent to -1 drops object 0 back to 2, and
// object 2 still counts its own 1.
TEST_F(Instances, ParentChangeRebuildsTheAllInstancesLists) {
  LoadPlain();
  CInstance* a = Instance_Create(0, 0, 0);
  CInstance* b = Instance_Create(0, 0, 1);
  CInstance* c = Instance_Create(0, 0, 2);
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 2);
  CallBuiltin("object_set_parent", a, {R(1), R(0)});  // o_b becomes a child of o_a
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 3);
  std::vector<CInstance*> order;
  for (ObjectInstanceLink* k = Object_Get(0)->allInstances.first; k; k = k->next) order.push_back(k->instance);
  EXPECT_EQ(order, (std::vector<CInstance*>{a, b, c}));  // the order they joined
  CallBuiltin("object_set_parent", a, {R(2), R(-1)});
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(0)}), 2);
  EXPECT_EQ(CallBuiltin("instance_number", a, {R(2)}), 1);
}

// The fourth Obj argument is the depth, so the o_top instance 100502 at -10 runs before 100501 at
// 10. The deactivated third instance is skipped.
TEST_F(Instances, PerformEventAllVisitsLiveInstancesInListOrder) {
  LoadPlain({"push.v -1.$id$\ncall.i log(1)\npopz.v\n"},
            {Obj("o_deep", {Ev(kEvOther, kOtherRoomStart, 0)}, -100, 10), Obj("o_top", {Ev(kEvOther, kOtherRoomStart, 0)}, -100, -10)});
  Instance_Create(0, 0, 0);
  Instance_Create(0, 0, 1);
  CInstance* off = Instance_Create(0, 0, 1);
  Instance_SetDeactivated(off, true);
  PerformEventAll(kEvOther, kOtherRoomStart);
  EXPECT_EQ(Trace(), "100502,100501");
}

}  // namespace
