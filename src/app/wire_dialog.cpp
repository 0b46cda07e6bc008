// Dialogs game code opens: the window caption they carry, leaving full screen
// before one appears, and the input cleared after one is answered.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "dialog/builtins.h"
#include "dialog/dialog.h"
#include "graphics/display.h"
#include "input/input.h"
#include "runner/runner.h"

namespace {

void Wire() {
  DialogHooks& h = Dialog_Hooks();
  h.caption = [] { return GameWindow_Caption(); };
  h.leaveFullScreen = Graphics_LeaveFullScreenForDialog;
  // As io_clear: the click or key that answered the dialog is not seen by the game.
  h.clearInput = [] {
    PumpMessages();
    Input_ClearAll();
  };
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Interaction, [] { Function_RegisterAll(Dialog_Builtins()); });
}

}  // namespace

const Subsystem kWireDialog = {"dialog", Wire, AddBuiltins, Dialog_Reset};
