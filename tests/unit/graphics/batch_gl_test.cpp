// On the OpenGL device: drawing through the batcher gives the same pixels as
// drawing with a flush after every call, in fewer draws.
#include <gtest/gtest.h>

#include <functional>

#include "app/wiring.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "gl_window.h"

namespace {

// Sets up the batcher on a 160 x 120 OpenGL device with an 8 x 8 texture page that both render
// passes draw from.
class BatchGL : public GLWindowTest {
 protected:
  void SetUp() override {
    GLWindowTest::SetUp();
    kWireBatcher.wire();
    ASSERT_TRUE(GR_D3D_Init(160, 120, 0, false, false).ok);
    std::vector<uint32_t> px(64);
    // (row + column) % 2 gives a checkerboard: odd cells are opaque 0xFFFF8000, even cells
    // 0x80FFFFFF with half alpha, so blending shows up in the pixels.
    for (int i = 0; i < 64; ++i) px[i] = (i / 8 + i % 8) % 2 ? 0xFFFF8000 : 0x80FFFFFF;
    page_ = TPage_NewFromData(8, 8, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    ASSERT_GE(page_, 0);
  }
  void TearDown() override {
    Graphics_Shutdown();
    // The hooks go back to their defaults so later tests do not draw through this device.
    Graphics_Hooks() = GraphicsHooks{};
    Texture_Hooks() = TextureHooks{};
  }

  // One scene; `step` runs after every drawing call.
  void Scene(const std::function<void()>& step) {
    // Forty 12-pixel textured quads in a 10 x 4 grid with a 15-pixel pitch, each mapping u and v
    // from 0 to 1, followed by shapes that switch between textured and untextured drawing, alpha
    // and blend mode.
    CTexture* t = TPage_GetTexture(page_);
    for (int i = 0; i < 40; ++i) {
      float x = static_cast<float>(4 + (i % 10) * 15), y = static_cast<float>(4 + (i / 10) * 15);
      Vertex24* v = Batch_Alloc24(gfx::PT_TRIANGLELIST, t, 6);
      const float cx[6] = {0, 12, 12, 12, 0, 0}, cy[6] = {0, 0, 12, 12, 12, 0};
      for (int k = 0; k < 6; ++k) v[k] = {x + cx[k], y + cy[k], 0, 0xFFFFFFFF, cx[k] / 12, cy[k] / 12};
      step();
    }
    Draw_SetAlpha(0.5);
    Draw_Rectangle(2, 64, 60, 90, Draw_CurrentColour(), false);
    step();
    Draw_Ellipse(70, 64, 110, 90, 0x800000FF, 0x8000FF00, false);
    step();
    Draw_SetAlpha(1);
    Draw_Rectangle(120, 64, 150, 90, 0xFFFFFF00, true);
    step();
    Draw_Ellipse(4, 92, 40, 116, 0xFFFF0000, 0xFFFF0000, true);
    step();
    // Changing the blend mode mid-scene is where the batcher must not merge draws across the
    // change; the pixel comparison catches any merge.
    Batch_SetRenderState(7, gfx::BLEND_ONE);  // additive in the middle of the scene
    Draw_RoundRect(30, 30, 90, 50, 0x80FF00FF, 0x8000FFFF, false);
    step();
    Batch_SetRenderState(7, gfx::BLEND_INVSRCALPHA);
    Draw_Line(44, 92, 100, 116, 0xFFFFFFFF, 0xFF00FFFF);
    step();
    Draw_LineWidth(100, 92, 150, 110, 3, 0xFFFF0000, 0xFF0000FF);
    step();
    Draw_Triangle(120, 100, 158, 118, 110, 118, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000, false);
    step();
    for (int i = 0; i < 10; ++i) {
      Draw_Point(2 + i * 2, 60, 0xFFFFFFFF);
      step();
    }
    Draw_Healthbar(60, 100, 100, 108, 70, 0x202020, 0x0000FF, 0x00FF00, 0, true, true);
    step();
  }

  std::vector<uint32_t> Render(bool flushEach, int64_t& draws) {
    Graphics_FrameBegin();
    Batch_Clear(0xFF404040u, 1.0f, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL);
    // Draws are counted as a difference from the counter before the scene, so the clear and
    // earlier frames do not count, and the screen is read before FrameEnd.
    int64_t before = Batch_Counters().drawCalls;
    Scene([flushEach] {
      if (flushEach) Batch_Flush();
    });
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(Graphics_ReadScreen(0, 0, 160, 120, px, w, h));
    draws = Batch_Counters().drawCalls - before;
    Graphics_FrameEnd(false);
    return px;
  }

  int page_ = -1;
};

TEST_F(BatchGL, BatchedDrawingMatchesAFlushAfterEveryCall) {
  int64_t batchedDraws = 0, flushedDraws = 0;
  std::vector<uint32_t> batched = Render(false, batchedDraws);
  std::vector<uint32_t> flushed = Render(true, flushedDraws);
  ASSERT_EQ(batched.size(), 160u * 120u);
  size_t differ = 0;
  for (size_t i = 0; i < batched.size(); ++i) differ += batched[i] != flushed[i];
  EXPECT_EQ(differ, 0u);
  // Pixel (5, 5) lies inside the first quad, which covers 4 to 16 on both axes.
  EXPECT_NE(batched[5 * 160 + 5], 0xFF404040u);  // something was drawn
  // Batching must at least halve the number of draw calls.
  EXPECT_LT(batchedDraws * 2, flushedDraws) << batchedDraws << " batched, " << flushedDraws << " flushed";
}

}  // namespace
