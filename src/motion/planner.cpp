/*
 * Moves instances toward a goal and builds routes for them in three ways: by stepping straight at
 * the goal, by trying directions turned further and further from it around obstacles, or by
 * breadth-first search over cell grids. The route builders move the real instance with the same
 * step functions, record each position as a path point, and then put its saved motion back.
 * Potential steps read the shared g_settings, set through Mp_SetPotentialSettings. Grids sit in
 * g_grids by id, with freed slots reused. Searches share one growing queue and write distance
 * marks into cells, which are cleared after each search, leaving 0 and -1.
 */
#include "motion/planner.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "collision/collision.h"
#include "graphics/batch.h"
#include "instance/instance.h"
#include "motion/path.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kNoone = -4;

// g_settings is shared by every potential step and path. Mp_SetPotentialSettings keeps its three
// numbers at 1 or more.
MpPotentialSettings g_settings;

float Distance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  // The squared distance is narrowed to float before the root, so distances carry float precision.
  return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

void MoveTo(CInstance* inst, double x, double y) {
  Instance_SetPosition(inst, static_cast<float>(x), static_cast<float>(y));
}

void TurnTowards(CInstance* inst, double x, double y) {
  Instance_SetDirection(inst, static_cast<float>(Mp_PointDirection(inst->x, inst->y, x, y)));
}

double Normalised(double a) {
  // fmod keeps the sign of its input, hence the correction: -30 gives 330, and 720 gives 0.
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

// A direction succeeds when it is within the turning limit and both the point
// `ahead` steps away and the step point are free; the instance then takes it.
bool TryDirection(CInstance* inst, double a, double stepSize, const MpObstacles& obstacles) {
  double diff = std::fabs(Normalised(a) - Normalised(inst->direction));
  // The gap is folded to 0..180, so a direction of 350 and a candidate of 10 differ by 20, not
  // 340.
  if (diff > 180) diff = 360 - diff;
  // The test is written negated so that a NaN gap fails too.
  if (!(diff <= g_settings.maxRotation)) return false;
  const double theta = a * kPi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // The point checked first lies ahead * stepSize away. With ahead 3 and a step of 4, a place 12
  // pixels out must be free before the 4-pixel step.
  const double far = g_settings.ahead * stepSize;
  // y is subtracted because directions grow counter-clockwise while y grows downward, as
  // Mp_PointDirection shows.
  if (!Mp_IsFree(inst, inst->x + c * far, inst->y - s * far, obstacles)) return false;
  const double sx = inst->x + c * stepSize, sy = inst->y - s * stepSize;
  if (!Mp_IsFree(inst, sx, sy, obstacles)) return false;
  // The instance turns and moves only after both checks pass, so a refused direction leaves it
  // untouched.
  Instance_SetDirection(inst, static_cast<float>(a));
  MoveTo(inst, sx, sy);
  return true;
}

// What a route simulation changes on the instance, put back afterwards.
struct SavedMotion {
  // Only position, direction and the three speeds are saved. Restore puts the position back
  // through Instance_SetPosition and writes the rest directly.
  explicit SavedMotion(CInstance* i)
      : inst(i), x(i->x), y(i->y), direction(i->direction), speed(i->speed), hspeed(i->hspeed), vspeed(i->vspeed) {}
  void Restore() const {
    Instance_SetPosition(inst, x, y);
    inst->direction = direction;
    inst->speed = speed;
    inst->hspeed = hspeed;
    inst->vspeed = vspeed;
  }
  CInstance* inst;
  float x, y, direction, speed, hspeed, vspeed;
};

void StartRoute(CPath& path) {
  // Every route starts as an empty, open path of kind 0, whatever the path held before.
  path.MutablePoints().clear();
  path.kind = 0;
  path.closed = false;
  path.Changed();
}

}  // namespace

bool Mp_IsFree(CInstance* inst, double x, double y, const MpObstacles& obstacles) {
  // A place that is not a number is nowhere an instance can stand.
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
  // With useObject, the place is free only when Collision_InstancePlace answers kNoone for that
  // object. Otherwise checkAll picks Collision_PlaceEmpty over Collision_PlaceFree.
  if (obstacles.useObject) return Collision_InstancePlace(inst, fx, fy, obstacles.object) == kNoone;
  return obstacles.checkAll ? Collision_PlaceEmpty(inst, fx, fy) : Collision_PlaceFree(inst, fx, fy);
}

