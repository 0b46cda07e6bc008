/*
 * Calls runtime builtins directly by name, with no game loaded, and checks what they leave on the
 * debug console, in the runner state and in the error report. Call looks the handler up in the
 * game table and then the misc table, passes a zero result and null for both context pointers,
 * then frees each argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "runner/builtins.h"
#include "runner/runner.h"
#include "unit/support/console_capture.h"

namespace {
BuiltinHandler Find(const char* name) {
  for (auto table : {Runner_GameBuiltins(), Runner_MiscBuiltins()})
    for (const BuiltinDef& d : table)
      if (std::string(d.name) == name) return d.handler;
  return nullptr;
}
void Call(const char* name, std::vector<Value> args) {
  Value r = Value_Zero();
  // Find returns nullptr for an unknown name, so every name passed to Call must be in one of the
  // two tables.
  Find(name)(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& v : args) Value_Free(&v);
}
}  // namespace

TEST(RunControl, DebugMessageIsTextNotFormat) {
  ConsoleCapture debug(DebugConsole);
  // The percent signs come out verbatim, so the text is not used as a format, and a real prints
  // with two decimals, 2.5 as "2.50".
  Call("show_debug_message", {Value_String("50% %s done")});
  Call("show_debug_message", {Value_Real(2.5)});
  EXPECT_EQ(debug.text, "50% %s done\n2.50\n");
}

TEST(RunControl, DrawEventSwitchChecksItsArguments) {
  Runner_ResetState();
  Error_ResetState();
  Error_Settings().dialogsEnabled = false;
  DebugConsole.SetEchoToStdout(false);
  Call("draw_enable_drawevent", {Value_Real(0.4)});
  EXPECT_EQ(Runner().drawEventsEnabled, 0);
  // 0.4 gave 0 above, while 0.5 already counts as on.
  Call("draw_enable_drawevent", {Value_Real(0.5)});
  EXPECT_EQ(Runner().drawEventsEnabled, 1);
  Call("draw_enable_drawevent", {});
  EXPECT_NE(Error_Last().find("Illegal argument count"), std::string::npos);
  Call("draw_enable_drawevent", {Value_String("0")});
  EXPECT_NE(Error_Last().find("Illegal argument type"), std::string::npos);
  EXPECT_EQ(Runner().drawEventsEnabled, 1);
  DebugConsole.SetEchoToStdout(true);
  Error_Settings() = ErrorSettings{};
}

TEST(RunControl, OverlayGameEndAndRestart) {
  Runner_ResetState();
  Call("show_debug_overlay", {Value_Real(1)});
  EXPECT_EQ(Runner().debugDisplayFlags & 2u, 2u);
  Call("show_debug_overlay", {Value_String("1")});  // not a number: nothing
  EXPECT_EQ(Runner().debugDisplayFlags & 2u, 2u);
  // Unlike draw_enable_drawevent, 0.5 counts as off here and clears bit 2.
  Call("show_debug_overlay", {Value_Real(0.5)});
  EXPECT_EQ(Runner().debugDisplayFlags & 2u, 0u);
  Call("game_restart", {});
  EXPECT_EQ(Runner().newRoom, kNewRoomRestart);
  Call("game_end", {});
  EXPECT_EQ(Runner().newRoom, kNewRoomEnd);
}

TEST(RunControl, PostedQuitStopsAtTheNextPump) {
  Runner_ResetState();
  Runner().running = 1;
  Runner_PostQuit();
  PumpMessages();
  EXPECT_EQ(Runner().running, 0);
  Runner().running = 1;
  // The posted quit is used up by the first pump, so a second pump leaves running set.
  PumpMessages();
  EXPECT_EQ(Runner().running, 1);
}
