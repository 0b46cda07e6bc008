/*
 * Holds one process-wide message function, writing to standard error by default, which
 * Platform_ShowMessage calls; passing null restores that default.
 */
#include "platform/message.h"

#include <cstdio>

namespace {
void StderrMessage(const char* title, const char* text) {
  if (title && *title)
    std::fprintf(stderr, "%s: %s\n", title, text);
  else
    std::fprintf(stderr, "%s\n", text);
}
MessageBoxFn g_fn = StderrMessage;
}  // namespace

void Platform_SetMessageBox(MessageBoxFn fn) { g_fn = fn ? fn : StderrMessage; }
void Platform_ShowMessage(const char* title, const char* text) { g_fn(title, text); }
