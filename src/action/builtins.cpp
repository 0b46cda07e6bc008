// The action_* built-ins. Instance properties and counters are set directly;
// most other actions call the model function of the subsystem they act on, and
// the few whose behaviour lives only in another subsystem's built-in (sounds,
// rooms, drawing forms, particles, the CD) call that built-in through the
// function table so that its checks and messages stay in one place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "action/action.h"
#include "audio/sound.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "collision/collision.h"
#include "core/numeric.h"
#include "dialog/dialog.h"
#include "file/files.h"
#include "file/paths.h"
#include "gamedata/gamedata.h"
#include "graphics/batch.h"
#include "highscore/highscore.h"
#include "input/input.h"
#include "input/state.h"
#include "instance/instance.h"
#include "motion/path.h"
#include "motion/planner.h"
#include "object/object.h"
#include "particle/particle.h"
#include "room/room.h"
#include "runner/runner.h"
#include "sprites/background.h"
#include "sprites/sprite.h"
#include "step/step.h"
#include "stringmath/random.h"

namespace {

// The result Collision_InstancePlace gives when no instance is at the place; action_if_object
// tests against it.
constexpr int32_t kNoone = -4;
constexpr double kPi = 3.14159265358979323846;

// ---- Calling other built-ins ------------------------------------------------------------------

// The arguments of a forwarded call; owns the texts it holds.
class CallArgs {
 public:
  CallArgs() = default;
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  // Each held value is freed here, after the forwarded call, so texts made by Copy and Text live
  // exactly as long as the call.
  ~CallArgs() {
    for (int i = 0; i < n_; ++i) Value_Free(&v_[i]);
  }
  CallArgs& Real(double d) {
    // Arguments past kMax are dropped without notice, so a longer call passes only 12 and then
    // fails the count check in Call.
    if (n_ < kMax) v_[n_++] = Value_Real(d);
    return *this;
  }
  CallArgs& Copy(const Value& x) {
    if (n_ < kMax) Value_Copy(&v_[n_++], &x);
    return *this;
  }
  CallArgs& Text(const std::string& s) {
    if (n_ < kMax) v_[n_++] = Value_String(s.c_str());
    return *this;
  }
  int Count() const { return n_; }
  Value* Data() { return v_; }

 private:
  static constexpr int kMax = 12;
  // Value-initialised, so freeing an unused slot never happens: only the first n_ entries are
  // freed.
  Value v_[kMax] = {};
  int n_ = 0;
};

// Runs the named built-in with the given arguments into result. The table is
// complete before any game code runs; a name missing from it, or a call with
// another argument count than its entry takes, does nothing.
void Call(const char* name, Value& result, CInstance* self, CInstance* other, CallArgs& args) {
  // The name is looked up on every call; an unknown name yields a null entry, and the call below
  // then does nothing.
  BuiltinFunction* f = Function_GetBuiltin(Function_FindBuiltin(name));
  // An entry count of -1 or any negative count accepts any number of arguments; otherwise the
  // forwarded count must match exactly, or result is left as it was.
  if (!f || !f->handler || (f->argumentCount >= 0 && f->argumentCount != args.Count())) return;
  f->handler(result, self, other, args.Count(), args.Data());
}
void Call(const char* name, CInstance* self, CInstance* other, CallArgs& args) {
  // A call whose result the action ignores still gets a value to write into, freed afterwards so a
  // text result is not leaked.
  Value ignored{};
  Call(name, ignored, self, other, args);
  Value_Free(&ignored);
}
void Call(const char* name, CInstance* self, CInstance* other) {
  CallArgs none;
  Call(name, self, other, none);
}

// ---- The relative flag ----------------------------------------------------------------------------

bool Relative() { return Event_RelativeFlag() != 0; }
// A value argument: added to the current value while the flag is set.
double Rel(double current, double value) { return Relative() ? current + value : value; }
// A position argument pair: offsets from the calling instance while the flag is set.
double RelX(CInstance* self, double x) { return Relative() && self ? self->x + x : x; }
// Without a calling instance, positions stay absolute even while the relative flag is set.
double RelY(CInstance* self, double y) { return Relative() && self ? self->y + y : y; }

// Missing arguments read as 0, index 0 and false respectively, so short calls through
// variable-count entries do not fail.
double A(int argc, Value* args, int i) { return Arg_Real(argc, args, i, 0.0); }
int32_t I(int argc, Value* args, int i) { return Arg_Index(argc, args, i, 0); }
bool B(int argc, Value* args, int i) { return Arg_Bool(argc, args, i, false); }
float F(double d) { return static_cast<float>(d); }

// The 63-bit draw is taken modulo n, giving 0 .. n - 1; for example RandomBelow(9) picks a
// direction-text position. Zero and negative n give 0.
int64_t RandomBelow(int64_t n) { return n > 0 ? static_cast<int64_t>(static_cast<uint64_t>(Random_Next63()) % n) : 0; }

// Returns void, so handlers can end with return Report(...) in one statement.
void Report(const std::string& message) { ReportRuntimeError(message.c_str(), false); }

// ---- Do nothing -------------------------------------------------------------------------------------

void F_action_nothing(Value&, CInstance*, CInstance*, int, Value*) {}

// ---- Motion -------------------------------------------------------------------------------------------

void F_action_set_relative(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // The flag is shared state: every later Rel, RelX and RelY reads it until another
  // action_set_relative changes it.
  Event_RelativeFlag() = B(argc, args, 0) ? 1 : 0;
}

void F_action_move(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  const std::string_view dirs = Arg_TextView(argc, args, 0, {});
  // A text of any length other than 9 is an error; the instance is left unchanged.
  if (!Action_MoveTextValid(dirs)) return Report("Wrong argument to action_move().");
  // A text with no '1' is a no-op; the speed argument is not applied either.
  if (!self || dirs.find('1') == std::string_view::npos) return;
  // The speed is set before the direction is drawn, so a centre pick below can still zero it.
  Instance_SetSpeed(self, F(Rel(self->speed, A(argc, args, 1))));
  int64_t position = 0;
  // Redraws until a '1' position comes up; the find above guarantees one exists, so the loop ends.
  do {
    position = RandomBelow(9);
  } while (dirs[static_cast<size_t>(position)] != '1');
  const int32_t direction = Action_MoveDirection(static_cast<int32_t>(position));
  // Picking the centre stops the instance. Example: "000010000" always stops it; "010000000"
  // always moves at 270 degrees.
  if (direction < 0) {
    Instance_SetDirection(self, 0);
    Instance_SetSpeed(self, 0);
  } else {
    Instance_SetDirection(self, F(direction));
  }
}

void F_action_set_motion(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double dir = A(argc, args, 0), sp = A(argc, args, 1);
  // In relative mode the new motion is added as a vector to the current components rather than
  // replacing them.
  if (Relative()) {
    const double rad = dir * kPi / 180.0;
    self->hspeed = F(self->hspeed + std::cos(rad) * sp);
    // The sine is subtracted, so 90 degrees points to smaller y. Example: direction 90, speed 2
    // lowers vspeed by 2.
    self->vspeed = F(self->vspeed - std::sin(rad) * sp);
    // Speed and direction are then recomputed from the summed components so all four stay
    // consistent.
    Instance_ComputeSpeedDirection(self);
  } else {
    Instance_SetDirection(self, F(dir));
    Instance_SetSpeed(self, F(sp));
  }
}

void F_action_set_hspeed(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Instance_SetHSpeed(self, F(Rel(self->hspeed, A(argc, args, 0))));
}
void F_action_set_vspeed(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Instance_SetVSpeed(self, F(Rel(self->vspeed, A(argc, args, 0))));
}
void F_action_set_gravity(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  self->gravityDirection = F(Rel(self->gravityDirection, A(argc, args, 0)));
  self->gravity = F(Rel(self->gravity, A(argc, args, 1)));
}
void F_action_set_friction(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) self->friction = F(Rel(self->friction, A(argc, args, 0)));
}

