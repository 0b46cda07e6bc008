// The collision pass: a room of 1,000 moving instances with precise round masks
// and a collision event between them, cost per step, with the plain walk of every
// pair beside the grid broad phase (same events, far fewer pair tests).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "collision/collision.h"
#include "instance/instance.h"
#include "object/object.h"
#include "sprites/sprite.h"
#include "variable/variable.h"

namespace {

struct Room {
  std::vector<CInstance*> all;
  Room() {
    Variable_ClearBuiltinBinders();
    Variable_AddBuiltinBinder(Instance_BindVariables);
    Variable_AddBuiltinBinder(Object_BindVariables);
    Variable_Init();
    Variable_PrepareGlobals();
    Instance_InstallInterfaces();
    Instance_Hooks().computeBoundingBox = Collision_ComputeBoundingBox;
    // A precise disc of 16 x 16 with its origin at the centre.
    const int spr = Sprite_AddEmpty();
    CSprite& s = *Sprite_Get(spr);
    s.width = s.height = 16;
    s.xorigin = s.yorigin = 8;
    s.bboxRight = s.bboxBottom = 15;
    s.precise = true;
    s.frames.resize(1);
    std::vector<uint8_t> m(256);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) m[y * 16 + x] = std::hypot(x + 0.5 - 8, y + 0.5 - 8) <= 8;
    s.masks.push_back(m);
    s.masksValid = true;
    // One object colliding with itself: an empty event keeps the pair in the list.
    CGameObject* o = Object_Add();
    auto* e = new CEvent;
    e->hasAction = true;
    o->SetEvent(kEvCollision, o->index, e);
    Object_BuildEventLists();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(0, 1600), speed(-2, 2);
    for (int i = 0; i < 1000; ++i) {
      CInstance* inst = Instance_Create(pos(rng), pos(rng), o->index);
      inst->spriteIndex = spr;
      inst->bboxDirty = 1;
      Instance_SetHSpeed(inst, speed(rng));
      Instance_SetVSpeed(inst, speed(rng));
      all.push_back(inst);
    }
  }
  ~Room() {
    Instance_Shutdown();
    Object_Clear();
    Sprite_Clear();
    Variable_SetInstanceAccess(nullptr);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Collision_SetBroadPhase(BroadPhase::Grid);
  }
  void Step() {
    for (CInstance* i : all) {
      i->xprevious = i->x, i->yprevious = i->y;
      float x = i->x + i->hspeed, y = i->y + i->vspeed;
      if (x < 0) x += 1600;
      if (x >= 1600) x -= 1600;
      if (y < 0) y += 1600;
      if (y >= 1600) y -= 1600;
      Instance_SetPosition(i, x, y);
    }
    Collision_Pass();
  }
};

void BM_CollisionPass1000(benchmark::State& state) {
  Room room;
  Collision_SetBroadPhase(state.range(0) ? BroadPhase::Grid : BroadPhase::AllPairs);
  Collision_Stats() = {};
  int64_t steps = 0;
  for (auto _ : state) {
    room.Step();
    ++steps;
  }
  state.counters["pair_tests_per_step"] = static_cast<double>(Collision_Stats().pairTests) / static_cast<double>(steps);
  state.counters["hits_per_step"] = static_cast<double>(Collision_Stats().hits) / static_cast<double>(steps);
}
BENCHMARK(BM_CollisionPass1000)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMicrosecond);

}  // namespace
