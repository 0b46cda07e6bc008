// Particle systems: particle types (how a particle looks and behaves), systems
// (containers with a depth, a position and a drawing order) and, inside each
// system, emitters, attractors, destroyers, deflectors and changers. Particles
// live in one contiguous array per system that only grows; removal compacts it in
// place, so nothing is allocated per particle. Every random value comes from the
// process-wide generator, so a fixed seed repeats a run exactly.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/containers.h"
#include "value/builtin.h"

constexpr int32_t kPartShapeCount = 14;  // pt_shape_pixel .. pt_shape_snow
constexpr int32_t kPartDistrLinear = 0, kPartDistrGaussian = 1, kPartDistrInvGaussian = 2;
constexpr int32_t kPartRegionRectangle = 0, kPartRegionEllipse = 1, kPartRegionDiamond = 2, kPartRegionLine = 3;
constexpr int32_t kPartForceConstant = 0, kPartForceLinear = 1, kPartForceQuadratic = 2;
constexpr int32_t kPartDeflectVertical = 0, kPartDeflectHorizontal = 1;
constexpr int32_t kPartChangeAll = 0, kPartChangeShape = 1, kPartChangeMotion = 2;
// The most particles one system holds: counts beyond it create what still fits, so
// a huge count or a type that spawns itself without end cannot exhaust memory.
constexpr int32_t kPartMaxParticles = 1 << 20;

struct ParticleType {
  uint8_t exists = 0;
  int32_t sprite = -1;
  uint8_t animate = 1, stretch = 0, randomFrame = 0;
  int32_t shape = 0;
  float sizeMin = 1, sizeMax = 1, sizeIncr = 0, sizeWiggle = 0;
  float xscale = 1, yscale = 1;
  int32_t lifeMin = 100, lifeMax = 100;
  int32_t deathType = 0, deathNumber = 0;
  int32_t stepType = 0, stepNumber = 0;
  float speedMin = 0, speedMax = 0, speedIncr = 0, speedWiggle = 0;
  float dirMin = 0, dirMax = 0, dirIncr = 0, dirWiggle = 0;
  float gravity = 0, gravityDir = 270;
  float angleMin = 0, angleMax = 0, angleIncr = 0, angleWiggle = 0;
  uint8_t angleRelative = 0;
  int32_t colourMode = 0;
  int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  float alpha1 = 1, alpha2 = 1, alpha3 = 1;
  uint8_t additive = 0;
};

struct Particle {
  uint8_t alive = 0;
  int32_t type = 0;
  int32_t age = 0, lifetime = 0;
  float x = 0, y = 0, xprevious = 0, yprevious = 0;
  float speed = 0, direction = 0, angle = 0;
  int32_t colour = 0;
  float alpha = 1, size = 1;
  int32_t startFrame = 0;
  int32_t wiggle = 0;
};

struct ParticleEmitter {
  uint8_t exists = 0;
  int32_t number = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t distribution = 0, shape = 0, type = 0;
};
struct ParticleAttractor {
  uint8_t exists = 0;
  float x = 0, y = 0, force = 0, distance = 0;
  int32_t kind = 0;
  uint8_t additive = 1;
};
struct ParticleDestroyer {
  uint8_t exists = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0;
};
struct ParticleDeflector {
  uint8_t exists = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t kind = 0;
  float friction = 0;
};
struct ParticleChanger {
  uint8_t exists = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0;
  int32_t typeFrom = -1, typeTo = -1;
  int32_t kind = 0;
};

struct ParticleSystem {
  uint8_t exists = 0;
  CArray<Particle> particles;  // creation order; capacity grows by 100 or by a burst
  CArray<ParticleEmitter> emitters;
  CArray<ParticleAttractor> attractors;
  CArray<ParticleDestroyer> destroyers;
  CArray<ParticleDeflector> deflectors;
  CArray<ParticleChanger> changers;
  uint8_t oldToNew = 1;
  float depth = 0;
  float x = 0, y = 0;
  uint8_t automaticUpdate = 1, automaticDraw = 1;
};

