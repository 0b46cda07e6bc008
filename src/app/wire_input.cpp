// Keyboard and mouse: the window, the pump and the display behind the input layer.
#include "app/wiring.h"

#include "code/error_report.h"
#include "code/functions.h"
#include "code/groups.h"
#include "core/clock.h"
#include "graphics/display.h"
#include "input/input.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "runner/runner.h"
#include "variable/variable.h"

namespace {

void Wire() {
  // The variable layer binds the built-in input variables through this binder.
  Variable_AddBuiltinBinder(Input_BindVariables);
  InputHooks& in = Input_Hooks();
  in.pumpMessages = PumpMessages;
  in.sleepMilliseconds = [](int64_t ms) { Clock_Source().SleepMilliseconds(ms); };
  // Input can be waited for only while the game runs in a window that exists and is not headless.
  // The window is shown first so that keys can reach it.
  in.canWaitForInput = [] {
    if (!Runner().running || !Window_Exists() || Window_Headless()) return false;
    Window_Show();  // a window never shown could not be typed into
    return true;
  };
  in.cursorPosition = [](int32_t& x, int32_t& y) {
    int cx = 0, cy = 0;
    Window_GetGlobalMouse(cx, cy);
    x = cx;
    y = cy;
  };
  in.mapContext = Graphics_MouseMapContext;
  in.asyncKeyState = Keys_AsyncKeyState;
  in.numLock = Keys_NumLockOn;
  in.setNumLock = Keys_SetNumLock;
  // The GUI size comes from the display and the client size from the graphics state, filled in the
  // order gw, gh, cw, ch.
  in.guiAndClientSize = [](int32_t& gw, int32_t& gh, int32_t& cw, int32_t& ch) {
    gw = static_cast<int32_t>(Display_GuiWidth());
    gh = static_cast<int32_t>(Display_GuiHeight());
    cw = Graphics().clientWidth;
    ch = Graphics().clientHeight;
  };
  // Error reports clear all input through Input_ClearAll.
  Error_Hooks().clearInput = Input_ClearAll;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Input_InteractionBuiltins()); });
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Input_KorvoBuiltins()); });
}

}  // namespace

// Input_Shutdown runs at the end of the run, in reverse table order.
const Subsystem kWireInput = {"input", Wire, AddBuiltins, Input_Shutdown};