void F_action_move_point(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // The components point from the instance to the target, fixing the direction that the speed set
  // next applies to; a target equal to the position gives zero components.
  Instance_SetHSpeed(self, F(RelX(self, A(argc, args, 0)) - self->x));
  Instance_SetVSpeed(self, F(RelY(self, A(argc, args, 1)) - self->y));
  // The speed argument is never relative, only the target point.
  Instance_SetSpeed(self, F(A(argc, args, 2)));
}
void F_action_move_to(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Instance_SetPosition(self, F(RelX(self, A(argc, args, 0))), F(RelY(self, A(argc, args, 1))));
}
void F_action_move_start(Value&, CInstance* self, CInstance*, int, Value*) {
  if (self) Instance_SetPosition(self, self->xstart, self->ystart);
}
void F_action_move_random(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveRandom(self, A(argc, args, 0), A(argc, args, 1), 99);
}
void F_action_snap(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double hs = A(argc, args, 0), vs = A(argc, args, 1);
  float x = self->x, y = self->y;
  // A grid size of 0 or less leaves that axis alone. Example: x = 37, grid 16: 37 / 16 = 2.3125
  // rounds to 2, so x becomes 32.
  if (hs > 0) x = F(RoundHalfEven(x / hs) * hs);
  if (vs > 0) y = F(RoundHalfEven(y / vs) * vs);
  Instance_SetPosition(self, x, y);
}

// Wraps by the room size plus the scaled sprite size, only in the direction of motion.
void F_action_wrap(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const int32_t dir = I(argc, args, 0);
  const CRoom* room = Room_Running();
  // Without a running room the sizes are 0, so only the sprite size shifts the instance.
  const double W = room ? room->s.width : 0, H = room ? room->s.height : 0;
  double w = 0, h = 0;
  // With no sprite the extra offset is 0; negative scales make it negative.
  if (const CSprite* s = Sprite_Get(self->spriteIndex)) {
    w = s->width * static_cast<double>(self->xscale);
    h = s->height * static_cast<double>(self->yscale);
  }
  double x = self->x, y = self->y;
  // Direction 0 wraps horizontally, 1 vertically, 2 both; any other value only re-sets the
  // position.
  if (dir == 0 || dir == 2) {
    // Example: room width 640, sprite width 32 at scale 1, x = 650 moving right: x becomes 650 -
    // 640 - 32 = -22.
    if (self->hspeed < 0 && x < 0) x = x + W + w;
    else if (self->hspeed > 0 && x >= W) x = x - W - w;
  }
  if (dir == 1 || dir == 2) {
    if (self->vspeed < 0 && y < 0) y = y + H + h;
    else if (self->vspeed > 0 && y >= H) y = y - H - h;
  }
  Instance_SetPosition(self, F(x), F(y));
}

void F_action_reverse_xdir(Value&, CInstance* self, CInstance*, int, Value*) {
  if (self) Instance_SetHSpeed(self, -self->hspeed);
}
void F_action_reverse_ydir(Value&, CInstance* self, CInstance*, int, Value*) {
  if (self) Instance_SetVSpeed(self, -self->vspeed);
}
void F_action_move_contact(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) Collision_MoveContact(self, A(argc, args, 0), A(argc, args, 1), B(argc, args, 2));
}
void F_action_bounce(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  // The second argument counts as true only when it is exactly 1.0; any other value, 2 included,
  // passes false.
  if (self) Collision_MoveBounce(self, B(argc, args, 0), A(argc, args, 1) == 1.0);
}

// ---- Paths and motion planning --------------------------------------------------------------------

void F_action_path(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  // The action's arguments are reordered: argument 3 is passed before argument 2, which goes last.
  if (self) Path_Start(self, I(argc, args, 0), A(argc, args, 1), 1, 0, B(argc, args, 3), I(argc, args, 2));
}
void F_action_path_end(Value&, CInstance* self, CInstance*, int, Value*) {
  // An index of -1 leaves the instance on no path.
  if (self) self->pathIndex = -1;
}
void F_action_path_position(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double p = Rel(self->pathPosition, A(argc, args, 0));
  // The relative sum is taken before clamping. Example: position 0.8 with relative 0.5 gives 1.3,
  // stored as 1.
  self->pathPosition = F(p < 0 ? 0 : (p > 1 ? 1 : p));
}
void F_action_path_speed(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) self->pathSpeed = F(Rel(self->pathSpeed, A(argc, args, 0)));
}

// Only the fourth argument, check all, is read; the other obstacle settings keep their defaults.
MpObstacles StopAt(int argc, Value* args) {
  MpObstacles o;
  // Arguments 0 to 2 of the step actions are the target and the speed, read by the callers.
  o.checkAll = B(argc, args, 3);
  return o;
}
void F_action_linear_step(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self)
    Mp_LinearStep(self, RelX(self, A(argc, args, 0)), RelY(self, A(argc, args, 1)), A(argc, args, 2),
                  StopAt(argc, args));
}
void F_action_potential_step(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self)
    Mp_PotentialStep(self, RelX(self, A(argc, args, 0)), RelY(self, A(argc, args, 1)), A(argc, args, 2),
                     StopAt(argc, args));
}

// ---- Instances -------------------------------------------------------------------------------------

void F_action_kill_object(Value&, CInstance* self, CInstance*, int, Value*) {
  // An instance already destroyed in this step is skipped so its destruction is not run twice.
  if (self && !self->destroyed) Instance_Destroy(self);
}

bool ObjectMissing(int32_t obj) {
  if (Object_Exists(obj)) return false;
  // The message names the index asked for, and the caller then creates nothing.
  Report("Creating instance for non-existing object: " + std::to_string(obj));
  return true;
}

void F_action_create_object(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  const int32_t obj = I(argc, args, 0);
  if (ObjectMissing(obj)) return;
  // Works without a calling instance; the position is then absolute.
  Instance_CreateAndPerform(F(RelX(self, A(argc, args, 1))), F(RelY(self, A(argc, args, 2))), obj);
}
void F_action_create_object_motion(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  const int32_t obj = I(argc, args, 0);
  if (ObjectMissing(obj)) return;
  // Created without its Create event, so direction and speed are in place before the event runs
  // below; an event that reads or changes them sees these values.
  CInstance* inst = Instance_Create(F(RelX(self, A(argc, args, 1))), F(RelY(self, A(argc, args, 2))), obj);
  if (!inst) return;
  Instance_SetDirection(inst, F(A(argc, args, 4)));
  Instance_SetSpeed(inst, F(A(argc, args, 3)));
  PerformEvent(inst, inst, kEvCreate, 0);
  // Marked created only after its Create event has run.
  inst->created = 1;
}
void F_action_create_object_random(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t objs[4];
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    objs[i] = I(argc, args, i);
    // At least one existing object is needed, or the loop below would never end.
    any = any || Object_Exists(objs[i]);
  }
  if (!any) return;
  int32_t obj = -1;
  do {
    // Slots naming missing objects are redrawn. Example: {3, -1, -1, -1} always creates object 3.
    obj = objs[RandomBelow(4)];
  } while (!Object_Exists(obj));
  Instance_CreateAndPerform(F(RelX(self, A(argc, args, 4))), F(RelY(self, A(argc, args, 5))), obj);
}
void F_action_change_object(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0)).Real(A(argc, args, 1));
  Call("instance_change", self, other, a);
}
void F_action_kill_position(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(RelX(self, A(argc, args, 0))).Real(RelY(self, A(argc, args, 1)));
  // The point is the action's, made relative to the calling instance while the flag is set.
  Call("position_destroy", self, other, a);
}

