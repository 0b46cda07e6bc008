// Without an installed backend every window call goes to the null window: nothing
// is made or shown, and the queries answer as the runtime expects them to.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"
#include "platform/window.h"
#include "platform/window_backend.h"

namespace {

TEST(NullWindow, MakesNoWindowAndAnswersWithTheSizesAskedFor) {
  WindowConfig wc;
  wc.width = 320;
  wc.height = 200;
  wc.headless = true;
  // In headless mode, Create reports that no window exists, while the client size still answers
  // with the configured 320 by 200.
  EXPECT_FALSE(Window_Create(wc));
  EXPECT_FALSE(Window_Exists());
  EXPECT_TRUE(Window_Headless());
  int w = 0, h = 0;
  Window_GetClientSize(w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // A zero width is rejected, so the size stays as configured until 100 by 80 is set.
  Window_SetClientSize(0, 50);  // a size that is not one is ignored
  Window_SetClientSize(100, 80);
  Window_GetClientSize(w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 80);
  // Show and Pump do nothing: the window is never shown, and Pump returns no quit and no events.
  Window_Show();
  EXPECT_FALSE(Window_Shown());
  WindowEvents ev = Window_Pump();
  EXPECT_FALSE(ev.quit);
  EXPECT_TRUE(ev.events.empty());
  Window_Destroy();
}

TEST(NullWindow, DesktopClipboardAndKeys) {
  DisplayMode mode;
  // The query fails but still fills the mode with 640 by 480, 8 bits and 60 Hz, so callers always
  // get usable numbers.
  EXPECT_FALSE(Display_GetDesktopMode(mode));
  EXPECT_EQ(mode.width, 640);
  EXPECT_EQ(mode.height, 480);
  EXPECT_EQ(mode.bitsPerPixel, 8);
  EXPECT_EQ(mode.frequency, 60);
  EXPECT_TRUE(Display_ListModes().empty());
  // An all-zero mode asks for the current mode and succeeds. A real mode fails because the null
  // display lists none.
  EXPECT_TRUE(Display_ChangeMode(DisplayMode{0, 0, 0, 0}, true));  // the current mode
  EXPECT_FALSE(Display_ChangeMode(DisplayMode{1024, 768, 32, 60}, true));

  // Without a backend the clipboard refuses text and reads back empty.
  EXPECT_FALSE(Clipboard_SetText("x"));
  EXPECT_FALSE(Clipboard_HasText());
  EXPECT_EQ(Clipboard_GetText(), "");

  // NumLock is kept as a stored flag, so a set is read back. Key state is always up, and
  // translation yields no input messages.
  Keys_SetNumLock(true);
  EXPECT_TRUE(Keys_NumLockOn());
  Keys_SetNumLock(false);
  EXPECT_FALSE(Keys_NumLockOn());
  EXPECT_FALSE(Keys_AsyncKeyState('A'));
  WindowEvent key;
  key.kind = WindowEvent::KeyDown;
  key.key = 'a';
  std::vector<InputMessage> out;
  Keys_Translate(key, true, out);
  EXPECT_TRUE(out.empty());
}

// A backend installed is used until it is taken away again.
TEST(NullWindow, InstalledBackendTakesTheCalls) {
  // Each method answers with a fixed, recognisable value (size 7, Pump quitting, name "fake", one
  // message per translation), so the checks below show which calls reach it.
  struct Fake final : WindowBackend {
    bool Create(const WindowConfig&) override { return true; }
    void Destroy() override {}
    bool Exists() override { return true; }
    bool Headless() override { return false; }
    WindowEvents Pump() override { return {true, {}}; }
    void SetCaption(const char*) override {}
    void Show() override {}
    bool Shown() override { return true; }
    void GetClientSize(int& w, int& h) override { w = h = 7; }
    void SetClientSize(int, int) override {}
    void GetPosition(int& x, int& y) override { x = y = 0; }
    void SetPosition(int, int) override {}
    void SetFullScreen(bool) override {}
    void SetSizeable(bool) override {}
    void GetBorders(int& l, int& t, int& r, int& b) override { l = t = r = b = 0; }
    void SetCursor(SystemCursor) override {}
    void GetGlobalMouse(int& x, int& y) override { x = y = 0; }
    void WarpMouseGlobal(int, int) override {}
    void WarpMouseInWindow(int, int) override {}
    bool GetDesktopMode(DisplayMode& m) override { m = DisplayMode{1920, 1080, 32, 60}; return true; }
    std::vector<DisplayMode> ListModes() override { return {DisplayMode{1024, 768, 32, 60}}; }
    std::string DisplayName() override { return "fake"; }
    bool SetClipboardText(const std::string&) override { return true; }
    std::string ClipboardText() override { return "clip"; }
    bool ClipboardHasText() override { return true; }
    void TranslateInput(const WindowEvent&, bool, std::vector<InputMessage>& out) override { out.push_back({}); }
    bool NumLockOn() override { return true; }
    void SetNumLock(bool) override {}
    bool AsyncKeyState(int32_t) override { return true; }
  } fake;
  Window_SetBackend(&fake);
  EXPECT_TRUE(Window_Create(WindowConfig{}));
  EXPECT_TRUE(Window_Pump().quit);
  int w = 0, h = 0;
  Window_GetClientSize(w, h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(Display_Name(), "fake");
  // Zero bits and frequency still match the listed 1024 by 768 mode, so the change succeeds.
  EXPECT_TRUE(Display_ChangeMode(DisplayMode{1024, 768, 0, 0}, true));  // listed by the display
  EXPECT_EQ(Clipboard_GetText(), "clip");
  std::vector<InputMessage> out;
  Keys_Translate(WindowEvent{}, true, out);
  EXPECT_EQ(out.size(), 1u);
  // Removing the backend sends the calls back to the null window: no window, empty display name.
  Window_SetBackend(nullptr);
  EXPECT_FALSE(Window_Exists());
  EXPECT_EQ(Display_Name(), "");
}

}  // namespace
