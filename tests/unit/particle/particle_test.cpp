// The particle model: tables, creation, the update in its order, bursts, the
// region objects and the drawing on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "../graphics/capture_device.h"
#include "particle/particle.h"
#include "stringmath/random.h"

namespace {

// Seeding the generator with 1 makes every random draw in a test repeat from run to run. Each test
// gets one fresh system and one fresh type, held by index.
class ParticleTest : public testing::Test {
 protected:
  void SetUp() override {
    OutputConsole.SetEchoToStdout(false);
    Random_SetSeed(1);
    sys_ = PartSystem_Create();
    type_ = PartType_Create();
  }
  void TearDown() override {
    // Shutdown frees all tables, so the next test's creates start from the same indices.
    Particle_Shutdown();
    OutputConsole.SetEchoToStdout(true);
  }
  // S and T look the entry up by index on every call, so after a destroy and a re-create they
  // reach whatever now occupies that slot.
  ParticleSystem& S() { return *PartSystem_Get(sys_); }
  ParticleType& T() { return *PartType_Get(type_); }
  int32_t sys_ = -1, type_ = -1;
};

TEST_F(ParticleTest, TablesReuseTheLowestFreeIndex) {
  int32_t a = PartType_Create(), b = PartType_Create();
  PartType_Destroy(a);
  // The destroyed slot of a is the lowest free one, so it is handed out again before the table
  // grows.
  EXPECT_EQ(PartType_Create(), a);
  // With no gap left, the next index follows b.
  EXPECT_EQ(PartType_Create(), b + 1);
  int32_t s2 = PartSystem_Create();
  PartSystem_Destroy(sys_);
  EXPECT_EQ(PartSystem_Get(sys_), nullptr);
  EXPECT_EQ(PartSystem_Create(), sys_);
  EXPECT_EQ(PartSystem_Create(), s2 + 1);
  // Sub-objects: the first free slot, cleared.
  int32_t e0 = PartSub_Create(S().emitters), e1 = PartSub_Create(S().emitters);
  // Setting exists to 0 frees the emitter slot; number is set first to show that the slot is
  // cleared when reused.
  S().emitters[e0].number = 5;
  S().emitters[e0].exists = 0;
  EXPECT_EQ(PartSub_Create(S().emitters), e0);
  EXPECT_EQ(S().emitters[e0].number, 0);
  EXPECT_EQ(e1, 1);
  // Changer and attractor lists start empty and grow only when a sub-object is created.
  EXPECT_EQ(S().changers.size(), 0u);
  int32_t c = PartSub_Create(S().changers);
  // A new changer matches no type until typeFrom is set, and a new attractor defaults to additive.
  EXPECT_EQ(S().changers[c].typeFrom, -1);
  EXPECT_EQ(S().attractors.size(), 0u);
  EXPECT_EQ(S().attractors[PartSub_Create(S().attractors)].additive, 1);
}

TEST_F(ParticleTest, ResetKeepsTheAdditiveFlag) {
  T().additive = 1;
  T().lifeMin = 5;
  T().colour[0] = 0x123456;
  // Reset brings back the defaults, such as life 100 and white, but keeps additive as it was and
  // leaves the type existing.
  PartType_Reset(T());
  EXPECT_EQ(T().additive, 1);
  EXPECT_EQ(T().lifeMin, 100);
  EXPECT_EQ(T().colour[0], 0xFFFFFF);
  EXPECT_EQ(T().exists, 1);
}

TEST_F(ParticleTest, RangedValues) {
  // Equal ends give that end, and b below a gives a with no random draw.
  EXPECT_EQ(Part_Ranged(3, 3, 0), 3);
  EXPECT_EQ(Part_Ranged(5, 2, 1), 5);  // b below a: a, and no draw
  // For each of the distributions 0 to 3, every value stays within [10, 20]; the small margin
  // allows for float rounding.
  for (int d = 0; d < 4; ++d)
    for (int i = 0; i < 500; ++i) {
      double v = Part_Ranged(10, 20, d);
      EXPECT_GE(v, 10);
      EXPECT_LE(v, 20.0001);
    }
  // The same seed gives the same values.
  Random_SetSeed(42);
  double a = Part_Ranged(0, 1, 1), b = Part_Ranged(0, 1, 2);
  Random_SetSeed(42);
  EXPECT_EQ(Part_Ranged(0, 1, 1), a);
  EXPECT_EQ(Part_Ranged(0, 1, 2), b);
  // An argument of 0 gives 0. A negative argument such as -7 gives values from 0 to 6, so only its
  // size counts.
  EXPECT_EQ(Part_RandomInt(0), 0);
  for (int i = 0; i < 100; ++i) {
    EXPECT_LT(Part_RandomInt(-7), 7);
    EXPECT_GE(Part_RandomInt(-7), 0);
  }
}

TEST_F(ParticleTest, LifeOneDiesInTheFirstUpdate) {
  T().lifeMin = T().lifeMax = 1;
  // The return value is the number of particles actually made; with life 1 all three die in the
  // first update.
  EXPECT_EQ(PartSystem_CreateParticles(S(), 0, 0, type_, 3), 3);
  EXPECT_EQ(S().particles.size(), 3u);
  PartSystem_Update(S());
  EXPECT_EQ(S().particles.size(), 0u);
}

TEST_F(ParticleTest, AlphaOverLife) {
  T().lifeMin = T().lifeMax = 10;
  // Alpha runs from alpha1 at birth to alpha2 at mid-life to alpha3 at death. After 5 of 10 steps
  // it is 0.5; after 9 steps it is 4/5 of the way through the second half, 0.5 * (1 - 0.8) = 0.1.
  T().alpha1 = 1, T().alpha2 = 0.5f, T().alpha3 = 0;  // part_type_alpha2(t, 1, 0)
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  EXPECT_FLOAT_EQ(S().particles[0].alpha, 1);
  for (int i = 0; i < 5; ++i) PartSystem_Update(S());
  EXPECT_FLOAT_EQ(S().particles[0].alpha, 0.5f);
  for (int i = 0; i < 4; ++i) PartSystem_Update(S());
  EXPECT_NEAR(S().particles[0].alpha, 0.1f, 1e-6);
}

TEST_F(ParticleTest, ColoursOverLife) {
  T().lifeMin = T().lifeMax = 10;
  // Mode 2 blends the three colours over the life, so at half-life it is wholly colour[1].
  T().colourMode = 2;
  T().colour[0] = 0x0000FF, T().colour[1] = 0x00FF00, T().colour[2] = 0xFF0000;
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  EXPECT_EQ(S().particles[0].colour, 0x0000FF);
  for (int i = 0; i < 5; ++i) PartSystem_Update(S());
  EXPECT_EQ(S().particles[0].colour, 0x00FF00);  // t = 1: all of value 2
  // In mode 3, colour[0..1] bounds red, [2..3] green and [4..5] blue, with red in the low byte.
  // The loop starts at 1 to skip the particle from the first half.
  T().colourMode = 3;  // random RGB within the ranges
  T().colour[0] = 10, T().colour[1] = 20, T().colour[2] = 0, T().colour[3] = 0, T().colour[4] = 200,
  T().colour[5] = 200;
  PartSystem_CreateParticles(S(), 0, 0, type_, 20);
  for (size_t i = 1; i < S().particles.size(); ++i) {
    int32_t c = S().particles[i].colour;
    EXPECT_GE(c & 0xFF, 10);
    EXPECT_LT(c & 0xFF, 20);
    EXPECT_EQ((c >> 8) & 0xFF, 0);
    EXPECT_EQ((c >> 16) & 0xFF, 200);
  }
}

TEST_F(ParticleTest, NegativeStepNumberSpawnsOnAverage) {
  int32_t child = PartType_Create();
  T().lifeMin = T().lifeMax = 100000;
  // A step number of -4 spawns one child per step with chance 1 in 4, so 4000 steps give about
  // 1000. Resizing to 1 drops the children after each update, so every step counts only its own
  // spawns, and the long life keeps the parent alive.
  T().stepNumber = -4;
  T().stepType = child;
  PartType_Get(child)->lifeMin = PartType_Get(child)->lifeMax = 1000;
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  int32_t spawned = 0;
  for (int i = 0; i < 4000; ++i) {
    PartSystem_Update(S());
    spawned += static_cast<int32_t>(S().particles.size() - 1);
    S().particles.resize(1);
  }
  EXPECT_GT(spawned, 850);
  EXPECT_LT(spawned, 1150);
}

// Gravity 2 pointing down cancels speed 2 pointing up: the speed becomes 0, but the direction
// stays 90 and the particle does not move.
TEST_F(ParticleTest, GravityCancellingTheSpeedKeepsTheDirection) {
  T().speedMin = T().speedMax = 2;
  T().dirMin = T().dirMax = 90;
  T().gravity = 2;
  T().gravityDir = 270;
  PartSystem_CreateParticles(S(), 50, 50, type_, 1);
  S().particles[0].direction = 90;
  PartSystem_Update(S());
  const Particle& p = S().particles[0];
  EXPECT_NEAR(p.speed, 0, 1e-6);
  EXPECT_FLOAT_EQ(p.direction, 90);
  EXPECT_NEAR(p.y, 50, 1e-5);
}

// With speed 0 and gravity 1 toward 0 degrees, the speed grows by 1 each step before the move. The
// moves are therefore 1, 2 and 3, giving x = 6. A later gravity at 300 degrees must still leave
// the direction within [0, 360).
TEST_F(ParticleTest, MotionWithGravityAndWrap) {
  T().speedMin = T().speedMax = 0;
  T().gravity = 1;
  T().gravityDir = 0;
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  for (int i = 0; i < 3; ++i) PartSystem_Update(S());
  EXPECT_FLOAT_EQ(S().particles[0].speed, 3);
  EXPECT_FLOAT_EQ(S().particles[0].direction, 0);
  EXPECT_FLOAT_EQ(S().particles[0].x, 6);  // 1 + 2 + 3
  T().gravityDir = 300;
  PartSystem_Update(S());
  float d = S().particles[0].direction;
  EXPECT_GE(d, 0);
  EXPECT_LT(d, 360);
}

TEST_F(ParticleTest, Attractors) {
  struct Case {
    const char* name;
    int32_t kind;
    bool additive;
    float expectX;  // after one update from x = 0 toward an attractor at (10, 0)
  };
  // The particle starts 10 from the attractor, half of the reach of 20. Linear force scales by 1 -
  // 10/20 = 0.5 and quadratic by 0.5^2 = 0.25 of the force 2. An additive attractor adds to speed
  // instead of moving the particle directly.
  const Case cases[] = {
      {"constant, offset", kPartForceConstant, false, 2},
      {"linear, offset", kPartForceLinear, false, 2 * 0.5f},
      {"quadratic, offset", kPartForceQuadratic, false, 2 * 0.25f},
      {"constant, velocity", kPartForceConstant, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied system, so only its own attractor and particle are present.
    PartSystem_Clear(S());
    int32_t a = PartSub_Create(S().attractors);
    S().attractors[a].x = 10;
    S().attractors[a].force = 2;
    S().attractors[a].distance = 20;
    S().attractors[a].kind = c.kind;
    S().attractors[a].additive = c.additive;
    PartSystem_CreateParticles(S(), 0, 0, type_, 1);
    PartSystem_Update(S());
    EXPECT_NEAR(S().particles[0].x, c.expectX, 1e-5);
    // Only additive attractors leave speed behind.
    EXPECT_NEAR(S().particles[0].speed, c.additive ? 2 : 0, 1e-5);
  }
}

// The region is 0..100 on both axes. Particles sit at the centre (50, 50), on the right edge (100,
// 50) and near a corner (99, 99). A rectangle takes all three, so its edge is inside. An ellipse
// or a diamond leaves only the corner one, and a line takes none here.
TEST_F(ParticleTest, DestroyersByShape) {
  struct Case {
    int32_t shape;
    size_t left;  // of particles at the centre, an edge middle and a corner
  };
  const Case cases[] = {{kPartRegionRectangle, 0}, {kPartRegionEllipse, 1}, {kPartRegionDiamond, 1},
                        {kPartRegionLine, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    PartSystem_Clear(S());
    int32_t d = PartSub_Create(S().destroyers);
    ParticleDestroyer& de = S().destroyers[d];
    de.xmin = 0, de.xmax = 100, de.ymin = 0, de.ymax = 100, de.shape = c.shape;
    T().lifeMin = T().lifeMax = 100;
    PartSystem_CreateParticles(S(), 50, 50, type_, 1);
    PartSystem_CreateParticles(S(), 100, 50, type_, 1);
    PartSystem_CreateParticles(S(), 99, 99, type_, 1);
    PartSystem_Update(S());
    EXPECT_EQ(S().particles.size(), c.left);
  }
}

TEST_F(ParticleTest, DeflectorsAndChangers) {
  T().speedMin = T().speedMax = 4;
  T().dirMin = T().dirMax = 270;  // down
  int32_t d = PartSub_Create(S().deflectors);
  ParticleDeflector& de = S().deflectors[d];
  // The particle would move from y = 50 down by 4 into the deflector starting at 52. It is
  // mirrored about its previous position to 50 - 4 = 46, its direction is flipped to 90, and
  // friction 1 takes its speed from 4 to 3.
  de.xmin = 0, de.xmax = 100, de.ymin = 52, de.ymax = 100, de.friction = 1;
  PartSystem_CreateParticles(S(), 50, 50, type_, 1);
  PartSystem_Update(S());
  EXPECT_FLOAT_EQ(S().particles[0].y, 46);  // mirrored about the previous position
  EXPECT_FLOAT_EQ(S().particles[0].direction, 90);
  EXPECT_FLOAT_EQ(S().particles[0].speed, 3);

  int32_t to = PartType_Create();
  PartType_Get(to)->colour[0] = 0x00FF00;
  PartType_Get(to)->speedMin = PartType_Get(to)->speedMax = 9;
  int32_t c = PartSub_Create(S().changers);
  ParticleChanger& ch = S().changers[c];
  ch.xmin = 0, ch.xmax = 100, ch.ymin = 0, ch.ymax = 100, ch.typeFrom = type_, ch.typeTo = to;
  // A shape change swaps the type and its look, such as the colour, but keeps the motion; the
  // target type's speed 9 is not applied.
  ch.kind = kPartChangeShape;
  PartSystem_Update(S());
  EXPECT_EQ(S().particles[0].type, to);
  EXPECT_EQ(S().particles[0].colour, 0x00FF00);
  EXPECT_FLOAT_EQ(S().particles[0].speed, 3);  // shape only: the motion stays
  S().changers[c].typeFrom = to;
  S().changers[c].typeTo = 777;  // no such type: nothing changes
  PartSystem_Update(S());
  EXPECT_EQ(S().particles[0].type, to);
}

TEST_F(ParticleTest, Bursts) {
  int32_t e = PartSub_Create(S().emitters);
  ParticleEmitter& em = S().emitters[e];
  em.xmin = 0, em.xmax = 100, em.ymin = 0, em.ymax = 100, em.distribution = kPartDistrInvGaussian;
  // A count of 0 makes nothing, and -1 makes one particle with a chance of one in one. An emitter
  // or a type that does not exist makes nothing.
  PartSystem_Burst(S(), e, type_, 0);
  EXPECT_EQ(S().particles.size(), 0u);
  PartSystem_Burst(S(), e, type_, -1);  // one in one
  EXPECT_EQ(S().particles.size(), 1u);
  PartSystem_Burst(S(), e + 1, type_, 10);
  PartSystem_Burst(S(), e, type_ + 50, 10);
  EXPECT_EQ(S().particles.size(), 1u);
  S().particles.clear();
  // Every particle stays within the rectangle, and more than 1500 of the 2000 fall outside the
  // central 25..75 square.
  PartSystem_Burst(S(), e, type_, 2000);
  // Inverse Gaussian: most near the edges of the rectangle.
  int nearEdge = 0;
  for (const Particle& p : S().particles) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 100);
    if (p.x < 25 || p.x > 75 || p.y < 25 || p.y > 75) ++nearEdge;
  }
  EXPECT_GT(nearEdge, 1500);
  // A line puts them on the diagonal; an ellipse inside it.
  S().particles.clear();
  // A line region runs from (xmin, ymin) to (xmax, ymax), here the diagonal where x equals y. An
  // ellipse region is the ellipse inscribed in the rectangle, radius 50 about (50, 50).
  S().emitters[e].shape = kPartRegionLine;
  S().emitters[e].distribution = kPartDistrLinear;
  PartSystem_Burst(S(), e, type_, 50);
  for (const Particle& p : S().particles) EXPECT_NEAR(p.x, p.y, 1e-3);
  S().particles.clear();
  S().emitters[e].shape = kPartRegionEllipse;
  PartSystem_Burst(S(), e, type_, 200);
  for (const Particle& p : S().particles)
    EXPECT_LE((p.x - 50) * (p.x - 50) + (p.y - 50) * (p.y - 50), 50 * 50 + 1e-2);
}

TEST_F(ParticleTest, CountsAreLimited) {
  // A negative count or an unknown type makes nothing. Creation stops at kPartMaxParticles, so
  // asking for 100 with 10 places left makes 10, and a burst into a full system adds none.
  EXPECT_EQ(PartSystem_CreateParticles(S(), 0, 0, type_, -5), 0);
  EXPECT_EQ(PartSystem_CreateParticles(S(), 0, 0, type_ + 9, 5), 0);
  EXPECT_EQ(PartSystem_CreateParticles(S(), 0, 0, type_, kPartMaxParticles - 10), kPartMaxParticles - 10);
  EXPECT_EQ(PartSystem_CreateParticles(S(), 0, 0, type_, 100), 10);
  int32_t e = PartSub_Create(S().emitters);
  PartSystem_Burst(S(), e, type_, 100);
  EXPECT_EQ(S().particles.size(), static_cast<size_t>(kPartMaxParticles));
}

TEST_F(ParticleTest, ADestroyedTypeKeepsItsParticles) {
  T().lifeMin = T().lifeMax = 3;
  T().sizeIncr = 1;
  PartSystem_CreateParticles(S(), 0, 0, type_, 2);
  // Destroying the type resets it but leaves its particles alive, so they go on with the reset
  // values.
  PartType_Destroy(type_);
  PartSystem_Update(S());
  EXPECT_EQ(S().particles.size(), 2u);
  EXPECT_FLOAT_EQ(S().particles[0].size, 1);  // the reset type does not grow it
  PartSystem_Update(S());
  PartSystem_Update(S());
  EXPECT_EQ(S().particles.size(), 0u);  // its own lifetime still ends it
}

TEST_F(ParticleTest, SameSeedSameRun) {
  // Each run reseeds and rebuilds the same emitter (Gaussian, 3 per step) from an emptied system,
  // then records the x positions after 40 updates. Both runs must match element for element.
  auto run = [&] {
    Random_SetSeed(77);
    PartSystem_Clear(S());
    T().speedMin = 0, T().speedMax = 3, T().dirMin = 0, T().dirMax = 360, T().dirWiggle = 10;
    T().lifeMin = 5, T().lifeMax = 30;
    int32_t e = PartSub_Create(S().emitters);
    S().emitters[e].xmax = S().emitters[e].ymax = 50;
    S().emitters[e].distribution = kPartDistrGaussian;
    S().emitters[e].number = 3;
    S().emitters[e].type = type_;
    for (int i = 0; i < 40; ++i) PartSystem_Update(S());
    std::vector<float> xs;
    for (const Particle& p : S().particles) xs.push_back(p.x);
    return xs;
  };
  std::vector<float> a = run();
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, run());
}

