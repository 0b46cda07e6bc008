/*
 * Keeps a global table of paths, filled from the PATH chunk or at run time, with names held in a
 * parallel vector. Each CPath lazily turns its control points into a polyline with cumulative
 * distances: straight paths copy the points, while smooth paths subdivide a quadratic Bezier
 * around each corner. Path_Position samples that polyline with a binary search. The transforms
 * edit control points through MutablePoints, which marks the path dirty, so the next Computed or
 * Length call rebuilds. AddPoint extends a clean straight open path in place instead.
 */
#include "motion/path.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gamedata/gamedata.h"

namespace {

// items and names share indices. A deleted slot has a null item and an empty name, so later
// indices stay valid.
struct Table {
  std::vector<std::unique_ptr<CPath>> items;
  std::vector<std::string> names;
};
Table g_table;

// A record is five 4-byte fields: name offset, kind, closed, precision and point count. Each point
// is three floats: x, y and speed.
constexpr uint32_t kRecordSize = 20;
constexpr uint32_t kPointSize = 12;

// For example, (0,0) to (3,4) gives 5. The sum of squares is narrowed to float before the square
// root.
float Distance(const PathComputedPoint& a, const PathComputedPoint& b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const auto squares = static_cast<float>(dx * dx + dy * dy);
  return std::sqrt(squares);
}

// The distance of the midpoint is left at 0; Rebuild fills it in later.
PathComputedPoint Mid(const PathComputedPoint& a, const PathComputedPoint& b) {
  return {static_cast<float>((static_cast<double>(a.x) + b.x) / 2),
          static_cast<float>((static_cast<double>(a.y) + b.y) / 2),
          static_cast<float>((static_cast<double>(a.speed) + b.speed) / 2), 0};
}

// Squared length, so a value above 16 means a leg longer than 4 pixels.
double Leg(const PathComputedPoint& a, const PathComputedPoint& b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  return dx * dx + dy * dy;
}

// Quadratic Bezier from a through control b to c: its midpoint, each half refined
// while its control leg is longer than 4 pixels.
void Subdivide(std::vector<PathComputedPoint>& out, int32_t depth, const PathComputedPoint& a,
               const PathComputedPoint& b, const PathComputedPoint& c) {
  // depth bounds the recursion, and the point cap bounds the output.
  if (depth == 0 || out.size() >= kPathMaxPoints) return;
  // m is the curve point at t=0.5, computed as (a+2b+c)/4. For example, a=(0,0), b=(8,0), c=(8,8)
  // gives m=(6,2).
  const PathComputedPoint m{
      static_cast<float>((static_cast<double>(a.x) + 2.0 * b.x + c.x) / 4),
      static_cast<float>((static_cast<double>(a.y) + 2.0 * b.y + c.y) / 4),
      static_cast<float>((static_cast<double>(a.speed) + 2.0 * b.speed + c.speed) / 4), 0};
  // The left half is refined before m is pushed and the right half after it, so points come out in
  // curve order.
  if (Leg(a, b) > 16) Subdivide(out, depth - 1, a, Mid(a, b), m);
  // The left recursion may have reached the cap.
  if (out.size() >= kPathMaxPoints) return;
  out.push_back(m);
  if (Leg(c, b) > 16) Subdivide(out, depth - 1, m, Mid(b, c), c);
}

PathComputedPoint AsComputed(const PathPoint& p) { return {p.x, p.y, p.speed, 0}; }

}  // namespace

// ---- CPath ----------------------------------------------------------------------------------

bool CPath::AddPoint(float x, float y, float speed) {
  if (points_.size() >= kPathMaxPoints) return false;
  points_.push_back({x, y, speed});
  // A clean straight open path only grows at its end: no need to rebuild it all
  // (route planners add thousands of points one by one and read the length).
  if (!dirty_ && kind != 1 && !closed) {
    PathComputedPoint p = AsComputed(points_.back());
    // The first point keeps distance 0 from AsComputed.
    if (!computed_.empty()) p.distance = computed_.back().distance + Distance(computed_.back(), p);
    computed_.push_back(p);
    length_ = p.distance;
    return true;
  }
  dirty_ = true;
  return true;
}

const std::vector<PathComputedPoint>& CPath::Computed() const {
  if (dirty_) Rebuild();
  return computed_;
}

float CPath::Length() const {
  if (dirty_) Rebuild();
  return length_;
}

