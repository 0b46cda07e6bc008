// The run-time error report: the headline by event context, the stack trace of
// running byte code, the dialog, the console line, error_occurred/error_last, and
// the end of the game after a fatal error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"

// The event being run, kept by the event dispatcher. Event type -1 is a shader
// compilation (number 0 vertex, 1 fragment); 100000 is a time-line moment.
constexpr int32_t kEventShaderCompile = -1;
constexpr int32_t kEventTimeLine = 100000;
struct EventContext {
  int32_t eventType = 0;
  int32_t eventNumber = 0;
  int32_t objectIndex = -1;
  int32_t actionIndex = 0;
  int32_t timeLineIndex = -1;
  int32_t moment = 0;
  std::string shaderName;
};
EventContext& Error_Context();

// What the virtual machine knows about the code it is running.
struct RunningCodeFrame {
  std::string name;  // as reported: a "#line" directive's file name, else the entry's
  int32_t line = -1;        // -1: no debug information
  std::string sourceLine;
  std::string entryName;  // the code entry's own name (empty: the same as name)
};
struct RunningCodeInfo {
  bool running = false;             // byte code is running
  RunningCodeFrame current;
  std::vector<RunningCodeFrame> callers;  // innermost first; empty at call depth 0
};

// Services the report needs from subsystems that own the facts.
struct ErrorReportHooks {
  bool (*runningCode)(RunningCodeInfo& info) = nullptr;
  std::string (*eventName)(int32_t type, int32_t number) = nullptr;  // display name of an event
  const char* (*objectName)(int32_t index) = nullptr;                  // null: "<undefined>"
  const char* (*timeLineName)(int32_t index) = nullptr;
  // Write "Local Variables : " etc. sections to the console; false when there is nothing.
  bool (*dumpLocals)(tagIConsole& console) = nullptr;
  bool (*dumpSelf)(tagIConsole& console) = nullptr;
  bool (*dumpGlobals)(tagIConsole& console) = nullptr;
  void (*leaveFullScreen)() = nullptr;
  void (*clearInput)() = nullptr;
  void (*endGame)() = nullptr;  // pending room change -400 and the quit request
  bool (*evaluatingWatches)() = nullptr;
};
ErrorReportHooks& Error_Hooks();

struct ErrorSettings {
  bool dialogsEnabled = true;     // cleared by "-noerrors"
  bool everyErrorFatal = false;   // the options switch
};
ErrorSettings& Error_Settings();

// Builds the report text (steps 1-5 without showing it); exposed for tests.
std::string Error_BuildReport(const char* message, bool fatal);
void ReportRuntimeError(const char* message, bool fatal);
void ShowErrorMessage(const char* text, bool fatal);
// The fatal errors of the virtual machine (its VMError lands here) and of value
// operations: reported, then the process exits with code -1 (not while watches
// are evaluated).
void Error_VMFatal(const char* message);
void FatalCodeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The exit behind VMError/FatalCodeError; tests replace it.
void Error_SetExitFunction(void (*exitFn)(int code));

bool Error_Occurred();
void Error_SetOccurred(bool occurred);
const std::string& Error_Last();
void Error_SetLast(const std::string& text);
bool Error_Aborting();
void Error_ResetState();  // tests
// Binds error_occurred and error_last to this state (lives beside the code
// objects, which link the variable table).
void Error_BindVariables();

// Installs the report as the reporter of value and variable code.
void Error_Install();
