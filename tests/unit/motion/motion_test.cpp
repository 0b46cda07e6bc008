// The path model (rebuild, positions, the chunk reader, following) and the grid
// search, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "gamedata/gamedata.h"
#include "instance/record.h"
#include "motion/path.h"
#include "motion/planner.h"

namespace {

// Builds paths with Make, reads their polyline through Computed(), and checks rebuilds, sampling
// by length, growth, transformations and caps case by case. The chunk tests fill the shared path
// table from hand-built little-endian bytes, and the following tests add a path to that same table
// and move a CInstance along it with Path_Start and Path_Step. The grid tests create numbered
// grids, mark cells blocked with -1, and let MpGrid_Path write the route into a CPath. Paths and
// grids live in shared tables, so each test that fills one ends by clearing or destroying what it
// added, and later tests start from empty slots.
CPath Make(std::vector<PathPoint> pts, int32_t kind, bool closed, int32_t precision = 4) {
  CPath p;
  p.kind = kind;
  p.closed = closed;
  p.precision = precision;
  p.MutablePoints() = std::move(pts);
  return p;
}

// Keeps only x and y of each computed point, so a whole polyline compares exactly against a table
// of pairs.
std::vector<std::pair<float, float>> XY(const CPath& p) {
  std::vector<std::pair<float, float>> out;
  for (const PathComputedPoint& c : p.Computed()) out.emplace_back(c.x, c.y);
  return out;
}

// Worked lengths: the closed triangle is 100 + 100 + 141.42136 = 341.42136, and the smoothed
// square has four legs of 87.5 - 12.5 = 75, giving 300.
TEST(Path, RebuildMakesTheComputedPolyline) {
  using V = std::vector<std::pair<float, float>>;
  struct Case {
    const char* what;
    CPath path;
    V computed;
    // A length of 0 means the length is left unchecked for that case.
    float length;
  } cases[] = {
      {"straight closed returns to the first point", Make({{0, 0}, {100, 0}, {100, 100}}, 0, true),
       V{{0, 0}, {100, 0}, {100, 100}, {0, 0}}, 341.42136f},
      {"straight open", Make({{0, 0}, {100, 0}, {100, 100}}, 0, false), V{{0, 0}, {100, 0}, {100, 100}}, 200},
      {"any kind but 1 is straight", Make({{0, 0}, {3, 4}}, 7, false), V{{0, 0}, {3, 4}}, 5},
      {"smooth open, precision 0: the ends only", Make({{0, 0}, {100, 0}, {100, 100}}, 1, false, 0),
       V{{0, 0}, {100, 100}}, 141.42136f},
      {"smooth closed, precision 1: one midpoint per corner",
       Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 1, true, 1),
       V{{87.5f, 12.5f}, {87.5f, 87.5f}, {12.5f, 87.5f}, {12.5f, 12.5f}, {87.5f, 12.5f}}, 300},
      {"smooth closed, precision 0: nothing to close", Make({{0, 0}, {100, 0}, {100, 100}}, 1, true, 0), V{}, 0},
      {"smooth, one point, open", Make({{5, 5}}, 1, false), V{{5, 5}, {5, 5}}, 0},
      {"smooth, one point, closed", Make({{5, 5}}, 1, true), V{{5, 5}, {5, 5}}, 0},
      {"smooth, two points, open", Make({{0, 0}, {10, 0}}, 1, false), V{{0, 0}, {10, 0}}, 10},
      {"no points", Make({}, 1, true), V{}, 0},
      {"smooth legs of 4 pixels or less are not refined", Make({{0, 0}, {8, 0}, {8, 8}}, 1, false, 8),
       V{{0, 0}, {7, 1}, {8, 8}}, 0},
  };
  // Only the points are compared when the expected length is 0, which covers the degenerate cases
  // and the short-leg case.
  for (Case& c : cases) {
    EXPECT_EQ(XY(c.path), c.computed) << c.what;
    if (c.length) EXPECT_FLOAT_EQ(c.path.Length(), c.length) << c.what;
  }
}

