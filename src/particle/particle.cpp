// The type and system tables, creating particles, bursts and the update of a system.
#include "particle/particle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/console.h"
#include "graphics/batch.h"
#include "stringmath/random.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// Each slot holds an owned record reached through get(), so a record's address stays fixed when
// its table grows; this keeps a type reference from EffectType valid after another type is
// created.
CArrayOwned<ParticleType> g_types;
CArrayOwned<ParticleSystem> g_systems;
ParticleHooks g_hooks;

// Lowest free slot of a table of owned records, else a new one.
template <class T>
int32_t TableCreate(CArrayOwned<T>& table) {
  // A slot whose exists flag is 0 is reused first; the caller resets the record and marks it as
  // existing.
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i]->exists) return static_cast<int32_t>(i);
  table.push_back(MemNew<T>());
  return static_cast<int32_t>(table.size() - 1);
}

// The triangle wave of the wiggles: -1 at 0, 1 at 2, -1 at 4.
double Tri(double m) { return (m > 2 ? 4 - m : m) - 1; }

bool InsideRect(const Particle& p, float xmin, float xmax, float ymin, float ymax) {
  return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
}

// The region shapes of destroyers and changers (line handled by the callers).
bool InsideShape(const Particle& p, float xmin, float xmax, float ymin, float ymax, int32_t shape) {
  double w = static_cast<double>(xmax) - xmin, h = static_cast<double>(ymax) - ymin;
  // The point is mapped onto the square from -1 to 1 in each axis: in a region from 0 to 100, x =
  // 75 gives u = 0.5.
  double u = (p.x - (xmin + w / 2)) * 2 / w, v = (p.y - (ymin + h / 2)) * 2 / h;
  switch (shape) {
    case kPartRegionEllipse: return u * u + v * v <= 1;
    case kPartRegionDiamond: return std::fabs(u) + std::fabs(v) <= 1;
    // Any other shape, rectangle included, counts as inside, since callers have already tested the
    // bounding rectangle.
    default: return true;
  }
}

int32_t TruncInt(double v) {
  // NaN becomes 0 and values out of range are clamped to the int32 limits before truncating.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Modes 0, 1 and 2 start from colour[0]; for 1 and 2, Appearance blends towards the later colours
// from the second step on.
int32_t InitialColour(const ParticleType& t) {
  switch (t.colourMode) {
    case 3:
      return static_cast<int32_t>(Colour_MakeRGB(TruncInt(Part_Ranged(t.colour[0], t.colour[1], 0)),
                                                 TruncInt(Part_Ranged(t.colour[2], t.colour[3], 0)),
                                                 TruncInt(Part_Ranged(t.colour[4], t.colour[5], 0))));
    case 4: {
      int32_t h = TruncInt(Part_Ranged(t.colour[0], t.colour[1], 0));
      int32_t s = TruncInt(Part_Ranged(t.colour[2], t.colour[3], 0));
      int32_t v = TruncInt(Part_Ranged(t.colour[4], t.colour[5], 0));
      return static_cast<int32_t>(Colour_MakeHSV(h, s, v));
    }
    case 5:
      // Both colours are masked to 24 bits before merging, with a random weight for each particle.
      return static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(t.colour[0]) & 0xFFFFFF,
                                               static_cast<uint32_t>(t.colour[1]) & 0xFFFFFF, Part_RandomReal(1)));
    default: return t.colour[0];
  }
}