// ---- Sprites -----------------------------------------------------------------------------------------

void F_action_set_sprite(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  Instance_SetSprite(self, I(argc, args, 0));
  // The scale is applied only when the second argument is given, and to both axes, since the entry
  // accepts any count.
  if (argc > 1) {
    self->xscale = self->yscale = F(A(argc, args, 1));
    self->bboxDirty = 1;
  }
}
void F_action_sprite_set(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  Instance_SetSprite(self, I(argc, args, 0));
  // A negative subimage keeps the current image index; the image speed is always set.
  if (A(argc, args, 1) >= 0) self->imageIndex = F(A(argc, args, 1));
  self->imageSpeed = F(A(argc, args, 2));
}
void F_action_sprite_transform(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const int32_t mirror = I(argc, args, 3);
  double xs = A(argc, args, 0), ys = A(argc, args, 1);
  // Mirror 1 flips x, 2 flips y, 3 both. Example: mirror 3 with scales 2 and 1 gives -2 and -1.
  if (mirror == 1 || mirror == 3) xs = -xs;
  if (mirror == 2 || mirror == 3) ys = -ys;
  self->xscale = F(xs);
  self->yscale = F(ys);
  self->angle = F(A(argc, args, 2));
  self->bboxDirty = 1;
}
void F_action_sprite_color(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  // The colour is rounded and wrapped into 32 bits before being stored as a signed value.
  self->blend = static_cast<int32_t>(WrapToUInt32(RoundHalfEven(A(argc, args, 0))));
  self->alpha = F(A(argc, args, 1));
}

// ---- Sounds ---------------------------------------------------------------------------------------------

void F_action_sound(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0));
  // The loop flag picks which built-in plays the sound; both take the one index.
  Call(B(argc, args, 1) ? "sound_loop" : "sound_play", self, other, a);
}
void F_action_end_sound(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0));
  Call("sound_stop", self, other, a);
}
void F_action_if_sound(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0));
  // The sound built-in's result is written straight into this action's result.
  Call("sound_isplaying", r, self, other, a);
}

// ---- Rooms ------------------------------------------------------------------------------------------------

// The transition argument of the room actions is accepted and not used: room
// changes are immediate.
void F_action_another_room(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0));
  Call("room_goto", self, other, a);
}
void F_action_current_room(Value&, CInstance* self, CInstance* other, int, Value*) {
  Call("room_restart", self, other);
}
void F_action_previous_room(Value&, CInstance* self, CInstance* other, int, Value*) {
  Call("room_goto_previous", self, other);
}
void F_action_next_room(Value&, CInstance* self, CInstance* other, int, Value*) {
  Call("room_goto_next", self, other);
}
void F_action_if_previous_room(Value& r, CInstance*, CInstance*, int, Value*) {
  // A previous room exists when Room_Previous returns a non-negative index.
  Result_Bool(r, Room_Previous(Room_CurrentIndex()) >= 0);
}
void F_action_if_next_room(Value& r, CInstance*, CInstance*, int, Value*) {
  Result_Bool(r, Room_Next(Room_CurrentIndex()) >= 0);
}

// ---- Alarms, sleeping and time lines ------------------------------------------------------------------

void F_action_set_alarm(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  const int32_t alarm = I(argc, args, 1);
  // Alarm indices outside 0 .. kAlarmCount - 1 are ignored.
  if (!self || alarm < 0 || alarm >= kAlarmCount) return;
  int32_t& a = self->alarms[alarm];
  const int32_t steps = RoundToInt32(F(A(argc, args, 0)));
  // Relative mode adds only to a running alarm. Example: alarm at 10, relative 30 gives 40; an
  // alarm at -1 takes 30 directly.
  a = Relative() && a >= 0 ? a + steps : steps;
}

// The screen drawn now: the drawing pass into the open frame, presented, and a
// new frame opened for the rest of the step. Not from a Draw event, whose pass
// is already drawing.
void RedrawScreen() {
  // Guards against the drawing pass re-entering this function, which would draw the frame inside
  // itself.
  static bool redrawing = false;
  if (redrawing || Error_Context().eventType == kEvDraw) return;
  redrawing = true;
  RunnerHooks& h = Runner_Hooks();
  DrawingPass();
  // Both hooks may be unset; the pass then runs without presenting or reopening a frame.
  if (h.endFrame) h.endFrame(true);
  if (h.beginFrame) h.beginFrame();
  redrawing = false;
}
void F_action_sleep(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (B(argc, args, 1)) RedrawScreen();
  // The argument is in milliseconds: 250 sleeps for 250000 microseconds.
  SleepMicroseconds(RoundToInt64(A(argc, args, 0) * 1000.0));
}

void F_action_set_timeline(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  self->timelineIndex = I(argc, args, 0);
  self->timelinePosition = F(A(argc, args, 1));
  // Setting a time line also starts it, unlike action_timeline_set, whose third argument decides.
  self->timelineRunning = 1;
}
void F_action_set_timeline_position(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) self->timelinePosition = F(Rel(self->timelinePosition, A(argc, args, 0)));
}
void F_action_set_timeline_speed(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (self) self->timelineSpeed = F(Rel(self->timelineSpeed, A(argc, args, 0)));
}
void F_action_timeline_set(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  self->timelineIndex = I(argc, args, 0);
  self->timelinePosition = F(A(argc, args, 1));
  // Rounded argument 2 equal to 0 starts the time line and any other value leaves it paused;
  // argument 3 loops only when it rounds to exactly 1.
  self->timelineRunning = RoundHalfEven(A(argc, args, 2)) == 0 ? 1 : 0;
  self->timelineLoop = RoundHalfEven(A(argc, args, 3)) == 1 ? 1 : 0;
}
void F_action_timeline_start(Value&, CInstance* self, CInstance*, int, Value*) {
  if (self) self->timelineRunning = 1;
}
void F_action_timeline_pause(Value&, CInstance* self, CInstance*, int, Value*) {
  if (self) self->timelineRunning = 0;
}
void F_action_timeline_stop(Value&, CInstance* self, CInstance*, int, Value*) {
  if (!self) return;
  // Stopping rewinds to position 0, while pausing keeps the position.
  self->timelinePosition = 0;
  self->timelineRunning = 0;
}

// ---- The game ------------------------------------------------------------------------------------------

void F_action_show_info(Value&, CInstance*, CInstance*, int, Value*) { Input_ClearAll(); }
void F_action_show_video(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  // Arguments are copied as they come, texts or reals, so the video built-in does its own checks.
  a.Copy(Arg_At(argc, args, 0)).Copy(Arg_At(argc, args, 1)).Copy(Arg_At(argc, args, 2));
  Call("show_video", self, other, a);
}
void F_action_end_game(Value&, CInstance* self, CInstance* other, int, Value*) { Call("game_end", self, other); }
void F_action_restart_game(Value&, CInstance* self, CInstance* other, int, Value*) {
  Call("game_restart", self, other);
}
void F_action_save_game(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Copy(Arg_At(argc, args, 0));
  Call("game_save", self, other, a);
}
void F_action_load_game(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Copy(Arg_At(argc, args, 0));
  Call("game_load", self, other, a);
}

