// The suites that draw on the OpenGL device share one headless 160 x 120 window per
// suite and start each test from fresh graphics state whose device is the GL one.
#pragma once
#include <gtest/gtest.h>

#include "core/console.h"
#include "graphics/display.h"
#include "platform/gl/gfx_gl.h"
#include "platform/sdl/window_sdl.h"

class GLWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    OutputConsole.SetEchoToStdout(false);
    Window_SetBackend(&Window_SdlBackend());
    WindowConfig wc;
    wc.width = 160;
    wc.height = 120;
    wc.headless = true;
    ASSERT_TRUE(Window_Create(wc));
  }
  static void TearDownTestSuite() {
    Window_Destroy();
    Window_SetBackend(nullptr);
    OutputConsole.SetEchoToStdout(true);
  }
  void SetUp() override {
    Graphics() = GraphicsState{};
    Graphics_Hooks() = GraphicsHooks{};
    Graphics_Hooks().createDevice = Gfx_CreateGLDevice;
  }
};
