#include <SDL2/SDL.h>

#include <cstdlib>

#include "core/console.h"
#include "platform/message.h"
#include "platform/window.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MAVRIN_LSAN 1
#endif
#endif

namespace {
// Driver libraries keep allocations for the life of the process and are unloaded
// before the leak check could name them: their allocations are not ours to track.
struct DriverAllocations {
#ifdef MAVRIN_LSAN
  DriverAllocations() { __lsan_disable(); }
  ~DriverAllocations() { __lsan_enable(); }
#endif
};

SDL_Window* g_window = nullptr;
bool g_videoUp = false;
bool g_headless = false;

void SdlMessageBox(const char* title, const char* text) {
  if (g_headless || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text, g_window) != 0)
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text);
}

bool StartVideo(const char* driver) {
  DriverAllocations scope;
  if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}
}  // namespace

bool Window_Create(const WindowConfig& config) {
  g_headless = config.headless;
  if (!g_videoUp) {
    g_videoUp = StartVideo(config.headless ? "offscreen" : nullptr);
    if (!g_videoUp && !config.headless) {
      // No display: keep running without a visible window rather than failing.
      OutputConsole.Output("WARNING: no display (%s); running without a visible window\n", SDL_GetError());
      g_headless = true;
      g_videoUp = StartVideo("offscreen");
    }
    if (!g_videoUp) {
      OutputConsole.Output("WARNING: video start failed: %s\n", SDL_GetError());
      return false;
    }
  }
  Uint32 flags = g_headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  int w = config.width > 0 ? config.width : 640;
  int h = config.height > 0 ? config.height : 480;
  DriverAllocations scope;
  g_window = SDL_CreateWindow(config.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!g_window) {
    OutputConsole.Output("WARNING: window creation failed: %s\n", SDL_GetError());
    return false;
  }
  Platform_SetMessageBox(SdlMessageBox);
  return true;
}

void Window_Destroy() {
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  Platform_SetMessageBox(nullptr);
  if (g_videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoUp = false;
  SDL_Quit();
}

bool Window_Exists() { return g_window != nullptr; }

WindowEvents Window_Pump() {
  WindowEvents ev;
  if (!g_videoUp) return ev;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      ev.quit = true;
      break;  // a quit ends the pump at once
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      ev.quit = true;
      break;
    }
  }
  return ev;
}

void Window_SetCaption(const char* caption) {
  if (g_window) SDL_SetWindowTitle(g_window, caption ? caption : "");
}