// The replace actions check the resource and the file first, with their own messages.
bool ReplaceChecks(bool exists, int argc, Value* args) {
  // The resource is checked first, so a missing resource reports that even when the file is also
  // missing.
  if (!exists) {
    Report("Trying to replace non-existing resource.");
    return false;
  }
  const std::string name(Arg_TextView(argc, args, 1, {}));
  // An empty name, or one File_ReadPath resolves to an empty path, counts as a missing file.
  if (name.empty() || File_ReadPath(name.c_str()).empty()) {
    Report("File does not exist.");
    return false;
  }
  return true;
}
void F_action_replace_sprite(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t index = I(argc, args, 0);
  CSprite* s = Sprite_Get(index);
  if (!ReplaceChecks(s != nullptr, argc, args)) return;
  // The sprite keeps its origin and settings; only its images change.
  CallArgs a;
  // The image count is at least 1; args[1] is read directly because the entry fixes three
  // arguments.
  a.Real(index).Copy(args[1]).Real(std::max<int32_t>(1, I(argc, args, 2)));
  // The flags passed depend on the data generation: four flags for 700, two otherwise; the origin
  // always follows.
  if (GameData_Get().info.dataGeneration == 700)
    a.Real(s->precise).Real(s->transparent).Real(s->smooth).Real(s->preload);
  else
    a.Real(s->transparent).Real(s->smooth);
  a.Real(s->xorigin).Real(s->yorigin);
  Call("sprite_replace", self, other, a);
}
void F_action_replace_sound(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t index = I(argc, args, 0);
  const CSound* s = Sound_Get(index);
  if (!ReplaceChecks(s != nullptr, argc, args)) return;
  CallArgs a;
  // The sound keeps its kind; the trailing 1 is passed as is.
  a.Real(index).Copy(args[1]).Real(s->kind).Real(1);
  Call("sound_replace", self, other, a);
}
void F_action_replace_background(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t index = I(argc, args, 0);
  const CBackground* b = Background_Get(index);
  if (!ReplaceChecks(b != nullptr, argc, args)) return;
  CallArgs a;
  a.Real(index).Copy(args[1]).Real(b->transparent).Real(b->smooth);
  // Only data generation 700 passes the preload flag as a fifth argument.
  if (GameData_Get().info.dataGeneration == 700) a.Real(b->preload);
  Call("background_replace", self, other, a);
}

// ---- Dialogs and the high-score table ------------------------------------------------------------

// As show_message, except that a real is shown in exponent form.
void F_action_message(Value&, CInstance*, CInstance*, int argc, Value* args) {
  const Value& v = Arg_At(argc, args, 0);
  if (v.IsString()) {
    // An empty text shows no dialog at all.
    if (!Arg_TextView(v).empty()) Dialog_ShowMessage(Arg_TextView(v));
    return;
  }
  char buf[64];
  // Example: 12 prints "1.200000e+01".
  std::snprintf(buf, sizeof buf, "%e", Arg_Real(v));
  Dialog_ShowMessage(buf);
}
void F_action_if_question(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  const Value& v = Arg_At(argc, args, 0);
  // A real is formatted by Dialog_MessageNumber here, not in exponent form as action_message does.
  const std::string text = v.IsString() ? std::string(Arg_TextView(v)) : Dialog_MessageNumber(Arg_Real(v));
  Result_Bool(r, Dialog_ShowQuestion(text, std::string_view()));
}
// The table in a 200 x 200 rectangle about the room's centre; the arguments are not used.
void F_action_highscore_show(Value&, CInstance*, CInstance*, int, Value*) {
  const CRoom* room = Room_Running();
  // Without a running room the rectangle is centred on 0, 0, spanning -100 .. 100.
  const int32_t w = room ? room->s.width / 2 : 0, h = room ? room->s.height / 2 : 0;
  Highscore_Draw(w - 100, h - 100, w + 100, h + 100);
}
void F_action_highscore_clear(Value&, CInstance*, CInstance*, int, Value*) { Highscore_Clear(); }

// ---- Questions -------------------------------------------------------------------------------------------

// The third argument is "solid only": any (rounded) non-zero value tests against
// solid instances, 0 against all.
bool IsEmpty(CInstance* self, int argc, Value* args) {
  // Without a calling instance the place counts as empty, so action_if_collision gives false.
  if (!self) return true;
  const float x = F(RelX(self, A(argc, args, 0))), y = F(RelY(self, A(argc, args, 1)));
  return RoundHalfEven(A(argc, args, 2)) != 0 ? Collision_PlaceFree(self, x, y) : Collision_PlaceEmpty(self, x, y);
}
void F_action_if_empty(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Result_Bool(r, IsEmpty(self, argc, args));
}
void F_action_if_collision(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  Result_Bool(r, !IsEmpty(self, argc, args));
}
void F_action_if(Value& r, CInstance*, CInstance*, int argc, Value* args) { Result_Copy(r, Arg_At(argc, args, 0)); }

void F_action_if_number(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0));
  Value count{};
  Call("instance_number", count, self, other, a);
  // Argument 0 is the object counted, 1 the number, 2 the comparison code.
  Result_Bool(r, Action_CompareNumber(count.AsReal(), A(argc, args, 1), I(argc, args, 2)));
  Value_Free(&count);
}
void F_action_if_object(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  // Without a calling instance the result is left unset.
  if (!self) return;
  Result_Bool(r, Collision_InstancePlace(self, F(RelX(self, A(argc, args, 1))), F(RelY(self, A(argc, args, 2))),
                                         I(argc, args, 0)) != kNoone);
}
void F_action_if_dice(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  const double sides = A(argc, args, 0);
  // Also catches NaN, since every comparison with NaN is false.
  if (!(sides > 1)) return Result_Bool(r, true);
  // Example: 2 sides gives n = 2000; a draw of 0 .. 1999 is true for 0 .. 1000.
  const double n = RoundHalfEven(sides * 1000);
  // Clamped so the cast to int64 cannot overflow for very large side counts.
  const int64_t below = n >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(n);
  Result_Bool(r, RandomBelow(below) < 1001);
}
void F_action_if_mouse(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  const StepInputState& s = Input_Model().step;
  const int32_t button = I(argc, args, 0);
  // A valid button counts when held or pressed this step, read from mouse slot 0.
  if (button >= 1 && button <= kMouseButtonCount)
    return Result_Bool(r, s.mouseHeld[0][button - 1] || s.mousePressed[0][button - 1]);
  // Any other value asks whether no button is held (the state of button code 0).
  bool held = false;
  // For any other code the result is true only when no button is held; presses are not counted
  // here.
  for (int b = 0; b < kMouseButtonCount; ++b) held = held || s.mouseHeld[0][b];
  Result_Bool(r, !held);
}
void F_action_if_aligned(Value& r, CInstance* self, CInstance*, int argc, Value* args) {
  if (!self) return;
  const double hs = A(argc, args, 0), vs = A(argc, args, 1);
  // A tolerance of 0.001 allows for float positions. Example: x = 32.0005 on grid 16 differs by
  // 0.0005, so it counts as aligned.
  if (hs > 0 && std::fabs(self->x - RoundHalfEven(self->x / hs) * hs) >= 0.001) return Result_Bool(r, false);
  if (vs > 0 && std::fabs(self->y - RoundHalfEven(self->y / vs) * vs) >= 0.001) return Result_Bool(r, false);
  Result_Bool(r, true);
}

// ---- Code ---------------------------------------------------------------------------------------------------

