// The selection scans behind the queries, place_free and place_empty, the
// distance queries and contact movement.
#include <algorithm>
#include <cmath>

#include "collision/collision.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "object/object.h"
#include "room/room.h"
#include "sprites/sprite.h"
#include "stringmath/random.h"
#include "variable/variable.h"

namespace {

// Answers the room's collision queries by walking instances: FirstSelected turns a selector (all,
// an instance id or an object index) into a walk that stops at the first instance a callback
// accepts, and the find, place, nearest and distance queries are built as such callbacks over the
// per-instance tests. Place tests move the caller to the probed spot through WithCallerAt and put
// it back afterwards. The contact movers step an instance one unit at a time along a direction,
// asking place_free or place_empty at each step, and move_bounce picks new speeds or a new
// direction from the same tests.
constexpr int32_t kNoone = -4, kAll = -3;
constexpr float kPiF = 3.1415927f;

// Calls visit for the instances a selector names until it returns true; that
// instance is returned. -3 the active list, an instance id, else an object index
// (its all-instances list). Marked and deactivated instances are skipped.
template <typename Visit>
CInstance* FirstSelected(int32_t selector, Visit visit) {
  // Each branch reads the successor before calling visit, so the walk never reads a link's next
  // pointer after the callback has run on it.
  if (selector == kAll) {
    for (CInstance* i = Instance_Lists().activeFirst; i;) {
      CInstance* next = i->next;
      if (i->Live() && visit(i)) return i;
      i = next;
    }
    return nullptr;
  }
  // Negative selectors other than kAll, such as kNoone or -2, select nothing.
  if (selector < 0) return nullptr;
  // Ids at or above kFirstInstanceId name a single instance; smaller non-negative values are
  // object indices.
  if (selector >= kFirstInstanceId) {
    CInstance* i = Instance_Find(selector);
    return i && i->Live() && visit(i) ? i : nullptr;
  }
  CGameObject* o = Object_Get(selector);
  if (!o) return nullptr;
  for (ObjectInstanceLink* k = o->allInstances.first; k;) {
    ObjectInstanceLink* next = k->next;
    if (k->instance->Live() && visit(k->instance)) return k->instance;
    k = next;
  }
  return nullptr;
}

// A missing instance maps to kNoone, so every query that finds nothing returns -4.
int32_t IdOf(const CInstance* i) { return i ? i->id : kNoone; }

// Moves the caller to (x, y) for the duration of a test and back.
template <typename Test>
auto WithCallerAt(CInstance* inst, float x, float y, Test test) {
  // The old position is restored through Instance_SetPosition once the test has returned, whatever
  // it returned.
  const float ox = inst->x, oy = inst->y;
  Instance_SetPosition(inst, x, y);
  auto r = test();
  Instance_SetPosition(inst, ox, oy);
  return r;
}

// The room's active list, marked instances failing the test.
bool PlaceScan(CInstance* inst, float x, float y, bool solidOnly) {
  return WithCallerAt(inst, x, y, [&] {
    for (CInstance* c = Instance_Lists().activeFirst; c;) {
      CInstance* next = c->next;
      // Collision_Instance rejects the caller against itself and destroyed instances, so the
      // caller never blocks its own place; with solidOnly only solid instances can block.
      if ((!solidOnly || c->solid) && Collision_Instance(c, inst, true)) return false;
      c = next;
    }
    return true;
  });
}

// all selects place_empty, where any instance blocks, over place_free, where only solid ones do.
bool Free(CInstance* inst, float x, float y, bool all) {
  return all ? Collision_PlaceEmpty(inst, x, y) : Collision_PlaceFree(inst, x, y);
}

// The negated comparison also catches NaN, so a zero, negative or NaN distance gives 1000 unit
// steps; otherwise it is rounded and capped at kMaxContactSteps, e.g. 12.6 gives 13.
int64_t StepCount(double maxdist) {
  if (!(maxdist > 0)) return 1000;
  return std::min<int64_t>(RoundToInt64(maxdist), kMaxContactSteps);
}

// Degrees to a unit vector in single precision; callers subtract the sine from y because room y
// grows downward, so 90 degrees moves up.
void Direction(double dir, float* c, float* s) {
  const float r = static_cast<float>(dir) * kPiF / 180.0f;
  *c = std::cos(r);
  *s = std::sin(r);
}

}  // namespace