// For each shape, generating the 64 by 64 image must leave the game generator where it was. Two
// calls must give identical pixels, with some opaque pixels and a transparent top-left corner.
TEST(ParticleShapes, ImagesHaveContentAndAreRepeatable) {
  std::vector<uint32_t> px(64 * 64), again(64 * 64);
  for (int32_t s = 0; s < kPartShapeCount; ++s) {
    SCOPED_TRACE(s);
    Random_SetSeed(5);
    uint32_t before = Random_Next();
    Random_SetSeed(5);
    Particle_ShapeImage(s, px.data());
    EXPECT_EQ(Random_Next(), before);  // the game's generator is not used
    Particle_ShapeImage(s, again.data());
    EXPECT_EQ(px, again);
    int solid = 0;
    for (uint32_t p : px) solid += (p >> 24) > 0;
    EXPECT_GT(solid, 0);
    EXPECT_EQ(px[0] >> 24, 0u);  // the corners stay clear
  }
}

class ParticleDrawTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // Graphics state and the batch are reset and the capture device installed, with white and full
    // alpha set. Then a flush and Forget clear whatever set-up itself recorded, so each test sees
    // only its own draws.
    Graphics() = GraphicsState{};
    Batch_Shutdown();
    Texture_SetDevice(&dev_);
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1);
    Batch_Flush();
    dev_.Forget();
  }
  void TearDown() override {
    // Pending vertices are flushed before the device is removed, and the graphics and texture
    // switch state are put back to defaults for later tests.
    Batch_Flush();
    Particle_Shutdown();
    Texture_SetDevice(nullptr);
    Batch_Shutdown();
    Graphics() = GraphicsState{};
    Texture_Switches() = TextureStageSwitches{};
    ParticleTest::TearDown();
  }
  CaptureDevice dev_{64, 64};
};