// A new particle of type t at (x, y), its random values drawn in a fixed order.
Particle MakeParticle(const ParticleType& t, int32_t type, double x, double y) {
  Particle p;
  p.alive = 1;
  p.type = type;
  p.x = p.xprevious = static_cast<float>(x);
  p.y = p.yprevious = static_cast<float>(y);
  p.speed = static_cast<float>(Part_Ranged(t.speedMin, t.speedMax, 0));
  p.direction = static_cast<float>(Part_Ranged(t.dirMin, t.dirMax, 0));
  p.angle = static_cast<float>(Part_Ranged(t.angleMin, t.angleMax, 0));
  // A fractional draw is truncated, so a life range of 10 to 15 gives whole numbers of steps.
  p.lifetime = TruncInt(Part_Ranged(t.lifeMin, t.lifeMax, 0));
  p.age = 0;
  p.colour = InitialColour(t);
  p.alpha = t.alpha1;
  p.size = static_cast<float>(Part_Ranged(t.sizeMin, t.sizeMax, 0));
  // A start frame is drawn only when random frames are on; otherwise that random value is not
  // consumed.
  p.startFrame = t.randomFrame ? Part_RandomInt(10000) : 0;
  // This per-particle offset shifts the phase of the direction and speed wiggles in Move, so
  // particles of one type do not wiggle in step.
  p.wiggle = Part_RandomInt(100000);
  return p;
}

// Room for more particles: a full list grows by 100 slots, or by half its size
// once it is large, so that spawning many one at a time stays linear.
bool ReserveOne(ParticleSystem& s) {
  CArray<Particle>& list = s.particles;
  // At the cap, false ends the creation loop in PartSystem_CreateParticles early.
  if (list.size() >= static_cast<size_t>(kPartMaxParticles)) return false;
  // Growth examples: a capacity of 0 becomes 100, and a capacity of 400 becomes 400 + max(100,
  // 200) = 600, never more than the cap.
  if (list.size() == list.capacity())
    list.reserve(std::min<size_t>(list.capacity() + std::max<size_t>(100, list.capacity() / 2),
                                  static_cast<size_t>(kPartMaxParticles)));
  return true;
}

// Room for n more at once (bursts and counts given by game code), within the limit.
size_t ReserveMany(ParticleSystem& s, size_t n) {
  CArray<Particle>& list = s.particles;
  // The min keeps the subtraction from wrapping around if the list already holds as many as the
  // cap.
  size_t room = static_cast<size_t>(kPartMaxParticles) - std::min(list.size(), size_t{kPartMaxParticles});
  n = std::min(n, room);
  if (list.capacity() < list.size() + n) list.reserve(list.size() + n);
  return n;
}

// Whether a particle is spawned by a negative step or death number.
int32_t SpawnCount(int32_t number) {
  // A positive number spawns exactly that many; -4 spawns one particle when the truncated draw
  // from 0 to 4 is 0, about one time in four.
  if (number > 0) return number;
  if (number < 0) {
    double n = std::fabs(static_cast<double>(number));
    return TruncInt(Part_RandomReal(n)) == 0 ? 1 : 0;
  }
  return 0;
}

void RemoveDead(ParticleSystem& s) {
  CArray<Particle>& list = s.particles;
  // remove_if keeps the survivors in their order, so the oldest-to-newest order used for drawing
  // is preserved.
  auto end = std::remove_if(list.begin(), list.end(), [](const Particle& p) { return !p.alive; });
  list.erase(end, list.end());
}

void Age(ParticleSystem& s) {
  CArray<Particle>& list = s.particles;
  // The count is read again every time: particles spawned here age in this loop.
  for (size_t i = 0; i < list.size(); ++i) {
    Particle& p = list[i];
    // Age goes up before the check, so a particle with a lifetime of 1 dies on its first update.
    p.age += 1;
    const ParticleType* t = PartType_Record(p.type);
    // PartType_Record returns destroyed types too, so particles of a destroyed type keep ageing
    // with its reset settings; only an index out of range skips them.
    if (!t) continue;
    // The position is copied before spawning, because push_back may reallocate the list and leave
    // p dangling.
    double x = p.x, y = p.y;
    if (p.age >= p.lifetime) {
      p.alive = 0;
      int32_t n = SpawnCount(t->deathNumber);
      if (n > 0) PartSystem_CreateParticles(s, x, y, t->deathType, n);
    } else {
      int32_t n = SpawnCount(t->stepNumber);
      if (n > 0) PartSystem_CreateParticles(s, x, y, t->stepType, n);
    }
  }
  // Dead particles are removed only after the loop, so the indices stay stable while it runs.
  RemoveDead(s);
}