// Each t is clamped to 0..1 and NaN reads as the start. On the line, t = 0.5 gives x = 50 with the
// speed halfway from 100 to 50, which is 75. On the closed triangle, t = 0.99 gives d = 338.0,
// which is 3.414 short of the end along the diagonal, or 2.4142 on each axis.
TEST(Path, PositionInterpolatesAlongTheLength) {
  const CPath line = Make({{0, 0, 100}, {100, 0, 50}}, 0, false);
  const CPath tri = Make({{0, 0}, {100, 0}, {100, 100}}, 0, true);
  // A single point yields itself and its own speed. An empty path yields the origin at speed 100.
  const CPath dot = Make({{7, 8, 30}}, 0, false);
  const CPath none = Make({}, 0, false);
  struct Case {
    const CPath* path;
    double t, x, y, speed;
  } cases[] = {
      {&line, 0.5, 50, 0, 75},   {&line, 0, 0, 0, 100},   {&line, -3, 0, 0, 100},  {&line, 1, 100, 0, 50},
      {&line, 7, 100, 0, 50},    {&line, NAN, 0, 0, 100}, {&tri, 0.5, 100, 70.710678, 100},
      {&tri, 0.99, 2.4142, 2.4142, 100}, {&dot, 0.5, 7, 8, 30}, {&none, 0.5, 0, 0, 100},
  };
  for (const Case& c : cases) {
    PathSample s = Path_Position(*c.path, c.t);
    EXPECT_NEAR(s.x, c.x, 1e-3) << c.t;
    EXPECT_NEAR(s.y, c.y, 1e-3) << c.t;
    EXPECT_NEAR(s.speed, c.speed, 1e-3) << c.t;
  }
  // The binary search stops where a walk from the first point stops.
  const CPath curve = Make({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 50}, {50, 50}, {50, 50}}, 1, true, 5);
  const std::vector<PathComputedPoint>& pts = curve.Computed();
  // Rebuilds each sample with a plain linear walk: take the last segment whose start distance is
  // at or below d, then interpolate x across it.
  for (int k = 0; k <= 1000; ++k) {
    const double t = k / 1000.0;
    const auto d = static_cast<float>(curve.Length() * t);
    size_t i = 0;
    while (i + 2 < pts.size() && d >= pts[i + 1].distance) ++i;
    // The repeated (50,50) points give zero-length segments. There the reference takes the
    // segment's start x and does not divide by g.
    const double g = static_cast<double>(pts[i + 1].distance) - pts[i].distance;
    const double x = g == 0 ? pts[i].x : pts[i].x + (pts[i + 1].x - static_cast<double>(pts[i].x)) * (d - pts[i].distance) / g;
    // The ends are skipped because t = 0 and t = 1 are compared exactly in the table above.
    if (k > 0 && k < 1000) ASSERT_NEAR(Path_Position(curve, t).x, x, 1e-9) << t;
  }
  // One NaN coordinate makes the total length NaN, so points between the ends are NaN, but t = 1
  // still returns the last point exactly.
  const CPath broken = Make({{0, 0}, {10, 0}, {NAN, 5}, {20, 0}}, 0, false);
  EXPECT_TRUE(std::isnan(broken.Length()));
  EXPECT_TRUE(std::isnan(Path_Position(broken, 0.5).x)) << "a NaN length: no point is defined between the ends";
  EXPECT_EQ(Path_Position(broken, 1).x, 20);
}

TEST(Path, GrowingAStraightOpenPathMatchesARebuild) {
  CPath grown = Make({}, 0, false);
  (void)grown.Length();  // clean: later points are appended without a rebuild
  std::vector<PathPoint> pts;
  for (int i = 0; i < 50; ++i) {
    // The coordinates vary irregularly, for example i = 5 gives (18.5, 8). After every append, the
    // length is compared with a path rebuilt from scratch.
    PathPoint p{static_cast<float>(i * 3.7), static_cast<float>((i * i) % 17), 100};
    pts.push_back(p);
    ASSERT_TRUE(grown.AddPoint(p.x, p.y, p.speed));
    ASSERT_FLOAT_EQ(grown.Length(), Make(pts, 0, false).Length()) << i;
  }
  EXPECT_EQ(XY(grown), XY(Make(pts, 0, false)));
}

