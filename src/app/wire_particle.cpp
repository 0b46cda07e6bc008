// Particle systems: their update in the step, their drawing among instances and
// tiles by depth, the effect systems emptied on entering a room, sprites and room
// values for drawing and effects, the shape textures at start-up and the
// "Particle.." built-ins.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "graphics/batch.h"
#include "particle/particle.h"
#include "room/room.h"
#include "runner/runner.h"
#include "sprites/sprite.h"
#include "step/step.h"

namespace {

void Wire() {
  ParticleHooks& p = Particle_Hooks();
  p.spriteFrames = [](int32_t i) {
    const CSprite* s = Sprite_Get(i);
    return s ? s->FrameCount() : -1;
  };
  p.drawSprite = [](int32_t i, int64_t frame, double x, double y, double xs, double ys, double angle, uint32_t colour,
                    double alpha) {
    if (CSprite* s = Sprite_Get(i))
      Sprite_DrawExt(*s, frame, x, y, xs, ys, angle, Draw_VertexColour(colour, Draw_AlphaByte(alpha)), true);
  };
  p.roomSpeed = [] { return Runner().roomSpeed; };
  p.fps = [] { return Runner().fps; };
  p.roomSize = [](int32_t* w, int32_t* h) {
    const CRoom* room = Room_Running();
    *w = room ? room->s.width : 0;
    *h = room ? room->s.height : 0;
  };

  StepHooks& s = Step_Hooks();
  s.particleStep = Particle_UpdateAll;
  s.particleSystems = Particle_DrawnSystems;
  s.drawParticleSystem = [](int32_t i) {
    if (ParticleSystem* sys = PartSystem_Get(i)) PartSystem_Draw(*sys);
  };
  Room_Hooks().clearParticleSystems = Effect_Clear;
  Runner_Hooks().createParticleTextures = Particle_CreateTextures;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Particle, [] { Function_RegisterAll(Particle_Builtins()); });
}

}  // namespace

const Subsystem kWireParticle = {"particle", Wire, AddBuiltins, Particle_Shutdown};
