/*
 * Routes every game-code error through one replaceable reporter, which defaults to the debug
 * console, and remembers the name of the built-in being called so argument-type errors can name
 * it.
 */
#include "value/report.h"

#include <cstdarg>
#include <cstdio>

#include "core/console.h"

namespace {
// The default ignores fatal: it only prints and returns, so callers of a fatal report continue.
void DefaultReporter(const char* message, bool fatal) { DebugConsole.Output("ERROR!!! :: %s\n", message); }

CodeErrorReporter g_reporter = DefaultReporter;
const char* g_callingBuiltin = nullptr;
}  // namespace

void CodeError_SetReporter(CodeErrorReporter reporter) { g_reporter = reporter ? reporter : DefaultReporter; }

// vsnprintf cuts the text to 1023 characters plus the terminator and never writes past the buffer.
void CodeError_Report(bool fatal, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  g_reporter(message, fatal);
}

void CodeError_SetCallingBuiltin(const char* name) { g_callingBuiltin = name; }
// Null until the virtual machine sets a name, so errors raised before then name "<unknown
// function>".
const char* CodeError_CallingBuiltin() { return g_callingBuiltin ? g_callingBuiltin : "<unknown function>"; }
