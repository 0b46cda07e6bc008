// How value and variable code reports errors of game code. The run-time error
// report (with its dialog and the fatal exit) installs itself as the reporter;
// until it does, messages go to the debug console as "ERROR!!! :: %s\n".
#pragma once

using CodeErrorReporter = void (*)(const char* message, bool fatal);
void CodeError_SetReporter(CodeErrorReporter reporter);  // nullptr restores the default

// Formats (at most 1023 characters) and reports. A fatal report normally ends
// the process; callers still leave a sound state in case the reporter returns
// (the debugger's watch evaluation does).
void CodeError_Report(bool fatal, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The built-in function being called, named in argument-type errors. The virtual
// machine sets it before each built-in call.
void CodeError_SetCallingBuiltin(const char* name);
const char* CodeError_CallingBuiltin();