bool AnyAttractor(const ParticleSystem& s) {
  for (const ParticleAttractor& a : s.attractors)
    if (a.exists) return true;
  return false;
}

void Move(ParticleSystem& s) {
  // The attractor check is done once per update rather than once per particle.
  bool attractors = AnyAttractor(s);
  for (Particle& p : s.particles) {
    const ParticleType* t = PartType_Record(p.type);
    if (!t) continue;
    p.xprevious = p.x;
    p.yprevious = p.y;
    // Speed never goes below zero, however negative speedIncr is.
    p.speed = std::max(0.0f, p.speed + t->speedIncr);
    p.direction += t->dirIncr;
    p.angle += t->angleIncr;
    double ox = 0, oy = 0;
    // Only with gravity or a live attractor is the motion turned into a velocity and back;
    // otherwise direction and speed are used as they are.
    if (t->gravity != 0 || attractors) {
      double d = p.direction * kDegToRad;
      // y is negated because direction counts degrees anticlockwise while screen y grows downward:
      // direction 90 moves up.
      double vx = p.speed * std::cos(d), vy = -p.speed * std::sin(d);
      double gd = t->gravityDir * kDegToRad;
      vx += t->gravity * std::cos(gd);
      vy += -t->gravity * std::sin(gd);
      for (const ParticleAttractor& a : s.attractors) {
        if (!a.exists || a.force == 0 || a.distance == 0) continue;
        double dx = static_cast<double>(a.x) - p.x, dy = static_cast<double>(a.y) - p.y;
        double w = std::sqrt(dx * dx + dy * dy);
        // Only particles strictly away from the attractor and within its distance feel it, which
        // also avoids dividing by zero.
        if (!(w > 0 && w <= a.distance)) continue;
        double fx = a.force * dx / w, fy = a.force * dy / w;
        // k is 1 at the attractor and 0 at the edge of its reach; a kind that is neither linear
        // nor quadratic keeps the full force.
        double k = (a.distance - w) / a.distance;
        if (a.kind == kPartForceLinear) fx *= k, fy *= k;
        else if (a.kind == kPartForceQuadratic) fx *= k * k, fy *= k * k;
        // An additive pull changes the particle's lasting velocity; otherwise it only shifts the
        // position for this step.
        if (a.additive) vx += fx, vy += fy;
        else ox += fx, oy += fy;
      }
      // The cosine of 90 or 270 degrees is not exactly 0 in floating point: a
      // component that cancels up to rounding counts as 0, so an upward throw
      // stopped by gravity keeps its direction.
      if (std::fabs(vx) < 1e-9) vx = 0;
      // After rounding noise is removed, speed and direction are worked out again from the
      // velocity.
      if (std::fabs(vy) < 1e-9) vy = 0;
      p.speed = static_cast<float>(std::sqrt(vx * vx + vy * vy));
      double dir = p.direction;
      if (vx != 0) {
        // The atan2 result is converted back to screen degrees: vx = 1, vy = -1 (up and right)
        // gives -45, so dir = 45; vy = 1 gives 45, so dir = 315.
        double c = std::atan2(vy, vx) / kDegToRad;
        dir = c <= 0 ? -c : 360 - c;
      } else if (vy > 0) {
        // Moving straight down is 270 and straight up is 90; with no velocity at all the old
        // direction is kept.
        dir = 270;
      } else if (vy < 0) {
        dir = 90;
      }
      // Wraps into 0 up to 360: -30 becomes 330.
      dir -= std::floor(dir / 360) * 360;
      p.direction = static_cast<float>(dir);
    }
    int64_t r = p.wiggle;
    // m runs through 0 to just under 4 in steps of 1/6 every 24 steps, and n through 0 to 3.8
    // every 20, so Tri gives each a value between -1 and 1.
    double m = static_cast<double>((p.age + 3 * r) % 24) / 6;
    double wd = (p.direction + t->dirWiggle * Tri(m)) * kDegToRad;
    double n = static_cast<double>((p.age + 4 * r) % 20) / 5;
    double ws = p.speed + t->speedWiggle * Tri(n);
    // The wiggle changes only this step's movement, never the stored direction or speed.
    p.x = static_cast<float>(p.x + std::cos(wd) * ws + ox);
    p.y = static_cast<float>(p.y - std::sin(wd) * ws + oy);
  }
}