// Closed straight paths repeat point 0 at the end. For smooth paths, a precision that is negative
// or above 8 becomes 8; for example, both 12 and -1 give 8. Indices wrap modulo n, so a closed
// path with 3 points subdivides corners 1, 2 and 0. An open path keeps its end points and
// subdivides corners 1..n-2. With one point, the open polyline is that point twice.
void CPath::Rebuild() const {
  dirty_ = false;
  computed_.clear();
  const size_t n = points_.size();
  if (kind != 1) {
    computed_.reserve(n + 1);
    for (const PathPoint& p : points_) computed_.push_back(AsComputed(p));
    if (closed && n > 0) computed_.push_back(AsComputed(points_[0]));
  } else if (n > 0) {
    const int32_t depth = precision < 0 || precision > kPathMaxSubdivision ? kPathMaxSubdivision : precision;
    auto P = [&](size_t i) { return AsComputed(points_[i % n]); };
    if (!closed) computed_.push_back(P(0));
    const size_t end = closed ? n + 1 : n - 1;  // i = 1 .. n (closed) or 1 .. n - 2 (open)
    for (size_t i = 1; i < end; ++i) {
      const PathComputedPoint prev = P(i - 1), cur = P(i), next = P(i + 1);
      Subdivide(computed_, depth, Mid(prev, cur), cur, Mid(cur, next));
    }
    // With precision 0, Subdivide adds nothing. An open smooth path then keeps only its two end
    // points.
    if (closed) {
      // With nothing added (precision 0) there is no first point to repeat: the
      // path stays empty.
      if (!computed_.empty()) computed_.push_back(computed_.front());
    } else {
      computed_.push_back(P(n - 1));
    }
  }
  // Each distance is the running total from the first point. Path_Position relies on these never
  // decreasing.
  for (size_t i = 0; i < computed_.size(); ++i)
    computed_[i].distance = i == 0 ? 0.0f : computed_[i - 1].distance + Distance(computed_[i - 1], computed_[i]);
  length_ = computed_.empty() ? 0.0f : computed_.back().distance;
}

// ---- The table ----------------------------------------------------------------------------------

int32_t Path_Count() { return static_cast<int32_t>(g_table.items.size()); }

// Null for an index outside the table or for a deleted slot.
CPath* Path_Get(int32_t index) {
  if (index < 0 || index >= Path_Count()) return nullptr;
  return g_table.items[static_cast<size_t>(index)].get();
}

std::string_view Path_GetName(int32_t index) {
  if (!Path_Get(index)) return "<undefined>";
  return g_table.names[static_cast<size_t>(index)];
}

int32_t Path_Add() {
  const auto index = static_cast<int32_t>(g_table.items.size());
  g_table.items.push_back(std::make_unique<CPath>());
  g_table.names.push_back("__newpath" + std::to_string(index));
  return index;
}

// Only an empty slot gets a new path and a fresh name. An existing path is returned unchanged.
CPath* Path_Revive(int32_t index) {
  if (index < 0 || index >= Path_Count()) return nullptr;
  auto& slot = g_table.items[static_cast<size_t>(index)];
  if (!slot) {
    slot = std::make_unique<CPath>();
    g_table.names[static_cast<size_t>(index)] = "__newpath" + std::to_string(index);
  }
  return slot.get();
}

bool Path_Delete(int32_t index) {
  if (!Path_Get(index)) return false;
  g_table.items[static_cast<size_t>(index)].reset();
  g_table.names[static_cast<size_t>(index)].clear();
  return true;
}

