// The part_* and effect_* built-ins. Indices are rounded; a system, type or
// sub-object that is out of range or does not exist is ignored.
#include "core/console.h"
#include "particle/particle.h"

namespace {

// Arguments read by position; a missing one reads as 0.
struct Args {
  int argc;
  const Value* a;
  // Index arguments go through Arg_Index, so a real such as 2.6 becomes an index, and a missing
  // argument falls back to 0, the first table slot.
  int32_t I(int i) const { return Arg_Index(argc, a, i, 0); }
  double R(int i) const { return Arg_Real(argc, a, i, 0); }
  float F(int i) const { return static_cast<float>(R(i)); }
  bool B(int i) const { return Arg_Bool(argc, a, i, false); }
  // Argument 0 names the type or system in every handler that calls these; both return null for an
  // index out of range or a slot that no longer exists, and each caller checks that before
  // writing.
  ParticleType* Type() const { return PartType_Get(I(0)); }
  ParticleSystem* System() const { return PartSystem_Get(I(0)); }
};

// Each handler expands this first, so it compiles whether or not it uses result or its arguments,
// and g wraps the handler's argc and args.
#define ARGS           \
  (void)result;        \
  [[maybe_unused]] Args g{argc, args}

// ---- Types ----

BUILTIN_HANDLER(F_part_type_create) {
  ARGS;
  Result_Real(result, PartType_Create());
}
BUILTIN_HANDLER(F_part_type_destroy) {
  ARGS;
  PartType_Destroy(g.I(0));
}
BUILTIN_HANDLER(F_part_type_clear) {
  ARGS;
  if (ParticleType* t = g.Type()) PartType_Reset(*t);
}
BUILTIN_HANDLER(F_part_type_exists) {
  ARGS;
  Result_Bool(result, g.Type() != nullptr);
}
BUILTIN_HANDLER(F_part_type_shape) {
  ARGS;
  // Choosing a shape also sets sprite to -1, so a sprite picked earlier does not stay set
  // alongside the shape.
  if (ParticleType* t = g.Type()) t->shape = g.I(1), t->sprite = -1;
}
BUILTIN_HANDLER(F_part_type_sprite) {
  ARGS;
  // The three flags come from arguments 2 to 4; any the caller leaves out read as false.
  if (ParticleType* t = g.Type()) t->sprite = g.I(1), t->animate = g.B(2), t->stretch = g.B(3), t->randomFrame = g.B(4);
}
BUILTIN_HANDLER(F_part_type_size) {
  ARGS;
  if (ParticleType* t = g.Type()) t->sizeMin = g.F(1), t->sizeMax = g.F(2), t->sizeIncr = g.F(3), t->sizeWiggle = g.F(4);
}
BUILTIN_HANDLER(F_part_type_scale) {
  ARGS;
  if (ParticleType* t = g.Type()) t->xscale = g.F(1), t->yscale = g.F(2);
}
BUILTIN_HANDLER(F_part_type_life) {
  ARGS;
  if (ParticleType* t = g.Type()) t->lifeMin = g.I(1), t->lifeMax = g.I(2);
}
BUILTIN_HANDLER(F_part_type_step) {
  ARGS;
  if (ParticleType* t = g.Type()) t->stepNumber = g.I(1), t->stepType = g.I(2);
}
BUILTIN_HANDLER(F_part_type_death) {
  ARGS;
  if (ParticleType* t = g.Type()) t->deathNumber = g.I(1), t->deathType = g.I(2);
}
BUILTIN_HANDLER(F_part_type_speed) {
  ARGS;
  if (ParticleType* t = g.Type())
    t->speedMin = g.F(1), t->speedMax = g.F(2), t->speedIncr = g.F(3), t->speedWiggle = g.F(4);
}
BUILTIN_HANDLER(F_part_type_direction) {
  ARGS;
  if (ParticleType* t = g.Type()) t->dirMin = g.F(1), t->dirMax = g.F(2), t->dirIncr = g.F(3), t->dirWiggle = g.F(4);
}
BUILTIN_HANDLER(F_part_type_orientation) {
  ARGS;
  if (ParticleType* t = g.Type()) {
    t->angleMin = g.F(1), t->angleMax = g.F(2), t->angleIncr = g.F(3), t->angleWiggle = g.F(4);
    t->angleRelative = g.B(5);
  }
}
BUILTIN_HANDLER(F_part_type_gravity) {
  ARGS;
  if (ParticleType* t = g.Type()) t->gravity = g.F(1), t->gravityDir = g.F(2);
}

// The mode chooses how the colour slots are read: 3 and 4 take three min/max pairs drawn once at
// creation, 5 merges two colours with a random weight at creation, and 1 and 2 blend two or three
// colours over the particle's life in Appearance.
void SetColours(const Args& g, int32_t mode, int count) {
  ParticleType* t = g.Type();
  if (!t) return;
  t->colourMode = mode;
  // Colours come from arguments 1 to count, so part_type_color_rgb fills colour[0] to colour[5] as
  // red min, red max, green min and so on.
  for (int i = 0; i < count; ++i) t->colour[i] = g.I(1 + i);
}
BUILTIN_HANDLER(F_part_type_color1) {
  ARGS;
  SetColours(g, 0, 1);
}
BUILTIN_HANDLER(F_part_type_color2) {
  ARGS;
  SetColours(g, 1, 2);
}
BUILTIN_HANDLER(F_part_type_color3) {
  ARGS;
  SetColours(g, 2, 3);
}
// Two colours, merged once per particle with a random weight when it is made.
BUILTIN_HANDLER(F_part_type_color_mix) {
  ARGS;
  SetColours(g, 5, 2);
}
// Six values read as pairs, each channel drawn between its two values when the particle is made.
BUILTIN_HANDLER(F_part_type_color_rgb) {
  ARGS;
  SetColours(g, 3, 6);
}
BUILTIN_HANDLER(F_part_type_color_hsv) {
  ARGS;
  SetColours(g, 4, 6);
}
BUILTIN_HANDLER(F_part_type_alpha1) {
  ARGS;
  // The one value goes into all three stages, so alpha stays constant over the particle's whole
  // life.
  if (ParticleType* t = g.Type()) t->alpha1 = t->alpha2 = t->alpha3 = g.F(1);
}
BUILTIN_HANDLER(F_part_type_alpha2) {
  ARGS;
  if (ParticleType* t = g.Type())
    t->alpha1 = g.F(1), t->alpha2 = static_cast<float>((g.R(1) + g.R(2)) / 2), t->alpha3 = g.F(2);
}
BUILTIN_HANDLER(F_part_type_alpha3) {
  ARGS;
  if (ParticleType* t = g.Type()) t->alpha1 = g.F(1), t->alpha2 = g.F(2), t->alpha3 = g.F(3);
}
BUILTIN_HANDLER(F_part_type_blend) {
  ARGS;
  if (ParticleType* t = g.Type()) t->additive = g.B(1);
}

// ---- Systems ----

BUILTIN_HANDLER(F_part_system_create) {
  ARGS;
  Result_Real(result, PartSystem_Create());
}
BUILTIN_HANDLER(F_part_system_destroy) {
  ARGS;
  PartSystem_Destroy(g.I(0));
}
BUILTIN_HANDLER(F_part_system_clear) {
  ARGS;
  if (ParticleSystem* s = g.System()) PartSystem_Clear(*s);
}
BUILTIN_HANDLER(F_part_system_exists) {
  ARGS;
  Result_Bool(result, g.System() != nullptr);
}
BUILTIN_HANDLER(F_part_system_draw_order) {
  ARGS;
  if (ParticleSystem* s = g.System()) s->oldToNew = g.B(1);
}
BUILTIN_HANDLER(F_part_system_depth) {
  ARGS;
  if (ParticleSystem* s = g.System()) s->depth = g.F(1);
}
BUILTIN_HANDLER(F_part_system_position) {
  ARGS;
  if (ParticleSystem* s = g.System()) s->x = g.F(1), s->y = g.F(2);
}
BUILTIN_HANDLER(F_part_system_automatic_update) {
  ARGS;
  if (ParticleSystem* s = g.System()) s->automaticUpdate = g.B(1);
}
BUILTIN_HANDLER(F_part_system_automatic_draw) {
  ARGS;
  if (ParticleSystem* s = g.System()) s->automaticDraw = g.B(1);
}
BUILTIN_HANDLER(F_part_system_update) {
  ARGS;
  if (ParticleSystem* s = g.System()) PartSystem_Update(*s);
}
BUILTIN_HANDLER(F_part_system_drawit) {
  ARGS;
  if (ParticleSystem* s = g.System()) PartSystem_Draw(*s);
}

// ---- Particles ----

void CreateParticles(const Args& g, const char* name, int numberArg, bool coloured) {
  // Argument 0 is the system, 1 and 2 the position and 3 the type; the count is at numberArg,
  // because part_particles_create_color puts its colour at argument 4 and so its count at 5.
  ParticleSystem* s = g.System();
  if (!s) {
    OutputConsole.Output("%s :: particle system does not exist!\n", name);
    return;
  }
  // The type is checked here only to print a message; PartSystem_CreateParticles would otherwise
  // return 0 without saying anything.
  if (!PartType_Get(g.I(3))) {
    OutputConsole.Output("%s :: particle type does not exist!\n", name);
    return;
  }
  int32_t colour = g.I(4);
  // A null colour leaves each particle with the colour its type gives it; otherwise the colour is
  // written over each new particle.
  PartSystem_CreateParticles(*s, g.R(1), g.R(2), g.I(3), g.I(numberArg), coloured ? &colour : nullptr);
}
BUILTIN_HANDLER(F_part_particles_create) {
  ARGS;
  CreateParticles(g, "part_particles_create", 4, false);
}
BUILTIN_HANDLER(F_part_particles_create_color) {
  ARGS;
  CreateParticles(g, "part_particles_create", 5, true);
}
BUILTIN_HANDLER(F_part_particles_clear) {
  ARGS;
  // Only the particles go; emitters, attractors and the other records stay, unlike
  // part_system_clear.
  if (ParticleSystem* s = g.System()) s->particles.clear();
}
BUILTIN_HANDLER(F_part_particles_count) {
  ARGS;
  ParticleSystem* s = g.System();
  // A missing system counts as having no particles rather than being an error.
  Result_Real(result, s ? static_cast<double>(s->particles.size()) : 0.0);
}

// ---- Emitters, attractors, destroyers, deflectors and changers ----

template <class T>
CArray<T>& Table(ParticleSystem& s);
// Only these five specialisations are defined, so Sub and the templated handlers below work for
// exactly these five record kinds.
template <>
CArray<ParticleEmitter>& Table(ParticleSystem& s) { return s.emitters; }
template <>
CArray<ParticleAttractor>& Table(ParticleSystem& s) { return s.attractors; }
template <>
CArray<ParticleDestroyer>& Table(ParticleSystem& s) { return s.destroyers; }
template <>
CArray<ParticleDeflector>& Table(ParticleSystem& s) { return s.deflectors; }
template <>
CArray<ParticleChanger>& Table(ParticleSystem& s) { return s.changers; }

template <class T>
T* Sub(const Args& g) {
  // Argument 0 picks the system and argument 1 the record inside it; PartSub_Get decides whether
  // that index is usable.
  ParticleSystem* s = g.System();
  return s ? PartSub_Get(Table<T>(*s), g.I(1)) : nullptr;
}

template <class T>
void SubCreate(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // These templates are put in the table directly by SUB_FUNCTIONS, so they build their Args by
  // hand instead of using ARGS.
  Args g{argc, args};
  ParticleSystem* s = g.System();
  // Game code receives -1 when the system does not exist, otherwise the index PartSub_Create
  // gives.
  Result_Real(result, s ? PartSub_Create(Table<T>(*s)) : -1);
}
template <class T>
void SubDestroy(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // The record is overwritten with a value-initialised one; the slot itself stays in the table.
  if (T* e = Sub<T>(Args{argc, args})) *e = T{};
}
template <class T>
void SubDestroyAll(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // Every record of this kind is reset, but the table keeps its length.
  if (ParticleSystem* s = Args{argc, args}.System())
    for (T& e : Table<T>(*s)) e = T{};
}
template <class T>
void SubExists(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(result, Sub<T>(Args{argc, args}) != nullptr);
}
template <class T>
void SubClear(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (T* e = Sub<T>(Args{argc, args})) {
    *e = T{};
    // Clearing returns a record to its defaults yet keeps it marked as existing, which destroy
    // does not do.
    e->exists = 1;
  }
}

// Arguments 2 to 5 give the region in the order xmin, xmax, ymin, ymax; argument 1 is always the
// record index.
void SetRegion(const Args& g, float& xmin, float& xmax, float& ymin, float& ymax) {
  xmin = g.F(2), xmax = g.F(3), ymin = g.F(4), ymax = g.F(5);
}

BUILTIN_HANDLER(F_part_emitter_region) {
  ARGS;
  if (auto* e = Sub<ParticleEmitter>(g)) {
    SetRegion(g, e->xmin, e->xmax, e->ymin, e->ymax);
    // Shape and distribution are read by PartSystem_Burst when it picks where in the region each
    // particle starts.
    e->shape = g.I(6), e->distribution = g.I(7);
  }
}
BUILTIN_HANDLER(F_part_emitter_burst) {
  ARGS;
  // Argument 1 is the emitter, 2 the type and 3 the count; a negative count gives one particle
  // with a chance of one in its size, as PartSystem_Burst applies it.
  if (ParticleSystem* s = g.System()) PartSystem_Burst(*s, g.I(1), g.I(2), g.I(3));
}
BUILTIN_HANDLER(F_part_emitter_stream) {
  ARGS;
  // While number is not zero, Streams bursts this type from the emitter on every update of the
  // system.
  if (auto* e = Sub<ParticleEmitter>(g)) e->type = g.I(2), e->number = g.I(3);
}
BUILTIN_HANDLER(F_part_attractor_position) {
  ARGS;
  if (auto* e = Sub<ParticleAttractor>(g)) e->x = g.F(2), e->y = g.F(3);
}
BUILTIN_HANDLER(F_part_attractor_force) {
  ARGS;
  // In Move, kind chooses how the pull fades with distance, and additive chooses between changing
  // the particle's velocity and only shifting it for one step.
  if (auto* e = Sub<ParticleAttractor>(g)) e->force = g.F(2), e->distance = g.F(3), e->kind = g.I(4), e->additive = g.B(5);
}
BUILTIN_HANDLER(F_part_destroyer_region) {
  ARGS;
  if (auto* e = Sub<ParticleDestroyer>(g)) {
    SetRegion(g, e->xmin, e->xmax, e->ymin, e->ymax);
    e->shape = g.I(6);
  }
}
BUILTIN_HANDLER(F_part_deflector_region) {
  ARGS;
  if (auto* e = Sub<ParticleDeflector>(g)) SetRegion(g, e->xmin, e->xmax, e->ymin, e->ymax);
}
BUILTIN_HANDLER(F_part_deflector_kind) {
  ARGS;
  // In Deflect, a horizontal kind mirrors the x motion; any other value mirrors the y motion.
  if (auto* e = Sub<ParticleDeflector>(g)) e->kind = g.I(2);
}
BUILTIN_HANDLER(F_part_deflector_friction) {
  ARGS;
  // Friction is taken off a particle's speed each time it is deflected, and speed never goes below
  // 0.
  if (auto* e = Sub<ParticleDeflector>(g)) e->friction = g.F(2);
}
BUILTIN_HANDLER(F_part_changer_region) {
  ARGS;
  if (auto* e = Sub<ParticleChanger>(g)) {
    SetRegion(g, e->xmin, e->xmax, e->ymin, e->ymax);
    e->shape = g.I(6);
  }
}
BUILTIN_HANDLER(F_part_changer_types) {
  ARGS;
  // The target type is looked up on each update, so a changer whose typeTo does not exist at that
  // time changes nothing.
  if (auto* e = Sub<ParticleChanger>(g)) e->typeFrom = g.I(2), e->typeTo = g.I(3);
}
BUILTIN_HANDLER(F_part_changer_kind) {
  ARGS;
  if (auto* e = Sub<ParticleChanger>(g)) e->kind = g.I(2);
}

// ---- Effects ----

BUILTIN_HANDLER(F_effect_create_below) {
  ARGS;
  // Arguments are kind, x, y, size and colour; false sends the effect to the system kept below
  // everything else.
  Effect_Create(false, g.I(0), g.R(1), g.R(2), g.I(3), g.I(4));
}
BUILTIN_HANDLER(F_effect_create_above) {
  ARGS;
  Effect_Create(true, g.I(0), g.R(1), g.R(2), g.I(3), g.I(4));
}
BUILTIN_HANDLER(F_effect_clear) {
  ARGS;
  (void)g;
  // Only the particles of the two effect systems go; the systems and their types are kept for
  // later effects.
  Effect_Clear();
}

// Five table entries per record kind; create and destroy_all take just the system, the others also
// take the record index.
#define SUB_FUNCTIONS(kind, T)                                                              \
  {"part_" #kind "_create", SubCreate<T>, 1}, {"part_" #kind "_destroy", SubDestroy<T>, 2}, \
      {"part_" #kind "_destroy_all", SubDestroyAll<T>, 1}, {"part_" #kind "_exists", SubExists<T>, 2}, \
      {"part_" #kind "_clear", SubClear<T>, 2}

// One table entry: the script name, the handler named F_ followed by it, and the argument count.
#define F(name, n) {#name, F_##name, n}

// part_type_color and part_type_alpha are extra names for the three-value handlers, with the same
// argument counts.
const BuiltinDef kBuiltins[] = {
    F(part_type_create, 0),
    F(part_type_destroy, 1),
    F(part_type_exists, 1),
    F(part_type_clear, 1),
    F(part_type_shape, 2),
    F(part_type_sprite, 5),
    F(part_type_size, 5),
    F(part_type_scale, 3),
    F(part_type_life, 3),
    F(part_type_step, 3),
    F(part_type_death, 3),
    F(part_type_speed, 5),
    F(part_type_direction, 5),
    F(part_type_orientation, 6),
    F(part_type_gravity, 3),
    F(part_type_color1, 2),
    F(part_type_color2, 3),
    F(part_type_color3, 4),
    {"part_type_color", F_part_type_color3, 4},
    F(part_type_color_mix, 3),
    F(part_type_color_rgb, 7),
    F(part_type_color_hsv, 7),
    F(part_type_alpha1, 2),
    F(part_type_alpha2, 3),
    F(part_type_alpha3, 4),
    {"part_type_alpha", F_part_type_alpha3, 4},
    F(part_type_blend, 2),
    F(part_system_create, 0),
    F(part_system_destroy, 1),
    F(part_system_exists, 1),
    F(part_system_clear, 1),
    F(part_system_draw_order, 2),
    F(part_system_depth, 2),
    F(part_system_position, 3),
    F(part_system_automatic_update, 2),
    F(part_system_automatic_draw, 2),
    F(part_system_update, 1),
    F(part_system_drawit, 1),
    F(part_particles_create, 5),
    F(part_particles_create_color, 6),
    F(part_particles_clear, 1),
    F(part_particles_count, 1),
    SUB_FUNCTIONS(emitter, ParticleEmitter),
    F(part_emitter_region, 8),
    F(part_emitter_burst, 4),
    F(part_emitter_stream, 4),
    SUB_FUNCTIONS(attractor, ParticleAttractor),
    F(part_attractor_position, 4),
    F(part_attractor_force, 6),
    SUB_FUNCTIONS(destroyer, ParticleDestroyer),
    F(part_destroyer_region, 7),
    SUB_FUNCTIONS(deflector, ParticleDeflector),
    F(part_deflector_region, 6),
    F(part_deflector_kind, 3),
    F(part_deflector_friction, 3),
    SUB_FUNCTIONS(changer, ParticleChanger),
    F(part_changer_region, 7),
    F(part_changer_types, 4),
    F(part_changer_kind, 3),
    F(effect_create_below, 5),
    F(effect_create_above, 5),
    F(effect_clear, 0),
};

}  // namespace

// The table is a static array, so the span stays valid for as long as the program runs.
std::span<const BuiltinDef> Particle_Builtins() { return kBuiltins; }