// Returns the id of the first selected instance the shape touches; the point shape ignores x2 and
// y2. With notme, a selector equal to the caller's id returns kNoone at once, and list walks skip
// the caller.
int32_t Collision_FindShape(CollisionShape shape, float x1, float y1, float x2, float y2, int32_t selector,
                            bool precise, bool notme, CInstance* caller) {
  if (notme && caller && selector == caller->id) return kNoone;
  return IdOf(FirstSelected(selector, [&](CInstance* i) {
    if (notme && i == caller) return false;
    switch (shape) {
      case CollisionShape::Point: return Collision_Point(i, x1, y1, precise);
      case CollisionShape::Rectangle: return Collision_Rectangle(i, x1, y1, x2, y2, precise);
      case CollisionShape::Ellipse: return Collision_Ellipse(i, x1, y1, x2, y2, precise);
      case CollisionShape::Line: return Collision_Line(i, x1, y1, x2, y2, precise);
    }
    return false;
  }));
}

// Always tests precisely, unlike Collision_FindShape, where precision is a parameter.
int32_t Collision_InstancePosition(float x, float y, int32_t selector) {
  return IdOf(FirstSelected(selector, [&](CInstance* i) { return Collision_Point(i, x, y, true); }));
}

int32_t Collision_InstancePlace(CInstance* caller, float x, float y, int32_t selector) {
  if (!caller) return kNoone;
  // The caller is tested at (x, y); Collision_Instance is false for an instance against itself, so
  // the caller's own id is never returned.
  return WithCallerAt(caller, x, y, [&] {
    return IdOf(FirstSelected(selector, [&](CInstance* i) { return Collision_Instance(i, caller, true); }));
  });
}

bool Collision_PlaceFree(CInstance* inst, float x, float y) { return PlaceScan(inst, x, y, true); }
bool Collision_PlaceEmpty(CInstance* inst, float x, float y) { return PlaceScan(inst, x, y, false); }

int32_t Collision_Nearest(double x, double y, int32_t selector, bool furthest) {
  // Only kAll and object indices are accepted; an instance id or any other negative selector
  // returns kNoone.
  if (selector != kAll && (selector < 0 || selector >= kFirstInstanceId)) return kNoone;
  // Squared distances between origins: a nearest candidate must be under 1e8, i.e. closer than
  // 10000 units, while any instance beats -1 for furthest. The strict comparison keeps the first
  // of equal distances.
  double best = furthest ? -1 : 100000000;
  CInstance* found = nullptr;
  FirstSelected(selector, [&](CInstance* i) {
    const double dx = i->x - x, dy = i->y - y;
    const double d = dx * dx + dy * dy;
    if (furthest ? d > best : d < best) best = d, found = i;
    // Returning false keeps the walk going, so every selected instance is compared.
    return false;
  });
  return IdOf(found);
}

// Distance from the point to the nearest edge of the bounding box, zero inside it: box left 10,
// right 20 and point x 25 give dx 5; y alike.
double Collision_DistanceToPoint(CInstance* inst, double x, double y) {
  Instance_EnsureBoundingBox(inst);
  const double dx = x < inst->bboxLeft ? x - inst->bboxLeft : x > inst->bboxRight ? x - inst->bboxRight : 0;
  const double dy = y < inst->bboxTop ? y - inst->bboxTop : y > inst->bboxBottom ? y - inst->bboxBottom : 0;
  return std::sqrt(dx * dx + dy * dy);
}

