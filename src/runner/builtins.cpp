/*
 * Provides the run-control built-ins and groups them into three tables (Game, Misc, Interaction)
 * that the Runner_*Builtins accessors return. Each handler has the same signature: a result value,
 * two instances, an argument count and the argument array. The handlers either change fields of
 * Runner() (debug overlay bit, draw-event switch, requested room) or call platform services
 * (window caption, clipboard, sleep, process priority). Game end and restart only record a request
 * in Runner().newRoom and return, so the calling code keeps running until something reads that
 * field.
 */
#include "runner/builtins.h"

#include <sys/resource.h>

#include <set>
#include <string>

#include "code/error_report.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "platform/window.h"
#include "runner/runner.h"
#include "value/report.h"
#include "value/text.h"

namespace {
void F_show_debug_message(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // With no argument nothing is printed, not even an empty line.
  if (argc < 1) return;
  // Numbers print as the runtime writes them; game text is never a format.
  char* text = Value_ToString(&args[0]);
  DebugConsole.Output("%s\n", text ? text : "");
  // The string from Value_ToString belongs to the caller and is released here once it has been
  // written.
  MemFree(text);
}

void F_show_debug_overlay(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // Only a single real argument counts; a string or another count leaves the flags unchanged. The
  // test is strictly greater, so 0.6 sets bit 2 and 0.5 clears it.
  if (argc != 1 || !args[0].IsReal()) return;
  if (args[0].AsReal() > 0.5) Runner().debugDisplayFlags |= 2u;
  else Runner().debugDisplayFlags &= ~2u;
}

void F_draw_enable_drawevent(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc != 1) {
    ReportRuntimeError("Illegal argument count", false);
    return;
  }
  // Strings are refused, but any other type is read as a real. The threshold is inclusive here,
  // unlike show_debug_overlay, so 0.5 enables draw events and 0.49 disables them.
  if (args[0].IsString()) {
    ReportRuntimeError("Illegal argument type", false);
    return;
  }
  Runner().drawEventsEnabled = args[0].AsReal() >= 0.5 ? 1 : 0;
}

void F_sleep(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  // The argument is in milliseconds and is scaled and rounded to microseconds, so 2.5 sleeps 2500
  // microseconds.
  SleepMicroseconds(RoundToInt64(args[0].AsReal() * 1000.0));
}

void F_set_program_priority(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  int nice = 0;
  // Maps the levels -3..3 to nice values, where a higher level gives a lower nice. The argument is
  // rounded first, so 2.4 becomes 2 and then -10; any other level, such as 4, gives 0.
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
  // Non-string arguments are ignored, and a null text becomes an empty caption.
  if (argc >= 1 && args[0].IsString()) Window_SetCaption(args[0].AsText() ? args[0].AsText() : "");
}

void F_clipboard_has_text(Value& result, CInstance*, CInstance*, int, Value*) {
  result = Value_Real(Clipboard_HasText() ? 1 : 0);
}
void F_clipboard_get_text(Value& result, CInstance*, CInstance*, int, Value*) {
  result = Value_String(Clipboard_GetText().c_str());
}
void F_clipboard_set_text(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc >= 1 && args[0].IsString()) Clipboard_SetText(args[0].AsText() ? args[0].AsText() : "");
}

// Splash screens and message-box styling have no effect here; games that call
// them still load and run, and the first call of each is logged once.
void F_no_effect(Value&, CInstance*, CInstance*, int, Value*) {
  // The name of the built-in being called lets one handler serve every entry of kInteraction. The
  // static set keeps names across calls, and insert reports true only the first time, so a second
  // splash_show_text call prints nothing.
  const char* name = CodeError_CallingBuiltin();
  static std::set<std::string> logged;
  if (logged.insert(name).second) OutputConsole.Output("%s has no effect on this platform\n", name);
}

void F_game_end(Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomEnd; }
void F_game_restart(Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = kNewRoomRestart; }

// Each entry holds the script name, the handler and the argument count. draw_enable_drawevent is
// listed with -1 and checks for exactly one argument itself.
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
    {"clipboard_has_text", F_clipboard_has_text, 0},
    {"clipboard_get_text", F_clipboard_get_text, 0},
    {"clipboard_set_text", F_clipboard_set_text, 1},
};
const BuiltinDef kInteraction[] = {
    {"splash_show_video", F_no_effect, 2},     {"splash_show_text", F_no_effect, 2},
    {"splash_show_image", F_no_effect, 2},     {"splash_show_web", F_no_effect, 2},
    {"splash_set_main", F_no_effect, 1},       {"splash_set_scale", F_no_effect, 1},
    {"splash_set_cursor", F_no_effect, 1},     {"splash_set_color", F_no_effect, 1},
    {"splash_set_caption", F_no_effect, 1},    {"splash_set_fullscreen", F_no_effect, 1},
    {"splash_set_border", F_no_effect, 1},     {"splash_set_size", F_no_effect, 2},
    {"splash_set_position", F_no_effect, 2},   {"splash_set_interrupt", F_no_effect, 1},
    {"splash_set_stop_key", F_no_effect, 1},   {"splash_set_stop_mouse", F_no_effect, 1},
    {"message_background", F_no_effect, 1},    {"message_alpha", F_no_effect, 1},
    {"message_button", F_no_effect, 1},        {"message_text_font", F_no_effect, 4},
    {"message_button_font", F_no_effect, 4},   {"message_input_font", F_no_effect, 4},
    {"message_mouse_color", F_no_effect, 1},   {"message_input_color", F_no_effect, 1},
    {"message_caption", F_no_effect, 2},       {"message_position", F_no_effect, 2},
    {"message_size", F_no_effect, 2},
};
}  // namespace

// The spans view static tables, so they stay valid for the life of the program.
std::span<const BuiltinDef> Runner_GameBuiltins() { return kGame; }
std::span<const BuiltinDef> Runner_MiscBuiltins() { return kMisc; }
std::span<const BuiltinDef> Runner_InteractionBuiltins() { return kInteraction; }
