/*
 * Builds and shows run-time error reports. Error_BuildReport asks the hooks for the running code,
 * then assembles a headline chosen by the event context, the current code position and a caller
 * trace. ReportRuntimeError shows that text through ShowErrorMessage and then prints the variable
 * sections to the debug console. A fatal report sets the aborting flag and ends the game through a
 * hook, and Error_VMFatal and FatalCodeError then also leave through the replaceable exit
 * function. While the debugger evaluates watches, reports are not built or shown and only the
 * occurred flag is set.
 */
#include "code/error_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dialogs.h"
#include "value/report.h"

namespace {
EventContext g_context;
ErrorReportHooks g_hooks;
ErrorSettings g_settings;
bool g_occurred = false;
std::string g_last;
// Once a fatal report sets this, every later ShowErrorMessage returns at once, so only the first
// fatal report is shown; only Error_ResetState clears it.
bool g_aborting = false;
// A fatal error leaves from inside running game code: static destructors must not
// run under it. The console files are complete already (written line by line).
void QuickExit(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
// Error_SetExitFunction maps null back to QuickExit, so this pointer is never null.
void (*g_exit)(int) = QuickExit;

const std::string kDashes(92, '-');
const std::string kHashes(92, '#');

// A console collecting formatted text (the report is assembled from pieces).
class TErrStreamConsole final : public tagIConsole {
 public:
  void SetOutputFile(const char*) override {}
  void Output(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    OutputV(format, args);
    va_end(args);
  }
  void OutputV(const char* format, va_list args) override {
    char scratch[16384];
    std::vsnprintf(scratch, sizeof scratch, format, args);
    text += scratch;
  }
  std::string text;
};

// The default is the 1-based action index; for running "zol_Object..." code the trailing digits
// win, e.g. "zol_Object_ball_Step_3" gives 3, while a name without trailing digits leaves start ==
// end and keeps the default.
int32_t ActionNumber(const RunningCodeInfo& info) {
  int32_t action = g_context.actionIndex + 1;
  // Event code is named "zol_Object_..._<n>": the digits at the end number the action.
  const std::string& name = info.current.entryName.empty() ? info.current.name : info.current.entryName;
  if (info.running && name.compare(0, 10, "zol_Object") == 0) {
    size_t end = name.size(), start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    if (start < end) action = std::atoi(name.c_str() + start);
  }
  return action;
}

// False when no hook is installed.
bool WatchEvaluation() { return g_hooks.evaluatingWatches && g_hooks.evaluatingWatches(); }

// The message goes through "%s" so percent signs in it are not read as format directives; fatal
// ones end in the process exit.
void ValueReporter(const char* message, bool fatal) {
  if (fatal) FatalCodeError("%s", message);
  else ReportRuntimeError(message, false);
}
}  // namespace

EventContext& Error_Context() { return g_context; }
ErrorReportHooks& Error_Hooks() { return g_hooks; }
ErrorSettings& Error_Settings() { return g_settings; }
bool Error_Occurred() { return g_occurred; }
void Error_SetOccurred(bool occurred) { g_occurred = occurred; }
const std::string& Error_Last() { return g_last; }
void Error_SetLast(const std::string& text) { g_last = text; }
bool Error_Aborting() { return g_aborting; }
void Error_SetExitFunction(void (*exitFn)(int)) { g_exit = exitFn ? exitFn : QuickExit; }

// Hooks, settings and the exit function are left as they are.
void Error_ResetState() {
  g_context = EventContext{};
  g_occurred = false;
  g_last.clear();
  g_aborting = false;
}

// The trace is built first but appended last, after the closing hash line; the headline sits
// between two hash lines, followed by the current position when byte code is running.
std::string Error_BuildReport(const char* message, bool fatal) {
  const char* prefix = fatal ? "FATAL " : "";
  RunningCodeInfo info;
  if (g_hooks.runningCode) g_hooks.runningCode(info);
  int32_t action = ActionNumber(info);

  TErrStreamConsole trace;
  // A trace appears only when there is at least one caller frame.
  if (info.running && !info.callers.empty()) {
    trace.Output("%s\n", kDashes.c_str());
    trace.Output("stack frame is\n%s (line %d)\n", info.current.name.c_str(), info.current.line);
    for (const RunningCodeFrame& f : info.callers) {
      // Frames without debug information (line < 0) print their name alone.
      if (f.line >= 0) trace.Output("called from - %s (line %d) - %s\n", f.name.c_str(), f.line, f.sourceLine.c_str());
      else trace.Output("%s\n", f.name.c_str());
    }
  }

  TErrStreamConsole head;
  const EventContext& c = g_context;
  // A shader headline always says FATAL whatever the fatal flag; event number 0 is the vertex
  // shader, any other the fragment shader.
  if (c.eventType == kEventShaderCompile) {
    head.Output("%s", c.eventNumber == 0 ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                         : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ");
    head.Output("%s%s\n\n\n%s\n", c.shaderName.c_str(), "", message);
  } else if (c.eventType == kEventTimeLine) {
    const char* tl = g_hooks.timeLineName ? g_hooks.timeLineName(c.timeLineIndex) : nullptr;
    head.Output("%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", prefix, action, c.moment,
                tl ? tl : "<undefined>", message);
  } else {
    // A missing hook gives an empty event name or "<undefined>" for the object.
    std::string event = g_hooks.eventName ? g_hooks.eventName(c.eventType, c.eventNumber) : std::string();
    const char* object = g_hooks.objectName ? g_hooks.objectName(c.objectIndex) : nullptr;
    head.Output("%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix, action, event.c_str(),
                object ? object : "<undefined>", message);
  }
  // The headline is capped at 32767 characters.
  if (head.text.size() > 32767) head.text.resize(32767);

  TErrStreamConsole report;
  report.Output("%s\n", kHashes.c_str());
  report.Output("%s\n", head.text.c_str());
  if (info.running) {
    if (info.current.line >= 0)
      report.Output(" at %s (line %d) - %s\n", info.current.name.c_str(), info.current.line,
                    info.current.sourceLine.c_str());
    else
      report.Output("at %s\n", info.current.name.c_str());
  }
  report.Output("%s\n", kHashes.c_str());
  report.text += trace.text;
  return report.text;
}

// A null message becomes empty; afterwards the locals, self and globals sections are printed in
// that order, each only when its hook exists, returns true and wrote text.
void ReportRuntimeError(const char* message, bool fatal) {
  if (!message) message = "";
  if (WatchEvaluation()) {
    // The debugger's watch evaluation only marks the failure.
    g_occurred = true;
    return;
  }
  std::string report = Error_BuildReport(message, fatal);
  ShowErrorMessage(report.c_str(), fatal);
  // Each section that has variables: a line of dashes, its heading and the variables.
  auto section = [&](bool (*dump)(tagIConsole&)) {
    if (!dump) return;
    TErrStreamConsole text;
    if (dump(text) && !text.text.empty()) DebugConsole.Output("%s\n%s", kDashes.c_str(), text.text.c_str());
  };
  section(g_hooks.dumpLocals);
  section(g_hooks.dumpSelf);
  section(g_hooks.dumpGlobals);
}

// The order matters: the settings switch forces fatal, full screen is left before the dialog, an
// Abort choice makes the error fatal, and g_last and g_occurred are set even while watches are
// evaluated, when only the console and stderr lines are skipped.
void ShowErrorMessage(const char* text, bool fatal) {
  if (g_aborting) return;
  if (g_settings.everyErrorFatal) fatal = true;
  if (g_hooks.leaveFullScreen) g_hooks.leaveFullScreen();
  if (g_settings.dialogsEnabled) {
    if (Dialogs().ShowCodeError(text, fatal) == ErrorDialogChoice::Abort) fatal = true;
  }
  if (g_hooks.clearInput) g_hooks.clearInput();
  g_last = text;
  if (!WatchEvaluation()) {
    DebugConsole.Output("ERROR!!! :: %s\n", text);
    // The terminal sees it apart from the progress log.
    std::fprintf(stderr, "%s\n", text);
  }
  g_occurred = true;
  if (fatal) {
    // The flag is set before endGame so reports raised while the game ends are not shown.
    g_aborting = true;
    if (g_hooks.endGame) g_hooks.endGame();
  }
}

namespace {
// The formatted message is cut at 1023 characters.
void ReportAndExit(const char* format, va_list args) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  Error_VMFatal(message);
}
}  // namespace

// While watches are evaluated this neither reports nor exits; when a replaced exit function
// returns, so does this.
void Error_VMFatal(const char* message) {
  if (WatchEvaluation()) {
    g_occurred = true;
    return;
  }
  ReportRuntimeError(message ? message : "", true);
  g_exit(-1);
}

void FatalCodeError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportAndExit(format, args);
  va_end(args);
}

// From here on, value and variable code errors go through ValueReporter.
void Error_Install() { CodeError_SetReporter(ValueReporter); }
