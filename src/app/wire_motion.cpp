// Paths and motion planning: the PATH chunk, path names for code, instances
// following their paths in the motion pass, and the path_*, draw_path and mp_*
// built-ins.
#include "app/wiring.h"

#include "code/constants.h"
#include "code/functions.h"
#include "code/groups.h"
#include "motion/path.h"
#include "motion/planner.h"
#include "step/step.h"

namespace {

void Wire() {
  Path_RegisterChunkReader();
  Asset_SetLookup(AssetList::Path, Path_Find);
  Step_Hooks().advancePath = Path_Step;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] {
    Function_RegisterAll(Mp_Builtins());
    Function_RegisterAll(Path_GameBuiltins());
  });
  FunctionGroups_Add(FunctionGroup::Graphic, [] { Function_RegisterAll(Path_GraphicBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] { Function_RegisterAll(Path_ResourceBuiltins()); });
}

void Shutdown() {
  MpGrid_DestroyAll();
  Path_Clear();
}

}  // namespace

const Subsystem kWireMotion = {"motion", Wire, AddBuiltins, Shutdown};
