// The place_*, position_*, collision_*, move_*, motion_*, distance_* built-ins and
// the collision queries among the instance_* built-ins. Every argument is a number
// (a text reads as 0); every function acts on the caller.
#include <cmath>
#include <string>
#include <vector>

#include "code/error_report.h"
#include "collision/collision.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"

namespace {

// The value the collision lookups return when nothing is found. It is also the default for a
// missing object argument.
constexpr int32_t kNoone = -4;
constexpr double kPi = 3.14159265358979323846;

// Argument readers: a missing argument reads as 0, false, or noone for object arguments. F narrows
// the value to float.
float F(int argc, Value* args, int i) { return static_cast<float>(Arg_Real(argc, args, i, 0)); }
double D(int argc, Value* args, int i) { return Arg_Real(argc, args, i, 0); }
int32_t Obj(int argc, Value* args, int i) { return Arg_Index(argc, args, i, kNoone); }
bool B(int argc, Value* args, int i) { return Arg_Bool(argc, args, i, false); }

// self and other as ids, for place_meeting and position_meeting.
int32_t Translate(int32_t selector, CInstance* self, CInstance* other) {
  // Turns the selectors -1 and -2 into the ids of self and other, or noone when that instance is
  // null. Any other value passes through unchanged.
  if (selector == -1) return self ? self->id : kNoone;
  if (selector == -2) return other ? other->id : kNoone;
  return selector;
}

// Runs the shape scan and stores the id it finds, or noone, as a real result.
void Shape(Value& r, CollisionShape shape, float x1, float y1, float x2, float y2, int32_t obj, bool prec, bool notme,
           CInstance* self) {
  Result_Real(r, Collision_FindShape(shape, x1, y1, x2, y2, obj, prec, notme, self));
}

// A point uses only x1 and y1, and the two zeros fill the unused corner.
void F_collision_point(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Shape(r, CollisionShape::Point, F(argc, args, 0), F(argc, args, 1), 0, 0, Obj(argc, args, 2), B(argc, args, 3),
        B(argc, args, 4), self);
}
void F_collision_rectangle(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Shape(r, CollisionShape::Rectangle, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
        Obj(argc, args, 4), B(argc, args, 5), B(argc, args, 6), self);
}
void F_collision_ellipse(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Shape(r, CollisionShape::Ellipse, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
        Obj(argc, args, 4), B(argc, args, 5), B(argc, args, 6), self);
}
// A circle is tested as the ellipse in its bounding square, computed in double before narrowing.
// For example, x 10, y 20, rad 5 gives the box from (5,15) to (15,25).
void F_collision_circle(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  const double x = D(argc, args, 0), y = D(argc, args, 1), rad = D(argc, args, 2);
  Shape(r, CollisionShape::Ellipse, static_cast<float>(x - rad), static_cast<float>(y - rad),
        static_cast<float>(x + rad), static_cast<float>(y + rad), Obj(argc, args, 3), B(argc, args, 4),
        B(argc, args, 5), self);
}
void F_collision_line(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Shape(r, CollisionShape::Line, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
        Obj(argc, args, 4), B(argc, args, 5), B(argc, args, 6), self);
}

// instance_position tests the point without the caller, while instance_place moves the caller
// itself.
void F_instance_position(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(r, Collision_InstancePosition(F(argc, args, 0), F(argc, args, 1), Obj(argc, args, 2)));
}
void F_instance_place(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Result_Real(r, Collision_InstancePlace(self, F(argc, args, 0), F(argc, args, 1), Obj(argc, args, 2)));
}
// The same search serves both functions, and the last flag picks the furthest instead of the
// nearest.
void F_instance_nearest(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(r, Collision_Nearest(D(argc, args, 0), D(argc, args, 1), Obj(argc, args, 2), false));
}
void F_instance_furthest(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(r, Collision_Nearest(D(argc, args, 0), D(argc, args, 1), Obj(argc, args, 2), true));
}

// True when the point lookup finds any instance. Translate lets self and other stand for their
// ids.
void F_position_meeting(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t obj = Translate(Obj(argc, args, 2), self, other);
  Result_Bool(r, Collision_InstancePosition(F(argc, args, 0), F(argc, args, 1), obj) != kNoone);
}
// Passes the fixed selector -3 and reports empty only when the lookup returns noone.
void F_position_empty(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(r, Collision_InstancePosition(F(argc, args, 0), F(argc, args, 1), -3) == kNoone);
}

// The active list's live instances whose precise point test holds at (x, y).
std::vector<CInstance*> AtPoint(float x, float y) {
  std::vector<CInstance*> hit;
  for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next)
    if (!i->destroyed && Collision_Point(i, x, y, true)) hit.push_back(i);
  return hit;
}