void Deflect(ParticleSystem& s) {
  for (const ParticleDeflector& d : s.deflectors) {
    // A region with no width or no height is skipped altogether.
    if (!d.exists || !(d.xmin < d.xmax && d.ymin < d.ymax)) continue;
    for (Particle& p : s.particles) {
      if (!InsideRect(p, d.xmin, d.xmax, d.ymin, d.ymax)) continue;
      if (d.kind == kPartDeflectHorizontal) {
        // Mirrors the direction across the vertical: 30 becomes 150, and 200 becomes -20, wrapped
        // to 340; x is reflected about the previous x so the particle moves back by the step it
        // just took.
        p.direction = 180 - p.direction;
        if (p.direction < 0) p.direction += 360;
        p.x = 2 * p.xprevious - p.x;
      } else {
        // Mirrors across the horizontal: 30 becomes 330, and y is reflected about the previous y.
        p.direction = 360 - p.direction;
        p.y = 2 * p.yprevious - p.y;
      }
      p.speed = std::max(0.0f, p.speed - d.friction);
    }
  }
}

void Change(ParticleSystem& s) {
  for (const ParticleChanger& c : s.changers) {
    if (!c.exists || !(c.xmin < c.xmax && c.ymin < c.ymax)) continue;
    // The target type is looked up once per changer, for all the particles it tests.
    const ParticleType* to = PartType_Get(c.typeTo);
    if (!to) continue;  // particles only ever take an existing type
    for (Particle& p : s.particles) {
      if (p.type != c.typeFrom || !InsideRect(p, c.xmin, c.xmax, c.ymin, c.ymax)) continue;
      if (c.shape != kPartRegionLine && !InsideShape(p, c.xmin, c.xmax, c.ymin, c.ymax, c.shape)) continue;
      // A full new particle is made for every match, whatever the kind, so each change uses the
      // same random draws.
      Particle fresh = MakeParticle(*to, c.typeTo, p.x, p.y);
      // The type changes for every kind, including one that copies nothing else.
      p.type = c.typeTo;
      switch (c.kind) {
        // A full change keeps the position, since fresh was made there, but resets age, lifetime
        // and every other value.
        case kPartChangeAll: p = fresh; break;
        case kPartChangeShape:
          p.colour = fresh.colour, p.alpha = fresh.alpha, p.size = fresh.size, p.startFrame = fresh.startFrame;
          p.angle = fresh.angle;
          break;
        case kPartChangeMotion: p.speed = fresh.speed, p.direction = fresh.direction; break;
        default: break;
      }
    }
  }
}

void Destroy(ParticleSystem& s) {
  bool any = false;
  for (const ParticleDestroyer& d : s.destroyers) {
    // A line region never destroys anything, nor does an empty region.
    if (!d.exists || !(d.xmin < d.xmax && d.ymin < d.ymax) || d.shape == kPartRegionLine) continue;
    for (Particle& p : s.particles)
      if (p.alive && InsideRect(p, d.xmin, d.xmax, d.ymin, d.ymax) &&
          InsideShape(p, d.xmin, d.xmax, d.ymin, d.ymax, d.shape)) {
        p.alive = 0;
        any = true;
      }
  }
  // The list is compacted only when at least one particle was killed.
  if (any) RemoveDead(s);
}

