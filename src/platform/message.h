// Modal messages for start-up failures. The default writes to standard error; the
// window layer installs a real message box when a display is available.
#pragma once

using MessageBoxFn = void (*)(const char* title, const char* text);
void Platform_SetMessageBox(MessageBoxFn fn);  // nullptr restores the default
void Platform_ShowMessage(const char* title, const char* text);
