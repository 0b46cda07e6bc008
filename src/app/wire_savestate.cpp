// Saved game states: game_save, game_load, and the queued load the step applies first.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "savestate/builtins.h"
#include "savestate/savestate.h"
#include "step/step.h"

namespace {

void Wire() { Step_Hooks().loadQueuedGame = SaveState_ApplyQueued; }

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(SaveState_GameBuiltins()); });
}

}  // namespace

const Subsystem kWireSavestate = {"savestate", Wire, AddBuiltins, SaveState_ClearQueue};