void Appearance(ParticleSystem& s) {
  for (Particle& p : s.particles) {
    const ParticleType* t = PartType_Record(p.type);
    if (!t) continue;
    p.size = std::max(0.0f, p.size + t->sizeIncr);
    // Colour blending starts from the second step and needs a lifetime, which also avoids dividing
    // by zero.
    if (p.age > 0 && p.lifetime > 0) {
      auto c = [t](int i) { return static_cast<uint32_t>(t->colour[i]) & 0xFFFFFFu; };
      if (t->colourMode == 1) {
        // The weight is capped at 1, so a particle past its lifetime keeps the second colour.
        p.colour = static_cast<int32_t>(
            Colour_Merge(c(0), c(1), std::min(1.0, static_cast<double>(p.age) / p.lifetime)));
      } else if (t->colourMode == 2) {
        // Age 5 of 20 gives k = 0.5, halfway from colour 0 to colour 1; age 15 gives k = 1.5,
        // halfway from colour 1 to colour 2.
        double k = 2.0 * p.age / p.lifetime;
        if (k > 2) p.colour = t->colour[2];
        else if (k >= 1) p.colour = static_cast<int32_t>(Colour_Merge(c(1), c(2), k - 1));
        else p.colour = static_cast<int32_t>(Colour_Merge(c(0), c(1), k));
      }
    }
    // Alpha moves from alpha1 at birth to alpha2 at half life and alpha3 at the end; a lifetime
    // under 1 uses alpha2.
    double k = p.lifetime < 1 ? 1 : 2.0 * p.age / p.lifetime;
    p.alpha = static_cast<float>(k < 1 ? (1 - k) * t->alpha1 + k * t->alpha2
                                       : (2 - k) * t->alpha2 + (k - 1) * t->alpha3);
  }
}

void Streams(ParticleSystem& s) {
  for (size_t i = 0; i < s.emitters.size(); ++i) {
    const ParticleEmitter& e = s.emitters[i];
    // A negative stream number is handed on as it is, so Burst's one-in-n chance applies on every
    // update.
    if (e.exists && e.number != 0) PartSystem_Burst(s, static_cast<int32_t>(i), e.type, e.number);
  }
}

}  // namespace

ParticleHooks& Particle_Hooks() { return g_hooks; }

// ---- Random values ----

double Part_RandomReal(double below) { return below * Random_NextReal(); }

int32_t Part_RandomInt(int32_t below) {
  // The magnitude is taken in unsigned arithmetic, so INT32_MIN does not overflow.
  uint32_t n = below < 0 ? 0u - static_cast<uint32_t>(below) : static_cast<uint32_t>(below);
  if (n == 0) return 0;
  return static_cast<int32_t>(Random_Next() % n);
}

double Part_Ranged(double a, double b, int32_t distribution) {
  // An empty or reversed range returns a, and so does a NaN difference.
  if (!(b - a > 0)) return a;
  if (distribution != kPartDistrGaussian && distribution != kPartDistrInvGaussian)
    return a + Part_RandomReal(1) * (b - a);
  double e;
  do {
    // Rejection sampling: candidates from -3 to 3 are kept with Gaussian weight, so values near 0
    // are the most common.
    e = (Part_RandomReal(1) - 0.5) * 6;
  } while (!(std::exp(-e * e / 2) > Part_RandomReal(1)));
  // 0.16666667 is 1/6, so e from -3 to 3 maps onto a to b with the peak in the middle.
  if (distribution == kPartDistrGaussian) return a + (e + 3) * 0.16666667 * (b - a);
  // The negative half is moved up by 6, so the most common values end up near a and near b instead
  // of in the middle.
  if (e < 0) e += 6;
  return a + e * 0.16666667 * (b - a);
}

// ---- Types ----

int32_t PartType_Create() {
  int32_t i = TableCreate(g_types);
  // The slot is reset before it is marked, so a reused slot does not keep the settings of an
  // earlier type.
  PartType_Reset(*g_types[i]);
  g_types[i]->exists = 1;
  return i;
}

ParticleType* PartType_Record(int32_t index) {
  // Existence is not checked here; PartType_Get adds that check.
  if (index < 0 || static_cast<size_t>(index) >= g_types.size()) return nullptr;
  return g_types[index].get();
}

