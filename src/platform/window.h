// The game window as the runtime sees it. The SDL backend lives in platform/sdl;
// without a window (tests, a failed video start) every call is a harmless no-op.
#pragma once
#include <string>

struct WindowEvents {
  bool quit = false;  // the user asked to close the window
};

struct WindowConfig {
  std::string caption;
  int width = 640;
  int height = 480;
  bool headless = false;  // no visible window: the offscreen video driver
};

bool Window_Create(const WindowConfig& config);
void Window_Destroy();
bool Window_Exists();
// Drains the window system's queue; reports what the runtime must act on.
WindowEvents Window_Pump();
void Window_SetCaption(const char* caption);