// What particles need from sprites and rooms.
struct ParticleHooks {
  // Frame count of an existing sprite; -1 when the sprite does not exist.
  std::function<int32_t(int32_t sprite)> spriteFrames;
  // The sprite's extended drawing (colour 0xBBGGRR, alpha 0..1).
  std::function<void(int32_t sprite, int64_t frame, double x, double y, double xscale, double yscale, double angle,
                     uint32_t colour, double alpha)>
      drawSprite;
  std::function<int32_t()> roomSpeed;
  std::function<int32_t()> fps;
  std::function<void(int32_t* width, int32_t* height)> roomSize;
};
ParticleHooks& Particle_Hooks();

// ---- Types -----------------------------------------------------------------------------

int32_t PartType_Create();
// The record of an index in the table (existing or not); null when out of range.
ParticleType* PartType_Record(int32_t index);
ParticleType* PartType_Get(int32_t index);  // null unless it exists
void PartType_Reset(ParticleType& t);       // defaults, keeping the additive flag
void PartType_Destroy(int32_t index);
int32_t PartType_Count();  // slots, free ones included

// ---- Systems ---------------------------------------------------------------------------

int32_t PartSystem_Create();
ParticleSystem* PartSystem_Get(int32_t index);  // null unless it exists
void PartSystem_Clear(ParticleSystem& s);      // particles, sub-objects, defaults
void PartSystem_Destroy(int32_t index);
int32_t PartSystem_Count();
void PartSystem_Update(ParticleSystem& s);
void PartSystem_Draw(ParticleSystem& s);

// Appends number particles of an existing type at (x, y) (as many as fit); the
// colour replaces theirs when given. Returns how many were made.
int32_t PartSystem_CreateParticles(ParticleSystem& s, double x, double y, int32_t type, int32_t number,
                                   const int32_t* colour = nullptr);
// part_emitter_burst and the streams.
void PartSystem_Burst(ParticleSystem& s, int32_t emitter, int32_t type, int32_t number);

// First free slot (lowest index) else a new one, cleared; -1 without the system.
template <class T>
int32_t PartSub_Create(CArray<T>& table) {
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i].exists) {
      table[i] = T{};
      table[i].exists = 1;
      return static_cast<int32_t>(i);
    }
  table.emplace_back();
  table.back().exists = 1;
  return static_cast<int32_t>(table.size() - 1);
}
template <class T>
T* PartSub_Get(CArray<T>& table, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size() || !table[index].exists) return nullptr;
  return &table[index];
}

// ---- The step, the room drawing and the effects ---------------------------------------------

// Every existing system with automatic update, in index order.
void Particle_UpdateAll();
// Existing systems with automatic draw, as (index, depth) in index order.
void Particle_DrawnSystems(std::vector<std::pair<int32_t, float>>& out);
// The room drawing's depth queries (-1e9 when there is none).
double Particle_GreatestDepth();
double Particle_GreatestDepthBelow(double depth);
// Draws every automatically drawn system within 0.01 of the depth, in index order.
void Particle_DrawAtDepth(double depth);

// effect_create_below / effect_create_above.
void Effect_Create(bool above, int32_t kind, double x, double y, int32_t size, int32_t colour);
// Empties both effect systems (effect_clear, entering a room).
void Effect_Clear();

// The 64 x 64 images of the shapes, 0xAARRGGBB, white with the shape in alpha.
void Particle_ShapeImage(int32_t shape, uint32_t* pixels64x64);
// The shape textures (start-up); drawing makes them when they are missing.
void Particle_CreateTextures();
// Frees every system, type and shape texture (end of the game, tests).
void Particle_Shutdown();
void Particle_FreeTables();     // systems and types only
void Effect_Forget();           // the effect systems and types are made again on next use

// ---- Random values ----------------------------------------------------------------------------

double Part_RandomReal(double below);  // below x (the game's generator)
int32_t Part_RandomInt(int32_t below);  // a draw modulo |below| (0 when below is 0)
double Part_Ranged(double a, double b, int32_t distribution);

// The part_* and effect_* built-ins ("Particle.." group).
std::span<const BuiltinDef> Particle_Builtins();