void F_action_execute_script(Value& r, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  // Always six arguments, missing ones as Arg_At gives them, so script_execute must accept that
  // count.
  for (int i = 0; i < 6; ++i) a.Copy(Arg_At(argc, args, i));
  Call("script_execute", r, self, other, a);
}
void F_action_inherited(Value&, CInstance* self, CInstance* other, int, Value*) {
  Call("event_inherited", self, other);
}
void F_action_if_variable(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  const Value& a = Arg_At(argc, args, 0);
  const Value& b = Arg_At(argc, args, 1);
  int order = 0;
  // Reals compare by the sign of their difference; texts with texts; a text with a real is an
  // error and the result is left unset.
  if (a.IsReal() && b.IsReal()) {
    const double d = a.real - b.real;
    order = d < 0 ? -1 : (d > 0 ? 1 : 0);
  } else if (a.IsString() && b.IsString()) {
    // strcmp compares bytes as unsigned char; a null text compares as empty.
    const int c = std::strcmp(a.text ? a.text : "", b.text ? b.text : "");  // unsigned bytes
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    return Report("Cannot compare arguments.");
  }
  Result_Bool(r, Action_CompareOrder(order, I(argc, args, 2)));
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void DrawText(CInstance* self, CInstance* other, double x, double y, const std::string& text) {
  CallArgs a;
  // The text is copied into the argument list, which frees it after the call.
  a.Real(x).Real(y).Text(text);
  Call("draw_text", self, other, a);
}
std::string CounterText(std::string_view caption, double counter) {
  char buf[64];
  // The counter is truncated toward zero. Example: caption "Score: " with 120.7 gives "Score:
  // 120".
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(counter));
  return std::string(caption) + buf;
}

void F_action_draw_variable(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  DrawText(self, other, RelX(self, A(argc, args, 1)), RelY(self, A(argc, args, 2)),
           Action_VariableText(Arg_At(argc, args, 0)));
}
void F_action_draw_score(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  DrawText(self, other, RelX(self, A(argc, args, 0)), RelY(self, A(argc, args, 1)),
           CounterText(Arg_TextView(argc, args, 2, {}), Runner().score));
}
void F_action_draw_life(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  DrawText(self, other, RelX(self, A(argc, args, 0)), RelY(self, A(argc, args, 1)),
           CounterText(Arg_TextView(argc, args, 2, {}), Runner().lives));
}
void F_action_draw_life_images(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  CSprite* s = Sprite_Get(I(argc, args, 2));
  if (!s) return;
  const double x = RelX(self, A(argc, args, 0)), y = RelY(self, A(argc, args, 1));
  // Capped at 100000 images; zero or negative lives give a count of 0 or less, so nothing is
  // drawn.
  const int64_t count = static_cast<int64_t>(std::min(Runner().lives, 100000.0));
  for (int64_t i = 0; i < count; ++i)
    Sprite_DrawExt(*s, 0, x + static_cast<double>(i) * s->width, y, 1, 1, 0, 0xFFFFFFFFu, true);
}
void F_action_draw_health(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  double x1 = A(argc, args, 0), y1 = A(argc, args, 1), x2 = A(argc, args, 2), y2 = A(argc, args, 3);
  // Both corners are offset from the calling instance while the flag is set.
  x1 = RelX(self, x1), x2 = RelX(self, x2), y1 = RelY(self, y1), y2 = RelY(self, y2);
  const HealthColours c = Action_HealthColours(I(argc, args, 4), I(argc, args, 5));
  const uint32_t alpha = Draw_CurrentAlphaByte();
  // Colours are drawn at the current drawing alpha.
  if (c.showBack) Draw_Rectangle(x1, y1, x2, y2, Draw_VertexColour(c.back, alpha), false);
  double health = Runner().health;
  // Clamped here for the bar's width as well as inside Action_HealthBarColour for its colour.
  health = health < 0 ? 0 : (health > 100 ? 100 : health);
  // Example: x1 = 0, x2 = 200, health 30: the bar runs from 0 to 60. At health 0 no bar is drawn.
  if (health > 0)
    Draw_Rectangle(x1, y1, x1 + (x2 - x1) * health / 100, y2,
                   Draw_VertexColour(Action_HealthBarColour(c, health), alpha), false);
  // Drawn last, over the full rectangle in colour 0, so it stays on top of the back and the bar.
  Draw_Rectangle(x1, y1, x2, y2, Draw_VertexColour(0, alpha), true);
}

void F_action_draw_sprite(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  // Reordered for draw_sprite: sprite, subimage (argument 3), then the position.
  a.Real(I(argc, args, 0)).Real(A(argc, args, 3)).Real(RelX(self, A(argc, args, 1))).Real(RelY(self, A(argc, args, 2)));
  Call("draw_sprite", self, other, a);
}
void F_action_draw_background(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(I(argc, args, 0)).Real(RelX(self, A(argc, args, 1))).Real(RelY(self, A(argc, args, 2)));
  // The tiled flag chooses the built-in; both take the same three arguments.
  Call(B(argc, args, 3) ? "draw_background_tiled" : "draw_background", self, other, a);
}
void F_action_draw_text(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  // The text moves from the first position to the third, after the coordinates.
  a.Real(RelX(self, A(argc, args, 1))).Real(RelY(self, A(argc, args, 2))).Copy(Arg_At(argc, args, 0));
  Call("draw_text", self, other, a);
}
void F_action_draw_text_transformed(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(RelX(self, A(argc, args, 1))).Real(RelY(self, A(argc, args, 2))).Copy(Arg_At(argc, args, 0));
  a.Real(A(argc, args, 3)).Real(A(argc, args, 4)).Real(A(argc, args, 5));
  Call("draw_text_transformed", self, other, a);
}
// The two corners of a shape action, offsets while the flag is set.
void Corners(CallArgs& a, CInstance* self, int argc, Value* args) {
  a.Real(RelX(self, A(argc, args, 0))).Real(RelY(self, A(argc, args, 1)));
  a.Real(RelX(self, A(argc, args, 2))).Real(RelY(self, A(argc, args, 3)));
}
void F_action_draw_rectangle(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  a.Real(A(argc, args, 4));
  Call("draw_rectangle", self, other, a);
}
void F_action_draw_gradient_hor(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  const double c1 = I(argc, args, 4), c2 = I(argc, args, 5);
  // The left corners get c1 and the right ones c2; the vertical form below gives the top c1 and
  // the bottom c2. The final 0 is passed as is.
  a.Real(c1).Real(c2).Real(c2).Real(c1).Real(0);
  Call("draw_rectangle_colour", self, other, a);
}
void F_action_draw_gradient_vert(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  const double c1 = I(argc, args, 4), c2 = I(argc, args, 5);
  a.Real(c1).Real(c1).Real(c2).Real(c2).Real(0);
  Call("draw_rectangle_colour", self, other, a);
}
void F_action_draw_ellipse(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  a.Real(A(argc, args, 4));
  Call("draw_ellipse", self, other, a);
}
void F_action_draw_ellipse_gradient(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  // Two colours and a final 0 follow the corners.
  a.Real(I(argc, args, 4)).Real(I(argc, args, 5)).Real(0);
  Call("draw_ellipse_colour", self, other, a);
}
void F_action_draw_line(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  Call("draw_line", self, other, a);
}
void F_action_draw_arrow(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  Corners(a, self, argc, args);
  a.Real(A(argc, args, 4));
  Call("draw_arrow", self, other, a);
}
void F_action_color(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // Only the low 24 bits of the colour are kept.
  Draw_SetColour(static_cast<uint32_t>(I(argc, args, 0)) & 0xFFFFFFu);
}
void F_action_font(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs font, align;
  font.Real(I(argc, args, 0));
  align.Real(I(argc, args, 1));
  // Font and alignment are set by two separate calls; a failing font call does not stop the
  // alignment.
  Call("draw_set_font", self, other, font);
  Call("draw_set_halign", self, other, align);
}
// 0 switches, 1 windowed, 2 full screen.
void F_action_fullscreen(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t kind = I(argc, args, 0);
  bool full = kind == 2;
  // Any kind other than 1 or 2 toggles. Example: kind 0 while full screen reads true and switches
  // to windowed.
  if (kind != 1 && kind != 2) {
    Value now{};
    CallArgs none;
    Call("window_get_fullscreen", now, self, other, none);
    full = !TruthOf(now.AsReal());
    Value_Free(&now);
  }
  CallArgs a;
  a.Real(full ? 1 : 0);
  Call("window_set_fullscreen", self, other, a);
}
void F_action_snapshot(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Copy(Arg_At(argc, args, 0));
  Call("screen_save", self, other, a);
}
// kind, x, y, size, colour, where (0 below the instances, else above).
void F_action_effect(Value&, CInstance* self, CInstance*, int argc, Value* args) {
  // The above/below flag, argument 5, is passed first.
  Effect_Create(B(argc, args, 5), I(argc, args, 0), RelX(self, A(argc, args, 1)), RelY(self, A(argc, args, 2)),
                I(argc, args, 3), I(argc, args, 4));
}