void F_position_destroy(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // The check is repeated because an earlier instance's destroy event may already have destroyed
  // one later in the list.
  for (CInstance* i : AtPoint(F(argc, args, 0), F(argc, args, 1)))
    if (!i->destroyed) Instance_Destroy(i);
}
void F_position_change(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // A missing object argument reads as -1, so it fails Object_Exists and produces the non-fatal
  // error.
  const int32_t obj = Arg_Index(argc, args, 2, -1);
  if (!Object_Exists(obj)) {
    const std::string message = "Asking to change into non-existing object: " + std::to_string(obj);
    ReportRuntimeError(message.c_str(), false);
    return;
  }
  const bool perform = B(argc, args, 3);
  for (CInstance* i : AtPoint(F(argc, args, 0), F(argc, args, 1))) {
    // Instances already of the target object are left alone, events included.
    if (i->objectIndex == obj) continue;
    // When perform is set, the destroy event runs unless it already ran, then the object changes,
    // and then the create event runs for the new object.
    if (perform && !i->destroyPerformed) PerformEvent(i, i, kEvDestroy, 0);
    Instance_ChangeObject(i, obj);
    if (perform) PerformEvent(i, i, kEvCreate, 0);
  }
}

void F_place_meeting(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t obj = Translate(Obj(argc, args, 2), self, other);
  Result_Bool(r, Collision_InstancePlace(self, F(argc, args, 0), F(argc, args, 1), obj) != kNoone);
}
// With no caller both place_free and place_empty report true.
void F_place_free(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Result_Bool(r, !self || Collision_PlaceFree(self, F(argc, args, 0), F(argc, args, 1)));
}
void F_place_empty(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Result_Bool(r, !self || Collision_PlaceEmpty(self, F(argc, args, 0), F(argc, args, 1)));
}
// Without self, r is left as it was. A grid size of 0 or less skips that axis, and a coordinate
// counts as snapped within 0.001. For example, x 40 with hs 16 rounds 2.5 half-even to 2, giving
// 32, so the result is false.
void F_place_snapped(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double hs = D(argc, args, 0), vs = D(argc, args, 1);
  if (hs > 0 && std::fabs(self->x - RoundHalfEven(self->x / hs) * hs) >= 0.001) return Result_Bool(r, false);
  if (vs > 0) return Result_Bool(r, std::fabs(self->y - RoundHalfEven(self->y / vs) * vs) < 0.001);
  Result_Bool(r, true);
}

void F_distance_to_point(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  // Without self, r is left unchanged. distance_to_object instead reports 1000000.
  if (self) Result_Real(r, Collision_DistanceToPoint(self, D(argc, args, 0), D(argc, args, 1)));
}
void F_distance_to_object(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  Result_Real(r, self ? Collision_DistanceToObject(self, other, Obj(argc, args, 0)) : 1000000.0);
}

