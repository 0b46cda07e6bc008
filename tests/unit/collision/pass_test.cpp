// The collision pass: event order per pair, the solid response, inheritance, and
// the broad phase giving exactly the events of the plain walk with far fewer tests.
#include <random>

#include "collision/collision.h"
#include "sprites/sprite.h"
#include "unit/object/fixture.h"

namespace {

// log(self id, other id)
const std::string kLogPair = "push.v -2.$id$\npush.v -1.$id$\ncall.i log(2)\npopz.v\n";

class Pass : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Sprite_Clear();
    saved_ = Instance_Hooks().computeBoundingBox;
    Instance_Hooks().computeBoundingBox = Collision_ComputeBoundingBox;
    Collision_SetBroadPhase(BroadPhase::Grid);
    Collision_Stats() = {};
  }
  void TearDown() override {
    Collision_RecordHits(nullptr);
    Collision_SetBroadPhase(BroadPhase::Grid);
    Instance_Hooks().computeBoundingBox = saved_;
    GameTest::TearDown();
    Sprite_Clear();
  }
  // A w x h block sprite, every pixel solid.
  static int Block(int w, int h) {
    const int spr = Sprite_AddEmpty();
    CSprite& s = *Sprite_Get(spr);
    s.width = w, s.height = h;
    s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = w - 1, s.bboxBottom = h - 1;
    s.frames.resize(1);
    s.masks.assign(1, std::vector<uint8_t>(static_cast<size_t>(w) * h, 1));
    s.masksValid = true;
    return spr;
  }
  static CInstance* Make(int obj, float x, float y, int sprite, float hs = 0, float vs = 0) {
    CInstance* i = Instance_Create(x, y, obj);
    i->spriteIndex = sprite;
    i->bboxDirty = 1;
    Instance_SetHSpeed(i, hs);
    Instance_SetVSpeed(i, vs);
    return i;
  }
  // One step's worth: previous positions, motion, then the pass.
  static void Step() {
    for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next) {
      i->xprevious = i->x, i->yprevious = i->y;
      Instance_SetPosition(i, i->x + i->hspeed, i->y + i->vspeed);
    }
    Collision_Pass();
  }
  void (*saved_)(CInstance*) = nullptr;
};

TEST_F(Pass, EventsPerPairInOrderWithTheSolidResponse) {
  // 0 ball (events with balls and walls), 1 wall (solid), 2 brick (child of wall),
  // 3 ghost (events with balls only through its parent ball).
  ObjectDef wall = Obj("wall");
  wall.solid = true;
  ASSERT_TRUE(Load({{kLogPair}, {Obj("ball", {Ev(kEvCollision, 0, 0), Ev(kEvCollision, 1, 0)}), wall,
                                 Obj("brick", {}, 1), Obj("ghost", {}, 0)}}));
  EXPECT_EQ(Event_CollisionPairs().size(), 7u);  // the ghost inherits every pair of the ball
  const int spr = Block(8, 8);
  CInstance* a = Make(0, 0, 0, spr, 4, 0);    // 100001
  CInstance* b = Make(0, 12, 0, spr, -4, 0);  // 100002: meets a after one step
  CInstance* w = Make(1, 40, 0, spr);         // 100003
  CInstance* c = Make(0, 30, 0, spr, 4, 0);   // 100004: reaches the wall
  CInstance* g = Make(3, 100, 100, spr);      // 100005: ghost far away
  (void)g;
  Step();
  // a and b meet twice (same object, both ways); c then meets the wall, which
  // has no event of its own: c's event runs, then the wall's (none).
  EXPECT_EQ(Trace(), "100001 100002,100002 100001,100002 100001,100001 100002,100004 100003");
  EXPECT_EQ(a->x, 4);
  EXPECT_EQ(b->x, 8);
  // The solid pair is back where it was and, still overlapping after its motion
  // is replayed, stays there.
  EXPECT_EQ(c->x, 30);
  EXPECT_EQ(w->x, 40);
}

