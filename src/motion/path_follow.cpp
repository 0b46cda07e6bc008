// Instances following paths, and drawing a path.
#include <algorithm>
#include <cmath>

#include "graphics/batch.h"
#include "instance/instance.h"
#include "motion/path.h"

namespace {
constexpr double kPiF = 3.1415927410125732;  // pi as a 32-bit float

// Where position t of the path lands for the instance: relative to the path's
// first point, turned by the orientation, scaled, placed at the origin.
void Place(const CPath& path, const CInstance* inst, double t, double theta, float* x, float* y) {
  const PathSample p = Path_Position(path, t);
  const PathSample p0 = Path_Position(path, 0);
  const double dx = p.x - p0.x, dy = p.y - p0.y;
  const double c = std::cos(theta), s = std::sin(theta);
  *x = static_cast<float>((c * dx + s * dy) * inst->pathScale + inst->pathXStart);
  *y = static_cast<float>((c * dy - s * dx) * inst->pathScale + inst->pathYStart);
}
}  // namespace

void Path_Start(CInstance* inst, int32_t path, double speed, double scale, double orientation, bool relative,
                int32_t endAction) {
  inst->pathIndex = path;
  if (path < 0) return;
  const CPath* p = Path_Get(path);
  if (!p || !(p->Length() > 0)) {
    inst->pathIndex = -1;
    return;
  }
  inst->pathSpeed = static_cast<float>(speed);
  inst->pathPosition = speed >= 0 ? 0.0f : 1.0f;
  inst->pathPositionPrevious = inst->pathPosition;
  inst->pathScale = static_cast<float>(scale);
  inst->pathOrientation = static_cast<float>(orientation);
  inst->pathEndAction = endAction;
  if (relative) {
    inst->pathXStart = inst->x;
    inst->pathYStart = inst->y;
    return;
  }
  // An absolute path lies where its points say: the origin is its first point,
  // and an instance running backwards starts at its last.
  const PathSample first = Path_Position(*p, 0);
  const PathSample here = Path_Position(*p, inst->pathPosition);
  Instance_SetPosition(inst, static_cast<float>(here.x), static_cast<float>(here.y));
  inst->pathXStart = static_cast<float>(first.x);
  inst->pathYStart = static_cast<float>(first.y);
}

bool Path_Step(CInstance* inst) {
  const CPath* path = Path_Get(inst->pathIndex);
  if (!path) return false;
  const float length = path->Length();
  if (!(length > 0)) return false;
  const auto theta = static_cast<float>(inst->pathOrientation * kPiF / 180.0);
  const PathSample here = Path_Position(*path, inst->pathPosition);
  const auto k = static_cast<float>(here.speed / (static_cast<double>(inst->pathScale) * 100.0));
  // A scale of 0 maps the whole path onto its origin: the instance stays there,
  // its position along the path does not move and the end is never reached.
  const bool moves = std::isfinite(k);
  const auto f = moves ? static_cast<float>(inst->pathPosition + inst->pathSpeed * k / length) : inst->pathPosition;
  inst->pathPosition = f;
  bool ended = false;
  if (moves && (f >= 1 || f <= 0)) {
    const float speed = inst->pathSpeed;
    ended = speed != 0;
    switch (inst->pathEndAction) {
      case 0:
        if (speed != 0) {
          inst->pathPosition = 1;
          inst->pathIndex = -1;
        }
        break;
      case 1: inst->pathPosition = f < 0 ? f + 1 : f - 1; break;
      case 2: {
        const PathSample end = Path_Position(*path, 1), start = Path_Position(*path, 0);
        const double dx = end.x - start.x, dy = end.y - start.y;
        const double c = std::cos(static_cast<double>(theta)), s = std::sin(static_cast<double>(theta));
        const double X = (c * dx + s * dy) * inst->pathScale, Y = (c * dy - s * dx) * inst->pathScale;
        if (f < 0) {
          inst->pathPosition = f + 1;
          inst->pathXStart = static_cast<float>(inst->pathXStart - X);
          inst->pathYStart = static_cast<float>(inst->pathYStart - Y);
        } else {
          inst->pathXStart = static_cast<float>(inst->pathXStart + X);
          inst->pathYStart = static_cast<float>(inst->pathYStart + Y);
          inst->pathPosition = f - 1;
        }
        break;
      }
      case 3:
        if (f < 0) {
          inst->pathPosition = -f;
          inst->pathSpeed = std::fabs(speed);
        } else {
          inst->pathPosition = 2 - f;
          inst->pathSpeed = -std::fabs(speed);
        }
        break;
      default:
        inst->pathPosition = 1;
        inst->pathIndex = -1;
        break;
    }
  }
  float X, Y;
  Place(*path, inst, inst->pathPosition, theta, &X, &Y);
  const auto h = static_cast<float>(X - inst->x), v = static_cast<float>(Y - inst->y);
  if (h != inst->hspeed) Instance_SetHSpeed(inst, h);
  if (v != inst->vspeed) Instance_SetVSpeed(inst, v);
  if (inst->speed != 0) Instance_SetSpeed(inst, 0);
  if (X != inst->x || Y != inst->y) Instance_SetPosition(inst, X, Y);
  return ended;
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {
// A strip longer than this goes to the batcher in pieces that share their ends.
constexpr int64_t kStripPiece = 1000;
// Drawing samples a point every 4 pixels; this caps the samples of one path.
constexpr int64_t kMaxDrawSamples = int64_t{1} << 20;
}  // namespace

void Path_Draw(const CPath& path, double x, double y, bool absolute) {
  const PathSample first = Path_Position(path, 0);
  const double ox = absolute ? 0 : x - first.x, oy = absolute ? 0 : y - first.y;
  const double samples = RoundHalfEven(static_cast<double>(path.Length()) * 0.25);
  if (!(samples >= 1)) return;
  const int64_t m = std::min<int64_t>(static_cast<int64_t>(std::min<double>(samples, 1e18)), kMaxDrawSamples);
  const uint32_t colour = Draw_CurrentColour();
  const float z = Draw_Depth();
  for (int64_t start = 0; start < m; start += kStripPiece) {
    const int64_t end = std::min(m, start + kStripPiece);
    Vertex24* v = Batch_Alloc24(gfx::PT_LINESTRIP, nullptr, static_cast<int>(end - start + 1));
    if (!v) return;
    for (int64_t i = start; i <= end; ++i) {
      const PathSample p = Path_Position(path, static_cast<double>(i) / static_cast<double>(m));
      *v++ = {static_cast<float>(p.x + ox), static_cast<float>(p.y + oy), z, colour, 0, 0};
    }
  }
}
