// The bounding box of an instance and the per-pixel tests against a sprite's
// masks. Single precision where the mapping asks for it; this folder is built
// without contraction of multiply-adds so the results do not depend on the machine.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "collision/collision.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "sprites/sprite.h"

namespace {

// Computes instance bounding boxes and answers pixel-exact hit tests against a sprite's collision
// masks. Collision_ComputeBoundingBox and Collision_Placement capture an instance's box, rounded
// position, scale, angle and frame; the region tests clip to that box and map each room pixel back
// into mask coordinates, through Mapper or, for unscaled and unrotated placements, a direct
// integer offset. MaskView decides solidity and treats a frame without a usable mask as solid over
// the sprite's full rectangle. Regions larger than kMaxMaskPixels count as hits without being
// scanned.
constexpr float kPiF = 3.1415927f;

float Radians(float degrees) { return degrees * kPiF / 180.0f; }

int32_t FloorToInt(float v) { return SaturateToInt32(std::floor(static_cast<double>(v))); }

// A mask coordinate from whole-pixel offsets that may be far outside any mask.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The mask of a frame (null when the sprite has none of the right size) and
// whether a mapped pixel is solid.
struct MaskView {
  // Null means every in-bounds pixel of the width by height rectangle is solid.
  const uint8_t* bytes = nullptr;
  int32_t width = 0, height = 0;
  bool Solid(int32_t mx, int32_t my) const {
    // Coordinates outside the sprite rectangle are never solid.
    if (mx < 0 || my < 0 || mx >= width || my >= height) return false;
    return !bytes || bytes[static_cast<size_t>(my) * width + mx] != 0;
  }
};

// The frame wraps over the mask count, negatives included: frame -1 with 3 masks uses mask 2. A
// mask whose byte count is not width times height is left out, so bytes stays null.
MaskView ViewOf(const CSprite& s, int64_t frame) {
  MaskView v;
  v.width = s.width;
  v.height = s.height;
  if (s.masksValid && !s.masks.empty()) {
    const int64_t n = static_cast<int64_t>(s.masks.size());
    int64_t i = frame % n;
    if (i < 0) i += n;
    const std::vector<uint8_t>& m = s.masks[static_cast<size_t>(i)];
    if (m.size() == static_cast<size_t>(std::max(s.width, 0)) * std::max(s.height, 0)) v.bytes = m.data();
  }
  return v;
}

// Without valid masks the MaskHit tests report a hit for anything that reached them inside the
// box.
bool MasksPresent(const CSprite& s) { return s.masksValid && !s.masks.empty(); }

// Maps a room pixel into the sprite by the general formula (the rotation of -angle).
struct Mapper {
  float s, c, sx, sy, ox, oy;
  int32_t ix, iy;
  // Rotates by the negated angle to undo the instance's rotation; Map divides out the scale and
  // adds the sprite origin back.
  Mapper(const CSprite& spr, const MaskPlacement& p) {
    const float b = -p.angle * kPiF / 180.0f;
    s = std::sin(b);
    c = std::cos(b);
    sx = p.xscale;
    sy = p.yscale;
    ox = static_cast<float>(spr.xorigin);
    oy = static_cast<float>(spr.yorigin);
    ix = p.ix;
    iy = p.iy;
  }
  // dx and dy are room offsets from the rounded instance position; flooring sends a mapped -0.5 to
  // column -1, outside the mask.
  void Map(float dx, float dy, int32_t* mx, int32_t* my) const {
    *mx = FloorToInt((dy * s + dx * c) / sx + ox);
    *my = FloorToInt((dy * c - dx * s) / sy + oy);
  }
  void MapPixel(int32_t px, int32_t py, int32_t* mx, int32_t* my) const {
    Map(static_cast<float>(static_cast<int64_t>(px) - ix), static_cast<float>(static_cast<int64_t>(py) - iy), mx, my);
  }
};

// Unscaled, practically unrotated placements skip the float mapping and use whole-pixel offsets.
bool Plain(const MaskPlacement& p) { return p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f; }

// Inclusive count, 0 for an inverted range: Span(3, 5) is 3.
int64_t Span(int32_t lo, int32_t hi) { return hi < lo ? 0 : static_cast<int64_t>(hi) - lo + 1; }

// Walks the pixels of a region in rows of columns; stops at the first solid one that
// `inside` admits. The region is already clipped to the box.
template <typename Inside>
bool ScanRegion(const CSprite& spr, const MaskPlacement& p, IntBox r, Inside inside) {
  // An empty clip misses; a region over kMaxMaskPixels counts as a hit without a scan, so the cost
  // stays bounded.
  if (Span(r.left, r.right) == 0 || Span(r.top, r.bottom) == 0) return false;
  if (Span(r.left, r.right) * Span(r.top, r.bottom) > kMaxMaskPixels) return true;
  const MaskView m = ViewOf(spr, p.frame);
  const Mapper map(spr, p);
  const bool plain = Plain(p);
  // Columns outer, rows inner; 64-bit counters keep a right or bottom edge at INT32_MAX from
  // overflowing the increment.
  for (int64_t i = r.left; i <= r.right; ++i)
    for (int64_t j = r.top; j <= r.bottom; ++j) {
      if (!inside(static_cast<int32_t>(i), static_cast<int32_t>(j))) continue;
      int32_t mx, my;
      if (plain) {
        // The room offset from the rounded position plus the origin is the mask pixel.
        mx = Clamp32(spr.xorigin + (i - p.ix));
        my = Clamp32(spr.yorigin + (j - p.iy));
      } else {
        map.MapPixel(static_cast<int32_t>(i), static_cast<int32_t>(j), &mx, &my);
      }
      if (m.Solid(mx, my)) return true;
    }
  return false;
}

// Intersection of two boxes; disjoint boxes give an inverted box that Span reports as empty.
IntBox Clip(const IntBox& box, const IntBox& rect) {
  return {std::max(box.left, rect.left), std::max(box.top, rect.top), std::min(box.right, rect.right),
          std::min(box.bottom, rect.bottom)};
}

}  // namespace