MpPotentialSettings& Mp_PotentialSettings() { return g_settings; }

void Mp_SetPotentialSettings(double maxRotation, double rotationStep, double ahead, bool onSpot) {
  // Below 1 (NaN too) becomes 1.
  g_settings.maxRotation = maxRotation >= 1 ? maxRotation : 1;
  g_settings.rotationStep = rotationStep >= 1 ? rotationStep : 1;
  g_settings.ahead = ahead >= 1 ? ahead : 1;
  g_settings.onSpot = onSpot;
}

double Mp_PointDirection(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  // A vertical move is settled here: dy > 0 (downward) gives 270, dy < 0 gives 90, and the same
  // point gives 0.
  if (dx == 0) return dy > 0 ? 270.0 : dy < 0 ? 90.0 : 0.0;
  const double a = std::atan2(dy, dx) * 180.0 / kPi;
  // atan2 in degrees is flipped for a downward y. dx 1, dy -1 gives 45; dx 1, dy 1 gives -45 and
  // so 315. Results lie in [0, 360).
  return a <= 0 ? -a : 360.0 - a;
}

bool Mp_LinearStep(CInstance* inst, double gx, double gy, double stepSize, const MpObstacles& obstacles) {
  // Standing on the goal counts as reached, with no turn or move.
  if (inst->x == gx && inst->y == gy) return true;
  const float d = Distance(inst->x, inst->y, gx, gy);
  bool reached = false;
  double tx = gx, ty = gy;
  if (stepSize >= d) {
    reached = true;
  } else {
    // The target is a point stepSize along the line. From (0,0) toward (10,0) with a step of 4 it
    // is (4,0).
    tx = inst->x + (gx - inst->x) * stepSize / d;
    ty = inst->y + (gy - inst->y) * stepSize / d;
  }
  // A blocked target leaves the instance where it is, while `reached` keeps the answer worked out
  // above.
  if (Mp_IsFree(inst, tx, ty, obstacles)) {
    TurnTowards(inst, tx, ty);
    MoveTo(inst, tx, ty);
  }
  return reached;
}

bool Mp_PotentialStep(CInstance* inst, double gx, double gy, double stepSize, const MpObstacles& obstacles) {
  if (inst->x == gx && inst->y == gy) return true;
  // When one step covers the rest of the distance, the answer is true whether or not the goal
  // place was free to move onto.
  if (stepSize >= Distance(inst->x, inst->y, gx, gy)) {
    if (Mp_IsFree(inst, gx, gy, obstacles)) {
      TurnTowards(inst, gx, gy);
      MoveTo(inst, gx, gy);
    }
    return true;
  }
  const double g = Mp_PointDirection(inst->x, inst->y, gx, gy);
  // Directions spread out from the goal direction, g - m before g + m. With rotationStep 30, the
  // order is g, g, g-30, g+30, and so on up to g±150. The first one TryDirection accepts is taken.
  for (double m = 0; m < 180; m += g_settings.rotationStep) {
    if (TryDirection(inst, g - m, stepSize, obstacles)) return false;
    if (TryDirection(inst, g + m, stepSize, obstacles)) return false;
  }
  // When no direction worked, onSpot turns the instance by maxRotation without moving it.
  if (g_settings.onSpot) Instance_SetDirection(inst, static_cast<float>(inst->direction + g_settings.maxRotation));
  return false;
}

bool Mp_LinearPath(CInstance* inst, CPath& path, double gx, double gy, double stepSize,
                   const MpObstacles& obstacles) {
  // A step that is not positive, or is NaN, answers false and leaves the path untouched.
  if (!(stepSize > 0)) return false;
  const SavedMotion saved(inst);
  StartRoute(path);
  for (int32_t steps = 0; steps < kMpMaxRouteSteps; ++steps) {
    // The position is recorded before each step, so the route begins at the instance's own place.
    // kMpMaxRouteSteps bounds the loop.
    path.AddPoint(inst->x, inst->y, 100);
    const float x = inst->x, y = inst->y;
    if (Mp_LinearStep(inst, gx, gy, stepSize, obstacles)) {
      path.AddPoint(static_cast<float>(gx), static_cast<float>(gy), 100);
      // The goal is the last point. Restoring makes the whole simulation leave the instance as it
      // was found.
      saved.Restore();
      return true;
    }
    // A step that did not move the instance means it is blocked, and the search stops instead of
    // repeating the same step.
    if (inst->x == x && inst->y == y) break;
  }
  saved.Restore();
  return false;
}

