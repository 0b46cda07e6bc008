/*
 * Installs this program's step, game start, game end and room change into the runner's hooks,
 * which the runner calls later.
 */
#include "step/runner_hooks.h"

#include "object/object.h"
#include "room/room.h"
#include "runner/runner.h"
#include "step/step.h"

void Step_InstallRunnerHooks() {
  RunnerHooks& h = Runner_Hooks();
  h.runStep = Run_Step;
  h.startGameWork = [] {
    Step_Reset();
    Object_BuildEventLists();
    Room_StartGame();
    Room_EnterFirst();
  };
  h.endGameWork = Room_EndGame;
  h.changeRoom = Room_Change;
}
