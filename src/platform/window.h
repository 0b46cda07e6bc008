// The game window as the runtime sees it. The SDL backend lives in platform/sdl;
// without a window (tests, a failed video start) every call is a harmless no-op
// and the queries answer with the sizes last asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One thing that happened to the window, for the input layer and the display.
struct WindowEvent {
  enum Kind : uint8_t { MouseMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Text, FocusGained, FocusLost,
                        Resized, AltEnter, Deactivated };
  Kind kind = MouseMove;
  int x = 0, y = 0;          // MouseMove: client position; Resized: new client size
  int button = 0;            // 1 left, 2 right, 3 middle
  int wheel = 0;             // +1 up, -1 down
  int32_t key = 0;           // platform key code (translated by the input layer)
  int32_t scancode = 0;
  uint32_t modifiers = 0;    // bit 0 shift, bit 1 alt, bit 2 control
  bool repeat = false;
  std::string text;          // Text: UTF-8
};

struct WindowEvents {
  bool quit = false;  // the user asked to close the window
  std::vector<WindowEvent> events;
};

struct WindowConfig {
  std::string caption;
  int width = 640;
  int height = 480;
  bool headless = false;  // no visible window: the offscreen video driver
  bool sizeable = false;
  bool fullScreen = false;
  bool opengl = true;     // the window carries an OpenGL context for the device
};

bool Window_Create(const WindowConfig& config);
void Window_Destroy();
bool Window_Exists();
bool Window_Headless();
// Drains the window system's queue; reports what the runtime must act on.
WindowEvents Window_Pump();
void Window_SetCaption(const char* caption);

void Window_Show();
bool Window_Shown();
void Window_GetClientSize(int& width, int& height);
void Window_SetClientSize(int width, int height);
void Window_GetPosition(int& x, int& y);
void Window_SetPosition(int x, int y);
void Window_SetFullScreen(bool on);
void Window_SetSizeable(bool on);
// Outer frame sizes around the client area (left, top, right, bottom).
void Window_GetBorders(int& left, int& top, int& right, int& bottom);

// System cursors the window can show in its client area.
enum class SystemCursor { None, Arrow, Cross, IBeam, SizeNESW, SizeNS, SizeNWSE, SizeWE, UpArrow, Wait, Hand, No,
                          AppStarting, Help, SizeAll };
void Window_SetCursor(SystemCursor cursor);

// Mouse in desktop coordinates; warping moves the system pointer.
void Window_GetGlobalMouse(int& x, int& y);
void Window_WarpMouseGlobal(int x, int y);
void Window_WarpMouseInWindow(int x, int y);

struct DisplayMode {
  int width = 640, height = 480, bitsPerPixel = 32, frequency = 60;
};
// The desktop mode of display 0 (640x480x8@60 when it cannot be read, as the
// caller expects). False when the mode could not be read.
bool Display_GetDesktopMode(DisplayMode& mode);
std::vector<DisplayMode> Display_ListModes();
std::string Display_Name();
// Changes the display mode; fields <= 0 keep the current value. test: only check.
bool Display_ChangeMode(const DisplayMode& wanted, bool test);

bool Clipboard_SetText(const std::string& text);
std::string Clipboard_GetText();
bool Clipboard_HasText();
