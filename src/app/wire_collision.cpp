/*
 * Connects collision to the runtime: instances get bounding boxes from it, the step runs its pass,
 * and its built-ins join the Game group.
 */
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "collision/collision.h"
#include "instance/instance.h"
#include "step/step.h"

namespace {

void Wire() {
  Instance_Hooks().computeBoundingBox = Collision_ComputeBoundingBox;
  Step_Hooks().collisionPass = Collision_Pass;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Collision_Builtins()); });
}

}  // namespace

const Subsystem kWireCollision = {"collision", Wire, AddBuiltins, nullptr};
