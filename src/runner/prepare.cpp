/*
 * Seeds the random generator through whatever function was installed, loads the game data, then
 * runs the preparation steps, logging when loading fails.
 */
#include "runner/prepare.h"

#include "core/console.h"

namespace {
SeedFn g_seed = nullptr;
}

void PrepareGame_SetSeedFunction(SeedFn fn) { g_seed = fn; }

bool PrepareGame(const LoadSwitches& switches) {
  // Without an installed seed function the generator is left as it is; with one, it gets the same
  // fixed value on every start.
  if (g_seed) g_seed(2101988);
  OutputConsole.Output("LoadGameData()\n");
  if (!LoadGameData(switches)) {
    OutputConsole.Output("Failed to load the game\n");
    return false;
  }
  return GameData_RunPrepareSteps();
}
