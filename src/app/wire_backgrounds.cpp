/*
 * Connects backgrounds to the rest of the runtime: their chunk reader and name lookup, the room
 * and step hooks that check a background, read its size or draw backgrounds and tiles, and the
 * graphic and resource built-ins. It has no shutdown step.
 */
#include "app/wiring.h"

#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "gamedata/gamedata.h"
#include "sprites/background.h"
#include "sprites/room_draw.h"
#include "sprites/tile.h"
#include "room/room.h"
#include "step/step.h"

namespace {

void Wire() {
  Background_RegisterChunkReader();
  Asset_SetLookup(AssetList::Background, [](const char* name) { return Background_Find(name); });
  RoomHooks& r = Room_Hooks();
  r.backgroundExists = [](int32_t i) { return Background_Exists(i); };
  // A missing background gives 0 by 0 instead of failing.
  r.backgroundSize = [](int32_t i, int32_t* w, int32_t* h) {
    const CBackground* b = Background_Get(i);
    *w = b ? b->width : 0;
    *h = b ? b->height : 0;
  };
  StepHooks& s = Step_Hooks();
  s.backgroundExists = [](int32_t i) { return Background_Exists(i); };
  s.drawBackground = RoomDraw_Background;
  s.drawTile = RoomDraw_Tile;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Graphic, [] {
    Function_RegisterAll(Background_GraphicBuiltins());
    Function_RegisterAll(Tile_Builtins());
  });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    // The data generation is read when the group is registered, not when AddBuiltins runs.
    Function_RegisterAll(Background_ResourceBuiltins(GameData_Get().info.dataGeneration));
  });
}

}  // namespace

const Subsystem kWireBackgrounds = {"backgrounds", Wire, AddBuiltins, nullptr};