// A mask index of 0 or more overrides the drawn sprite for collisions.
const CSprite* Collision_Sprite(const CInstance* inst) {
  return Sprite_Get(inst->maskIndex >= 0 ? inst->maskIndex : inst->spriteIndex);
}

// Also clears bboxDirty and copies the sprite's precise flag onto the instance, where the tests
// read it to decide whether to consult masks.
void Collision_ComputeBoundingBox(CInstance* inst) {
  const CSprite* s = Collision_Sprite(inst);
  inst->bboxDirty = 0;
  // Without a sprite the box is the single pixel at the truncated position and precise is off.
  if (!s) {
    inst->bboxLeft = inst->bboxRight = TruncToInt32(inst->x);
    inst->bboxTop = inst->bboxBottom = TruncToInt32(inst->y);
    inst->precise = 0;
    return;
  }
  const int L = s->bboxLeft, T = s->bboxTop, R = s->bboxRight, B = s->bboxBottom;
  const int ox = s->xorigin, oy = s->yorigin;
  if (inst->angle == 0) {
    const double sx = inst->xscale, sy = inst->yscale;
    // Unrotated: left from the scaled offset of the sprite box from its origin, right from the
    // scaled width. L 0, R 15, origin 8, scale 1, x 100 give 92..107; scale -1 gives 108 and 91,
    // swapped to 91..108.
    int32_t left = RoundToInt32((static_cast<double>(L) - ox) * sx + inst->x);
    int32_t right = RoundToInt32((static_cast<double>(R) - L + 1) * sx + left - 1);
    if (right < left) std::swap(left, right);
    int32_t top = RoundToInt32((static_cast<double>(T) - oy) * sy + inst->y);
    int32_t bottom = RoundToInt32((static_cast<double>(B) - T + 1) * sy + top - 1);
    if (bottom < top) std::swap(top, bottom);
    inst->bboxLeft = left, inst->bboxRight = right, inst->bboxTop = top, inst->bboxBottom = bottom;
  } else {
    const float sx = inst->xscale, sy = inst->yscale;
    // Offsets in 64 bits: the box and origin of a sprite from the file are unchecked.
    const float u0 = static_cast<float>(int64_t{std::min(L, R)} - ox) * sx;
    // u and w span the scaled sprite box relative to its origin, from the low edge to the last
    // pixel of the high edge; min and max order L, R and T, B first.
    const float u1 = static_cast<float>(int64_t{std::max(L, R)} - ox + 1) * sx - 1;
    const float w0 = static_cast<float>(int64_t{std::min(T, B)} - oy) * sy;
    const float w1 = static_cast<float>(int64_t{std::max(T, B)} - oy + 1) * sy - 1;
    const float r = Radians(inst->angle);
    const float c = std::cos(r), sn = std::sin(r);
    // Extremes of the rotated corners; the sine terms enter y with the opposite sign because room
    // y grows downward.
    inst->bboxLeft = RoundToInt32(inst->x + std::min(c * u0, c * u1) + std::min(sn * w0, sn * w1));
    inst->bboxRight = RoundToInt32(inst->x + std::max(c * u0, c * u1) + std::max(sn * w0, sn * w1));
    inst->bboxTop = RoundToInt32(inst->y + std::min(c * w0, c * w1) - std::max(sn * u0, sn * u1));
    inst->bboxBottom = RoundToInt32(inst->y + std::max(c * w0, c * w1) - std::min(sn * u0, sn * u1));
  }
  inst->precise = s->precise ? 1 : 0;
}