ParticleType* PartType_Get(int32_t index) {
  ParticleType* t = PartType_Record(index);
  return t && t->exists ? t : nullptr;
}

void PartType_Reset(ParticleType& t) {
  // Only the existence and blend flags survive a reset; every other field returns to its default.
  uint8_t exists = t.exists, additive = t.additive;
  t = ParticleType{};
  t.exists = exists;
  t.additive = additive;
}

void PartType_Destroy(int32_t index) {
  // Particles already made with this type stay in their systems; the slot only loses its settings
  // and its existence.
  ParticleType* t = PartType_Get(index);
  if (!t) return;
  PartType_Reset(*t);
  t->exists = 0;
}

int32_t PartType_Count() { return static_cast<int32_t>(g_types.size()); }

// ---- Systems ----

int32_t PartSystem_Create() {
  int32_t i = TableCreate(g_systems);
  // The system's lists are emptied and its defaults set before it is marked as existing.
  PartSystem_Clear(*g_systems[i]);
  g_systems[i]->exists = 1;
  return i;
}

ParticleSystem* PartSystem_Get(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_systems.size() || !g_systems[index]->exists) return nullptr;
  return g_systems[index].get();
}

void PartSystem_Clear(ParticleSystem& s) {
  s.particles.clear();
  s.emitters.clear();
  s.attractors.clear();
  s.destroyers.clear();
  s.deflectors.clear();
  s.changers.clear();
  // These are the defaults for every new or cleared system: drawn oldest to newest, at depth 0 and
  // position 0, updated and drawn automatically.
  s.oldToNew = 1;
  s.depth = 0;
  s.x = s.y = 0;
  s.automaticUpdate = 1;
  s.automaticDraw = 1;
}

void PartSystem_Destroy(int32_t index) {
  ParticleSystem* s = PartSystem_Get(index);
  if (!s) return;
  PartSystem_Clear(*s);
  // The storage goes with the system; a reused slot starts small again.
  CArray<Particle>().swap(s->particles);
  // Each list is swapped with an empty one so its storage is released, not just emptied.
  CArray<ParticleEmitter>().swap(s->emitters);
  CArray<ParticleAttractor>().swap(s->attractors);
  CArray<ParticleDestroyer>().swap(s->destroyers);
  CArray<ParticleDeflector>().swap(s->deflectors);
  CArray<ParticleChanger>().swap(s->changers);
  s->exists = 0;
}

int32_t PartSystem_Count() { return static_cast<int32_t>(g_systems.size()); }

int32_t PartSystem_CreateParticles(ParticleSystem& s, double x, double y, int32_t type, int32_t number,
                                   const int32_t* colour) {
  const ParticleType* t = PartType_Get(type);
  // An existing type and a positive number are needed; otherwise nothing is made and 0 is
  // returned.
  if (!t || number <= 0) return 0;
  // Room is made ahead only for a batch; one particle at a time relies on the growth in
  // ReserveOne.
  if (s.particles.size() + static_cast<size_t>(number) > s.particles.capacity()) {
    // Counts from game code are made room for at once; spawns during the ageing
    // loop come one by one.
    if (number > 1) ReserveMany(s, static_cast<size_t>(number));
  }
  int32_t made = 0;
  // Creation stops at the particle cap, and the count actually made is returned.
  for (; made < number && ReserveOne(s); ++made) {
    s.particles.push_back(MakeParticle(*t, type, x, y));
    // The colour is written after MakeParticle, so the random draws are the same with or without
    // it.
    if (colour) s.particles.back().colour = *colour;
  }
  return made;
}

