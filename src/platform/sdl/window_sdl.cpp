/*
 * Runs the game window through SDL2: it starts the video subsystem, creates the window, turns
 * SDL's event queue into WindowEvents, and answers display, clipboard, cursor and mouse queries.
 * All state is file-level, so one window exists per process. SdlCreate must run before the window
 * calls do anything; without a window they do nothing or return remembered or default values.
 * SdlDestroy frees cursors, the window and SDL itself. SdlWindow only forwards the WindowBackend
 * interface to these functions and to the SdlKeys_* calls. Window_SdlBackend hands out its single
 * instance.
 */
#include "platform/sdl/window_sdl.h"

#include <cstdio>
#include <cstdlib>

#include <SDL2/SDL.h>

#include "core/console.h"
#include "platform/message.h"
#include "platform/sdl/keys_sdl.h"

#include "platform/sdl/driver_allocations.h"

namespace {

// Null until SdlCreate succeeds and again after SdlDestroy. Window_SdlWindow hands this pointer to
// the OpenGL device.
SDL_Window* g_window = nullptr;
// True once the video subsystem has started. Pump, cursor, mouse, display and clipboard calls
// return empty or default answers while it is false.
bool g_videoUp = false;
// Set from the config, or forced on when no display could be opened. While set, the window is
// never shown, made full-screen or warped into, and message boxes go to stderr.
bool g_headless = false;
// Makes SdlShow act only once per created window.
bool g_shown = false;
int g_lastW = 640, g_lastH = 480;  // answers for queries without a window
// System cursors are created lazily, one slot per SystemCursor value in enum order, and kept until
// SdlDestroy frees them.
SDL_Cursor* g_cursors[15] = {};

// Falls back to a stderr line when headless or when SDL cannot show the box. A null title becomes
// an empty one.
void SdlMessageBox(const char* title, const char* text) {
  if (g_headless || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title ? title : "", text, g_window) != 0)
    std::fprintf(stderr, "%s: %s\n", title ? title : "", text);
}

