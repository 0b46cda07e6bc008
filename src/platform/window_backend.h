// The window system behind window.h and keys.h: the game window, the display,
// the clipboard and the keyboard's system state. The runtime's executable
// installs the SDL backend (platform/sdl); everything else runs on the null
// window (platform/null), so libraries above the platform never link SDL.
#pragma once
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/window.h"

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  virtual bool Create(const WindowConfig& config) = 0;
  virtual void Destroy() = 0;
  virtual bool Exists() = 0;
  virtual bool Headless() = 0;
  virtual WindowEvents Pump() = 0;
  virtual void SetCaption(const char* caption) = 0;
  virtual void Show() = 0;
  virtual bool Shown() = 0;
  virtual void GetClientSize(int& width, int& height) = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void GetPosition(int& x, int& y) = 0;
  virtual void SetPosition(int x, int y) = 0;
  virtual void SetFullScreen(bool on) = 0;
  virtual void SetSizeable(bool on) = 0;
  virtual void GetBorders(int& left, int& top, int& right, int& bottom) = 0;
  virtual void SetCursor(SystemCursor cursor) = 0;
  virtual void GetGlobalMouse(int& x, int& y) = 0;
  virtual void WarpMouseGlobal(int x, int y) = 0;
  virtual void WarpMouseInWindow(int x, int y) = 0;

  virtual bool GetDesktopMode(DisplayMode& mode) = 0;
  virtual std::vector<DisplayMode> ListModes() = 0;
  virtual std::string DisplayName() = 0;

  virtual bool SetClipboardText(const std::string& text) = 0;
  virtual std::string ClipboardText() = 0;
  virtual bool ClipboardHasText() = 0;

  // The messages of one of this backend's events (its own key codes).
  virtual void TranslateInput(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out) = 0;
  virtual bool NumLockOn() = 0;
  virtual void SetNumLock(bool on) = 0;
  virtual bool AsyncKeyState(int32_t virtualKey) = 0;
};

// Every later window, display, clipboard and key call goes to backend; null
// restores the null window. The backend outlives its use.
void Window_SetBackend(WindowBackend* backend);
WindowBackend& Window_Backend();