// Snapshot for the mask tests, so the box must already be current; the frame is the image index
// truncated toward zero.
MaskPlacement Collision_Placement(const CInstance* inst) {
  MaskPlacement p;
  p.box = {inst->bboxLeft, inst->bboxTop, inst->bboxRight, inst->bboxBottom};
  p.ix = RoundToInt32(inst->x);
  p.iy = RoundToInt32(inst->y);
  p.xscale = inst->xscale;
  p.yscale = inst->yscale;
  p.angle = inst->angle;
  p.frame = TruncToInt64(inst->imageIndex);
  return p;
}

bool MaskHitPoint(const CSprite& s, const MaskPlacement& p, int32_t px, int32_t py) {
  // The box test has already passed, so no masks counts as a hit; a sprite without frames misses.
  if (!MasksPresent(s)) return true;
  if (s.frames.empty()) return false;
  const MaskView m = ViewOf(s, p.frame);
  const float dx = static_cast<float>(static_cast<int64_t>(px) - p.ix);
  const float dy = static_cast<float>(static_cast<int64_t>(py) - p.iy);
  int32_t mx, my;
  // Near-zero angle: only the scale is divided out, floored as in Mapper.
  if (std::fabs(p.angle) < 0.0001f) {
    mx = FloorToInt(dx / p.xscale + static_cast<float>(s.xorigin));
    my = FloorToInt(dy / p.yscale + static_cast<float>(s.yorigin));
  } else {
    Mapper(s, p).Map(dx, dy, &mx, &my);
  }
  return m.Solid(mx, my);
}

bool MaskHitRectangle(const CSprite& s, const MaskPlacement& p, IntBox rect) {
  if (!MasksPresent(s)) return true;
  if (s.frames.empty()) return false;
  return ScanRegion(s, p, Clip(p.box, rect), [](int32_t, int32_t) { return true; });
}

bool MaskHitEllipse(const CSprite& s, const MaskPlacement& p, IntBox rect) {
  if (!MasksPresent(s)) return true;
  if (s.frames.empty()) return false;
  // Halved on integers toward zero; a radius of 0 follows IEEE division.
  const double ex = (static_cast<int64_t>(rect.left) + rect.right) / 2;
  const double rx = (static_cast<int64_t>(rect.right) - rect.left) / 2;
  const double ey = (static_cast<int64_t>(rect.top) + rect.bottom) / 2;
  const double ry = (static_cast<int64_t>(rect.bottom) - rect.top) / 2;
  // Each pixel of the clipped box counts only inside the ellipse: rect 0..5 gives centre 2 and
  // radius 2, so pixel 5 has a = 1.5 and is skipped.
  return ScanRegion(s, p, Clip(p.box, rect), [&](int32_t i, int32_t j) {
    const double a = (i - ex) / rx, b = (j - ey) / ry;
    return a * a + b * b <= 1;
  });
}

