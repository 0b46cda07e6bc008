#include "runner/builtins.h"

#include <sys/resource.h>

#include "code/error_report.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "platform/window.h"
#include "runner/runner.h"
#include "value/text.h"

namespace {
void F_show_debug_message(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  // Numbers print as the runtime writes them; game text is never a format.
  char* text = Value_ToString(&args[0]);
  DebugConsole.Output("%s\n", text ? text : "");
  MemFree(text);
}

void F_show_debug_overlay(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc != 1 || !args[0].IsReal()) return;
  if (args[0].AsReal() > 0.5) Runner().debugDisplayFlags |= 2u;
  else Runner().debugDisplayFlags &= ~2u;
}

void F_draw_enable_drawevent(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc != 1) {
    ReportRuntimeError("Illegal argument count", false);
    return;
  }
  if (args[0].IsString()) {
    ReportRuntimeError("Illegal argument type", false);
    return;
  }
  Runner().drawEventsEnabled = args[0].AsReal() >= 0.5 ? 1 : 0;
}

void F_sleep(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  SleepMicroseconds(RoundToInt64(args[0].AsReal() * 1000.0));
}

void F_set_program_priority(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  int nice = 0;
  switch (RoundToInt32(args[0].AsReal())) {
    case 3: nice = -15; break;
    case 2: nice = -10; break;
    case 1: nice = -5; break;
    case -1: nice = 5; break;
    case -2: nice = 10; break;
    case -3: nice = 19; break;
    default: nice = 0; break;
  }
  // Raising the priority needs rights the process may not have: a refusal is harmless.
  (void)setpriority(PRIO_PROCESS, 0, nice);
}

void F_set_application_title(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc >= 1 && args[0].IsString()) Window_SetCaption(args[0].AsText() ? args[0].AsText() : "");
}

void F_game_end(Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomEnd; }
void F_game_restart(Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomRestart; }

const BuiltinDef kGame[] = {
    {"game_end", F_game_end, 0},
    {"game_restart", F_game_restart, 0},
    {"sleep", F_sleep, 1},
};
const BuiltinDef kMisc[] = {
    {"show_debug_message", F_show_debug_message, 1},
    {"show_debug_overlay", F_show_debug_overlay, 1},
    {"draw_enable_drawevent", F_draw_enable_drawevent, -1},
    {"set_program_priority", F_set_program_priority, 1},
    {"set_application_title", F_set_application_title, 1},
};
}  // namespace

std::span<const BuiltinDef> Runner_GameBuiltins() { return kGame; }
std::span<const BuiltinDef> Runner_MiscBuiltins() { return kMisc; }