// The driver hint must be set before the subsystem starts. A null driver leaves the choice to SDL.
bool StartVideo(const char* driver) {
  DriverAllocations scope;
  if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Maps SDL's modifier mask to the runtime's bits (1 shift, 2 alt, 4 control). KMOD_SHIFT and the
// others cover both left and right keys, so left Shift plus right Ctrl gives 1|4 = 5.
uint32_t Modifiers(uint16_t mod) {
  uint32_t m = 0;
  if (mod & KMOD_SHIFT) m |= 1;
  if (mod & KMOD_ALT) m |= 2;
  if (mod & KMOD_CTRL) m |= 4;
  return m;
}

// Buttons other than left, right and middle map to 0, and SdlPump drops those events.
int ButtonNumber(uint8_t b) { return b == SDL_BUTTON_LEFT ? 1 : b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 3 : 0; }

// Video starts only on the first call and stays up across later creates. A failed start makes the
// call return false before any window exists.
bool SdlCreate(const WindowConfig& config) {
  g_headless = config.headless;
  if (!g_videoUp) {
    // A headless config asks for the offscreen driver straight away.
    g_videoUp = StartVideo(config.headless ? "offscreen" : nullptr);
    if (!g_videoUp && !config.headless) {
      // No display: keep running without a visible window rather than failing.
      OutputConsole.Output("WARNING: no display (%s); running without a visible window\n", SDL_GetError());
      g_headless = true;
      // Second attempt after the first failed. From here on, g_headless reports the window as
      // invisible.
      g_videoUp = StartVideo("offscreen");
    }
    if (!g_videoUp) {
      OutputConsole.Output("WARNING: video start failed: %s\n", SDL_GetError());
      return false;
    }
  }
  Uint32 flags = SDL_WINDOW_HIDDEN;  // shown just before the first present
  if (config.opengl) {
    flags |= SDL_WINDOW_OPENGL;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws into its own targets; the window only receives the final copy.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  }
  if (config.sizeable) flags |= SDL_WINDOW_RESIZABLE;
  // Headless windows never go full-screen, since nothing would be seen.
  if (config.fullScreen && !g_headless) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Zero or negative sizes fall back to 640x480. The chosen size is also remembered for queries
  // made without a window.
  int w = config.width > 0 ? config.width : 640;
  int h = config.height > 0 ? config.height : 480;
  g_lastW = w;
  g_lastH = h;
  DriverAllocations scope;
  g_window = SDL_CreateWindow(config.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!g_window) {
    OutputConsole.Output("WARNING: window creation failed: %s\n", SDL_GetError());
    return false;
  }
  // A new window starts hidden, so the next SdlShow shows it.
  g_shown = false;
  // SdlDestroy removes this handler again before the window goes away.
  Platform_SetMessageBox(SdlMessageBox);
  return true;
}

// Cursors are freed and their slots cleared first, so a later SdlSetCursor creates fresh ones.
// Then the window, the message box handler and video are released, and finally SDL as a whole.
void SdlDestroy() {
  for (auto*& c : g_cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  Platform_SetMessageBox(nullptr);
  if (g_videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_videoUp = false;
  SDL_Quit();
}

bool SdlExists() { return g_window != nullptr; }
bool SdlHeadless() { return g_headless; }

// Drains SDL's queue into one WindowEvents. Events collected before a quit or close are still
// returned with quit set, and anything queued after it stays in SDL for the next pump.
WindowEvents SdlPump() {
  WindowEvents ev;
  if (!g_videoUp) return ev;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    WindowEvent w;
    switch (e.type) {
      case SDL_QUIT:
        ev.quit = true;
        // A window close request is handled the same way as SDL_QUIT.
        return ev;  // a quit ends the pump at once
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: ev.quit = true; return ev;
          case SDL_WINDOWEVENT_FOCUS_GAINED: w.kind = WindowEvent::FocusGained; break;
          case SDL_WINDOWEVENT_FOCUS_LOST: w.kind = WindowEvent::FocusLost; break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            w.kind = WindowEvent::Resized;
            w.x = e.window.data1;
            w.y = e.window.data2;
            break;
          case SDL_WINDOWEVENT_MINIMIZED: w.kind = WindowEvent::Deactivated; break;
          // Other window events, such as moves and exposes, produce nothing.
          default: continue;
        }
        break;
      case SDL_MOUSEMOTION:
        w.kind = WindowEvent::MouseMove;
        w.x = e.motion.x;
        w.y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        w.kind = e.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::ButtonDown : WindowEvent::ButtonUp;
        w.button = ButtonNumber(e.button.button);
        w.x = e.button.x;
        w.y = e.button.y;
        // The event is filled first and then discarded for unmapped buttons.
        if (!w.button) continue;
        break;
      case SDL_MOUSEWHEEL:
        // Wheel motion that is only horizontal is skipped. Any vertical amount collapses to one
        // step, so y = 3 becomes +1 and y = -2 becomes -1.
        if (e.wheel.y == 0) continue;
        w.kind = WindowEvent::Wheel;
        w.wheel = e.wheel.y > 0 ? 1 : -1;
        // Wheel events carry no modifiers, so the keyboard's current state is read instead.
        w.modifiers = Modifiers(SDL_GetModState());
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        w.kind = e.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp;
        w.key = e.key.keysym.sym;
        w.scancode = e.key.keysym.scancode;
        w.modifiers = Modifiers(e.key.keysym.mod);
        w.repeat = e.key.repeat != 0;
        // Alt+Enter on either Enter key adds an AltEnter event ahead of the KeyDown itself.
        // Auto-repeats do not add another, so holding the keys toggles once.
        if (e.type == SDL_KEYDOWN && (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
            (e.key.keysym.mod & KMOD_ALT) && !w.repeat) {
          WindowEvent alt;
          alt.kind = WindowEvent::AltEnter;
          ev.events.push_back(alt);
        }
        break;
      case SDL_TEXTINPUT:
        w.kind = WindowEvent::Text;
        w.text = e.text.text;
        break;
      default: continue;
    }
    ev.events.push_back(std::move(w));
  }
  return ev;
}

void SdlSetCaption(const char* caption) {
  if (g_window) SDL_SetWindowTitle(g_window, caption ? caption : "");
}

void SdlShow() {
  // No-op without a window or once shown. A headless window is marked shown without becoming
  // visible.
  if (!g_window || g_shown) return;
  g_shown = true;
  if (!g_headless) SDL_ShowWindow(g_window);
}
bool SdlShown() { return g_shown; }

// Without a window this answers the size last created or set.
void SdlGetClientSize(int& w, int& h) {
  if (g_window) {
    SDL_GetWindowSize(g_window, &w, &h);
    return;
  }
  w = g_lastW;
  h = g_lastH;
}

void SdlSetClientSize(int w, int h) {
  // Non-positive sizes are ignored. Valid ones are remembered even when no window exists yet.
  if (w <= 0 || h <= 0) return;
  g_lastW = w;
  g_lastH = h;
  if (g_window) SDL_SetWindowSize(g_window, w, h);
}

void SdlGetPosition(int& x, int& y) {
  x = y = 0;
  if (g_window) SDL_GetWindowPosition(g_window, &x, &y);
}
void SdlSetPosition(int x, int y) {
  if (g_window) SDL_SetWindowPosition(g_window, x, y);
}
void SdlSetFullScreen(bool on) {
  if (g_window && !g_headless) SDL_SetWindowFullscreen(g_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}
void SdlSetSizeable(bool on) {
  if (g_window) SDL_SetWindowResizable(g_window, on ? SDL_TRUE : SDL_FALSE);
}
void SdlGetBorders(int& l, int& t, int& r, int& b) {
  l = t = r = b = 0;
  // SDL reports borders as top, left, bottom, right, hence the reordered arguments.
  if (g_window) SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r);
}

// None hides the pointer and leaves the current cursor in place. Every other value picks kMap's
// entry at the enum's index, and UpArrow and Help both fall back to the arrow.
void SdlSetCursor(SystemCursor cursor) {
  if (!g_videoUp) return;
  if (cursor == SystemCursor::None) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  static const SDL_SystemCursor kMap[] = {
      SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
      SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
      SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEALL};
  int i = static_cast<int>(cursor);
  // Created once per slot and reused. If creation fails, the current cursor stays as it is.
  if (!g_cursors[i]) g_cursors[i] = SDL_CreateSystemCursor(kMap[i]);
  if (g_cursors[i]) SDL_SetCursor(g_cursors[i]);
  // Re-enables the pointer in case an earlier None hid it.
  SDL_ShowCursor(SDL_ENABLE);
}

void SdlGetGlobalMouse(int& x, int& y) {
  x = y = 0;
  if (g_videoUp) SDL_GetGlobalMouseState(&x, &y);
}
void SdlWarpMouseGlobal(int x, int y) {
  // Warping the system pointer is skipped for a headless window.
  if (g_videoUp && !g_headless) SDL_WarpMouseGlobal(x, y);
}
void SdlWarpMouseInWindow(int x, int y) {
  if (g_window && !g_headless) SDL_WarpMouseInWindow(g_window, x, y);
}

// Reads display 0. Without video or on failure, it reports 640x480x8 at 60 Hz and returns false.
bool SdlGetDesktopMode(DisplayMode& mode) {
  SDL_DisplayMode m{};
  if (!g_videoUp || SDL_GetDesktopDisplayMode(0, &m) != 0) {
    mode = DisplayMode{640, 480, 8, 60};
    return false;
  }
  mode.width = m.w;
  mode.height = m.h;
  mode.bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(m.format));
  if (mode.bitsPerPixel == 24) mode.bitsPerPixel = 32;  // X visuals report depth, not storage
  // A refresh rate of 0 (unknown) is reported as 60.
  mode.frequency = m.refresh_rate > 0 ? m.refresh_rate : 60;
  return true;
}

// Lists display 0's modes with the same 24-to-32 depth rule. Any mode whose depth is then neither
// 16 nor 32 is left out, so an 8-bit mode never appears.
std::vector<DisplayMode> SdlListModes() {
  std::vector<DisplayMode> out;
  if (!g_videoUp) return out;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    int bpp = static_cast<int>(SDL_BITSPERPIXEL(m.format));
    if (bpp == 24) bpp = 32;
    if (bpp != 16 && bpp != 32) continue;
    out.push_back({m.w, m.h, bpp, m.refresh_rate > 0 ? m.refresh_rate : 60});
  }
  return out;
}