// The bounding box of the test path is x 0..100 and y 10..50, centred on (50,30). Rescale 0.5, 2
// therefore maps x 0 to 25 and y 10 to 30 + (10 - 30) * 2 = -10. Rotate 180 sends (0,10) to
// (100,50).
TEST(Path, TransformationsTurnAboutTheBoxCentre) {
  struct Case {
    const char* what;
    void (*apply)(CPath&);
    std::vector<std::pair<float, float>> points;
  } cases[] = {
      {"mirror", [](CPath& p) { Path_Mirror(p); }, {{100, 10}, {0, 10}, {0, 50}}},
      {"flip", [](CPath& p) { Path_Flip(p); }, {{0, 50}, {100, 50}, {100, 10}}},
      {"rescale", [](CPath& p) { Path_Rescale(p, 0.5, 2); }, {{25, -10}, {75, -10}, {75, 70}}},
      {"shift", [](CPath& p) { Path_Shift(p, -1, 2.5); }, {{-1, 12.5f}, {99, 12.5f}, {99, 52.5f}}},
      {"reverse", [](CPath& p) { Path_Reverse(p); }, {{100, 50}, {100, 10}, {0, 10}}},
      {"rotate 180", [](CPath& p) { Path_Rotate(p, 180); }, {{100, 50}, {0, 50}, {0, 10}}},
  };
  for (const Case& c : cases) {
    CPath p = Make({{0, 10}, {100, 10}, {100, 50}}, 0, false);
    c.apply(p);
    ASSERT_EQ(p.Points().size(), c.points.size()) << c.what;
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(p.Points()[i].x, c.points[i].first, 1e-4) << c.what << " " << i;
      EXPECT_NEAR(p.Points()[i].y, c.points[i].second, 1e-4) << c.what << " " << i;
    }
  }
  // With no points, the centre is the origin.
  CPath empty = Make({}, 0, false);
  double cx, cy;
  Path_Centre(empty, &cx, &cy);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
}

TEST(Path, ThePointCountIsCapped) {
  CPath p = Make({}, 0, false);
  p.MutablePoints().resize(kPathMaxPoints);
  // A full path refuses the append and leaves its point count unchanged.
  EXPECT_FALSE(p.AddPoint(1, 2, 3));
  EXPECT_EQ(p.Points().size(), kPathMaxPoints);
  // Huge coordinates and a deep precision stop at the computed cap.
  CPath huge = Make({{-3e38f, 0}, {3e38f, 3e38f}, {3e38f, -3e38f}, {0, 1e38f}}, 1, true, 1000000);
  // The computed polyline may hold at most one more point than the cap.
  EXPECT_LE(huge.Computed().size(), kPathMaxPoints + 1);
}

// ---- The chunk reader ----------------------------------------------------------------------

struct ChunkBytes {
  // The whole file image, including the 8-byte header that Chunk() skips.
  std::vector<uint8_t> bytes;
  // Writes least significant byte first, so 28 becomes 1C 00 00 00.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Copies the float's bit pattern so it can be written as a little-endian word.
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  // The view spans every byte, while offset and length mark the body after the two header words.
  GameDataChunk Chunk() const {
    GameDataChunk c;
    c.file = ByteView(bytes.data(), bytes.size());
    std::memcpy(c.tag, "PATH", 4);
    c.offset = 8;
    c.length = static_cast<uint32_t>(bytes.size() - 8);
    return c;
  }
};

