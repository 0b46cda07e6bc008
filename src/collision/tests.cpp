// The instance tests: the integer bounding box first, then the masks when the
// caller asks for precision and the sprite has it.
#include <algorithm>
#include <cmath>

#include "collision/collision.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "sprites/sprite.h"

namespace {

// Tests single instances against a point, rectangle, ellipse, line or another instance: each
// refreshes the bounding box, rejects on that box as a half-open range up to right + 1 and bottom
// + 1, rejects destroyed instances, and only when precision is asked for and the sprite is precise
// hands the rounded shape and Collision_Placement to the MaskHit tests. A collision sprite without
// frames misses in the point and instance tests, and in the others only once the mask would be
// consulted.
bool HasFrames(const CSprite* s) { return s && !s->frames.empty(); }

struct Sorted {
  float xmin, ymin, xmax, ymax;
};
// Orders the corners so callers may pass them either way round.
Sorted Sort(float x1, float y1, float x2, float y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// The box rejection shared by the rectangle, ellipse and line tests. NaN
// coordinates compare false everywhere, so they are rejected explicitly.
bool OutsideBox(const CInstance* inst, const Sorted& r) {
  if (std::isnan(r.xmin) || std::isnan(r.ymin) || std::isnan(r.xmax) || std::isnan(r.ymax)) return true;
  // The box covers [left, right + 1): with bboxRight 10, a shape from x 10.5 overlaps and one from
  // 11 does not.
  return r.xmin >= static_cast<double>(inst->bboxRight) + 1 || inst->bboxLeft > r.xmax ||
         r.ymin >= static_cast<double>(inst->bboxBottom) + 1 || inst->bboxTop > r.ymax;
}

IntBox RoundBox(const Sorted& r) {
  return {RoundToInt32(r.xmin), RoundToInt32(r.ymin), RoundToInt32(r.xmax), RoundToInt32(r.ymax)};
}

}  // namespace

bool Collision_Point(CInstance* inst, float px, float py, bool precise) {
  Instance_EnsureBoundingBox(inst);
  // The negated comparisons also reject NaN coordinates.
  if (!(px < static_cast<double>(inst->bboxRight) + 1) || px < inst->bboxLeft ||
      !(py < static_cast<double>(inst->bboxBottom) + 1) || py < inst->bboxTop)
    return false;
  if (inst->destroyed) return false;
  const CSprite* s = Collision_Sprite(inst);
  if (!HasFrames(s)) return false;
  // The mask is probed at the rounded point.
  if (precise && s->precise) return MaskHitPoint(*s, Collision_Placement(inst), RoundToInt32(px), RoundToInt32(py));
  return true;
}

bool Collision_Rectangle(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  Instance_EnsureBoundingBox(inst);
  const Sorted r = Sort(x1, y1, x2, y2);
  if (OutsideBox(inst, r) || inst->destroyed) return false;
  // inst->precise is copied from the sprite when the box is computed, so only precise sprites
  // reach the mask scan.
  if (!precise || inst->precise != 1) return true;
  const CSprite* s = Collision_Sprite(inst);
  if (!HasFrames(s)) return false;
  return MaskHitRectangle(*s, Collision_Placement(inst), RoundBox(r));
}

bool Collision_Ellipse(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  Instance_EnsureBoundingBox(inst);
  const Sorted r = Sort(x1, y1, x2, y2);
  if (OutsideBox(inst, r) || inst->destroyed) return false;
  // A shape that rounds to zero width or height is tested as a rectangle.
  if (RoundToInt32(x1) == RoundToInt32(x2) || RoundToInt32(y1) == RoundToInt32(y2))
    return Collision_Rectangle(inst, x1, y1, x2, y2, precise);
  const IntBox e = RoundBox(r);
  const double cx = (static_cast<double>(x1) + x2) * 0.5, cy = (static_cast<double>(y1) + y2) * 0.5;
  // With the centre outside both the box's column range and row range, the box lies diagonally off
  // the ellipse and misses unless one of its corners is inside.
  if (!(cx >= inst->bboxLeft && cx <= inst->bboxRight) && !(cy >= inst->bboxTop && cy <= inst->bboxBottom)) {
    const double ex = (static_cast<int64_t>(e.left) + e.right) / 2;
    const double rx = (static_cast<int64_t>(e.right) - e.left) / 2;
    const double ey = (static_cast<int64_t>(e.top) + e.bottom) / 2;
    const double ry = (static_cast<int64_t>(e.bottom) - e.top) / 2;
    auto in = [&](double px, double py) {
      const double a = (px - ex) / rx, b = (py - ey) / ry;
      return a * a + b * b <= 1;
    };
    if (!in(inst->bboxLeft, inst->bboxTop) && !in(inst->bboxLeft, inst->bboxBottom) &&
        !in(inst->bboxRight, inst->bboxTop) && !in(inst->bboxRight, inst->bboxBottom))
      return false;
  }
  if (!precise || inst->precise != 1) return true;
  const CSprite* s = Collision_Sprite(inst);
  if (!HasFrames(s)) return false;
  return MaskHitEllipse(*s, Collision_Placement(inst), e);
}

bool Collision_Line(CInstance* inst, float x1, float y1, float x2, float y2, bool precise) {
  Instance_EnsureBoundingBox(inst);
  if (OutsideBox(inst, Sort(x1, y1, x2, y2)) || inst->destroyed) return false;
  // Clips the segment to the box's x range [left, right + 1], interpolating y: box 10..19 and line
  // (0,0)-(40,40) become (10,10)-(20,20).
  if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
  const float left = static_cast<float>(inst->bboxLeft);
  const float right1 = static_cast<float>(static_cast<double>(inst->bboxRight) + 1);
  if (left > x1) {
    y1 = (left - x1) * (y2 - y1) / (x2 - x1) + y1;
    x1 = left;
  }
  if (right1 < x2) {
    y2 = (right1 - x2) * (y2 - y1) / (x2 - x1) + y2;
    x2 = right1;
  }
  const double top = inst->bboxTop, bottom1 = static_cast<double>(inst->bboxBottom) + 1;
  // After clipping, both ends above the box, or both at or below bottom + 1, miss.
  if ((y1 < top && y2 < top) || (y1 >= bottom1 && y2 >= bottom1)) return false;
  if (!precise || inst->precise != 1) return true;
  const CSprite* s = Collision_Sprite(inst);
  if (!HasFrames(s)) return false;
  return MaskHitLine(*s, Collision_Placement(inst), RoundToInt32(x1), RoundToInt32(y1), RoundToInt32(x2),
                     RoundToInt32(y2));
}

bool Collision_Instance(CInstance* inst, CInstance* other, bool precise) {
  // An instance never collides with itself, nor when either one is destroyed.
  if (other == inst || inst->destroyed || other->destroyed) return false;
  Instance_EnsureBoundingBox(inst);
  Instance_EnsureBoundingBox(other);
  if (static_cast<double>(other->bboxLeft) >= static_cast<double>(inst->bboxRight) + 1 ||
      static_cast<double>(inst->bboxLeft) >= static_cast<double>(other->bboxRight) + 1 ||
      static_cast<double>(other->bboxTop) >= static_cast<double>(inst->bboxBottom) + 1 ||
      static_cast<double>(inst->bboxTop) >= static_cast<double>(other->bboxBottom) + 1)
    return false;
  const CSprite* a = Collision_Sprite(inst);
  const CSprite* b = Collision_Sprite(other);
  if (!HasFrames(a) || !HasFrames(b)) return false;
  // Masks are consulted when either sprite is precise; the other sprite's mask bytes are still
  // used when present.
  if (!precise || (!a->precise && !b->precise)) return true;
  return MaskHitMask(*a, Collision_Placement(inst), *b, Collision_Placement(other));
}