std::string SdlDisplayName() {
  const char* n = g_videoUp ? SDL_GetDisplayName(0) : nullptr;
  return n ? n : "";
}

// False without video or when SDL refuses the text.
bool SdlSetClipboardText(const std::string& text) { return g_videoUp && SDL_SetClipboardText(text.c_str()) == 0; }
std::string SdlClipboardText() {
  if (!g_videoUp) return {};
  // SDL allocates the returned text, so it is copied into the std::string and then released with
  // SDL_free.
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}
bool SdlClipboardHasText() { return g_videoUp && SDL_HasClipboardText(); }

// Forwards each WindowBackend call to the file's Sdl* functions or to the SdlKeys_* key functions,
// and holds no state of its own.
class SdlWindow final : public WindowBackend {
 public:
  bool Create(const WindowConfig& config) override { return SdlCreate(config); }
  void Destroy() override { return SdlDestroy(); }
  bool Exists() override { return SdlExists(); }
  bool Headless() override { return SdlHeadless(); }
  WindowEvents Pump() override { return SdlPump(); }
  void SetCaption(const char* caption) override { return SdlSetCaption(caption); }
  void Show() override { return SdlShow(); }
  bool Shown() override { return SdlShown(); }
  void GetClientSize(int& width, int& height) override { return SdlGetClientSize(width, height); }
  void SetClientSize(int width, int height) override { return SdlSetClientSize(width, height); }
  void GetPosition(int& x, int& y) override { return SdlGetPosition(x, y); }
  void SetPosition(int x, int y) override { return SdlSetPosition(x, y); }
  void SetFullScreen(bool on) override { return SdlSetFullScreen(on); }
  void SetSizeable(bool on) override { return SdlSetSizeable(on); }
  void GetBorders(int& left, int& top, int& right, int& bottom) override { return SdlGetBorders(left, top, right, bottom); }
  void SetCursor(SystemCursor cursor) override { return SdlSetCursor(cursor); }
  void GetGlobalMouse(int& x, int& y) override { return SdlGetGlobalMouse(x, y); }
  void WarpMouseGlobal(int x, int y) override { return SdlWarpMouseGlobal(x, y); }
  void WarpMouseInWindow(int x, int y) override { return SdlWarpMouseInWindow(x, y); }
  bool GetDesktopMode(DisplayMode& mode) override { return SdlGetDesktopMode(mode); }
  std::vector<DisplayMode> ListModes() override { return SdlListModes(); }
  std::string DisplayName() override { return SdlDisplayName(); }
  bool SetClipboardText(const std::string& text) override { return SdlSetClipboardText(text); }
  std::string ClipboardText() override { return SdlClipboardText(); }
  bool ClipboardHasText() override { return SdlClipboardHasText(); }
  void TranslateInput(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out) override {
    SdlKeys_Translate(e, numLock, out);
  }
  bool NumLockOn() override { return SdlKeys_NumLockOn(); }
  void SetNumLock(bool on) override { SdlKeys_SetNumLock(on); }
  bool AsyncKeyState(int32_t virtualKey) override { return SdlKeys_AsyncKeyState(virtualKey); }
};

}  // namespace

// A function-local static, so every caller gets the same backend object for the life of the
// process.
WindowBackend& Window_SdlBackend() {
  static SdlWindow window;
  return window;
}

SDL_Window* Window_SdlWindow() { return g_window; }
