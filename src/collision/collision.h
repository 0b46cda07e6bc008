// Collision checking: the instance's bounding box from its collision sprite, the
// per-pixel tests against a sprite's masks, the instance tests against points,
// rectangles, ellipses, lines and other instances, the selection scans behind the
// queries, contact movement, and the collision pass of the game step. The
// place_*, position_*, collision_*, move_*, motion_*, distance_* built-ins and the
// collision instance_* built-ins sit on top of it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "value/builtin.h"

class CInstance;
class CSprite;

// ---- Bounding box ---------------------------------------------------------------------

// Recomputes the instance's box from its collision sprite (mask_index when it is 0
// or more, else sprite_index), scale, angle and position; clears the stale flag.
void Collision_ComputeBoundingBox(CInstance* inst);
// The instance's collision sprite; null when it has none.
const CSprite* Collision_Sprite(const CInstance* inst);

// ---- Per-pixel tests of one placed sprite --------------------------------------------

struct IntBox {
  int32_t left, top, right, bottom;  // inclusive
};
// How a sprite sits in the room: the instance's box, its position rounded to
// whole pixels, its scale and angle, and the frame (image_index truncated).
struct MaskPlacement {
  IntBox box;
  int32_t ix, iy;
  float xscale, yscale, angle;
  int64_t frame;
};
MaskPlacement Collision_Placement(const CInstance* inst);

bool MaskHitPoint(const CSprite& s, const MaskPlacement& p, int32_t px, int32_t py);
bool MaskHitRectangle(const CSprite& s, const MaskPlacement& p, IntBox rect);
bool MaskHitEllipse(const CSprite& s, const MaskPlacement& p, IntBox rect);
bool MaskHitLine(const CSprite& s, const MaskPlacement& p, int32_t xa, int32_t ya, int32_t xb, int32_t yb);
bool MaskHitMask(const CSprite& a, const MaskPlacement& pa, const CSprite& b, const MaskPlacement& pb);

// The most pixels (or line samples) one per-pixel test examines. A box larger
// than this (huge scales) keeps the bounding-box verdict instead of walking it.
constexpr int64_t kMaxMaskPixels = int64_t{1} << 22;

// ---- Instance tests ---------------------------------------------------------------------

bool Collision_Point(CInstance* inst, float px, float py, bool precise);
bool Collision_Rectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Ellipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Line(CInstance* inst, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Instance(CInstance* inst, CInstance* other, bool precise);

// ---- Scans -----------------------------------------------------------------------------------

enum class CollisionShape { Point, Rectangle, Ellipse, Line };
// The first selected instance hit by the shape (collision_*); noone (-4) when none.
int32_t Collision_FindShape(CollisionShape shape, float x1, float y1, float x2, float y2, int32_t selector,
                            bool precise, bool notme, CInstance* caller);
// instance_position: precise point test, the caller included.
int32_t Collision_InstancePosition(float x, float y, int32_t selector);
// instance_place: the caller moved to (x, y) and back.
int32_t Collision_InstancePlace(CInstance* caller, float x, float y, int32_t selector);
// place_free / place_empty as plain functions of the instance and a position.
bool Collision_PlaceFree(CInstance* inst, float x, float y);
bool Collision_PlaceEmpty(CInstance* inst, float x, float y);
int32_t Collision_Nearest(double x, double y, int32_t selector, bool furthest);
double Collision_DistanceToPoint(CInstance* inst, double x, double y);
double Collision_DistanceToObject(CInstance* inst, CInstance* other, int32_t selector);

// ---- Contact movement --------------------------------------------------------------------------

// The largest step count of move_contact_* and move_outside_*: a huge maxdist
// would otherwise walk for hours.
constexpr int64_t kMaxContactSteps = 100000;
void Collision_MoveContact(CInstance* inst, double dir, double maxdist, bool all);
void Collision_MoveOutside(CInstance* inst, double dir, double maxdist, bool all);
void Collision_MoveBounce(CInstance* inst, bool advanced, bool all);
void Collision_MoveRandom(CInstance* inst, double hsnap, double vsnap, int attempts);

// ---- The collision pass ---------------------------------------------------------------------

// One collision found by the pass: the two instances, in event order.
struct CollisionHit {
  int32_t self, other;
  bool operator==(const CollisionHit&) const = default;
};
// Runs the pass over the collision pair list. The broad phase (a uniform grid)
// finds exactly the overlaps of the plain walk of every pair, in its order.
void Collision_Pass();
enum class BroadPhase { AllPairs, Grid };
void Collision_SetBroadPhase(BroadPhase mode);
BroadPhase Collision_GetBroadPhase();
// Counters of the pass since the last reset: instance pair tests made.
struct CollisionStats {
  int64_t pairTests = 0;
  int64_t hits = 0;
};
CollisionStats& Collision_Stats();
// When set, every hit of the pass is recorded here (tests).
void Collision_RecordHits(std::vector<CollisionHit>* out);

// ---- Built-ins --------------------------------------------------------------------------------------

// place_*, position_*, collision_*, move_*, motion_*, distance_* and the collision
// instance_* functions ("Game..").
std::span<const BuiltinDef> Collision_Builtins();
