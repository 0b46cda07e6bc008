// Objects, events, time lines and instances: their chunks, preparation, built-in
// variables and the interfaces variable access, `with` and the error report use.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"
#include "variable/variable.h"

namespace {

void Wire() {
  Object_RegisterChunkReaders();
  GameData_SetPrepareStep(PrepareStep::TimeLine, TimeLine_Prepare);
  // Before objects are prepared, instance ids are reset from the game data's lastInstanceId.
  GameData_SetPrepareStep(PrepareStep::Object, [] {
    Instance_ResetIds(GameData_Get().info.lastInstanceId);
    return Object_Prepare();
  });
  Variable_AddBuiltinBinder(Instance_BindVariables);
  Variable_AddBuiltinBinder(Object_BindVariables);
  // Error hooks and instance interfaces are installed at wiring time, before any game data is
  // read.
  Object_InstallErrorHooks();
  Instance_InstallInterfaces();
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Instance_Builtins()); });
  // Event built-ins go to Misc. Object and time-line built-ins go to Resource.
  FunctionGroups_Add(FunctionGroup::Misc, [] { Function_RegisterAll(Event_Builtins()); });
  FunctionGroups_Add(FunctionGroup::Resource, [] {
    Function_RegisterAll(Object_Builtins());
    Function_RegisterAll(TimeLine_Builtins());
  });
}

// Instances are shut down before objects are cleared.
void Shutdown() {
  Instance_Shutdown();
  Object_Clear();
}

}  // namespace

const Subsystem kWireObjects = {"objects", Wire, AddBuiltins, Shutdown};