TEST_F(Pass, BrickInheritsTheWallsPairAndParentEventsRun) {
  ASSERT_TRUE(Load({{kLogPair, LogNumber(7)},
                    {Obj("ball", {Ev(kEvCollision, 1, 0)}), Obj("wall", {Ev(kEvCollision, 0, 1)}),
                     Obj("brick", {}, 1), Obj("pebble", {}, 0)}}));
  const int spr = Block(8, 8);
  Make(3, 0, 0, spr);  // a pebble (child of ball) meets a brick (child of wall)
  Make(2, 4, 4, spr);
  Collision_Pass();
  // Pair {2, 3}: the brick (the smaller index) runs the wall's event first, then
  // the pebble the ball's.
  EXPECT_EQ(Trace(), "7,100001 100002");
}

TEST_F(Pass, DestroyedInstancesMeetNoOneElse) {
  ASSERT_TRUE(Load({{kLogPair + Call("instance_destroy", {})}, {Obj("ball", {Ev(kEvCollision, 0, 0)})}}));
  const int spr = Block(8, 8);
  Make(0, 0, 0, spr);
  Make(0, 4, 0, spr);
  Make(0, 8, 0, spr);
  Collision_Pass();
  // 100001 meets 100002: both destroy themselves in their events; 100003 then
  // meets nobody live.
  EXPECT_EQ(Trace(), "100001 100002,100002 100001");
}

// A random room of moving balls and solid walls: the grid gives the same hits, the
// same events and the same positions as the plain walk, with far fewer tests.
TEST_F(Pass, BroadPhaseMatchesThePlainWalk) {
  ObjectDef wall = Obj("wall");
  wall.solid = true;
  // Balls meeting balls push the other one 37 pixels on: events move instances
  // that the walk has not reached yet.
  const std::string push = kLogPair + "push.v -2.$x$\npush.e 37\nadd.i.v\npop.v.v -2.$x$\n";
  ASSERT_TRUE(Load({{kLogPair, push}, {Obj("ball", {Ev(kEvCollision, 0, 1), Ev(kEvCollision, 1, 0)}), wall}}));
  const int spr = Block(8, 8);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 2000), speed(-3, 3);
  std::vector<CInstance*> all;
  for (int k = 0; k < 1000; ++k) {
    const bool isWall = k % 5 == 0;
    all.push_back(Make(isWall ? 1 : 0, pos(rng), pos(rng), spr, isWall ? 0 : speed(rng), isWall ? 0 : speed(rng)));
  }
  struct Saved {
    float x, y, hs, vs;
  };
  std::vector<Saved> start;
  for (CInstance* i : all) start.push_back({i->x, i->y, i->hspeed, i->vspeed});

  struct Run {
    std::vector<CollisionHit> hits;
    std::string trace;
    std::vector<std::pair<float, float>> end;
    int64_t tests;
  };
  auto run = [&](BroadPhase mode) {
    for (size_t n = 0; n < all.size(); ++n) {
      Instance_SetPosition(all[n], start[n].x, start[n].y);
      all[n]->hspeed = start[n].hs, all[n]->vspeed = start[n].vs;
    }
    trace.clear();
    Collision_Stats() = {};
    Run r;
    Collision_SetBroadPhase(mode);
    Collision_RecordHits(&r.hits);
    for (int s = 0; s < 10; ++s) Step();
    Collision_RecordHits(nullptr);
    r.trace = Trace();
    for (CInstance* i : all) r.end.emplace_back(i->x, i->y);
    r.tests = Collision_Stats().pairTests;
    return r;
  };
  const Run plain = run(BroadPhase::AllPairs);
  const Run grid = run(BroadPhase::Grid);
  EXPECT_GT(plain.hits.size(), 20u);
  EXPECT_EQ(grid.hits, plain.hits);
  EXPECT_EQ(grid.trace, plain.trace);
  EXPECT_EQ(grid.end, plain.end);
  EXPECT_LT(grid.tests * 10, plain.tests) << grid.tests << " against " << plain.tests;
}

}  // namespace