bool Mp_PotentialPath(CInstance* inst, CPath& path, double gx, double gy, double stepSize, double factor,
                      const MpObstacles& obstacles) {
  // A factor below 1, or NaN, fails at once, as does a step that is not positive.
  if (!(factor >= 1) || !(stepSize > 0)) return false;
  const SavedMotion saved(inst);
  StartRoute(path);
  path.AddPoint(inst->x, inst->y, 100);
  // The path may grow to factor times the straight distance: 100 away with factor 2 allows 200.
  const double maxLength = static_cast<double>(Distance(inst->x, inst->y, gx, gy)) * factor;
  // An instance that cannot move would turn on the spot for ever: a whole turn
  // without moving (or any step without moving, when it does not turn) ends the search.
  const int64_t stillLimit =
      g_settings.onSpot ? static_cast<int64_t>(std::ceil(360.0 / g_settings.maxRotation)) + 1 : 1;
  // With maxRotation 90, stillLimit is ceil(360/90) + 1 = 5 steps in a row without moving.
  int64_t still = 0;
  for (int32_t steps = 0; steps < kMpMaxRouteSteps; ++steps) {
    const float x = inst->x, y = inst->y;
    if (Mp_PotentialStep(inst, gx, gy, stepSize, obstacles)) {
      path.AddPoint(static_cast<float>(gx), static_cast<float>(gy), 100);
      saved.Restore();
      return true;
    }
    path.AddPoint(inst->x, inst->y, 100);
    // The count runs over consecutive steps without movement and resets on any move.
    still = inst->x == x && inst->y == y ? still + 1 : 0;
    // The negated comparison also ends the search when the length is NaN.
    if (still >= stillLimit || !(path.Length() <= maxLength)) break;
  }
  saved.Restore();
  return false;
}

// ---- Grids ------------------------------------------------------------------------------------------

namespace {

// A null slot is a destroyed grid. MpGrid_Create fills the first one before growing the list.
std::vector<std::unique_ptr<MpGrid>> g_grids;

// The search queue shared by every search: a ring of cell indices whose capacity
// only grows (a power of two), so repeated searches allocate nothing.
struct SearchQueue {
  // The ring's size is a power of two starting at 4096, so `& (size - 1)` serves as modulo.
  std::vector<int32_t> ring;
  size_t head = 0, tail = 0, count = 0;

  void Reset() {
    if (ring.empty()) ring.resize(4096);
    head = tail = count = 0;
  }
  void Push(int32_t cell) {
    // A full ring is copied out in queue order into one twice as large, so the head moves to 0 and
    // the tail to count.
    if (count == ring.size()) {
      std::vector<int32_t> bigger(ring.size() * 2);
      for (size_t i = 0; i < count; ++i) bigger[i] = ring[(head + i) & (ring.size() - 1)];
      ring.swap(bigger);
      head = 0;
      tail = count;
    }
    ring[tail] = cell;
    tail = (tail + 1) & (ring.size() - 1);
    ++count;
  }
  // Pop does not check for emptiness; callers test count first.
  int32_t Pop() {
    const int32_t cell = ring[head];
    head = (head + 1) & (ring.size() - 1);
    --count;
    return cell;
  }
};
SearchQueue g_queue;

// First and last cell along one axis covering a..b, clipped to the grid.
void Cover(int64_t a, int64_t b, int32_t origin, int32_t size, int32_t cells, int64_t* first, int64_t* last) {
  *first = std::max<int64_t>(0, (std::min(a, b) - origin) / size);
  *last = std::min<int64_t>((std::max(a, b) - origin) / size, int64_t{cells} - 1);
}

}  // namespace

int32_t MpGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight) {
  // Cell sizes that are not positive, negative counts, or more than kMpMaxGridCells cells give -1
  // and no grid.
  if (cellWidth <= 0 || cellHeight <= 0 || hcells < 0 || vcells < 0 ||
      int64_t{hcells} * int64_t{vcells} > kMpMaxGridCells)
    return -1;
  auto grid = std::make_unique<MpGrid>();
  grid->left = left;
  grid->top = top;
  grid->cellWidth = cellWidth;
  grid->cellHeight = cellHeight;
  grid->hcells = hcells;
  grid->vcells = vcells;
  // Cells are stored column by column at h * vcells + v. All start at 0, which the search treats
  // as free.
  grid->cells.assign(static_cast<size_t>(hcells) * static_cast<size_t>(vcells), 0);
  for (size_t i = 0; i < g_grids.size(); ++i)
    if (!g_grids[i]) {
      g_grids[i] = std::move(grid);
      return static_cast<int32_t>(i);
    }
  g_grids.push_back(std::move(grid));
  return static_cast<int32_t>(g_grids.size() - 1);
}