TEST_F(ParticleDrawTest, ShapesAreQuadsInDrawOrder) {
  T().shape = 1;
  T().xscale = 2;
  T().sizeMin = T().sizeMax = 0.5f;
  int32_t c1 = 0x0000FF, c2 = 0x00FF00;
  // The system offset x = 1 gives 11.7 and 20.2, which truncate to (11, 20). The quad is 64 * 2 *
  // 0.5 = 64 wide and 64 * 0.5 = 32 high, so the top-left is (11 - 32, 20 - 16). Two particles of
  // 6 vertices each make 12 vertices in one draw.
  PartSystem_CreateParticles(S(), 10.7, 20.2, type_, 1, &c1);
  PartSystem_CreateParticles(S(), 30, 40, type_, 1, &c2);
  S().x = 1;
  PartSystem_Draw(S());
  Batch_Flush();
  std::vector<Vertex24> v = dev_.Vertices();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(dev_.draws.size(), 1u);  // one texture, one run
  // Centred on the truncated sums, 32 x scale x size across each way.
  EXPECT_FLOAT_EQ(v[0].x, 11 - 32);
  EXPECT_FLOAT_EQ(v[0].y, 20 - 16);
  EXPECT_FLOAT_EQ(v[0].u, 0);
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);  // red and blue swapped into vertex order
  EXPECT_EQ(v[6].colour, 0xFF00FF00u);
  // With oldToNew at 0, the newest particle is drawn first, so the green particle's vertices lead.
  S().oldToNew = 0;
  dev_.Forget();
  PartSystem_Draw(S());
  Batch_Flush();
  v = dev_.Vertices();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].colour, 0xFF00FF00u);  // newest first
}

