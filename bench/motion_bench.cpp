// Grid route planning: mp_grid_path's breadth-first search on a 500 x 500 grid with
// 30% of the cells blocked, corner to corner, beside a plain A* (binary heap,
// Manhattan or octile heuristic) written here over the same cells, with and
// without diagonal moves. Counters: points on the route.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "motion/path.h"
#include "motion/planner.h"

namespace {

constexpr int32_t kSide = 500;

// The grid: seeded walls, the corners free, and a route between them.
int32_t MakeGrid() {
  static int32_t id = -1;
  if (id >= 0) return id;
  for (uint32_t seed = 1;; ++seed) {
    id = MpGrid_Create(0, 0, kSide, kSide, 1, 1);
    MpGrid& g = *MpGrid_Get(id);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pct(0, 99);
    for (int32_t& c : g.cells) c = pct(rng) < 30 ? -1 : 0;
    g.At(0, 0) = 0;
    g.At(kSide - 1, kSide - 1) = 0;
    CPath probe;
    if (MpGrid_Path(g, probe, 0, 0, kSide - 1, kSide - 1, false)) return id;
    MpGrid_Destroy(id);
  }
}

// A plain A* over the grid's cells (-1 blocked): the number of cells on the
// route, 0 when there is none. Diagonal moves cost sqrt 2 and never cut the
// corner of a blocked cell.
int32_t AStar(const MpGrid& g, int32_t hs, int32_t vs, int32_t hg, int32_t vg, bool diagonals) {
  const int32_t W = g.hcells, H = g.vcells;
  const auto n = static_cast<size_t>(W) * static_cast<size_t>(H);
  std::vector<double> cost(n, INFINITY);
  std::vector<int32_t> from(n, -1);
  std::vector<uint8_t> closed(n, 0);
  auto index = [H](int32_t h, int32_t v) { return static_cast<size_t>(h) * static_cast<size_t>(H) + v; };
  auto heuristic = [&](int32_t h, int32_t v) {
    const double dx = std::abs(h - hg), dy = std::abs(v - vg);
    return diagonals ? (dx + dy) + (std::sqrt(2.0) - 2) * std::min(dx, dy) : dx + dy;
  };
  using Item = std::pair<double, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  cost[index(hs, vs)] = 0;
  open.push({heuristic(hs, vs), static_cast<int32_t>(index(hs, vs))});
  const int32_t moves[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  auto free = [&](int32_t h, int32_t v) { return h >= 0 && v >= 0 && h < W && v < H && g.cells[index(h, v)] != -1; };
  while (!open.empty()) {
    const int32_t cur = open.top().second;
    open.pop();
    if (closed[cur]) continue;
    closed[cur] = 1;
    const int32_t h = cur / H, v = cur % H;
    if (h == hg && v == vg) {
      int32_t count = 1;
      for (int32_t c = cur; from[c] >= 0; c = from[c]) ++count;
      return count;
    }
    for (int k = 0; k < (diagonals ? 8 : 4); ++k) {
      const int32_t nh = h + moves[k][0], nv = v + moves[k][1];
      if (!free(nh, nv)) continue;
      if (k >= 4 && !(free(nh, v) && free(h, nv))) continue;
      const size_t ni = index(nh, nv);
      const double c = cost[cur] + (k >= 4 ? std::sqrt(2.0) : 1.0);
      if (c < cost[ni]) {
        cost[ni] = c;
        from[ni] = cur;
        open.push({c + heuristic(nh, nv), static_cast<int32_t>(ni)});
      }
    }
  }
  return 0;
}

void BM_MpGridPath(benchmark::State& state) {
  MpGrid& g = *MpGrid_Get(MakeGrid());
  const bool diagonals = state.range(0) != 0;
  CPath path;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MpGrid_Path(g, path, 0, 0, kSide - 1, kSide - 1, diagonals));
  }
  state.counters["points"] = static_cast<double>(path.Points().size());
}
BENCHMARK(BM_MpGridPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlainAStar(benchmark::State& state) {
  const MpGrid& g = *MpGrid_Get(MakeGrid());
  const bool diagonals = state.range(0) != 0;
  int32_t cells = 0;
  for (auto _ : state) {
    cells = AStar(g, 0, 0, kSide - 1, kSide - 1, diagonals);
    benchmark::DoNotOptimize(cells);
  }
  state.counters["points"] = cells;  // the cells of the route; the end points replace the end cells
}
BENCHMARK(BM_PlainAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