MpGrid* MpGrid_Get(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= g_grids.size()) return nullptr;
  return g_grids[static_cast<size_t>(id)].get();
}

bool MpGrid_Destroy(int32_t id) {
  // An unknown or already destroyed id answers false.
  if (!MpGrid_Get(id)) return false;
  g_grids[static_cast<size_t>(id)].reset();
  return true;
}

void MpGrid_DestroyAll() {
  g_grids.clear();
  // A fresh queue releases the ring; the next Reset allocates 4096 entries again.
  g_queue = SearchQueue();
}

size_t MpGrid_QueueCapacity() { return g_queue.ring.size(); }

void MpGrid_SetRectangle(MpGrid& grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  int64_t h0, h1, v0, v1;
  // The rectangle's corners may come in either order. Every cell they cover, clipped to the grid,
  // gets `value`.
  Cover(x1, x2, grid.left, grid.cellWidth, grid.hcells, &h0, &h1);
  Cover(y1, y2, grid.top, grid.cellHeight, grid.vcells, &v0, &v1);
  for (int64_t h = h0; h <= h1; ++h)
    for (int64_t v = v0; v <= v1; ++v) grid.At(static_cast<int32_t>(h), static_cast<int32_t>(v)) = value;
}

void MpGrid_AddInstance(MpGrid& grid, CInstance* inst, bool precise) {
  // The bounding box is made current before its edges are read.
  Instance_EnsureBoundingBox(inst);
  int64_t h0, h1, v0, v1;
  Cover(inst->bboxLeft, inst->bboxRight, grid.left, grid.cellWidth, grid.hcells, &h0, &h1);
  Cover(inst->bboxTop, inst->bboxBottom, grid.top, grid.cellHeight, grid.vcells, &v0, &v1);
  for (int64_t h = h0; h <= h1; ++h)
    for (int64_t v = v0; v <= v1; ++v) {
      int32_t& cell = grid.At(static_cast<int32_t>(h), static_cast<int32_t>(v));
      // Without precise, every cell under the bounding box is blocked. With it, only cells whose
      // rectangle collides with the instance are blocked, and cells already at -1 are skipped.
      if (!precise) {
        cell = -1;
        continue;
      }
      if (cell == -1) continue;
      const double x1 = grid.left + static_cast<double>(h) * grid.cellWidth;
      const double y1 = grid.top + static_cast<double>(v) * grid.cellHeight;
      // The cell rectangle is inclusive: a 16-wide cell at 32 spans 32..47.
      if (Collision_Rectangle(inst, static_cast<float>(x1), static_cast<float>(y1),
                              static_cast<float>(x1 + grid.cellWidth - 1), static_cast<float>(y1 + grid.cellHeight - 1),
                              true))
        cell = -1;
    }
}

