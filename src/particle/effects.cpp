// The ready-made effects: two systems (below and above everything) and ordinary
// types made on the first effect and reused.
#include <cmath>

#include "core/numeric.h"
#include "particle/particle.h"

namespace {

// These values index g_types, one slot per effect type, and kEffectTypeCount sets its size; the
// explosion needs two slots, one for its sparks and one for its smoke.
enum EffectType { kExplosion, kExplosionSmoke, kRing, kEllipse, kFirework, kSmoke, kSmokeUp, kStar, kSpark, kFlare,
                  kCloud, kRain, kSnow, kEffectTypeCount };

// -1 means not made yet; PartSystem_Get returns null for it, so the first effect of each layer
// creates its system.
int32_t g_systemBelow = -1, g_systemAbove = -1;
int32_t g_types[kEffectTypeCount];
// All effect types are created together on the first call, after which only the ones game code
// destroyed are made again.
bool g_typesMade = false;

ParticleSystem& EffectSystem(bool above) {
  // The reference lets the new index be stored straight into whichever global this layer uses.
  int32_t& index = above ? g_systemAbove : g_systemBelow;
  if (!PartSystem_Get(index)) {
    index = PartSystem_Create();
    // Depth is set only when the system is made, so a depth that game code sets later lasts until
    // the system has to be created again.
    PartSystem_Get(index)->depth = above ? -100000.0f : 100000.0f;
  }
  return *PartSystem_Get(index);
}

// The effect type, made again when game code destroyed it; reset for this effect.
ParticleType& EffectType(int which) {
  if (!g_typesMade) {
    for (int32_t& t : g_types) t = PartType_Create();
    g_typesMade = true;
  }
  // A type destroyed by game code is recreated, possibly in a different slot, and that index is
  // stored.
  if (!PartType_Get(g_types[which])) g_types[which] = PartType_Create();
  ParticleType& t = *PartType_Get(g_types[which]);
  // PartType_Reset keeps exists and additive, so a blend mode game code set on an effect type
  // survives across effects.
  PartType_Reset(t);
  return t;
}

// Lifetimes are stretched as steps shrink: 15 steps with a factor of 0.5 become 30.
int32_t Life(double steps, double f) { return RoundToInt32(steps / f); }

void SetLife(ParticleType& t, int32_t a, int32_t b) {
  t.lifeMin = a;
  t.lifeMax = b;
}
void SetSize(ParticleType& t, double a, double b, double incr) {
  t.sizeMin = static_cast<float>(a);
  t.sizeMax = static_cast<float>(b);
  t.sizeIncr = static_cast<float>(incr);
}
void SetSpeed(ParticleType& t, double a, double b, double incr) {
  t.speedMin = static_cast<float>(a);
  t.speedMax = static_cast<float>(b);
  t.speedIncr = static_cast<float>(incr);
}
void SetDirection(ParticleType& t, double a, double b) {
  t.dirMin = static_cast<float>(a);
  t.dirMax = static_cast<float>(b);
}
void SetOrientation(ParticleType& t, double a, double b) {
  t.angleMin = static_cast<float>(a);
  t.angleMax = static_cast<float>(b);
}
void SetAlpha2(ParticleType& t, double a1, double a2) {
  t.alpha1 = static_cast<float>(a1);
  t.alpha2 = static_cast<float>((a1 + a2) / 2);
  t.alpha3 = static_cast<float>(a2);
}
void SetColour(ParticleType& t, int32_t colour) {
  t.colourMode = 0;
  t.colour[0] = colour;
}

// 30 over the rate the game really runs at, when both it and the room speed exceed 30.
double SpeedFactor() {
  const ParticleHooks& h = Particle_Hooks();
  // A hook that is not set reads as 30, which makes the factor 1.
  double speed = h.roomSpeed ? h.roomSpeed() : 30, fps = h.fps ? h.fps() : 30;
  // For a room speed of 60 running at 60, the ratio 1 is under 1.2 and the factor is 30/60 = 0.5;
  // running at only 45, the ratio is about 1.33, so the real rate is used and the factor is 30/45,
  // about 0.67.
  if (speed > 30 && fps > 30) return 30 / (speed / fps < 1.2 ? speed : fps);
  return 1;
}

// Particles take their colour from the type, which SetColour has already set for this effect.
void Emit(ParticleSystem& s, double x, double y, int which, int32_t number) {
  PartSystem_CreateParticles(s, x, y, g_types[which], number);
}

}  // namespace

