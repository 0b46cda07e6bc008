// State sequences of start-up, frames, reset and the view loop on the recording device.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/console.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"
#include "unit/support/console_capture.h"

namespace {

// Each test installs hooks so that start-up builds a RecordingDevice, or fails while failDevice_
// is set, and reset requests are only counted; console output is kept in log_.
class GraphicsFixture : public testing::Test {
 protected:
  void SetUp() override {
    log_.text.clear();
    Graphics() = GraphicsState{};
    Graphics_Hooks() = GraphicsHooks{};
    // The graphics code owns the device it receives; dev_ is a raw pointer that stays valid until
    // Graphics_Shutdown in TearDown.
    Graphics_Hooks().createDevice = [this](int w, int h, std::string&) -> std::unique_ptr<gfx::Device> {
      if (failDevice_) return nullptr;
      auto d = std::make_unique<gfx::RecordingDevice>(w, h);
      dev_ = d.get();
      return d;
    };
    Graphics_Hooks().requestReset = [this] { resetRequests_++; };
  }
  void TearDown() override {
    Graphics_Shutdown();
  }
  // Finds each line, newline included, after the previous match, so the lines must appear in this
  // order though other text may come between.
  bool LogHasInOrder(std::vector<std::string> lines) {
    size_t pos = 0;
    for (const std::string& l : lines) {
      pos = log_.text.find(l + "\n", pos);
      if (pos == std::string::npos) return false;
      pos += l.size();
    }
    return true;
  }
  static size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }

  gfx::RecordingDevice* dev_ = nullptr;
  bool failDevice_ = false;
  int resetRequests_ = 0;
  ConsoleCapture log_{OutputConsole};
};