// ---- Score, lives and health ----------------------------------------------------------------------------

void F_action_set_score(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // The score is rounded to a 32-bit integer, relative or not.
  Runner().score = RoundToInt32(Rel(Runner().score, A(argc, args, 0)));
}
void F_action_set_life(Value&, CInstance*, CInstance*, int argc, Value* args) {
  const double old = Runner().lives;
  Runner().lives = RoundToInt32(Rel(old, A(argc, args, 0)));
  // The event fires only when lives cross from above 0 to 0 or below. Example: lives 1 with
  // relative -1 fires it; setting 0 again while at 0 does not.
  if (old > 0 && Runner().lives <= 0) PerformEventAll(kEvOther, kOtherNoMoreLives);
}
void F_action_set_health(Value&, CInstance*, CInstance*, int argc, Value* args) {
  const double old = Runner().health;
  // Health is not rounded, unlike score and lives.
  Runner().health = Rel(old, A(argc, args, 0));
  if (old > 0 && Runner().health <= 0) PerformEventAll(kEvOther, kOtherNoMoreHealth);
}
void F_action_if_score(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(r, Action_CompareCounter(Runner().score, A(argc, args, 0), I(argc, args, 1)));
}
void F_action_if_life(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(r, Action_CompareCounter(Runner().lives, A(argc, args, 0), I(argc, args, 1)));
}
void F_action_if_health(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(r, Action_CompareCounter(Runner().health, A(argc, args, 0), I(argc, args, 1)));
}
// show score, score caption, show lives, lives caption, show health, health caption.
void F_action_set_caption(Value&, CInstance*, CInstance*, int argc, Value* args) {
  RunnerState& s = Runner();
  s.showScore = B(argc, args, 0);
  s.captionScore = std::string(Arg_TextView(argc, args, 1, {}));
  s.showLives = B(argc, args, 2);
  s.captionLives = std::string(Arg_TextView(argc, args, 3, {}));
  s.showHealth = B(argc, args, 4);
  s.captionHealth = std::string(Arg_TextView(argc, args, 5, {}));
  // Marks that the captions were set by an action.
  s.scoreCaptionSet = true;
}

// ---- Particles ------------------------------------------------------------------------------------------------

// The one particle system of the actions, with its types and emitters named by
// the actions' small indices.
constexpr int kActionTypes = 16;
constexpr int kActionEmitters = 8;
// -1 in any field means none made yet.
struct ActionParticles {
  int32_t system = -1;
  int32_t types[kActionTypes];
  int32_t emitters[kActionEmitters];
  ActionParticles() { Forget(); }
  void Forget() {
    system = -1;
    for (int32_t& t : types) t = -1;
    for (int32_t& e : emitters) e = -1;
  }
};
// Shared by all particle actions for the whole run; Action_Shutdown resets it.
ActionParticles g_particles;

// The result is freed after it is read, so a text result reads as what AsReal gives and does not
// leak.
double CallReal(const char* name, CInstance* self, CInstance* other, CallArgs& a) {
  Value r{};
  Call(name, r, self, other, a);
  const double d = r.AsReal();
  Value_Free(&r);
  return d;
}
// A stored handle counts only while PartSystem_Get still finds it, so a system destroyed elsewhere
// is remade on the next use.
bool SystemExists() { return g_particles.system >= 0 && PartSystem_Get(g_particles.system) != nullptr; }
// The system, made at depth 0 when the actions have none.
int32_t EnsureSystem(CInstance* self, CInstance* other) {
  if (SystemExists()) return g_particles.system;
  CallArgs none;
  // Emitters belong to the old system, so their handles are dropped when a new one is made.
  g_particles.system = static_cast<int32_t>(CallReal("part_system_create", self, other, none));
  for (int32_t& e : g_particles.emitters) e = -1;
  return g_particles.system;
}
// The particle type of an action index, made on first use; -1 outside the indices.
int32_t EnsureType(int32_t index, CInstance* self, CInstance* other) {
  if (index < 0 || index >= kActionTypes) return -1;
  int32_t& t = g_particles.types[index];
  // A type no longer found is remade at the same action index.
  if (t < 0 || !PartType_Get(t)) {
    CallArgs none;
    t = static_cast<int32_t>(CallReal("part_type_create", self, other, none));
  }
  return t;
}
// The existing type of an action index, else -1.
int32_t TypeOf(int32_t index) {
  if (index < 0 || index >= kActionTypes) return -1;
  const int32_t t = g_particles.types[index];
  return t >= 0 && PartType_Get(t) ? t : -1;
}
int32_t EmitterOf(int32_t index) {
  if (!SystemExists() || index < 0 || index >= kActionEmitters) return -1;
  return g_particles.emitters[index];
}