void Effect_Create(bool above, int32_t kind, double x, double y, int32_t size, int32_t colour) {
  // Only kinds 0 to 11 have an effect; any other kind returns before a system or type is touched.
  if (kind < 0 || kind > 11) return;
  // Any size of 0 or less is small and any size of 2 or more is large, so 5 behaves as 2.
  int sz = size <= 0 ? 0 : size >= 2 ? 2 : 1;
  auto pick = [sz](double s, double m, double l) { return sz == 0 ? s : sz == 1 ? m : l; };
  double f = SpeedFactor();
  ParticleSystem& sys = EffectSystem(above);
  int32_t roomW = 0, roomH = 0;
  // With no roomSize hook both sizes stay 0, so rain and snow get a lifetime of 0 and all start
  // near x = 0 (snow at -60).
  if (Particle_Hooks().roomSize) Particle_Hooks().roomSize(&roomW, &roomH);
  switch (kind) {
    case 0: {  // explosion, then one dark puff over it
      ParticleType& t = EffectType(kExplosion);
      t.shape = 10;
      SetOrientation(t, 0, 360);
      SetDirection(t, 0, 360);
      SetAlpha2(t, 0.6, 0);
      SetColour(t, colour);
      double sizeV = pick(0.1, 0.3, 0.4);
      // At medium size every spark starts at 0.3 and grows by 0.1 × f each step.
      SetSize(t, sizeV, sizeV, pick(0.05, 0.1, 0.2) * f);
      double sp = pick(2, 4, 7) * f;
      SetSpeed(t, sp, sp, pick(-0.1, -0.18, -0.2) * f);
      SetLife(t, Life(pick(10, 12, 15), f), Life(pick(15, 17, 20), f));
      // The smoke is given the sparks' longest life, so it lasts as long as the longest-lived
      // spark.
      int32_t life = t.lifeMax;
      ParticleType& d = EffectType(kExplosionSmoke);
      d.shape = 10;
      SetSize(d, sizeV, sizeV, pick(0.1, 0.2, 0.4) * f);
      SetAlpha2(d, 0.8, 0);
      SetColour(d, 0);
      SetLife(d, life, life);
      Emit(sys, x, y, kExplosion, 20);
      Emit(sys, x, y, kExplosionSmoke, 1);
      break;
    }
    case 1:
    case 2: {  // ring, ellipse
      int which = kind == 1 ? kRing : kEllipse;
      ParticleType& t = EffectType(which);
      t.shape = 6;
      // The ellipse differs from the ring only in being squashed to half height and in growing
      // faster.
      if (kind == 2) t.yscale = 0.5f;
      SetSize(t, 0, 0, (kind == 1 ? pick(0.15, 0.25, 0.4) : pick(0.2, 0.35, 0.6)) * f);
      SetAlpha2(t, 1, 0);
      SetColour(t, colour);
      SetLife(t, Life(pick(10, 13, 18), f), Life(pick(12, 15, 20), f));
      Emit(sys, x, y, which, 1);
      break;
    }
    case 3: {  // firework
      ParticleType& t = EffectType(kFirework);
      t.shape = 8;
      SetSize(t, 0.1, 0.2, 0);
      SetSpeed(t, 0.5 * f, pick(3, 6, 8) * f, 0);
      SetDirection(t, 0, 360);
      SetAlpha2(t, 1, 0.4);
      t.gravity = static_cast<float>(pick(0.1, 0.15, 0.17) * f);
      t.gravityDir = 270;
      SetColour(t, colour);
      SetLife(t, Life(pick(15, 20, 30), f), Life(pick(25, 30, 40), f));
      // The count depends only on size: 75, 150 or 250 particles.
      Emit(sys, x, y, kFirework, static_cast<int32_t>(pick(75, 150, 250)));
      break;
    }
    case 4:
    case 5: {  // smoke, smoke going up
      int which = kind == 4 ? kSmoke : kSmokeUp;
      ParticleType& t = EffectType(which);
      t.shape = 10;
      SetSize(t, pick(0.2, 0.4, 0.4), pick(0.4, 0.7, 1), -0.01 * f);
      SetAlpha2(t, 0.4, 0);
      SetColour(t, colour);
      int32_t life = Life(pick(25, 30, 50), f);
      SetLife(t, life, life);
      if (kind == 5) {
        SetSpeed(t, pick(3, 5, 6) * f, pick(4, 6, 7) * f, 0);
        SetDirection(t, 90, 90);
      }
      auto count = static_cast<int32_t>(pick(6, 11, 16));
      auto spread = static_cast<int32_t>(pick(10, 30, 60));
      for (int32_t i = 0; i < count; ++i) {
        // Offsets are whole numbers centred on the point: a spread of 30 gives values from -15 to
        // 14.
        double dx = Part_RandomInt(spread) - spread / 2;
        double dy = Part_RandomInt(spread) - spread / 2;
        Emit(sys, x + dx, y + dy, which, 1);
      }
      break;
    }
    case 6:
    case 7:
    case 8: {  // star, spark, flare
      int which = kind == 6 ? kStar : kind == 7 ? kSpark : kFlare;
      ParticleType& t = EffectType(which);
      // Each of the three kinds has its own shape but uses the same size, spin and lifetime
      // settings.
      t.shape = kind == 6 ? 4 : kind == 7 ? 9 : 8;
      double sizeV = pick(0.4, 0.75, 1.2);
      SetSize(t, sizeV, sizeV, pick(-0.02, -0.03, -0.04) * f);
      SetOrientation(t, 0, 360);
      SetColour(t, colour);
      int32_t life = Life(pick(20, 25, 30), f);
      SetLife(t, life, life);
      Emit(sys, x, y, which, 1);
      break;
    }
    case 9: {  // cloud
      ParticleType& t = EffectType(kCloud);
      t.shape = 10;
      double sizeV = pick(2, 4, 8);
      SetSize(t, sizeV, sizeV, 0);
      t.yscale = 0.5f;
      // Alpha rises from 0 to 0.3 at half life and back to 0, so the cloud fades in and then out.
      t.alpha1 = 0, t.alpha2 = 0.3f, t.alpha3 = 0;
      SetColour(t, colour);
      int32_t life = Life(100, f);
      SetLife(t, life, life);
      Emit(sys, x, y, kCloud, 1);
      break;
    }
    case 10: {  // rain over the whole room; x and y are not used
      ParticleType& t = EffectType(kRain);
      t.shape = 3;
      SetSize(t, 0.2, 0.3, 0);
      t.angleRelative = 1;
      SetSpeed(t, 7 * f, 7 * f, 0);
      SetDirection(t, 260, 260);
      t.alpha1 = t.alpha2 = t.alpha3 = 0.4f;
      SetColour(t, colour);
      // Drops live for about a fifth of the room height in steps: 480 pixels high at factor 1
      // gives 96.
      int32_t life = Life(0.2 * roomH, f);
      SetLife(t, life, life);
      auto count = static_cast<int32_t>(pick(2, 5, 9));
      for (int32_t i = 0; i < count; ++i) {
        // Drops start across 1.2 room widths and between 30 and 10 pixels above the top, so the
        // slanted fall also covers the right edge.
        double px = Part_RandomReal(1) * 1.2 * roomW;
        double py = Part_RandomReal(20) - 30;
        Emit(sys, px, py, kRain, 1);
      }
      break;
    }
    case 11: {  // snow over the whole room
      ParticleType& t = EffectType(kSnow);
      t.shape = 13;
      SetSize(t, 0.1, 0.25, 0);
      t.alpha1 = t.alpha2 = t.alpha3 = 0.6f;
      SetOrientation(t, 0, 360);
      SetSpeed(t, 2.5 * f, 3 * f, 0);
      SetDirection(t, 240, 300);
      t.dirWiggle = 20;
      SetColour(t, colour);
      int32_t life = Life(0.5 * roomH, f);
      SetLife(t, life, life);
      auto count = static_cast<int32_t>(pick(1, 3, 7));
      for (int32_t i = 0; i < count; ++i) {
        // Snow starts shifted 60 pixels left of rain's range, since its direction spreads to both
        // sides of straight down.
        double px = Part_RandomReal(1) * 1.2 * roomW - 60;
        double py = Part_RandomReal(20) - 30;
        Emit(sys, px, py, kSnow, 1);
      }
      break;
    }
    default: break;
  }
}

void Effect_Clear() {
  // Only the particles are removed; both systems and every effect type stay for the next effect.
  if (ParticleSystem* s = PartSystem_Get(g_systemBelow)) s->particles.clear();
  if (ParticleSystem* s = PartSystem_Get(g_systemAbove)) s->particles.clear();
}

void Effect_Forget() {
  // Nothing is destroyed here; the indices are only forgotten, so the next effect creates fresh
  // systems and types.
  g_systemBelow = g_systemAbove = -1;
  g_typesMade = false;
}