TEST_F(ParticleDrawTest, UndrawableParticlesAreSkipped) {
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  // The first particle gets a shape that does not exist and is skipped, so only the second
  // particle's 6 vertices are drawn.
  T().shape = 99;  // no such shape
  int32_t ok = PartType_Create();
  PartSystem_CreateParticles(S(), 5, 5, ok, 1);
  S().particles[0].lifetime = 100;
  PartSystem_Draw(S());
  Batch_Flush();
  EXPECT_EQ(dev_.Vertices().size(), 6u);
  EXPECT_EQ(Texture_Switches().interpolate[0], 0);  // put back after drawing
}

TEST_F(ParticleDrawTest, RotatedAndAlpha) {
  T().shape = 2;
  T().angleMin = T().angleMax = 90;
  T().alpha1 = 0.5f;
  // Half alpha gives 0.5 * 255 = 127.5, stored as 127 in the top byte of the vertex colour.
  PartSystem_CreateParticles(S(), 0, 0, type_, 1);
  PartSystem_Draw(S());
  Batch_Flush();
  std::vector<Vertex24> v = dev_.Vertices();
  ASSERT_EQ(v.size(), 6u);
  // The top-left corner (-32, -32) turned 90 degrees on screen: (-32, 32).
  EXPECT_NEAR(v[0].x, -32, 1e-4);
  EXPECT_NEAR(v[0].y, 32, 1e-4);
  EXPECT_EQ(v[0].colour >> 24, 127u);
}

}  // namespace
