// The high-score table: read at start-up, written back at the end of the run
// when it changed; highscore_add_current takes the game's score.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "highscore/builtins.h"
#include "highscore/highscore.h"
#include "input/input.h"
#include "runner/runner.h"

namespace {

void Wire() {
  HighscoreHooks& h = Highscore_Hooks();
  h.currentScore = [] { return Runner().score; };
  h.clearInput = [] {
    PumpMessages();
    Input_ClearAll();
  };
  Runner_Hooks().createScoreForm = Highscore_Load;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Highscore_Builtins()); });
}

void Shutdown() {
  Highscore_SaveIfChanged();
  Highscore_Reset();
}

}  // namespace

const Subsystem kWireHighscore = {"highscore", Wire, AddBuiltins, Shutdown};