void F_move_contact_solid(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveContact(self, D(argc, args, 0), D(argc, args, 1), false);
}
void F_move_contact_all(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveContact(self, D(argc, args, 0), D(argc, args, 1), true);
}
void F_move_contact(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // From a free place the instance moves toward contact, and from a blocked place it moves out.
  // Both use maxdist -1 and solid instances only.
  if (Collision_PlaceFree(self, self->x, self->y)) Collision_MoveContact(self, D(argc, args, 0), -1, false);
  else Collision_MoveOutside(self, D(argc, args, 0), -1, false);
}
void F_move_outside_solid(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveOutside(self, D(argc, args, 0), D(argc, args, 1), false);
}
void F_move_outside_all(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveOutside(self, D(argc, args, 0), D(argc, args, 1), true);
}
void F_move_bounce_solid(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveBounce(self, B(argc, args, 0), false);
}
void F_move_bounce_all(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveBounce(self, B(argc, args, 0), true);
}
void F_move_random(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  // The helper is given 100 attempts.
  if (self) Collision_MoveRandom(self, D(argc, args, 0), D(argc, args, 1), 100);
}
// Each axis is rounded half-even to its grid. For example, x 40 with hs 16 becomes 32, and a size
// of 0 or less leaves that axis as it is.
void F_move_snap(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double hs = D(argc, args, 0), vs = D(argc, args, 1);
  float x = self->x, y = self->y;
  if (hs > 0) x = static_cast<float>(RoundHalfEven(x / hs) * hs);
  if (vs > 0) y = static_cast<float>(RoundHalfEven(y / vs) * vs);
  Instance_SetPosition(self, x, y);
}
void F_move_wrap(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const CRoom* room = Room_Running();
  // Without a running room, width and height are 0.
  const double W = room ? room->s.width : 0, H = room ? room->s.height : 0;
  const double margin = D(argc, args, 2);
  double x = self->x, y = self->y;
  if (B(argc, args, 0)) {
    // The instance wraps to the far side when it passes the margin. For example, with W 640 and
    // margin 10, x -15 becomes -15 + 640 + 20 = 645.
    if (x < -margin) x = x + W + 2 * margin;
    if (x > W + margin) x = x - W - 2 * margin;
  }
  if (B(argc, args, 1)) {
    if (y < -margin) y = y + H + 2 * margin;
    if (y > H + margin) y = y - H - 2 * margin;
  }
  Instance_SetPosition(self, static_cast<float>(x), static_cast<float>(y));
}
void F_move_towards_point(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // Velocity is set to the raw offset to the target, and then the speed is set to argument 2.
  Instance_SetHSpeed(self, static_cast<float>(D(argc, args, 0) - self->x));
  Instance_SetVSpeed(self, static_cast<float>(D(argc, args, 1) - self->y));
  Instance_SetSpeed(self, F(argc, args, 2));
}

void F_motion_set(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  Instance_SetDirection(self, F(argc, args, 0));
  Instance_SetSpeed(self, F(argc, args, 1));
}
void F_motion_add(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // Degrees are converted to radians. Because screen y grows downward, the sine is subtracted:
  // direction 90 with speed 2 lowers vspeed by 2.
  const double rad = D(argc, args, 0) * kPi / 180.0, sp = D(argc, args, 1);
  self->hspeed = static_cast<float>(self->hspeed + std::cos(rad) * sp);
  self->vspeed = static_cast<float>(self->vspeed - std::sin(rad) * sp);
  // Speed and direction are recomputed from the new hspeed and vspeed.
  Instance_ComputeSpeedDirection(self);
}

// Each entry is a name, a handler, and an argument count. move_bounce shares the handler of
// move_bounce_solid.
const BuiltinDef kBuiltins[] = {
    {"instance_position", F_instance_position, 3},
    {"instance_place", F_instance_place, 3},
    {"instance_nearest", F_instance_nearest, 3},
    {"instance_furthest", F_instance_furthest, 3},
    {"place_free", F_place_free, 2},
    {"place_empty", F_place_empty, 2},
    {"place_meeting", F_place_meeting, 3},
    {"place_snapped", F_place_snapped, 2},
    {"position_empty", F_position_empty, 2},
    {"position_meeting", F_position_meeting, 3},
    {"position_destroy", F_position_destroy, 2},
    {"position_change", F_position_change, 4},
    {"collision_point", F_collision_point, 5},
    {"collision_rectangle", F_collision_rectangle, 7},
    {"collision_circle", F_collision_circle, 6},
    {"collision_ellipse", F_collision_ellipse, 7},
    {"collision_line", F_collision_line, 7},
    {"move_random", F_move_random, 2},
    {"move_snap", F_move_snap, 2},
    {"move_wrap", F_move_wrap, 3},
    {"move_towards_point", F_move_towards_point, 3},
    {"move_bounce_solid", F_move_bounce_solid, 1},
    {"move_bounce_all", F_move_bounce_all, 1},
    {"move_bounce", F_move_bounce_solid, 1},
    {"move_contact_solid", F_move_contact_solid, 2},
    {"move_contact_all", F_move_contact_all, 2},
    {"move_contact", F_move_contact, 1},
    {"move_outside_solid", F_move_outside_solid, 2},
    {"move_outside_all", F_move_outside_all, 2},
    {"motion_set", F_motion_set, 2},
    {"motion_add", F_motion_add, 2},
    {"distance_to_point", F_distance_to_point, 2},
    {"distance_to_object", F_distance_to_object, 1},
};

}  // namespace

// Hands out the whole table as a span.
std::span<const BuiltinDef> Collision_Builtins() { return kBuiltins; }