// Smallest gap between the caller's box and a selected instance's box, or 1000000 when nothing is
// measured. Selector -2 measures only other; kAll and non-negative selectors walk FirstSelected;
// other negatives measure nothing.
double Collision_DistanceToObject(CInstance* inst, CInstance* other, int32_t selector) {
  constexpr float kFar = 1000000;
  Instance_EnsureBoundingBox(inst);
  float best = kFar;
  auto measure = [&](CInstance* c) {
    if (c == inst || !c->Live()) return;
    Instance_EnsureBoundingBox(c);
    // An axis where the boxes overlap contributes 0; otherwise the difference runs in 64 bits,
    // e.g. c right 5 and inst left 10 give -5, whose sign drops out when squared.
    const float dx = c->bboxRight < inst->bboxLeft   ? static_cast<float>(c->bboxRight - static_cast<int64_t>(inst->bboxLeft))
                     : inst->bboxRight < c->bboxLeft ? static_cast<float>(c->bboxLeft - static_cast<int64_t>(inst->bboxRight))
                                                      : 0.0f;
    const float dy = c->bboxBottom < inst->bboxTop   ? static_cast<float>(c->bboxBottom - static_cast<int64_t>(inst->bboxTop))
                     : inst->bboxBottom < c->bboxTop ? static_cast<float>(c->bboxTop - static_cast<int64_t>(inst->bboxBottom))
                                                      : 0.0f;
    best = std::min(best, std::sqrt(dx * dx + dy * dy));
  };
  if (selector == -2) {
    if (other) measure(other);
  } else if (selector == kAll || selector >= 0) {
    FirstSelected(selector, [&](CInstance* c) {
      measure(c);
      return false;
    });
  }
  return best;
}

// ---- Contact movement ----

void Collision_MoveContact(CInstance* inst, double dir, double maxdist, bool all) {
  // Nothing moves from a blocked start. Each step tries one unit along the direction and stops
  // before the first blocked position, leaving the instance touching the obstacle.
  if (!Free(inst, inst->x, inst->y, all)) return;
  float c, s;
  Direction(dir, &c, &s);
  const int64_t n = StepCount(maxdist);
  for (int64_t k = 0; k < n; ++k) {
    const float nx = inst->x + c, ny = inst->y - s;
    if (!Free(inst, nx, ny, all)) return;
    Instance_SetPosition(inst, nx, ny);
  }
}

// Steps one unit at a time while the current position is blocked, stopping at the first free one
// or at the step limit.
void Collision_MoveOutside(CInstance* inst, double dir, double maxdist, bool all) {
  float c, s;
  Direction(dir, &c, &s);
  const int64_t n = StepCount(maxdist);
  for (int64_t k = 0; k < n && !Free(inst, inst->x, inst->y, all); ++k)
    Instance_SetPosition(inst, inst->x + c, inst->y - s);
}