void F_action_partsyst_create(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  // An existing system only gets a new depth; a new one is made first when needed.
  a.Real(EnsureSystem(self, other)).Real(A(argc, args, 0));
  Call("part_system_depth", self, other, a);
}
void F_action_partsyst_destroy(Value&, CInstance* self, CInstance* other, int, Value*) {
  if (!SystemExists()) return;
  CallArgs a;
  a.Real(g_particles.system);
  Call("part_system_destroy", self, other, a);
  // Types are kept, since they are not tied to the system; emitters go with it.
  g_particles.system = -1;
  for (int32_t& e : g_particles.emitters) e = -1;
}
void F_action_partsyst_clear(Value&, CInstance* self, CInstance* other, int, Value*) {
  if (!SystemExists()) return;
  CallArgs a;
  a.Real(g_particles.system);
  Call("part_particles_clear", self, other, a);
}
// Prepends the type handle to the given reals before forwarding.
void TypeCall(const char* name, int32_t type, CInstance* self, CInstance* other, std::initializer_list<double> rest) {
  CallArgs a;
  a.Real(type);
  for (double d : rest) a.Real(d);
  Call(name, self, other, a);
}
// type, shape, minimum size, maximum size, start colour, end colour.
void F_action_parttype_create_old(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t < 0) return;
  TypeCall("part_type_shape", t, self, other, {A(argc, args, 1)});
  // Only minimum and maximum size are set; increment and wiggle are passed as 0.
  TypeCall("part_type_size", t, self, other, {A(argc, args, 2), A(argc, args, 3), 0, 0});
  TypeCall("part_type_color2", t, self, other, {static_cast<double>(I(argc, args, 4)), static_cast<double>(I(argc, args, 5))});
}
// type, shape, sprite (used when it exists), minimum size, maximum size, size increment.
void F_action_parttype_create(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t < 0) return;
  TypeCall("part_type_shape", t, self, other, {A(argc, args, 1)});
  const int32_t sprite = I(argc, args, 2);
  // A sprite index that does not exist leaves the shape as the only look.
  if (Sprite_Exists(sprite)) TypeCall("part_type_sprite", t, self, other, {static_cast<double>(sprite), 1, 0, 0});
  TypeCall("part_type_size", t, self, other, {A(argc, args, 3), A(argc, args, 4), A(argc, args, 5), 0});
}
// type, colour kind (0 changing, else mixed), colour 1, colour 2, start alpha, end alpha.
void F_action_parttype_color(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t < 0) return;
  const double c1 = I(argc, args, 2), c2 = I(argc, args, 3);
  // Kind 0 changes colour over life; any other kind mixes the two colours.
  TypeCall(I(argc, args, 1) == 0 ? "part_type_color2" : "part_type_color_mix", t, self, other, {c1, c2});
  TypeCall("part_type_alpha2", t, self, other, {A(argc, args, 4), A(argc, args, 5)});
}
void F_action_parttype_life(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t >= 0) TypeCall("part_type_life", t, self, other, {A(argc, args, 1), A(argc, args, 2)});
}
// type, minimum speed, maximum speed, minimum direction, maximum direction, friction.
void F_action_parttype_speed(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t < 0) return;
  // The friction is negated into the speed increment. Example: friction 0.1 passes -0.1.
  TypeCall("part_type_speed", t, self, other, {A(argc, args, 1), A(argc, args, 2), -A(argc, args, 5), 0});
  TypeCall("part_type_direction", t, self, other, {A(argc, args, 3), A(argc, args, 4), 0, 0});
}
// type, amount, direction.
void F_action_parttype_gravity(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t >= 0) TypeCall("part_type_gravity", t, self, other, {A(argc, args, 1), A(argc, args, 2)});
}
// type, step type, step number, death type, death number (types by action index).
void F_action_parttype_secondary(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t t = EnsureType(I(argc, args, 0), self, other);
  if (t < 0) return;
  // Passes the number before the type; an action index with no type passes -1.
  TypeCall("part_type_step", t, self, other, {A(argc, args, 2), static_cast<double>(TypeOf(I(argc, args, 1)))});
  TypeCall("part_type_death", t, self, other, {A(argc, args, 4), static_cast<double>(TypeOf(I(argc, args, 3)))});
}
// emitter, shape, x minimum, x maximum, y minimum, y maximum.
void F_action_partemit_create(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t index = I(argc, args, 0);
  // Indices outside 0 .. 7 are ignored before any system is made.
  if (index < 0 || index >= kActionEmitters) return;
  const int32_t sys = EnsureSystem(self, other);
  if (sys < 0) return;
  int32_t& e = g_particles.emitters[index];
  // Each emitter is made once per index and reused, so later calls only move its region.
  if (e < 0) {
    CallArgs a;
    a.Real(sys);
    e = static_cast<int32_t>(CallReal("part_emitter_create", self, other, a));
  }
  CallArgs a;
  a.Real(sys).Real(e);
  a.Real(RelX(self, A(argc, args, 2))).Real(RelX(self, A(argc, args, 3)));
  a.Real(RelY(self, A(argc, args, 4))).Real(RelY(self, A(argc, args, 5)));
  // The shape comes after the region; the final 0 is passed as is.
  a.Real(I(argc, args, 1)).Real(0);
  Call("part_emitter_region", self, other, a);
}
void F_action_partemit_destroy(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t index = I(argc, args, 0);
  const int32_t e = EmitterOf(index);
  if (e < 0) return;
  CallArgs a;
  a.Real(g_particles.system).Real(e);
  Call("part_emitter_destroy", self, other, a);
  // The slot is freed so the next action_partemit_create makes a new emitter there.
  g_particles.emitters[index] = -1;
}
// emitter, type, number.
void EmitterCall(const char* name, CInstance* self, CInstance* other, int argc, Value* args) {
  const int32_t e = EmitterOf(I(argc, args, 0));
  // A missing emitter is reported; a missing type below is skipped without a message.
  if (e < 0) return Report("The particle emitter must first be created.");
  const int32_t t = TypeOf(I(argc, args, 1));
  if (t < 0) return;
  CallArgs a;
  a.Real(g_particles.system).Real(e).Real(t).Real(A(argc, args, 2));
  Call(name, self, other, a);
}
void F_action_partemit_burst(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  EmitterCall("part_emitter_burst", self, other, argc, args);
}
void F_action_partemit_stream(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  EmitterCall("part_emitter_stream", self, other, argc, args);
}

// ---- CD, cursor and web page ----------------------------------------------------------------------------------

void F_action_cd_play(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  CallArgs a;
  a.Real(A(argc, args, 0)).Real(A(argc, args, 1));
  Call("cd_play", self, other, a);
}
void F_action_cd_stop(Value&, CInstance* self, CInstance* other, int, Value*) { Call("cd_stop", self, other); }
void F_action_cd_pause(Value&, CInstance* self, CInstance* other, int, Value*) { Call("cd_pause", self, other); }
void F_action_cd_resume(Value&, CInstance* self, CInstance* other, int, Value*) { Call("cd_resume", self, other); }
void F_action_cd_present(Value& r, CInstance* self, CInstance* other, int, Value*) {
  CallArgs none;
  Call("cd_present", r, self, other, none);
}
void F_action_cd_playing(Value& r, CInstance* self, CInstance* other, int, Value*) {
  CallArgs none;
  Call("cd_playing", r, self, other, none);
}
// sprite (-1 none), show the system cursor.
void F_action_set_cursor(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  // The cursor sprite is stored in the runner state, not passed to the built-in.
  Runner().cursorSprite = I(argc, args, 0);
  CallArgs a;
  a.Real(B(argc, args, 1) ? 0 : -1);  // cr_default, cr_none
  Call("window_set_cursor", self, other, a);
}
void F_action_webpage(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // Only a failure to open is reported; the empty text of a missing argument is passed on
  // unchanged.
  if (!File_OpenWebPage(std::string(Arg_TextView(argc, args, 0, {})))) Report("Failed to open the webpage.");
}

