// Paths: the path table (from the PATH chunk and made at run time), straight and
// smooth paths with their computed polyline, points at a fraction of the length,
// the transformations, instances following a path in the game step, and drawing.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value/builtin.h"

class CInstance;
struct GameDataChunk;

struct PathPoint {
  float x = 0, y = 0, speed = 100;
};
struct PathComputedPoint {
  float x = 0, y = 0, speed = 100, distance = 0;
};

// The most control points a path holds; the computed polyline holds at most one
// more than this (subdivision stops adding points there). Adding beyond it is
// refused, so a runaway loop of game code cannot exhaust memory.
constexpr size_t kPathMaxPoints = size_t{1} << 22;
// Subdivision of smooth paths goes at most this deep (the most path_set_precision
// allows), whatever precision the game data stores: deeper levels only refine legs
// longer than 1024 pixels, and each level doubles the points.
constexpr int32_t kPathMaxSubdivision = 8;

class CPath {
 public:
  int32_t kind = 0;  // 1 smooth; any other value straight
  bool closed = true;
  int32_t precision = 4;

  const std::vector<PathPoint>& Points() const { return points_; }
  std::vector<PathPoint>& MutablePoints() {
    dirty_ = true;
    return points_;
  }
  // False when the path already holds kPathMaxPoints points.
  bool AddPoint(float x, float y, float speed);
  // The kind, closed flag or precision changed.
  void Changed() { dirty_ = true; }

  // The computed polyline and its length, rebuilt first when anything changed
  // since (every change rebuilds before the next reading).
  const std::vector<PathComputedPoint>& Computed() const;
  float Length() const;

 private:
  void Rebuild() const;
  std::vector<PathPoint> points_;
  mutable std::vector<PathComputedPoint> computed_;
  mutable float length_ = 0;
  mutable bool dirty_ = true;
};

// ---- The table --------------------------------------------------------------------------

int32_t Path_Count();
// Null for an index outside the table or an empty slot.
CPath* Path_Get(int32_t index);
inline bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }
// "<undefined>" for an invalid index.
std::string_view Path_GetName(int32_t index);
// A new empty path named "__newpath<index>", appended; its index.
int32_t Path_Add();
// Puts a new empty path into an empty slot inside the table (path_assign).
CPath* Path_Revive(int32_t index);
bool Path_Delete(int32_t index);
// First path of that name; -1 when none.
int32_t Path_Find(const char* name);
void Path_Clear();

// The PATH chunk: one record per path (name, kind, closed, precision, point count,
// points). Throws DataError for a record that does not lie inside the chunk.
void Path_ReadChunk(const GameDataChunk& chunk);
void Path_RegisterChunkReader();

// ---- Geometry ------------------------------------------------------------------------------

struct PathSample {
  double x = 0, y = 0, speed = 100;
};
// The point at fraction t of the length (t <= 0 or NaN: the first point).
PathSample Path_Position(const CPath& path, double t);

// Centre of the control points' bounding box.
void Path_Centre(const CPath& path, double* cx, double* cy);
void Path_Reverse(CPath& path);
void Path_Mirror(CPath& path);
void Path_Flip(CPath& path);
void Path_Rotate(CPath& path, double angle);
void Path_Rescale(CPath& path, double xscale, double yscale);
void Path_Shift(CPath& path, double xshift, double yshift);
// dest takes src's kind, closed flag, precision and points.
void Path_CopyFrom(CPath& dest, const CPath& src);

// ---- Instances on paths -------------------------------------------------------------------------

void Path_Start(CInstance* inst, int32_t path, double speed, double scale, double orientation, bool relative,
                int32_t endAction);
// One step along the path; true when the end was reached with a non-zero speed.
bool Path_Step(CInstance* inst);

// ---- Drawing -----------------------------------------------------------------------------------

// The path as a line strip in the current colour; its first point at (x, y) unless absolute.
void Path_Draw(const CPath& path, double x, double y, bool absolute);

// ---- Built-ins -----------------------------------------------------------------------------------

std::span<const BuiltinDef> Path_GameBuiltins();      // path_start, path_end ("Game..")
std::span<const BuiltinDef> Path_ResourceBuiltins();  // the other path_* ("Resource..")
std::span<const BuiltinDef> Path_GraphicBuiltins();   // draw_path ("Graphic..")