// A chunk of one path record (and an empty slot) with a name string in front:
// [0..7] header, [8] count 2, [12] entry, [16] 0, [20] name length, [24] "ab\0\0",
// [28] the record.
ChunkBytes OnePath(int32_t count, int32_t pointsWritten) {
  ChunkBytes b;
  b.U32(0);
  b.U32(0);
  // Two slots: the entry for slot 0 points at byte 28, and slot 1 holds 0, so it is empty.
  b.U32(2);
  b.U32(28);
  b.U32(0);
  // The name's length, followed by its bytes padded to a word.
  b.U32(2);
  b.bytes.insert(b.bytes.end(), {'a', 'b', 0, 0});
  b.U32(24);  // name
  b.U32(1);   // smooth
  b.U32(0);   // open
  b.U32(12);  // precision, not limited
  // Written unsigned, so -1 arrives as all ones and the reader must treat it as negative.
  b.U32(static_cast<uint32_t>(count));
  // Each point takes 12 bytes (x = i * 10, y = -1.5, speed 100), so a count larger than the points
  // written runs past the chunk.
  for (int i = 0; i < pointsWritten; ++i) {
    b.F32(static_cast<float>(i * 10));
    b.F32(-1.5f);
    b.F32(100);
  }
  return b;
}

TEST(PathChunk, ReadsRecordsAndRefusesWhatDoesNotFit) {
  ChunkBytes good = OnePath(3, 3);
  Path_ReadChunk(good.Chunk());
  ASSERT_EQ(Path_Count(), 2);
  ASSERT_TRUE(Path_Exists(0));
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_EQ(Path_GetName(0), "ab");
  // An empty slot has no path and reads under this placeholder name.
  EXPECT_EQ(Path_GetName(1), "<undefined>");
  EXPECT_EQ(Path_Find("ab"), 0);
  const CPath& p = *Path_Get(0);
  EXPECT_EQ(p.kind, 1);
  EXPECT_FALSE(p.closed);
  EXPECT_EQ(p.precision, 12);
  ASSERT_EQ(p.Points().size(), 3u);
  // The third point has x = 2 * 10.
  EXPECT_EQ(p.Points()[2].x, 20);
  EXPECT_EQ(p.Points()[2].y, -1.5f);

  struct Case {
    const char* what;
    ChunkBytes bytes;
  } bad[] = {
      {"points past the chunk", OnePath(4, 3)},
      {"a negative count", OnePath(-1, 0)},
      {"a huge count", OnePath(0x7FFFFFFF, 1)},
  };
  for (Case& c : bad) {
    EXPECT_THROW(Path_ReadChunk(c.bytes.Chunk()), DataError) << c.what;
  }
  // Leaves the shared table empty for the following tests.
  Path_Clear();
}

// ---- Following ----------------------------------------------------------------------------

TEST(PathFollow, EndActions) {
  // Starts from an empty table so the paths added below get known slots.
  Path_Clear();
  const int32_t line = Path_Add();
  Path_Get(line)->MutablePoints() = {{0, 0, 100}, {100, 0, 100}};
  Path_Get(line)->closed = false;
  struct Case {
    const char* what;
    int32_t endAction;
    float speed;
    int steps;
    int ends;             // End Of Path reports
    float position;       // after the steps
    int32_t index;        // path index after the steps
    // Worked values: the path is 100 long, so speed 4 advances 0.04 per step and reaches the end
    // on step 25. Restart at speed 30 goes 1.2 to 0.2, placing x at 10 + 20. Continue moves the
    // origin to 110, placing x at 130. Reverse at 34 goes 1.02 to 0.98, placing x at 108.
    float x, xstart;      // position and origin
  } cases[] = {
      {"stop after 25 steps of 4", 0, 4, 30, 1, 1, -1, 110, 10},
      {"restart wraps", 1, 30, 4, 1, 0.2f, line, 30, 10},
      {"continue moves the origin", 2, 30, 4, 1, 0.2f, line, 130, 110},
      {"reverse: 1.02 becomes 0.98", 3, 34, 3, 1, 0.98f, line, 108, 10},
      {"another value stops", 9, 60, 2, 1, 1, -1, 110, 10},
      {"speed 0 never ends", 0, 0, 5, 0, 0, line, 10, 10},
  };
  for (const Case& c : cases) {
    CInstance inst;
    inst.x = 10;
    inst.y = 5;
    // The path is placed relative to the instance, so its origin is x = 10.
    Path_Start(&inst, line, c.speed, 1, 0, true, c.endAction);
    int ends = 0;
    for (int i = 0; i < c.steps; ++i) ends += Path_Step(&inst) ? 1 : 0;
    EXPECT_EQ(ends, c.ends) << c.what;
    EXPECT_NEAR(inst.pathPosition, c.position, 1e-5) << c.what;
    EXPECT_EQ(inst.pathIndex, c.index) << c.what;
    EXPECT_NEAR(inst.x, c.x, 1e-3) << c.what;
    EXPECT_EQ(inst.y, 5) << c.what;
    EXPECT_NEAR(inst.pathXStart, c.xstart, 1e-3) << c.what;
    // Following sets the position directly and leaves the instance's own motion at zero.
    EXPECT_EQ(inst.speed, 0) << c.what;
    EXPECT_EQ(inst.hspeed, 0) << c.what;
  }
  // Starting on an empty path does nothing but clear the path index.
  const int32_t empty = Path_Add();
  CInstance inst;
  inst.x = 3;
  Path_Start(&inst, empty, 4, 1, 0, false, 0);
  EXPECT_EQ(inst.pathIndex, -1);
  EXPECT_EQ(inst.x, 3);
  // A scale of 0 keeps the instance at the origin without advancing.
  Path_Start(&inst, line, 4, 0, 0, true, 0);
  EXPECT_FALSE(Path_Step(&inst));
  EXPECT_EQ(inst.pathPosition, 0);
  // The instance stays at its new origin of 3 because nothing advances.
  EXPECT_EQ(inst.x, 3);
  Path_Clear();
}