void Collision_MoveBounce(CInstance* inst, bool advanced, bool all) {
  bool collided = false;
  // A stuck instance goes back to its previous position, which also counts as a collision for the
  // advanced search.
  if (!Free(inst, inst->x, inst->y, all)) {
    Instance_SetPosition(inst, inst->xprevious, inst->yprevious);
    collided = true;
  }
  // Simple bounce: a blocked horizontal move reverses hspeed, and vspeed too if the vertical move
  // is also blocked; a blocked vertical move alone reverses vspeed; with both axes free but the
  // diagonal blocked, both reverse.
  if (!advanced) {
    const bool h = Free(inst, inst->x + inst->hspeed, inst->y, all);
    const bool v = Free(inst, inst->x, inst->y + inst->vspeed, all);
    const bool d = Free(inst, inst->x + inst->hspeed, inst->y + inst->vspeed, all);
    if (!h) {
      Instance_SetHSpeed(inst, -inst->hspeed);
      if (!v) Instance_SetVSpeed(inst, -inst->vspeed);
    } else if (v) {
      if (!d) {
        Instance_SetHSpeed(inst, -inst->hspeed);
        Instance_SetVSpeed(inst, -inst->vspeed);
      }
    } else {
      Instance_SetVSpeed(inst, -inst->vspeed);
    }
    return;
  }
  // Advanced bounce: the direction is rounded to a multiple of 10 and probes one speed-length away
  // go out in 10-degree steps, first decreasing then increasing, up to 350 degrees each way.
  const int64_t t = RoundToInt64(inst->direction / 10.0) * 10;
  auto freeAt = [&](int64_t angle) {
    float c, s;
    Direction(static_cast<double>(angle), &c, &s);
    const bool f = Free(inst, inst->x + c * inst->speed, inst->y - s * inst->speed, all);
    if (!f) collided = true;
    return f;
  };
  int64_t lo = t - 350, hi = t + 350;
  for (int k = 1; k <= 35; ++k)
    if (freeAt(t - 10 * k)) {
      lo = t - 10 * k;
      break;
    }
  for (int k = 1; k <= 35; ++k)
    if (freeAt(t + 10 * k)) {
      // Free on both sides with no probe and no start blocked means the way ahead is clear, so the
      // direction is kept.
      if (!collided) return;
      hi = t + 10 * k;
      break;
    }
  // Reflects t about the middle of the free bounds and turns it around: t 0, lo -30, hi 40 give
  // -30 + 40 + 180 - 0 = 190.
  Instance_SetDirection(inst, static_cast<float>(lo + hi + 180 - t));
}

// Tries up to attempts random positions and moves to the first where place_free holds; with
// attempts of zero or less, or no free spot, the instance stays.
void Collision_MoveRandom(CInstance* inst, double hsnap, double vsnap, int attempts) {
  const CRoom* room = Room_Running();
  const double W = room ? room->s.width : 0, H = room ? room->s.height : 0;
  int64_t xlo = 0, xhi = static_cast<int64_t>(W), ylo = 0, yhi = static_cast<int64_t>(H);
  // With a sprite or mask the range keeps the bounding box inside the room: x 100 with box left 90
  // gives xlo 10, where the box's left edge sits at 0. Without a running room, width and height
  // are 0.
  if (Instance_HasSprite(inst->spriteIndex) || Instance_HasSprite(inst->maskIndex)) {
    Instance_EnsureBoundingBox(inst);
    xlo = RoundToInt64(inst->x - inst->bboxLeft);
    xhi = RoundToInt64(W + inst->x - inst->bboxRight);
    ylo = RoundToInt64(inst->y - inst->bboxTop);
    yhi = RoundToInt64(H + inst->y - inst->bboxBottom);
  }
  const int64_t gx = RoundToInt64(hsnap), gy = RoundToInt64(vsnap);
  auto pick = [](int64_t lo, int64_t hi, int64_t g) {
    const uint64_t range = hi > lo ? static_cast<uint64_t>(hi - lo) : static_cast<uint64_t>(lo - hi);
    // An empty range (the box exactly as wide as the room) keeps the low end.
    double v = static_cast<double>(lo) +
               (range ? static_cast<double>(static_cast<uint64_t>(Random_Next63()) % range) : 0.0);
    // A positive snap floors to a multiple of the grid: 50 with grid 32 becomes 32; a grid
    // rounding to 0 or less leaves the value as drawn.
    if (g > 0) v = static_cast<double>(g) * std::floor(v / static_cast<double>(g));
    return static_cast<float>(v);
  };
  for (int k = 0; k < attempts; ++k) {
    const float nx = pick(xlo, xhi, gx);
    const float ny = pick(ylo, yhi, gy);
    if (Collision_PlaceFree(inst, nx, ny)) {
      Instance_SetPosition(inst, nx, ny);
      return;
    }
  }
}