bool MaskHitLine(const CSprite& s, const MaskPlacement& p, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
  if (!MasksPresent(s)) return true;
  if (s.frames.empty()) return false;
  // Horizontal or vertical lines reduce to a one-pixel-wide rectangle scan.
  if (xa == xb || ya == yb)
    return MaskHitRectangle(s, p, {xa, std::min(ya, yb), xb, std::max(ya, yb)});
  const MaskView m = ViewOf(s, p.frame);
  const Mapper map(s, p);
  auto solidAt = [&](float x, float y) {
    int32_t mx, my;
    map.Map(x - static_cast<float>(p.ix), y - static_cast<float>(p.iy), &mx, &my);
    return m.Solid(mx, my);
  };
  const int64_t dxAbs = std::llabs(static_cast<int64_t>(xb) - xa), dyAbs = std::llabs(static_cast<int64_t>(yb) - ya);
  // Steeper than 45 degrees: walk rows from the upper end, clipped to the box, stepping x by k per
  // row; the other branch walks columns with y stepping by k. A clipped run over kMaxMaskPixels
  // counts as a hit.
  if (dxAbs < dyAbs) {
    int32_t xt = xa, ymin = ya, xo = xb, ymax = yb;
    if (yb < ya) xt = xb, ymin = yb, xo = xa, ymax = ya;
    const float k = static_cast<float>(static_cast<int64_t>(xo) - xt) / static_cast<float>(static_cast<int64_t>(ymax) - ymin);
    const int32_t from = std::max(ymin, p.box.top), to = std::min(p.box.bottom, ymax);
    if (Span(from, to) > kMaxMaskPixels) return true;
    for (int64_t j = from; j <= to; ++j)
      if (solidAt(static_cast<float>(xt) + static_cast<float>(j - ymin) * k, static_cast<float>(j))) return true;
    return false;
  }
  int32_t x0 = xa, y0 = ya, x1 = xb, y1 = yb;
  if (xb < xa) x0 = xb, y0 = yb, x1 = xa, y1 = ya;
  const float k = static_cast<float>(static_cast<int64_t>(y1) - y0) / static_cast<float>(static_cast<int64_t>(x1) - x0);
  const int32_t from = std::max(x0, p.box.left), to = std::min(p.box.right, x1);
  if (Span(from, to) > kMaxMaskPixels) return true;
  for (int64_t i = from; i <= to; ++i)
    if (solidAt(static_cast<float>(i), static_cast<float>(y0) + static_cast<float>(i - x0) * k)) return true;
  return false;
}

// Has no masks-present shortcut: a sprite without a usable mask is solid over its rectangle
// through MaskView. A hit needs some pixel of the two boxes' overlap to be solid in both masks.
bool MaskHitMask(const CSprite& a, const MaskPlacement& pa, const CSprite& b, const MaskPlacement& pb) {
  if (a.frames.empty() || b.frames.empty()) return false;
  const IntBox r = Clip(pa.box, pb.box);
  if (Span(r.left, r.right) == 0 || Span(r.top, r.bottom) == 0) return false;
  if (Span(r.left, r.right) * Span(r.top, r.bottom) > kMaxMaskPixels) return true;
  const MaskView ma = ViewOf(a, pa.frame), mb = ViewOf(b, pb.frame);
  struct Side {
    const MaskPlacement& p;
    const MaskView& m;
    float qx, qy, s, c, ox, oy;
  };
  auto side = [](const CSprite& spr, const MaskPlacement& p, const MaskView& m) {
    const float rad = -p.angle * kPiF / 180.0f;
    return Side{p, m, 1.0f / p.xscale, 1.0f / p.yscale, std::sin(rad), std::cos(rad),
                static_cast<float>(spr.xorigin), static_cast<float>(spr.yorigin)};
  };
  const Side sa = side(a, pa, ma), sb = side(b, pb, mb);
  // plain needs both placements unscaled and exactly unrotated; turned adds the rotation only when
  // either angle is nonzero, so a merely scaled pair skips the sine and cosine.
  const bool plain = pa.xscale == 1 && pa.yscale == 1 && pb.xscale == 1 && pb.yscale == 1 && pa.angle == 0 &&
                     pb.angle == 0;
  const bool turned = pa.angle != 0 || pb.angle != 0;
  auto solid = [&](const Side& sd, int64_t i, int64_t j) {
    const int64_t di = i - sd.p.ix, dj = j - sd.p.iy;
    int32_t mx, my;
    if (plain) {
      mx = Clamp32(static_cast<int64_t>(sd.ox) + di);
      my = Clamp32(static_cast<int64_t>(sd.oy) + dj);
    } else {
      const float dx = static_cast<float>(di), dy = static_cast<float>(dj);
      if (turned) {
        // Here mapped coordinates are truncated toward zero using reciprocal scales, while Mapper
        // divides and then floors.
        mx = TruncToInt32((dy * sd.s + dx * sd.c) * sd.qx + sd.ox);
        my = TruncToInt32((dy * sd.c - dx * sd.s) * sd.qy + sd.oy);
      } else {
        mx = TruncToInt32(dx * sd.qx + sd.ox);
        my = TruncToInt32(dy * sd.qy + sd.oy);
      }
    }
    return sd.m.Solid(mx, my);
  };
  for (int64_t i = r.left; i <= r.right; ++i)
    for (int64_t j = r.top; j <= r.bottom; ++j)
      if (solid(sa, i, j) && solid(sb, i, j)) return true;
  return false;
}