// ---- Grids ---------------------------------------------------------------------------------

std::vector<std::pair<float, float>> Points(const CPath& p) {
  // Lists the route's stored points, where Points() in the earlier helper lists the computed
  // polyline.
  std::vector<std::pair<float, float>> out;
  for (const PathPoint& q : p.Points()) out.emplace_back(q.x, q.y);
  return out;
}

TEST(Grid, BreadthFirstSearch) {
  using V = std::vector<std::pair<float, float>>;
  // Ten by ten cells of 32 pixels. Cell centres fall at 16 + 32k, and the grid ends at 320.
  const int32_t id = MpGrid_Create(0, 0, 10, 10, 32, 32);
  MpGrid& g = *MpGrid_Get(id);
  CPath p;
  EXPECT_TRUE(MpGrid_Path(g, p, 16, 16, 16, 112, false));
  EXPECT_EQ(Points(p), (V{{16, 16}, {16, 48}, {16, 80}, {16, 112}}));
  EXPECT_FALSE(p.closed);
  EXPECT_TRUE(MpGrid_Path(g, p, 3, 4, 20, 30, true));
  // Start and goal share cell (0,0), so the route is just the two exact coordinates.
  EXPECT_EQ(Points(p), (V{{3, 4}, {20, 30}}));
  // Blocked corner: no diagonal beside a blocked orthogonal cell.
  g.At(1, 0) = -1;
  EXPECT_TRUE(MpGrid_Path(g, p, 16, 16, 48, 48, true));
  EXPECT_EQ(Points(p), (V{{16, 16}, {16, 48}, {48, 48}}));
  g.At(0, 1) = -1;
  EXPECT_FALSE(MpGrid_Path(g, p, 16, 16, 48, 48, true));
  EXPECT_EQ(Points(p), (V{{16, 16}, {16, 48}, {48, 48}})) << "a failed search keeps the path";
  EXPECT_FALSE(MpGrid_Path(g, p, 16, 16, 320, 16, true)) << "goal outside";
  EXPECT_FALSE(MpGrid_Path(g, p, 48, 16, 16, 16, true)) << "start blocked";
  // Free cells are 0 and blocked cells -1, so any positive value would be a mark left behind by
  // the search.
  for (int32_t cell : g.cells) ASSERT_LE(cell, 0) << "search marks are cleared";
  MpGrid_Destroy(id);
  EXPECT_EQ(MpGrid_Get(id), nullptr);
}