// The registration order is the action palette's.
const BuiltinDef kBuiltins[] = {
    {"action_path_old", F_action_nothing, -1},
    {"action_set_sprite", F_action_set_sprite, -1},
    {"action_draw_font", F_action_nothing, -1},
    {"action_draw_font_old", F_action_nothing, -1},
    {"action_fill_color", F_action_nothing, -1},
    {"action_fill_colour", F_action_nothing, -1},
    {"action_line_color", F_action_nothing, -1},
    {"action_line_colour", F_action_nothing, -1},
    {"action_highscore", F_action_nothing, -1},
    {"action_set_relative", F_action_set_relative, 1},
    {"action_move", F_action_move, 2},
    {"action_set_motion", F_action_set_motion, 2},
    {"action_set_hspeed", F_action_set_hspeed, 1},
    {"action_set_vspeed", F_action_set_vspeed, 1},
    {"action_set_gravity", F_action_set_gravity, 2},
    {"action_set_friction", F_action_set_friction, 1},
    {"action_move_point", F_action_move_point, 3},
    {"action_move_to", F_action_move_to, 2},
    {"action_move_start", F_action_move_start, 0},
    {"action_move_random", F_action_move_random, 2},
    {"action_snap", F_action_snap, 2},
    {"action_wrap", F_action_wrap, 1},
    {"action_reverse_xdir", F_action_reverse_xdir, 0},
    {"action_reverse_ydir", F_action_reverse_ydir, 0},
    {"action_move_contact", F_action_move_contact, 3},
    {"action_bounce", F_action_bounce, 2},
    {"action_path", F_action_path, 4},
    {"action_path_end", F_action_path_end, 0},
    {"action_path_position", F_action_path_position, 1},
    {"action_path_speed", F_action_path_speed, 1},
    {"action_linear_step", F_action_linear_step, 4},
    {"action_potential_step", F_action_potential_step, 4},
    {"action_kill_object", F_action_kill_object, 0},
    {"action_create_object", F_action_create_object, 3},
    {"action_create_object_motion", F_action_create_object_motion, 5},
    {"action_create_object_random", F_action_create_object_random, 6},
    {"action_change_object", F_action_change_object, 2},
    {"action_kill_position", F_action_kill_position, 2},
    {"action_sprite_set", F_action_sprite_set, 3},
    {"action_sprite_transform", F_action_sprite_transform, 4},
    {"action_sprite_color", F_action_sprite_color, 2},
    {"action_sprite_colour", F_action_sprite_color, 2},
    {"action_sound", F_action_sound, 2},
    {"action_end_sound", F_action_end_sound, 1},
    {"action_if_sound", F_action_if_sound, 1},
    {"action_another_room", F_action_another_room, -1},
    {"action_current_room", F_action_current_room, -1},
    {"action_previous_room", F_action_previous_room, -1},
    {"action_next_room", F_action_next_room, -1},
    {"action_if_previous_room", F_action_if_previous_room, 0},
    {"action_if_next_room", F_action_if_next_room, 0},
    {"action_set_alarm", F_action_set_alarm, 2},
    {"action_sleep", F_action_sleep, 2},
    {"action_set_timeline", F_action_set_timeline, 2},
    {"action_set_timeline_position", F_action_set_timeline_position, 1},
    {"action_set_timeline_speed", F_action_set_timeline_speed, 1},
    {"action_timeline_set", F_action_timeline_set, 4},
    {"action_timeline_start", F_action_timeline_start, 0},
    {"action_timeline_pause", F_action_timeline_pause, 0},
    {"action_timeline_stop", F_action_timeline_stop, 0},
    {"action_message", F_action_message, 1},
    {"action_show_info", F_action_show_info, 0},
    {"action_show_video", F_action_show_video, 3},
    {"action_end_game", F_action_end_game, 0},
    {"action_restart_game", F_action_restart_game, 0},
    {"action_save_game", F_action_save_game, 1},
    {"action_load_game", F_action_load_game, 1},
    {"action_replace_sprite", F_action_replace_sprite, 3},
    {"action_replace_sound", F_action_replace_sound, 2},
    {"action_replace_background", F_action_replace_background, 2},
    {"action_if_empty", F_action_if_empty, 3},
    {"action_if_collision", F_action_if_collision, 3},
    {"action_if", F_action_if, 1},
    {"action_if_number", F_action_if_number, 3},
    {"action_if_object", F_action_if_object, 3},
    {"action_if_question", F_action_if_question, 1},
    {"action_if_dice", F_action_if_dice, 1},
    {"action_if_mouse", F_action_if_mouse, 1},
    {"action_if_aligned", F_action_if_aligned, 2},
    {"action_execute_script", F_action_execute_script, 6},
    {"action_inherited", F_action_inherited, 0},
    {"action_if_variable", F_action_if_variable, 3},
    {"action_draw_variable", F_action_draw_variable, 3},
    {"action_set_score", F_action_set_score, 1},
    {"action_if_score", F_action_if_score, 2},
    {"action_draw_score", F_action_draw_score, 3},
    {"action_highscore_show", F_action_highscore_show, 11},
    {"action_highscore_clear", F_action_highscore_clear, 0},
    {"action_set_life", F_action_set_life, 1},
    {"action_if_life", F_action_if_life, 2},
    {"action_draw_life", F_action_draw_life, 3},
    {"action_draw_life_images", F_action_draw_life_images, 3},
    {"action_set_health", F_action_set_health, 1},
    {"action_if_health", F_action_if_health, 2},
    {"action_draw_health", F_action_draw_health, 6},
    {"action_set_caption", F_action_set_caption, 6},
    {"action_partsyst_create", F_action_partsyst_create, 1},
    {"action_partsyst_destroy", F_action_partsyst_destroy, 0},
    {"action_partsyst_clear", F_action_partsyst_clear, 0},
    {"action_parttype_create_old", F_action_parttype_create_old, 6},
    {"action_parttype_create", F_action_parttype_create, 6},
    {"action_parttype_color", F_action_parttype_color, 6},
    {"action_parttype_colour", F_action_parttype_color, 6},
    {"action_parttype_life", F_action_parttype_life, 3},
    {"action_parttype_speed", F_action_parttype_speed, 6},
    {"action_parttype_gravity", F_action_parttype_gravity, 3},
    {"action_parttype_secondary", F_action_parttype_secondary, 5},
    {"action_partemit_create", F_action_partemit_create, 6},
    {"action_partemit_destroy", F_action_partemit_destroy, 1},
    {"action_partemit_burst", F_action_partemit_burst, 3},
    {"action_partemit_stream", F_action_partemit_stream, 3},
    {"action_cd_play", F_action_cd_play, 2},
    {"action_cd_stop", F_action_cd_stop, 0},
    {"action_cd_pause", F_action_cd_pause, 0},
    {"action_cd_resume", F_action_cd_resume, 0},
    {"action_cd_present", F_action_cd_present, 0},
    {"action_cd_playing", F_action_cd_playing, 0},
    {"action_set_cursor", F_action_set_cursor, 2},
    {"action_webpage", F_action_webpage, 1},
    {"action_draw_sprite", F_action_draw_sprite, 4},
    {"action_draw_background", F_action_draw_background, 4},
    {"action_draw_text", F_action_draw_text, 3},
    {"action_draw_text_transformed", F_action_draw_text_transformed, 6},
    {"action_draw_rectangle", F_action_draw_rectangle, 5},
    {"action_draw_gradient_hor", F_action_draw_gradient_hor, 6},
    {"action_draw_gradient_vert", F_action_draw_gradient_vert, 6},
    {"action_draw_ellipse", F_action_draw_ellipse, 5},
    {"action_draw_ellipse_gradient", F_action_draw_ellipse_gradient, 6},
    {"action_draw_line", F_action_draw_line, 4},
    {"action_draw_arrow", F_action_draw_arrow, 5},
    {"action_color", F_action_color, 1},
    {"action_colour", F_action_color, 1},
    {"action_font", F_action_font, 2},
    {"action_fullscreen", F_action_fullscreen, 1},
    {"action_snapshot", F_action_snapshot, 1},
    {"action_effect", F_action_effect, 6},
};
// The count must match the header's stated 136; adding or removing an entry means updating both.
static_assert(std::size(kBuiltins) == 136);

}  // namespace

std::span<const BuiltinDef> Action_Builtins() { return kBuiltins; }

// Only forgets the handles; no destroy built-in is called, so the engine's own shutdown must
// release them.
void Action_Shutdown() { g_particles.Forget(); }
