// The window, display, clipboard and key calls, sent to the installed backend.
#include "platform/window.h"

#include "platform/keys.h"
#include "platform/null/window_null.h"
#include "platform/window_backend.h"

namespace {
// Null means calls go to the null window. Window_SetBackend replaces it.
WindowBackend* g_backend = nullptr;
}  // namespace

void Window_SetBackend(WindowBackend* backend) { g_backend = backend; }
// The backend is looked up on every call, so installing or clearing one affects the very next
// window, display, clipboard or key call.
WindowBackend& Window_Backend() { return g_backend ? *g_backend : Window_NullBackend(); }

bool Window_Create(const WindowConfig& config) { return Window_Backend().Create(config); }
void Window_Destroy() { Window_Backend().Destroy(); }
bool Window_Exists() { return Window_Backend().Exists(); }
bool Window_Headless() { return Window_Backend().Headless(); }
WindowEvents Window_Pump() { return Window_Backend().Pump(); }
void Window_SetCaption(const char* caption) { Window_Backend().SetCaption(caption); }
void Window_Show() { Window_Backend().Show(); }
bool Window_Shown() { return Window_Backend().Shown(); }
void Window_GetClientSize(int& width, int& height) { Window_Backend().GetClientSize(width, height); }
void Window_SetClientSize(int width, int height) { Window_Backend().SetClientSize(width, height); }
void Window_GetPosition(int& x, int& y) { Window_Backend().GetPosition(x, y); }
void Window_SetPosition(int x, int y) { Window_Backend().SetPosition(x, y); }
void Window_SetFullScreen(bool on) { Window_Backend().SetFullScreen(on); }
void Window_SetSizeable(bool on) { Window_Backend().SetSizeable(on); }
void Window_GetBorders(int& left, int& top, int& right, int& bottom) {
  Window_Backend().GetBorders(left, top, right, bottom);
}
void Window_SetCursor(SystemCursor cursor) { Window_Backend().SetCursor(cursor); }
void Window_GetGlobalMouse(int& x, int& y) { Window_Backend().GetGlobalMouse(x, y); }
void Window_WarpMouseGlobal(int x, int y) { Window_Backend().WarpMouseGlobal(x, y); }
void Window_WarpMouseInWindow(int x, int y) { Window_Backend().WarpMouseInWindow(x, y); }

bool Display_GetDesktopMode(DisplayMode& mode) { return Window_Backend().GetDesktopMode(mode); }
std::vector<DisplayMode> Display_ListModes() { return Window_Backend().ListModes(); }
std::string Display_Name() { return Window_Backend().DisplayName(); }

bool Display_ChangeMode(const DisplayMode& wanted, bool test) {
  // Desktop-wide mode changes are not made from here: a mode counts as possible when
  // the display lists it, and the window's full-screen state carries the change.
  DisplayMode cur;
  // The return value is ignored; on failure cur still holds the 640x480x8 at 60 Hz fallback.
  Display_GetDesktopMode(cur);
  // Each field that is zero or negative takes the current desktop value. With wanted {0, 0, 16, 0}
  // and a desktop of {1920, 1080, 32, 60}, w becomes {1920, 1080, 16, 60}.
  DisplayMode w{wanted.width > 0 ? wanted.width : cur.width, wanted.height > 0 ? wanted.height : cur.height,
                wanted.bitsPerPixel > 0 ? wanted.bitsPerPixel : cur.bitsPerPixel,
                wanted.frequency > 0 ? wanted.frequency : cur.frequency};
  // The current desktop mode is always possible, even when the display's list leaves it out.
  bool known = w.width == cur.width && w.height == cur.height && w.bitsPerPixel == cur.bitsPerPixel &&
               w.frequency == cur.frequency;
  // Otherwise all four fields must match one listed mode exactly. In the example above,
  // 1920x1080x16 at 60 Hz must appear in the list.
  for (const DisplayMode& m : Display_ListModes())
    if (m.width == w.width && m.height == w.height && m.bitsPerPixel == w.bitsPerPixel && m.frequency == w.frequency)
      known = true;
  (void)test;
  // The answer is the same whether test is set or not, and nothing is changed either way.
  return known;
}

bool Clipboard_SetText(const std::string& text) { return Window_Backend().SetClipboardText(text); }
std::string Clipboard_GetText() { return Window_Backend().ClipboardText(); }
bool Clipboard_HasText() { return Window_Backend().ClipboardHasText(); }

void Keys_Translate(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out) {
  Window_Backend().TranslateInput(e, numLock, out);
}
bool Keys_NumLockOn() { return Window_Backend().NumLockOn(); }
void Keys_SetNumLock(bool on) { Window_Backend().SetNumLock(on); }
bool Keys_AsyncKeyState(int32_t virtualKey) { return Window_Backend().AsyncKeyState(virtualKey); }