TEST(Grid, TheQueueGrowsAndKeepsItsOrder) {
  // A wide open grid searched from its middle with diagonals: the frontier
  // outgrows the first 4096 entries.
  const int32_t id = MpGrid_Create(0, 0, 1400, 1400, 1, 1);
  CPath p;
  ASSERT_TRUE(MpGrid_Path(*MpGrid_Get(id), p, 700, 700, 0, 0, true));
  EXPECT_GT(MpGrid_QueueCapacity(), 4096u);
  EXPECT_EQ(p.Points().size(), 701u);
  ASSERT_TRUE(MpGrid_Path(*MpGrid_Get(id), p, 700, 700, 0, 0, false));
  EXPECT_EQ(p.Points().size(), 1401u);
  EXPECT_FLOAT_EQ(p.Length(), 1400);
  EXPECT_EQ(p.Points()[1].x + p.Points()[1].y, 1399) << "one cell from the start";
  MpGrid_DestroyAll();
}

TEST(Grid, CreationRefusesWhatCannotWork) {
  struct Case {
    int32_t h, v, w, hgt;
    bool ok;
  } cases[] = {
      {0, 0, 1, 1, true},      {100000, 1, 1, 1, true},  {100000, 100000, 1, 1, false}, {10, 10, 0, 5, false},
      {10, 10, 5, -1, false},  {-1, 10, 5, 5, false},    {2048, 1024, 1, 1, true},      {2048, 1025, 1, 1, false},
  };
  // The pairs bracket the cell-count limit: 2048 × 1024 = 2,097,152 is accepted, while 2048 × 1025
  // = 2,099,200 is refused.
  for (const Case& c : cases) EXPECT_EQ(MpGrid_Create(0, 0, c.h, c.v, c.w, c.hgt) >= 0, c.ok) << c.h << "x" << c.v;
  MpGrid_DestroyAll();
  // Lowest free slot first.
  const int32_t a = MpGrid_Create(0, 0, 1, 1, 1, 1), b = MpGrid_Create(0, 0, 1, 1, 1, 1);
  MpGrid_Destroy(a);
  EXPECT_EQ(MpGrid_Create(0, 0, 1, 1, 1, 1), a);
  // With a reused, the next grid goes past b rather than into a gap.
  EXPECT_EQ(MpGrid_Create(0, 0, 1, 1, 1, 1), b + 1);
  MpGrid_DestroyAll();
}

TEST(Grid, RectanglesCoverCellsClippedToTheGrid) {
  // Origin (10,10), four columns and three rows of 10 pixels. A cell is (coordinate - 10) / 10,
  // truncated.
  const int32_t id = MpGrid_Create(10, 10, 4, 3, 10, 10);
  MpGrid& g = *MpGrid_Get(id);
  auto map = [&] {
    std::string s;
    for (int32_t v = 0; v < g.vcells; ++v) {
      // Rows are printed top to bottom, '#' marks a blocked cell, and '/' ends each row.
      for (int32_t h = 0; h < g.hcells; ++h) s += g.At(h, v) == -1 ? '#' : '.';
      s += '/';
    }
    return s;
  };
  // The corners may come in any order: x 20..35 gives columns 1..2, and y 12..25 gives rows 0..1.
  MpGrid_SetRectangle(g, 35, 25, 20, 12, -1);
  EXPECT_EQ(map(), ".##./.##./..../");
  // y 35..39 falls entirely in row 2, and the x range is clipped to all four columns.
  MpGrid_SetRectangle(g, -1000, 35, 1000, 39, -1);
  EXPECT_EQ(map(), ".##./.##./####/");
  MpGrid_SetRectangle(g, 25, 15, 25, 15, 0);
  EXPECT_EQ(map(), "..#./.##./####/");
  // Truncation toward zero: a point just left of the grid counts as column 0.
  MpGrid_SetRectangle(g, 5, 15, 5, 15, -1);
  EXPECT_EQ(map(), "#.#./.##./####/");
  MpGrid_SetRectangle(g, 1000, 1000, 2000, 2000, 0);
  EXPECT_EQ(map(), "#.#./.##./####/");
  MpGrid_DestroyAll();
}

}  // namespace
