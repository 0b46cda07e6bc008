// The run itself: the window pump feeding the display and the input layer, the
// device's frame and reset, the function registrar that runs once the game's
// header is read, the random seed, the end-of-game screenshot, and the runner's
// built-ins and game-wide variables.
#include <cstdio>

#include "app/wiring.h"
#include "app/startup.h"

#include <string>
#include <vector>

#include "code/functions.h"
#include "code/groups.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "input/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "runner/builtins.h"
#include "runner/game_files.h"
#include "runner/prepare.h"
#include "runner/runner.h"
#include "stringmath/random.h"
#include "variable/variable.h"

namespace {

void Wire() {
  GameData_SetFunctionRegistrar([] {
    // The folders of the files game code names are known once the header is read.
    GameFiles_UseGame(Runner_Options().gameFile, std::string(GameData_Get().info.gameName));
    Function_RegisterAllGroups();
  });
  PrepareGame_SetSeedFunction(Random_SetSeed);
  Variable_AddBuiltinBinder(Runner_BindVariables);

  RunnerHooks& h = Runner_Hooks();
  h.pumpWindow = [] {
    WindowEvents ev = Window_Pump();
    std::vector<InputMessage> input;
    bool numLock = Keys_NumLockOn();
    for (const WindowEvent& e : ev.events) {
      Graphics_OnWindowEvent(e);
      input.clear();
      Keys_Translate(e, numLock, input);
      for (const InputMessage& m : input) Input_OnMessage(m);
    }
    Input_DeliverPosted();
    return ev.quit;
  };

  Texture_RegisterChunkReaders();
  GraphicsHooks& g = Graphics_Hooks();
  g.createDevice = Mavrin_Backends().createDevice;
  g.requestReset = [] { Runner().deviceResetRequested = true; };
  h.resetDevice = [] { Graphics_Reset(); };
  h.beginFrame = Graphics_FrameBegin;
  h.endFrame = Graphics_FrameEnd;
  h.onGameEnded = [] {
    const std::string& shot = Runner_Options().screenshotFile;
    if (shot.empty() || Graphics_SaveScreenshot(shot)) return true;
    OutputConsole.Output("Could not write the screenshot %s\n", shot.c_str());
    std::fprintf(stderr, "mavrin: could not write the screenshot %s\n", shot.c_str());
    return false;
  };
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Game, [] { Function_RegisterAll(Runner_GameBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Runner_InteractionBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Misc, [] { Function_RegisterAll(Runner_MiscBuiltins()); });
}

}  // namespace

const Subsystem kWireRunner = {"runner", Wire, AddBuiltins, nullptr};
