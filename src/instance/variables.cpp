// The built-in instance variables and the coupling of the motion values.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "instance/instance.h"
#include "instance/internal.h"
#include "variable/variable.h"

namespace {
// Degrees-to-radians factor used by the coupling of hspeed and vspeed with speed and direction.
constexpr double kPi = 3.14159265358979323846;

// Within 0.0001 of an integer: that integer.
double Snap(double v) {
  // Removes float noise near whole numbers. For example, 2.99995 is within 0.0001 of 3 and becomes
  // 3, while 2.9998 stays as it is.
  double r = std::round(v);
  return std::fabs(v - r) < 0.0001 ? r : v;
}

// A Value counts as true only when it rounds to a non-zero int32, so a value that rounds to 0 is
// false.
bool Truth(const Value* v) { return RoundToInt32(v->AsReal()) != 0; }
float Real(const Value* v) { return static_cast<float>(v->AsReal()); }

}  // namespace

// ---- Motion ----------------------------------------------------------------------------

double Instance_NormaliseAngle(double d) {
  // Non-finite input gives 0. fmod keeps the sign, so -90 becomes 270 after adding 360. The final
  // check catches a tiny negative such as -1e-17, whose sum with 360 rounds to exactly 360.0; it
  // becomes 0.
  if (!std::isfinite(d)) return 0;
  d = std::fmod(d, 360.0);
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

namespace {
// Narrowing to float can turn a double such as 359.99999999 into 360.0f, so that case is mapped to
// 0 to keep the result in [0, 360).
float NarrowAngle(double d) {
  auto f = static_cast<float>(Instance_NormaliseAngle(d));
  return f >= 360.0f ? 0.0f : f;  // a value just below 360 can round up to it
}
}  // namespace

// Derives direction and speed from hspeed and vspeed. Angles run counter-clockwise with y pointing
// down, so the atan2 angle is negated. For example, h=1, v=-1 gives atan2 = -45, so the direction
// is 45. With h=1, v=1 it is 45, so the direction is 315. With h=0 the direction is 270 when
// moving down, 90 when moving up, and 0 when still. Speed is the snapped hypotenuse.
void Instance_ComputeSpeedDirection(CInstance* inst) {
  double h = inst->hspeed, v = inst->vspeed;
  double d;
  if (h != 0) {
    double a = std::atan2(v, h) * 180.0 / kPi;
    d = a <= 0 ? -a : 360.0 - a;
  } else {
    d = v > 0 ? 270.0 : v < 0 ? 90.0 : 0.0;
  }
  inst->direction = NarrowAngle(Snap(d));
  inst->speed = static_cast<float>(Snap(std::sqrt(h * h + v * v)));
  inst->bboxDirty = 1;
}

// The inverse of Instance_ComputeSpeedDirection. vspeed is negated because y grows downward. For
// example, direction 90 with speed 4 gives cos*4 of about 2.4e-16, which snaps to 0 for hspeed,
// and vspeed becomes -4.
void Instance_ComputeHVSpeed(CInstance* inst) {
  double rad = inst->direction * kPi / 180.0;
  inst->hspeed = static_cast<float>(Snap(inst->speed * std::cos(rad)));
  inst->vspeed = static_cast<float>(Snap(-inst->speed * std::sin(rad)));
  inst->bboxDirty = 1;
}

// The box is marked stale only when a coordinate really changes.
void Instance_SetPosition(CInstance* inst, float x, float y) {
  if (inst->x != x || inst->y != y) inst->bboxDirty = 1;
  inst->x = x;
  inst->y = y;
}

// The early return keeps direction when nothing changes. Recomputing from h=v=0 would reset a
// stored direction of 45 to 0.
void Instance_SetHSpeed(CInstance* inst, float hspeed) {
  if (inst->hspeed == hspeed) return;
  inst->hspeed = hspeed;
  Instance_ComputeSpeedDirection(inst);
}

void Instance_SetVSpeed(CInstance* inst, float vspeed) {
  if (inst->vspeed == vspeed) return;
  inst->vspeed = vspeed;
  Instance_ComputeSpeedDirection(inst);
}

// Unlike the other setters, this one always recomputes. The angle is normalised first, so -90
// becomes 270 and 450 becomes 90.
void Instance_SetDirection(CInstance* inst, float direction) {
  inst->direction = NarrowAngle(direction);
  Instance_ComputeHVSpeed(inst);
}

// An equal speed returns early, leaving hspeed and vspeed untouched.
void Instance_SetSpeed(CInstance* inst, float speed) {
  if (inst->speed == speed) return;
  inst->speed = speed;
  Instance_ComputeHVSpeed(inst);
}

// False for a negative index, and false whenever no spriteExists hook is installed.
bool Instance_HasSprite(int32_t sprite) {
  InstanceHooks& h = Instance_Hooks();
  return sprite >= 0 && h.spriteExists && h.spriteExists(sprite);
}

// 0 frames when the sprite does not exist or no spriteFrameCount hook is installed.
int32_t Instance_SpriteFrames(int32_t sprite) {
  InstanceHooks& h = Instance_Hooks();
  return Instance_HasSprite(sprite) && h.spriteFrameCount ? h.spriteFrameCount(sprite) : 0;
}

void Instance_SetSprite(CInstance* inst, int32_t sprite) {
  inst->spriteIndex = sprite;
  inst->bboxDirty = 1;
  // The negated comparison also resets a NaN index. For example, image 5 on a 4-frame sprite
  // becomes 0. A missing sprite has 0 frames, so any index not below 0 becomes 0, while a negative
  // index is kept.
  if (!(inst->imageIndex < static_cast<float>(Instance_SpriteFrames(sprite)))) inst->imageIndex = 0;
}

// Recomputes only when bboxDirty is set. When a computeBoundingBox hook is installed, it does all
// of the work and this function returns straight after it.
void Instance_EnsureBoundingBox(CInstance* inst) {
  if (!inst->bboxDirty) return;
  if (Instance_Hooks().computeBoundingBox) {
    Instance_Hooks().computeBoundingBox(inst);
    return;
  }
  // Without the hook the box is a single point at the floored position, so x=-0.5 gives
  // left=right=-1. SaturateToInt32 clamps values outside the int32 range.
  inst->bboxLeft = inst->bboxRight = SaturateToInt32(std::floor(inst->x));
  inst->bboxTop = inst->bboxBottom = SaturateToInt32(std::floor(inst->y));
  inst->bboxDirty = 0;
}

// ---- Accessors -----------------------------------------------------------------------------

namespace {
// Each generated getter ignores the array index, fails on a null instance, and returns the
// expression as a real. SETTER has the same shape, and PLAIN_FLOAT pairs both for a float field
// that has no side effects.
#define GETTER(name, expr)                                  \
  bool name(CInstance* self, int32_t, Value* out) {         \
    if (!self) return false;                                \
    *out = Value_Real(static_cast<double>(expr));           \
    return true;                                            \
  }
#define SETTER(name, stmt)                                  \
  bool name(CInstance* self, int32_t, const Value* v) {     \
    if (!self) return false;                                \
    stmt;                                                   \
    return true;                                            \
  }
#define PLAIN_FLOAT(field, getName, setName) \
  GETTER(getName, self->field)               \
  SETTER(setName, self->field = Real(v))

// x and y go through Instance_SetPosition so that the bounding box is marked stale. The four
// motion values go through their coupled setters.
GETTER(GetX, self->x)
SETTER(SetX, Instance_SetPosition(self, Real(v), self->y))
GETTER(GetY, self->y)
SETTER(SetY, Instance_SetPosition(self, self->x, Real(v)))
PLAIN_FLOAT(xprevious, GetXPrevious, SetXPrevious)
PLAIN_FLOAT(yprevious, GetYPrevious, SetYPrevious)
PLAIN_FLOAT(xstart, GetXStart, SetXStart)
PLAIN_FLOAT(ystart, GetYStart, SetYStart)
GETTER(GetHSpeed, self->hspeed)
SETTER(SetHSpeed, Instance_SetHSpeed(self, Real(v)))
GETTER(GetVSpeed, self->vspeed)
SETTER(SetVSpeed, Instance_SetVSpeed(self, Real(v)))
GETTER(GetDirection, self->direction)
SETTER(SetDirection, Instance_SetDirection(self, Real(v)))
GETTER(GetSpeed, self->speed)
SETTER(SetSpeed, Instance_SetSpeed(self, Real(v)))
PLAIN_FLOAT(friction, GetFriction, SetFriction)
PLAIN_FLOAT(gravity, GetGravity, SetGravity)
PLAIN_FLOAT(gravityDirection, GetGravityDirection, SetGravityDirection)
GETTER(GetObjectIndex, self->objectIndex)
GETTER(GetId, self->id)
GETTER(GetSolid, self->solid)
SETTER(SetSolid, self->solid = Truth(v))
GETTER(GetVisible, self->visible)
SETTER(SetVisible, self->visible = Truth(v))
GETTER(GetPersistent, self->persistent)
SETTER(SetPersistent, self->persistent = Truth(v))
GETTER(GetDepth, self->depth)
SETTER(SetDepth, Instance_SetDepth(self, Real(v)))
GETTER(GetBBoxLeft, (Instance_EnsureBoundingBox(self), self->bboxLeft))
GETTER(GetBBoxRight, (Instance_EnsureBoundingBox(self), self->bboxRight))
GETTER(GetBBoxTop, (Instance_EnsureBoundingBox(self), self->bboxTop))
GETTER(GetBBoxBottom, (Instance_EnsureBoundingBox(self), self->bboxBottom))
GETTER(GetSpriteIndex, self->spriteIndex)
SETTER(SetSpriteIndex, Instance_SetSprite(self, RoundToInt32(v->AsReal())))
PLAIN_FLOAT(imageIndex, GetImageIndex, SetImageIndex)
GETTER(GetImageSingle, self->imageSpeed == 0 ? self->imageIndex : -1.0f)
SETTER(SetImageSingle, if (v->AsReal() >= 0) {
  // A non-negative value freezes animation on that frame by setting speed 0. A negative value
  // restarts animation at speed 1. GetImageSingle reports -1 while animating.
  self->imageIndex = Real(v);
  self->imageSpeed = 0;
} else self->imageSpeed = 1)
GETTER(GetImageNumber, Instance_SpriteFrames(self->spriteIndex))
PLAIN_FLOAT(imageSpeed, GetImageSpeed, SetImageSpeed)
PLAIN_FLOAT(alpha, GetImageAlpha, SetImageAlpha)
GETTER(GetImageXScale, self->xscale)
SETTER(SetImageXScale, if (self->xscale != Real(v)) { self->xscale = Real(v); self->bboxDirty = 1; })
GETTER(GetImageYScale, self->yscale)
SETTER(SetImageYScale, if (self->yscale != Real(v)) { self->yscale = Real(v); self->bboxDirty = 1; })
GETTER(GetImageAngle, self->angle)
SETTER(SetImageAngle, if (self->angle != Real(v)) { self->angle = Real(v); self->bboxDirty = 1; })
GETTER(GetImageBlend, self->blend)
SETTER(SetImageBlend, self->blend = static_cast<int32_t>(WrapToUInt32(RoundHalfEven(v->AsReal()))))
GETTER(GetMaskIndex, self->maskIndex)
SETTER(SetMaskIndex, if (self->maskIndex != RoundToInt32(v->AsReal())) {
  // The box is marked stale only when the rounded mask index differs from the stored one.
  self->maskIndex = RoundToInt32(v->AsReal());
  self->bboxDirty = 1;
})
GETTER(GetPathIndex, self->pathIndex)
GETTER(GetPathPosition, self->pathPosition)
SETTER(SetPathPosition, self->pathPosition = std::clamp(Real(v), 0.0f, 1.0f))
GETTER(GetPathPositionPrevious, self->pathPositionPrevious)
SETTER(SetPathPositionPrevious, self->pathPositionPrevious = std::clamp(Real(v), 0.0f, 1.0f))
PLAIN_FLOAT(pathSpeed, GetPathSpeed, SetPathSpeed)
PLAIN_FLOAT(pathScale, GetPathScale, SetPathScale)
PLAIN_FLOAT(pathOrientation, GetPathOrientation, SetPathOrientation)
GETTER(GetPathEndAction, self->pathEndAction)
SETTER(SetPathEndAction, self->pathEndAction = RoundToInt32(v->AsReal()))
GETTER(GetTimelineIndex, self->timelineIndex)
SETTER(SetTimelineIndex, self->timelineIndex = RoundToInt32(v->AsReal()))
PLAIN_FLOAT(timelinePosition, GetTimelinePosition, SetTimelinePosition)
PLAIN_FLOAT(timelineSpeed, GetTimelineSpeed, SetTimelineSpeed)
GETTER(GetTimelineRunning, self->timelineRunning)
SETTER(SetTimelineRunning, self->timelineRunning = RoundHalfEven(v->AsReal()) > 0.5)
GETTER(GetTimelineLoop, self->timelineLoop)
SETTER(SetTimelineLoop, self->timelineLoop = RoundHalfEven(v->AsReal()) > 0.5)

// The sprite-derived values are 0 when the sprite does not exist.
struct Geometry {
  // Width, height and origin offsets of the sprite.
  int32_t w = 0, h = 0, xo = 0, yo = 0;
};
// Returns all zeros unless the sprite exists and a spriteGeometry hook is installed. The getters
// below multiply by the scales, so a mirrored sprite with xscale -1 reports a negative width.
Geometry SpriteGeometry(const CInstance* self) {
  Geometry g;
  if (Instance_HasSprite(self->spriteIndex) && Instance_Hooks().spriteGeometry)
    Instance_Hooks().spriteGeometry(self->spriteIndex, &g.w, &g.h, &g.xo, &g.yo);
  return g;
}
GETTER(GetSpriteWidth, SpriteGeometry(self).w * self->xscale)
GETTER(GetSpriteHeight, SpriteGeometry(self).h * self->yscale)
GETTER(GetSpriteXOffset, SpriteGeometry(self).xo * self->xscale)
GETTER(GetSpriteYOffset, SpriteGeometry(self).yo * self->yscale)

int32_t AlarmIndex(int32_t i) { return i >= 0 && i < kAlarmCount ? i : 0; }
// An index outside 0..11 reads alarm 0; for example, alarm[12] reads alarm[0].
bool GetAlarm(CInstance* self, int32_t index, Value* out) {
  if (!self) return false;
  *out = Value_Real(self->alarms[AlarmIndex(index)]);
  return true;
}
bool SetAlarm(CInstance* self, int32_t index, const Value* v) {
  if (!self) return false;
  // The value is narrowed to float before rounding, and the same index clamping applies as in
  // GetAlarm.
  self->alarms[AlarmIndex(index)] = RoundToInt32(static_cast<float>(v->AsReal()));
  return true;
}

// Game-wide: the active list.
bool GetInstanceCount(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Instance_ActiveCount());
  return true;
}
// A negative index is treated as 0. When no instance has that position, the result is
// kTargetNoone.
bool GetInstanceId(CInstance*, int32_t index, Value* out) {
  CInstance* i = Instance_Nth(index < 0 ? 0 : index);
  *out = Value_Real(i ? i->id : kTargetNoone);
  return true;
}
#undef GETTER
#undef SETTER
#undef PLAIN_FLOAT

// A null setter makes the variable read-only.
struct Binding {
  const char* name;
  BuiltinVariableGetter get;
  BuiltinVariableSetter set;
};
// The names that game code uses, each paired with its accessors. Only "alarm" makes use of the
// array index.
const Binding kBindings[] = {
    {"x", GetX, SetX},
    {"y", GetY, SetY},
    {"xprevious", GetXPrevious, SetXPrevious},
    {"yprevious", GetYPrevious, SetYPrevious},
    {"xstart", GetXStart, SetXStart},
    {"ystart", GetYStart, SetYStart},
    {"hspeed", GetHSpeed, SetHSpeed},
    {"vspeed", GetVSpeed, SetVSpeed},
    {"direction", GetDirection, SetDirection},
    {"speed", GetSpeed, SetSpeed},
    {"friction", GetFriction, SetFriction},
    {"gravity", GetGravity, SetGravity},
    {"gravity_direction", GetGravityDirection, SetGravityDirection},
    {"object_index", GetObjectIndex, nullptr},
    {"id", GetId, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetSolid, SetSolid},
    {"visible", GetVisible, SetVisible},
    {"persistent", GetPersistent, SetPersistent},
    {"depth", GetDepth, SetDepth},
    {"bbox_left", GetBBoxLeft, nullptr},
    {"bbox_right", GetBBoxRight, nullptr},
    {"bbox_top", GetBBoxTop, nullptr},
    {"bbox_bottom", GetBBoxBottom, nullptr},
    {"sprite_index", GetSpriteIndex, SetSpriteIndex},
    {"image_index", GetImageIndex, SetImageIndex},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteWidth, nullptr},
    {"sprite_height", GetSpriteHeight, nullptr},
    {"sprite_xoffset", GetSpriteXOffset, nullptr},
    {"sprite_yoffset", GetSpriteYOffset, nullptr},
    {"image_xscale", GetImageXScale, SetImageXScale},
    {"image_yscale", GetImageYScale, SetImageYScale},
    {"image_angle", GetImageAngle, SetImageAngle},
    {"image_alpha", GetImageAlpha, SetImageAlpha},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetImageSpeed, SetImageSpeed},
    {"mask_index", GetMaskIndex, SetMaskIndex},
    {"path_index", GetPathIndex, nullptr},
    {"path_position", GetPathPosition, SetPathPosition},
    {"path_positionprevious", GetPathPositionPrevious, SetPathPositionPrevious},
    {"path_speed", GetPathSpeed, SetPathSpeed},
    {"path_scale", GetPathScale, SetPathScale},
    {"path_orientation", GetPathOrientation, SetPathOrientation},
    {"path_endaction", GetPathEndAction, SetPathEndAction},
    {"timeline_index", GetTimelineIndex, SetTimelineIndex},
    {"timeline_position", GetTimelinePosition, SetTimelinePosition},
    {"timeline_speed", GetTimelineSpeed, SetTimelineSpeed},
    {"timeline_running", GetTimelineRunning, SetTimelineRunning},
    {"timeline_loop", GetTimelineLoop, SetTimelineLoop},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", GetInstanceId, nullptr},
};
}  // namespace

// Registers every entry of kBindings with the variable system.
void Instance_BindVariables() {
  for (const Binding& b : kBindings) Variable_BindBuiltin(b.name, b.get, b.set);
}
