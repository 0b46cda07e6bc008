/*
 * Wires in sprites: their chunk reader, the name look-up for sprite assets, the sprite facts
 * instances ask for, the step's instance drawing, and the graphic and resource built-ins.
 */
#include "app/wiring.h"

#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "gamedata/gamedata.h"
#include "sprites/sprite.h"
#include "instance/instance.h"
#include "step/step.h"

namespace {

void Wire() {
  Sprite_RegisterChunkReader();
  Asset_SetLookup(AssetList::Sprite, Sprite_Find);
  InstanceHooks& h = Instance_Hooks();
  h.spriteExists = [](int32_t i) { return Sprite_Exists(i); };
  h.spriteFrameCount = [](int32_t i) {
    const CSprite* s = Sprite_Get(i);
    // A missing sprite has zero frames and zero width, height and origin.
    return s ? s->FrameCount() : 0;
  };
  h.spriteGeometry = [](int32_t i, int32_t* w, int32_t* hgt, int32_t* xo, int32_t* yo) {
    const CSprite* s = Sprite_Get(i);
    *w = s ? s->width : 0;
    *hgt = s ? s->height : 0;
    *xo = s ? s->xorigin : 0;
    *yo = s ? s->yorigin : 0;
  };
  Step_Hooks().drawInstance = Sprite_DrawInstance;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Graphic, [] { Function_RegisterAll(Sprite_GraphicBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    // These built-ins depend on the data file's dataGeneration, so the list is built only when the
    // group is registered, which happens after the header is read.
    std::vector<BuiltinDef> defs = Sprite_ResourceBuiltins(GameData_Get().info.dataGeneration);
    Function_RegisterAll(defs);
  });
}

}  // namespace

const Subsystem kWireSprites = {"sprites", Wire, AddBuiltins, nullptr};
