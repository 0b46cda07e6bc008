// The collision pass of the game step: for every pair of the collision pair list,
// every colliding pair of instances gets its two collision events, with the solid
// response around them.
//
// The broad phase keeps exactly the pairs, the order and the results of the plain
// walk over both instance lists: for each instance s of A it asks a uniform grid of
// B's instances for those whose box meets s's box, and tests them in list order.
// Any event may move any instance, so after each hit the grid follows the boxes
// that changed and the walk resumes after the instance just met.
#include <algorithm>
#include <unordered_map>

#include "collision/collision.h"
#include "core/numeric.h"
#include "instance/instance.h"
#include "object/object.h"
#include "step/step.h"

namespace {

BroadPhase g_mode = BroadPhase::Grid;
CollisionStats g_stats;
std::vector<CollisionHit>* g_record = nullptr;

// Lists shorter than this are walked plainly: a grid would cost more than it saves.
constexpr size_t kGridMinimum = 16;
constexpr int kCellShift = 6;  // 64-pixel cells
constexpr int64_t kMaxCellsPerBox = 64;

bool Solid(const CInstance* i) { return i->solid != 0; }

void BackToPrevious(CInstance* i) {
  Instance_SetPosition(i, i->xprevious, i->yprevious);
  i->pathPosition = std::clamp(i->pathPositionPrevious, 0.0f, 1.0f);
}

void AdvanceAndMove(CInstance* i) {
  auto& advance = Step_Hooks().advancePath;
  if (i->pathIndex >= 0 && advance) advance(i);
  Instance_SetPosition(i, i->x + i->hspeed, i->y + i->vspeed);
}

// Tests one pair of instances and, on a hit, runs the events and the solid
// response. True when events ran (anything may have moved).
bool Meet(CInstance* s, CInstance* t) {
  ++g_stats.pairTests;
  if (!Collision_Instance(s, t, true)) return false;
  ++g_stats.hits;
  if (g_record) g_record->push_back({s->id, t->id});
  if (Solid(s) || Solid(t)) {
    BackToPrevious(s);
    BackToPrevious(t);
  }
  PerformEvent(s, t, kEvCollision, t->objectIndex);
  PerformEvent(t, s, kEvCollision, s->objectIndex);
  if (Solid(s) || Solid(t)) {
    AdvanceAndMove(s);
    AdvanceAndMove(t);
    if (Collision_Instance(s, t, true)) {
      BackToPrevious(s);
      BackToPrevious(t);
    }
  }
  return true;
}

bool Takes(const CInstance* i, int64_t stamp) { return i->Live() && i->creationStamp <= stamp; }

std::vector<CInstance*> Snapshot(const CGameObject* o) {
  std::vector<CInstance*> out;
  out.reserve(static_cast<size_t>(std::max(o->ownInstances.count, 0)));
  for (ObjectInstanceLink* k = o->ownInstances.first; k; k = k->next) out.push_back(k->instance);
  return out;
}

// B's instances by the cells their boxes cover; boxes over too many cells are
// candidates everywhere. After events only the instances whose boxes changed move.
class Grid {
 public:
  explicit Grid(const std::vector<CInstance*>& list) : list_(list), boxes_(list.size()), placed_(list.size(), kNone) {
    for (size_t n = 0; n < list_.size(); ++n) Place(n);
  }
  // Follows every box that changed since it was placed.
  void Refresh() {
    for (size_t n = 0; n < list_.size(); ++n) {
      CInstance* t = list_[n];
      if (!t->Live()) continue;
      Instance_EnsureBoundingBox(t);
      const IntBox& b = boxes_[n];
      if (placed_[n] != kNone && b.left == t->bboxLeft && b.top == t->bboxTop && b.right == t->bboxRight &&
          b.bottom == t->bboxBottom)
        continue;
      Remove(n);
      Place(n);
    }
  }
  // Positions in the list, ascending and at least `from`, of instances whose cells
  // meet the box.
  void Query(const IntBox& b, size_t from, std::vector<size_t>& out) const {
    out.clear();
    for (size_t n : everywhere_)
      if (n >= from) out.push_back(n);
    if (Cells(b) > kMaxCellsPerBox * 16) {
      for (size_t n = from; n < list_.size(); ++n)
        if (placed_[n] == kInCells) out.push_back(n);
    } else {
      ForCells(b, [&](uint64_t key) {
        auto it = cells_.find(key);
        if (it == cells_.end()) return;
        for (size_t n : it->second)
          if (n >= from) out.push_back(n);
      });
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

 private:
  static constexpr uint8_t kNone = 0, kInCells = 1, kEverywhere = 2;
  void Place(size_t n) {
    CInstance* t = list_[n];
    if (!t->Live()) return;
    Instance_EnsureBoundingBox(t);
    const IntBox b{t->bboxLeft, t->bboxTop, t->bboxRight, t->bboxBottom};
    boxes_[n] = b;
    if (Cells(b) > kMaxCellsPerBox) {
      everywhere_.push_back(n);
      placed_[n] = kEverywhere;
      return;
    }
    ForCells(b, [&](uint64_t key) { cells_[key].push_back(n); });
    placed_[n] = kInCells;
  }
  void Remove(size_t n) {
    auto drop = [n](std::vector<size_t>& v) {
      auto it = std::find(v.begin(), v.end(), n);
      if (it != v.end()) v.erase(it);
    };
    if (placed_[n] == kEverywhere) drop(everywhere_);
    if (placed_[n] == kInCells)
      ForCells(boxes_[n], [&](uint64_t key) {
        auto it = cells_.find(key);
        if (it != cells_.end()) drop(it->second);
      });
    placed_[n] = kNone;
  }
  static int64_t Cell(int32_t v) { return static_cast<int64_t>(v) >> kCellShift; }
  static int64_t Cells(const IntBox& b) {
    return (Cell(b.right) - Cell(b.left) + 1) * (Cell(b.bottom) - Cell(b.top) + 1);
  }
  template <typename F>
  static void ForCells(const IntBox& b, F f) {
    for (int64_t cx = Cell(b.left); cx <= Cell(b.right); ++cx)
      for (int64_t cy = Cell(b.top); cy <= Cell(b.bottom); ++cy)
        f((static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy));
  }
  const std::vector<CInstance*>& list_;
  std::vector<IntBox> boxes_;
  std::vector<uint8_t> placed_;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
  std::vector<size_t> everywhere_;
};

void PlainPair(const std::vector<CInstance*>& as, const std::vector<CInstance*>& bs, int64_t stamp) {
  for (CInstance* s : as) {
    if (!Takes(s, stamp)) continue;
    for (CInstance* t : bs) {
      if (!Takes(s, stamp)) break;
      if (Takes(t, stamp)) Meet(s, t);
    }
  }
}

void GridPair(const std::vector<CInstance*>& as, const std::vector<CInstance*>& bs, int64_t stamp) {
  Grid grid(bs);
  std::vector<size_t> candidates;
  for (CInstance* s : as) {
    size_t from = 0;
    while (Takes(s, stamp)) {
      Instance_EnsureBoundingBox(s);
      const IntBox b{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom};
      grid.Query(b, from, candidates);
      bool eventsRan = false;
      for (size_t n : candidates) {
        CInstance* t = bs[n];
        if (!Takes(t, stamp)) continue;
        if (Meet(s, t)) {
          eventsRan = true;
          from = n + 1;
          break;
        }
      }
      if (!eventsRan) break;
      grid.Refresh();
    }
  }
}

}  // namespace

void Collision_SetBroadPhase(BroadPhase mode) { g_mode = mode; }
BroadPhase Collision_GetBroadPhase() { return g_mode; }
CollisionStats& Collision_Stats() { return g_stats; }
void Collision_RecordHits(std::vector<CollisionHit>* out) { g_record = out; }

void Collision_Pass() {
  for (const CollisionPair& pair : Event_CollisionPairs()) {
    const int64_t stamp = Event_AdvanceStamp();
    CGameObject* a = Object_Get(pair.a);
    CGameObject* b = Object_Get(pair.b);
    if (!a || !b) continue;
    // The lists as they stand: instances created by events join them later and
    // are skipped by their stamp anyway.
    const std::vector<CInstance*> as = Snapshot(a);
    const std::vector<CInstance*> bs = pair.a == pair.b ? as : Snapshot(b);
    if (g_mode == BroadPhase::Grid && bs.size() >= kGridMinimum && as.size() * bs.size() >= kGridMinimum * kGridMinimum)
      GridPair(as, bs, stamp);
    else
      PlainPair(as, bs, stamp);
  }
}