// The log must show the start-up steps in order. The screen render target is made at the game
// size, then cleared and given its viewport.
TEST_F(GraphicsFixture, StartUpCreatesTheScreenAndClearsIt) {
  GraphicsInitResult r = GR_D3D_Init(320, 240, kDisplayKeepAspect | kDisplayInterpolate, false, false);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(LogHasInOrder({"Create D3D9 interface", "Enumerate Adapters", "Selected Resolution: 640x480",
                             "Get Current Desktop Display Mode", "Prepare to create device",
                             "Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Hardware vertex processing",
                             "Creating screen render target", "Get Device Caps", "Graphics initialisation end..."}))
      << log_.text;
  std::vector<std::string> calls = dev_->Take();
  // The screen is a 320x240 render target, cleared black, then viewport and 2D projection.
  auto at = std::find(calls.begin(), calls.end(), "CreateTexture(320,240,6,1)=1");
  ASSERT_NE(at, calls.end());
  // The searches start at the texture's creation, so the clear and the viewport must come after
  // it.
  EXPECT_NE(std::find(at, calls.end(), "Clear(7,ff000000)"), calls.end());
  EXPECT_NE(std::find(at, calls.end(), "SetViewport(0,0,320,240)"), calls.end());
  EXPECT_EQ(dev_->GetSamplerState(3, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);  // interpolation on every stage
  EXPECT_TRUE(Graphics().keepAspect);
}

// A failed device is tried once more with another depth format and swap effect before start-up
// gives up with exit code -1.
TEST_F(GraphicsFixture, DeviceFailureRetriesOnceThenEndsWithMinusOne) {
  failDevice_ = true;
  GraphicsInitResult r = GR_D3D_Init(320, 240, 0, true, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_TRUE(LogHasInOrder({"Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, Software vertex processing",
                             "Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing"}));
}

TEST_F(GraphicsFixture, FrameBindsTheScreenThenStretchesAndPresents) {
  ASSERT_TRUE(GR_D3D_Init(320, 240, 0, false, false).ok);
  Graphics().windowColour = 0xFF102030;
  const uint32_t cull = dev_->GetRenderState(gfx::RS_CULLMODE), zenable = dev_->GetRenderState(gfx::RS_ZENABLE);
  dev_->Take();
  Graphics_FrameBegin();
  Graphics_FrameBegin();  // a second begin while a frame is open does nothing
  std::vector<std::string> begin = dev_->Take();
  // Only the screen target is bound when a frame begins.
  EXPECT_EQ(begin, (std::vector<std::string>{"SetRenderTarget(1)"}));
  Graphics_FrameEnd(true);
  std::vector<std::string> end = dev_->Take();
  // The stretch binds the back buffer, sets the full-window viewport, clears with the window
  // colour and draws the screen texture as a two-triangle fan. It then unbinds the texture and
  // presents.
  std::vector<std::string> want = {"SetRenderTarget(0)", "SetViewport(0,0,640,480)", "Clear(7,ff102030)",
                                   "SetTexture(0,1)", "DrawPrimitiveUP(6,2,24,142)", "SetTexture(0,0)", "Present()"};
  size_t pos = 0;
  // Each expected call is searched from the last match on, so the order is checked while other
  // calls may come between.
  for (const std::string& w : want) {
    auto it = std::find(end.begin() + static_cast<long>(pos), end.end(), w);
    ASSERT_NE(it, end.end()) << w;
    pos = static_cast<size_t>(it - end.begin());
  }
  // States changed for the stretch are put back.
  EXPECT_EQ(dev_->GetRenderState(gfx::RS_CULLMODE), cull);
  EXPECT_EQ(dev_->GetRenderState(gfx::RS_ZENABLE), zenable);
  Graphics_FrameEnd(true);  // no open frame: nothing
  EXPECT_TRUE(dev_->Take().empty());
  Graphics_FrameBegin();
  Graphics_FrameEnd(false);
  EXPECT_EQ(Count(dev_->Take(), "Present"), 0u);
}

TEST_F(GraphicsFixture, ResetLogsItsStepsAndAppliesThePendingSize) {
  ASSERT_TRUE(GR_D3D_Init(320, 240, 0, false, false).ok);
  int before = resetRequests_;
  // A resize only requests a reset; the new size is applied inside Graphics_Reset, after which
  // pendingWidth reads -1.
  GameWindow_Resize(400, 300);
  EXPECT_EQ(resetRequests_, before + 1);
  log_.text.clear();
  dev_->Take();
  ASSERT_TRUE(Graphics_Reset());
  EXPECT_TRUE(LogHasInOrder({"Free all surfaces", "Graphics::Reset()", "--Reset Begin", "Restore Target",
                             "Check Display Mode", "Free Screen Texture", "Toggle Fullscreen/windowed mode settings",
                             "Execute Reset()", "WindowedMode: Setup window prefs", "Recreate screen texture",
                             "--Reset End", "Graphics::Clear()", "D3D Settings Init"}))
      << log_.text;
  EXPECT_EQ(Graphics().gameWidth, 400);
  EXPECT_EQ(Graphics().gameHeight, 300);
  EXPECT_EQ(Graphics().pendingWidth, -1);
  std::vector<std::string> calls = dev_->Take();
  EXPECT_EQ(Count(calls, "ResizeBackBuffer(400,300)"), 1u);
  EXPECT_EQ(Count(calls, "CreateTexture(400,300,6,1)"), 1u);
}

TEST_F(GraphicsFixture, DisplayResetChoosesAntiAliasingAndRequestsAReset) {
  ASSERT_TRUE(GR_D3D_Init(320, 240, 0, false, false).ok);
  // Anti-aliasing level 3 is stored as 0 while 4 is kept, and each call requests a reset. The
  // recording device has no multisampled targets, so the applied level falls to 0.
  Display_ResetDevice(3, 0);
  EXPECT_EQ(Graphics().aaRequested, 0);
  Display_ResetDevice(4, 1);
  EXPECT_EQ(Graphics().aaRequested, 4);
  EXPECT_TRUE(Graphics().vsyncRequested);
  EXPECT_EQ(resetRequests_, 2);
  ASSERT_TRUE(Graphics_Reset());
  EXPECT_EQ(Graphics().aaApplied, 0);  // no multisampled targets: dropped
  EXPECT_TRUE(Graphics().vsync);
}

TEST_F(GraphicsFixture, ViewLoopSetsPortsWithTheScaleAndProjections) {
  ASSERT_TRUE(GR_D3D_Init(320, 240, 0, false, false).ok);
  ViewDesc views[8];
  views[0] = {true, 0, 0, 320, 240, 0, 0, 320, 240, 0, -1};
  views[1] = {true, 100, 100, 160, 120, 320, 0, 320, 240, 45, -1};
  Graphics_FrameBegin();
  dev_->Take();
  // Port scale is screen size over the span of the ports: 320/640 = 0.5 across and 240/240 = 1
  // down. So view 1's port at x 320 lands at 160 with width 160.
  Graphics_LayoutViews(views, 1000, 1000, true);
  EXPECT_DOUBLE_EQ(Graphics().portScaleX, 0.5);  // ports span 640 of a 320-wide screen
  EXPECT_DOUBLE_EQ(Graphics().portScaleY, 1.0);
  EXPECT_EQ(Graphics().views.activeCount, 2);
  FloatRect r0 = Graphics_BeginView(0, views[0]);
  FloatRect r1 = Graphics_BeginView(1, views[1]);
  std::vector<std::string> calls = dev_->Take();
  EXPECT_EQ(Count(calls, "SetViewport(0,0,160,240)"), 1u);
  EXPECT_EQ(Count(calls, "SetViewport(160,0,160,240)"), 1u);
  EXPECT_EQ(Count(calls, "SetTransform(3)"), 2u);
  EXPECT_DOUBLE_EQ(r0.w, 320);
  EXPECT_DOUBLE_EQ(r1.x, 100 - 60);  // a rotated view culls over a grown rectangle
  EXPECT_DOUBLE_EQ(r1.w, 160 + 120);
  Graphics_BeginGui();
  EXPECT_EQ(Count(dev_->Take(), "SetViewport(0,0,320,240)"), 1u);
  Graphics_FrameEnd(false);
}

TEST_F(GraphicsFixture, RenderTargetStackRefusesANinthLevel) {
  ASSERT_TRUE(GR_D3D_Init(64, 64, 0, false, false).ok);
  // Eight targets can be pushed; the ninth push returns false.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(Graphics_PushTarget(0));
  EXPECT_FALSE(Graphics_PushTarget(0));
  Graphics_PopAllTargets();
  EXPECT_EQ(Graphics().rtDepth, 0);
}

TEST_F(GraphicsFixture, ScreenReadBackAndGetPixel) {
  ASSERT_TRUE(GR_D3D_Init(8, 4, 0, false, false).ok);
  Graphics_FrameBegin();
  dev_->SetViewport({2, 1, 2, 2, 0, 1});
  // The clear covers only the 2x2 viewport at (2,1), so the pixel at (0,0) stays 0.
  dev_->Clear(gfx::CLEAR_TARGET, 0x80112233, 1, 0);  // clears stay inside the viewport
  // Screen_Pixel swaps the outer colour bytes and drops alpha, so 0x80112233 reads as 0x332211;
  // the alpha variant keeps the 0x80.
  EXPECT_EQ(Screen_Pixel(2, 1), 0x332211);
  EXPECT_EQ(Screen_PixelWithAlpha(3, 2), static_cast<double>(0x80332211u));
  EXPECT_EQ(Screen_Pixel(0, 0), 0);
  std::vector<uint32_t> px;
  int w, h;
  // From x -5 with width 100 the read is clipped to all 8 columns, and from row 2 only rows 2 and
  // 3 of 4 remain.
  ASSERT_TRUE(Graphics_ReadScreen(-5, 2, 100, 100, px, w, h));  // clipped to the screen
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 2);
  std::string error;
  // The hook keeps the error message so it can be compared.
  Graphics_Hooks().reportError = [&](const char* m) { error = m; };
  Screen_SavePng("");
  EXPECT_EQ(error, "Trying to save screen to empty image file name.");
  Graphics_FrameEnd(false);
}

TEST_F(GraphicsFixture, WindowBuiltinsTable) {
  ASSERT_TRUE(GR_D3D_Init(320, 240, 0, false, false).ok);
  // The stored colour swaps the outer bytes and adds full alpha, so 0x0000FF becomes 0xFFFF0000;
  // the getter returns the game value.
  GameWindow_SetColour(0x0000FF);
  EXPECT_EQ(Graphics().windowColour, 0xFFFF0000u);
  EXPECT_EQ(GameWindow_Colour(), 0x0000FF);
  GameWindow_SetCursor(-12);
  EXPECT_EQ(GameWindow_Cursor(), -12);
  GameWindow_SetCursor(-99);  // stored, nothing changes
  EXPECT_EQ(GameWindow_Cursor(), -99);
  GameWindow_SetCaption("Héllo");
  EXPECT_EQ(GameWindow_Caption(), "Héllo");
  EXPECT_EQ(Display_GuiWidth(), 320);
  Display_SetGuiSize(100, 50);
  EXPECT_EQ(Display_GuiHeight(), 50);
  // 0.6 reads back as 1.
  GameWindow_SetFullScreen(0.6);
  EXPECT_EQ(GameWindow_FullScreen(), 1);
  EXPECT_EQ(GameWindow_Visible(), 1);
  EXPECT_EQ(GameWindow_Sizeable(), 0);
  EXPECT_EQ(Display_DpiX(), 96);
  // Alt+Enter toggles only when the options allow it.
  int before = resetRequests_;
  // Without altEnterAllowed the event is ignored; once it is set, the same event requests one
  // reset.
  Graphics_OnWindowEvent(WindowEvent{WindowEvent::AltEnter});
  EXPECT_EQ(resetRequests_, before);
  Graphics().altEnterAllowed = true;
  Graphics_OnWindowEvent(WindowEvent{WindowEvent::AltEnter});
  EXPECT_EQ(resetRequests_, before + 1);
}

}  // namespace
