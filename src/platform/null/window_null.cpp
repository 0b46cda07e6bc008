/*
 * Provides a window backend with no window system behind it: queries answer with fixed values and
 * setters do nothing. Only three things are kept: the headless flag from Create, the last positive
 * client size, and the Num Lock flag that SetNumLock stores and NumLockOn reads back. Pump yields
 * no events and TranslateInput appends nothing.
 */
#include "platform/null/window_null.h"

namespace {

class NullWindow final : public WindowBackend {
 public:
  bool Create(const WindowConfig& config) override {
    headless_ = config.headless;
    // The size is still recorded, so GetClientSize answers with the configured size; a
    // non-positive width or height keeps 640x480.
    SetClientSize(config.width, config.height);
    return false;  // there is no window to make
  }
  void Destroy() override {}
  bool Exists() override { return false; }
  bool Headless() override { return headless_; }
  WindowEvents Pump() override { return {}; }
  void SetCaption(const char*) override {}
  void Show() override {}
  bool Shown() override { return false; }
  void GetClientSize(int& width, int& height) override {
    width = width_;
    height = height_;
  }
  void SetClientSize(int width, int height) override {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
  }
  void GetPosition(int& x, int& y) override { x = y = 0; }
  void SetPosition(int, int) override {}
  void SetFullScreen(bool) override {}
  void SetSizeable(bool) override {}
  void GetBorders(int& left, int& top, int& right, int& bottom) override { left = top = right = bottom = 0; }
  void SetCursor(SystemCursor) override {}
  void GetGlobalMouse(int& x, int& y) override { x = y = 0; }
  void WarpMouseGlobal(int, int) override {}
  void WarpMouseInWindow(int, int) override {}

  bool GetDesktopMode(DisplayMode& mode) override {
    // The mode is filled in as 640x480, depth 8, 60, yet the false result still reports failure.
    mode = DisplayMode{640, 480, 8, 60};
    return false;
  }
  std::vector<DisplayMode> ListModes() override { return {}; }
  std::string DisplayName() override { return ""; }

  bool SetClipboardText(const std::string&) override { return false; }
  std::string ClipboardText() override { return ""; }
  bool ClipboardHasText() override { return false; }

  void TranslateInput(const WindowEvent&, bool, std::vector<InputMessage>&) override {}
  bool NumLockOn() override { return numLock_; }
  void SetNumLock(bool on) override { numLock_ = on; }
  bool AsyncKeyState(int32_t) override { return false; }

 private:
  bool headless_ = false;
  bool numLock_ = false;
  int width_ = 640, height_ = 480;
};

}  // namespace

// One function-local static window serves every caller, so its size and Num Lock state are shared.
WindowBackend& Window_NullBackend() {
  static NullWindow window;
  return window;
}
