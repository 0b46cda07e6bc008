// Motion planning: linear and potential-field steps of an instance towards a goal,
// the routes they take recorded as paths, and breadth-first search over grids of
// free and blocked cells.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "value/builtin.h"

class CInstance;
class CPath;

// ---- Obstacles ---------------------------------------------------------------------------------

// What counts as an obstacle: the instances an object selector names (useObject),
// else every instance (checkAll) or the solid ones.
struct MpObstacles {
  bool useObject = false;
  int32_t object = -3;
  bool checkAll = false;
};
bool Mp_IsFree(CInstance* inst, double x, double y, const MpObstacles& obstacles);

// ---- Steps and routes -----------------------------------------------------------------------------

struct MpPotentialSettings {
  double maxRotation = 30, rotationStep = 10, ahead = 3;
  bool onSpot = true;
};
MpPotentialSettings& Mp_PotentialSettings();
// Each of the first three below 1 becomes 1.
void Mp_SetPotentialSettings(double maxRotation, double rotationStep, double ahead, bool onSpot);

// Direction from (x1, y1) to (x2, y2) in degrees, 0 .. 360.
double Mp_PointDirection(double x1, double y1, double x2, double y2);

// True when the goal is reached (or within one step).
bool Mp_LinearStep(CInstance* inst, double gx, double gy, double stepSize, const MpObstacles& obstacles);
bool Mp_PotentialStep(CInstance* inst, double gx, double gy, double stepSize, const MpObstacles& obstacles);

// The most steps one route simulates: a tiny step size towards a far goal would
// otherwise run for hours. A route that needs more fails.
constexpr int32_t kMpMaxRouteSteps = 100000;
// Fill the path with the route; the instance's position and direction are kept.
bool Mp_LinearPath(CInstance* inst, CPath& path, double gx, double gy, double stepSize,
                   const MpObstacles& obstacles);
bool Mp_PotentialPath(CInstance* inst, CPath& path, double gx, double gy, double stepSize, double factor,
                      const MpObstacles& obstacles);

// ---- Grids -------------------------------------------------------------------------------------------

// The most cells one grid holds (8 MiB of cells; any route fits in a path).
constexpr int64_t kMpMaxGridCells = int64_t{1} << 21;

struct MpGrid {
  int32_t left = 0, top = 0;
  int32_t cellWidth = 1, cellHeight = 1;
  int32_t hcells = 0, vcells = 0;
  std::vector<int32_t> cells;  // (h, v) at h * vcells + v; -1 blocked, 0 free

  bool Inside(int64_t h, int64_t v) const { return h >= 0 && v >= 0 && h < hcells && v < vcells; }
  int32_t& At(int32_t h, int32_t v) { return cells[static_cast<size_t>(h) * static_cast<size_t>(vcells) + v]; }
};

// A new grid in the lowest empty slot, all cells free; -1 when the sizes are not
// positive (cell counts may be 0) or the grid would be too large.
int32_t MpGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
MpGrid* MpGrid_Get(int32_t id);
bool MpGrid_Destroy(int32_t id);
void MpGrid_DestroyAll();

// Sets the cells covering the rectangle (corners in any order) to value.
void MpGrid_SetRectangle(MpGrid& grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
// Blocks the cells the instance covers (its box, or with precise its pixels).
void MpGrid_AddInstance(MpGrid& grid, CInstance* inst, bool precise);
// Breadth-first search; on success the path runs from the start point through
// the cell centres to the goal point. A failed search leaves the path unchanged.
bool MpGrid_Path(MpGrid& grid, CPath& path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonals);
void MpGrid_Draw(const MpGrid& grid);
// Capacity of the shared search queue (tests, benchmarks).
size_t MpGrid_QueueCapacity();

// ---- Built-ins -------------------------------------------------------------------------------------

std::span<const BuiltinDef> Mp_Builtins();  // mp_* ("Game..")
