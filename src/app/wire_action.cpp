// The action library: the "Action.." group of action_* built-ins. The relative
// flag and argument_relative belong to the event dispatch (objects).
#include "app/wiring.h"

#include "action/action.h"
#include "code/functions.h"
#include "code/groups.h"

namespace {

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Action, [] { Function_RegisterAll(Action_Builtins()); });
}

}  // namespace

const Subsystem kWireAction = {"action", nullptr, AddBuiltins, Action_Shutdown};