bool MpGrid_Path(MpGrid& grid, CPath& path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonals) {
  auto cellOf = [&](int32_t x, int32_t y, int32_t* h, int32_t* v) {
    const int64_t dx = int64_t{x} - grid.left, dy = int64_t{y} - grid.top;
    // A point outside the grid has no cell. With left 0 and cellWidth 16, x 40 falls in column 2.
    if (dx < 0 || dy < 0 || dx >= int64_t{grid.cellWidth} * grid.hcells || dy >= int64_t{grid.cellHeight} * grid.vcells)
      return false;
    *h = static_cast<int32_t>(dx / grid.cellWidth);
    *v = static_cast<int32_t>(dy / grid.cellHeight);
    return true;
  };
  int32_t hs, vs, hg, vg;
  // A start or goal outside the grid or blocked fails before the path is touched.
  if (!cellOf(xs, ys, &hs, &vs) || grid.At(hs, vs) == -1 || !cellOf(xg, yg, &hg, &vg) || grid.At(hg, vg) == -1)
    return false;

  const int32_t V = grid.vcells;
  auto free = [&](int32_t h, int32_t v) { return grid.Inside(h, v) && grid.At(h, v) == 0; };
  g_queue.Reset();
  // The start is marked 1 and each neighbour reached gets its parent's value plus 1. Values above
  // 0 are therefore steps from the start plus one. They also mark cells as visited, since free
  // accepts only 0.
  grid.At(hs, vs) = 1;
  g_queue.Push(hs * V + vs);
  bool found = false;
  while (g_queue.count > 0) {
    const int32_t index = g_queue.Pop();
    const int32_t h = index / V, v = index % V;
    const int32_t c = grid.cells[static_cast<size_t>(index)];
    if (h == hg && v == vg) {
      found = true;
      break;
    }
    const bool left = free(h - 1, v), right = free(h + 1, v), up = free(h, v - 1), down = free(h, v + 1);
    auto visit = [&](int32_t nh, int32_t nv) {
      grid.At(nh, nv) = c + 1;
      g_queue.Push(nh * V + nv);
    };
    if (left) visit(h - 1, v);
    if (right) visit(h + 1, v);
    if (up) visit(h, v - 1);
    if (down) visit(h, v + 1);
    if (diagonals) {
      // A diagonal is taken only when both cells beside it are free, so the search never cuts a
      // blocked corner.
      if (left && down && free(h - 1, v + 1)) visit(h - 1, v + 1);
      if (left && up && free(h - 1, v - 1)) visit(h - 1, v - 1);
      if (right && down && free(h + 1, v + 1)) visit(h + 1, v + 1);
      if (right && up && free(h + 1, v - 1)) visit(h + 1, v - 1);
    }
  }

  if (found) {
    // The route is built backward from the goal, each step moving to a neighbour holding one less.
    // The result is reversed at the end so it runs start to goal.
    StartRoute(path);
    path.AddPoint(static_cast<float>(xg), static_cast<float>(yg), 100);
    auto holds = [&](int32_t h, int32_t v, int32_t value) { return grid.Inside(h, v) && grid.At(h, v) == value; };
    auto open = [&](int32_t h, int32_t v) { return grid.Inside(h, v) && grid.At(h, v) != -1; };
    int32_t h = hg, v = vg;
    while (h != hs || v != vs) {
      const int32_t want = grid.At(h, v) - 1;
      // Orthogonal neighbours first; a diagonal only where the search could have
      // taken it, never across the corner of a blocked cell.
      const int32_t dirs[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
      int k = 0;
      for (; k < (diagonals ? 8 : 4); ++k) {
        const int32_t nh = h + dirs[k][0], nv = v + dirs[k][1];
        if (!holds(nh, nv, want)) continue;
        // On the way back, a diagonal needs both cells beside it not blocked, which keeps this
        // walk on moves the search could make.
        if (k >= 4 && !(open(h + dirs[k][0], v) && open(h, v + dirs[k][1]))) continue;
        break;
      }
      if (k == (diagonals ? 8 : 4)) break;  // cannot happen: every reached cell has a predecessor
      h += dirs[k][0];
      v += dirs[k][1];
      // Intermediate cells add their centres: with left 0 and width 16, column 2 gives x 40. The
      // start and goal use their exact coordinates instead.
      if (h != hs || v != vs)
        path.AddPoint(static_cast<float>(grid.left + int64_t{h} * grid.cellWidth + grid.cellWidth / 2),
                      static_cast<float>(grid.top + int64_t{v} * grid.cellHeight + grid.cellHeight / 2), 100);
    }
    path.AddPoint(static_cast<float>(xs), static_cast<float>(ys), 100);
    Path_Reverse(path);
  }
  for (int32_t& cell : grid.cells)
    if (cell > 0) cell = 0;
  return found;
}

void MpGrid_Draw(const MpGrid& grid) {
  const uint32_t alpha = Draw_CurrentAlphaByte();
  // Blocked cells are filled with the colour named red and all others with the one named green,
  // both at the current alpha.
  const uint32_t red = Draw_VertexColour(255, alpha), green = Draw_VertexColour(32768, alpha);
  for (int32_t h = 0; h < grid.hcells; ++h)
    for (int32_t v = 0; v < grid.vcells; ++v) {
      const double x1 = grid.left + static_cast<double>(h) * grid.cellWidth;
      const double y1 = grid.top + static_cast<double>(v) * grid.cellHeight;
      const uint32_t c = grid.cells[static_cast<size_t>(h) * grid.vcells + v] == -1 ? red : green;
      Draw_RectangleColour(x1, y1, x1 + grid.cellWidth, y1 + grid.cellHeight, c, c, c, c, false);
    }
}