void PartSystem_Burst(ParticleSystem& s, int32_t emitter, int32_t type, int32_t number) {
  const ParticleEmitter* e = PartSub_Get(s.emitters, emitter);
  const ParticleType* t = PartType_Get(type);
  if (!e || !t) return;
  if (number < 0) {
    // Part_RandomInt uses the magnitude, so -3 makes one particle about one time in three.
    if (Part_RandomInt(number) != 0) return;
    number = 1;
  }
  if (number == 0) return;
  // n is clamped to the room left under the cap, and exactly that many particles are pushed.
  size_t n = ReserveMany(s, static_cast<size_t>(number));
  const ParticleEmitter em = *e;
  for (size_t i = 0; i < n; ++i) {
    double u, v;
    for (;;) {
      u = Part_Ranged(0, 1, em.distribution);
      v = Part_Ranged(0, 1, em.distribution);
      // For area shapes one coordinate is replaced by a uniform draw, so the points gather along
      // the sides of the region instead of only in its corners.
      if (em.distribution == kPartDistrInvGaussian && em.shape != kPartRegionLine) {
        if (Part_RandomReal(1) < 0.5) u = Part_RandomReal(1);
        else v = Part_RandomReal(1);
      }
      // Ellipse and diamond draws are retried until they land inside the shape, which fits the
      // unit square.
      if (em.shape == kPartRegionEllipse) {
        if ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.25) break;
      } else if (em.shape == kPartRegionDiamond) {
        if (std::fabs(u - 0.5) + std::fabs(v - 0.5) <= 0.5) break;
      } else {
        // A line puts each particle on the diagonal from (xmin, ymin) to (xmax, ymax).
        if (em.shape == kPartRegionLine) v = u;
        break;
      }
    }
    double px = em.xmin + (static_cast<double>(em.xmax) - em.xmin) * u;
    double py = em.ymin + v * (static_cast<double>(em.ymax) - em.ymin);
    s.particles.push_back(MakeParticle(*t, type, px, py));
  }
}

void PartSystem_Update(ParticleSystem& s) {
  // Age runs first, so particles spawned on death or per step move in the same update; particles
  // from Streams come last and first age and move on the next update.
  Age(s);
  Move(s);
  if (!s.deflectors.empty()) Deflect(s);
  if (!s.changers.empty()) Change(s);
  if (!s.destroyers.empty()) Destroy(s);
  Appearance(s);
  Streams(s);
}

// ---- For the step and the room drawing ----

void Particle_UpdateAll() {
  // A system created or destroyed by nothing here, but the table may grow through
  // effects of other systems: walk by index.
  for (size_t i = 0; i < g_systems.size(); ++i) {
    ParticleSystem* s = g_systems[i].get();
    // Indices are used because an update can create effect systems or types and grow the tables.
    if (s->exists && s->automaticUpdate) PartSystem_Update(*s);
  }
}

void Particle_DrawnSystems(std::vector<std::pair<int32_t, float>>& out) {
  // Each entry is a system index with its depth, in table order.
  out.clear();
  for (size_t i = 0; i < g_systems.size(); ++i)
    if (g_systems[i]->exists && g_systems[i]->automaticDraw)
      out.emplace_back(static_cast<int32_t>(i), g_systems[i]->depth);
}

double Particle_GreatestDepth() {
  // -1e9 is returned when no drawn system exists.
  double best = -1e9;
  for (const auto& s : g_systems)
    if (s->exists && s->automaticDraw && s->depth > best) best = s->depth;
  return best;
}

double Particle_GreatestDepthBelow(double depth) {
  // Gives the next depth below the one given, so callers can walk the drawn depths downward one at
  // a time.
  double best = -1e9;
  for (const auto& s : g_systems)
    if (s->exists && s->automaticDraw && s->depth < depth && s->depth > best) best = s->depth;
  return best;
}

void Particle_DrawAtDepth(double depth) {
  for (size_t i = 0; i < g_systems.size(); ++i) {
    ParticleSystem* s = g_systems[i].get();
    // Depths within 0.01 count as equal, so systems at the same depth are drawn in table order.
    if (s->exists && s->automaticDraw && std::fabs(s->depth - depth) < 0.01) PartSystem_Draw(*s);
  }
}

void Particle_FreeTables() {
  // Every record is freed and storage released; any index held elsewhere, including the effect
  // indices, no longer names a record.
  g_systems.clear();
  g_systems.shrink_to_fit();
  g_types.clear();
  g_types.shrink_to_fit();
}