// A linear scan that returns the first live slot with that name.
int32_t Path_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_table.items.size(); ++i)
    if (g_table.items[i] && g_table.names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

void Path_Clear() {
  g_table.items.clear();
  g_table.names.clear();
}

// The table is cleared first, and the new entries are moved in only after every record is read, so
// a throw leaves the table empty. A zero list entry keeps its index as an empty slot. The bounds
// checks use 64-bit sums, and count is capped before the multiply. For example, point k lies at
// off+20+12k.
void Path_ReadChunk(const GameDataChunk& c) {
  Path_Clear();
  c.ValidateList();
  const uint32_t n = c.ListCount();
  const ByteView f = c.file;
  const uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.length;
  auto inside = [&](uint64_t at, uint64_t size) { return at >= c.offset && at + size <= chunkEnd; };
  std::vector<std::unique_ptr<CPath>> items(n);
  std::vector<std::string> names(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t off = c.ListEntry(i);
    if (!off) continue;
    if (!inside(off, kRecordSize)) ThrowDataError("path %u: its record at offset %u lies outside the chunk", i, off);
    auto p = std::make_unique<CPath>();
    std::string_view name = f.String(f.U32(off));
    p->kind = f.I32(off + 4);
    p->closed = f.I32(off + 8) != 0;
    p->precision = f.I32(off + 12);
    const int32_t count = f.I32(off + 16);
    if (count < 0 || static_cast<uint64_t>(count) > kPathMaxPoints ||
        !inside(uint64_t{off} + kRecordSize, uint64_t{kPointSize} * static_cast<uint64_t>(count)))
      ThrowDataError("path %u (%.*s): %d points do not fit in the chunk", i, static_cast<int>(name.size()),
                     name.data(), count);
    std::vector<PathPoint>& points = p->MutablePoints();
    points.resize(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
      const uint64_t at = uint64_t{off} + kRecordSize + uint64_t{kPointSize} * static_cast<uint64_t>(k);
      points[static_cast<size_t>(k)] = {f.F32(at), f.F32(at + 4), f.F32(at + 8)};
    }
    names[i] = std::string(name);
    items[i] = std::move(p);
  }
  g_table.items = std::move(items);
  g_table.names = std::move(names);
}

// Registers the reader for the "PATH" chunk in the load pass.
void Path_RegisterChunkReader() { GameData_RegisterReader("PATH", ChunkPass::Load, Path_ReadChunk); }

// ---- Geometry ----------------------------------------------------------------------------------------

PathSample Path_Position(const CPath& path, double t) {
  const std::vector<PathComputedPoint>& pts = path.Computed();
  // An empty polyline gives (0,0) with speed 100.
  if (pts.empty()) return {0, 0, 100};
  const float length = path.Length();
  auto sample = [](const PathComputedPoint& p) { return PathSample{p.x, p.y, p.speed}; };
  // A single point, zero length, t<=0 or a NaN t all give the first point.
  if (pts.size() == 1 || length == 0 || !(t > 0)) return sample(pts.front());
  if (t >= 1) return sample(pts.back());
  const auto d = static_cast<float>(length * t);
  // The segment is where a walk from the first point stops: the last i (at most
  // count - 2) with d >= the distance of every point up to i. Distances never
  // decrease (a NaN makes every later one NaN), so a binary search finds it.
  const auto stop = std::partition_point(pts.begin() + 1, pts.end() - 1,
                                         [d](const PathComputedPoint& p) { return d >= p.distance; });
  // For example, distances 0, 10, 30 and t=0.5 give d=15. The search range holds only point 1,
  // whose distance 10 is at most 15, so i=1. The segment then runs from point 1 to point 2, with
  // w=(15-10)/20=0.25.
  const size_t i = static_cast<size_t>(stop - pts.begin()) - 1;
  const PathComputedPoint& a = pts[i];
  const PathComputedPoint& b = pts[i + 1];
  const double g = static_cast<double>(b.distance) - a.distance;
  // A zero-length segment between duplicate points returns its start point, avoiding a division by
  // 0.
  if (g == 0) return sample(a);
  const double w = (static_cast<double>(d) - a.distance) / g;
  return {a.x + (static_cast<double>(b.x) - a.x) * w, a.y + (static_cast<double>(b.y) - a.y) * w,
          a.speed + (static_cast<double>(b.speed) - a.speed) * w};
}

void Path_Centre(const CPath& path, double* cx, double* cy) {
  // The sentinels make an empty path centre on (0,0).
  double maxX = -100000000.0, maxY = -100000000.0, minX = 100000000.0, minY = 100000000.0;
  for (const PathPoint& p : path.Points()) {
    maxX = std::max<double>(maxX, p.x);
    minX = std::min<double>(minX, p.x);
    maxY = std::max<double>(maxY, p.y);
    minY = std::min<double>(minY, p.y);
  }
  *cx = (maxX + minX) / 2;
  *cy = (maxY + minY) / 2;
}

// Reversing through MutablePoints marks the path for a rebuild.
void Path_Reverse(CPath& path) {
  std::vector<PathPoint>& pts = path.MutablePoints();
  std::reverse(pts.begin(), pts.end());
}

// Mirrors across the vertical line through the centre; x values 0 and 10 give cx=5 and swap
// places.
void Path_Mirror(CPath& path) {
  double cx, cy;
  Path_Centre(path, &cx, &cy);
  for (PathPoint& p : path.MutablePoints()) p.x = static_cast<float>(2 * cx - p.x);
}

void Path_Flip(CPath& path) {
  double cx, cy;
  Path_Centre(path, &cx, &cy);
  for (PathPoint& p : path.MutablePoints()) p.y = static_cast<float>(2 * cy - p.y);
}

// With y pointing down, a positive angle turns counter-clockwise on screen. For example, at 90
// degrees, the offset (1,0) becomes (0,-1). The radians are rounded to float precision.
void Path_Rotate(CPath& path, double angle) {
  double cx, cy;
  Path_Centre(path, &cx, &cy);
  const double a = static_cast<float>(angle * 3.14159265358979323846 / 180.0);
  const double c = std::cos(a), s = std::sin(a);
  for (PathPoint& p : path.MutablePoints()) {
    const double dx = p.x - cx, dy = p.y - cy;
    p.x = static_cast<float>(cx + dx * c + dy * s);
    p.y = static_cast<float>(cy + dy * c - dx * s);
  }
}

// Scales about the centre, so a negative scale also mirrors.
void Path_Rescale(CPath& path, double xscale, double yscale) {
  double cx, cy;
  Path_Centre(path, &cx, &cy);
  for (PathPoint& p : path.MutablePoints()) {
    p.x = static_cast<float>(cx + (p.x - cx) * xscale);
    p.y = static_cast<float>(cy + (p.y - cy) * yscale);
  }
}

// Moves every point by the offsets, with no centre involved.
void Path_Shift(CPath& path, double xshift, double yshift) {
  for (PathPoint& p : path.MutablePoints()) {
    p.x = static_cast<float>(p.x + xshift);
    p.y = static_cast<float>(p.y + yshift);
  }
}

void Path_CopyFrom(CPath& dest, const CPath& src) {
  // A self-copy returns early. Otherwise dest rebuilds its polyline on the next read, because
  // MutablePoints marks it dirty.
  if (&dest == &src) return;
  dest.kind = src.kind;
  dest.closed = src.closed;
  dest.precision = src.precision;
  dest.MutablePoints() = src.Points();
}
