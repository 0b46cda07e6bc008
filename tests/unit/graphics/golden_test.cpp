// Golden images rendered headless on the OpenGL device. Each golden PNG records the
// renderer it was made with: the comparison is exact on that renderer and within a
// small tolerance on another. MAVRIN_UPDATE_GOLDEN=1 rewrites the files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "image/image.h"
#include "graphics/texture.h"
#include "gl_window.h"

namespace {

struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

class Golden : public GLWindowTest {
 protected:
  void TearDown() override { Graphics_Shutdown(); }

  void Init(uint32_t flags) {
    ASSERT_TRUE(GR_D3D_Init(160, 120, flags, false, false).ok);
    gfx::Device* d = Graphics().device.get();
    d->SetRenderState(gfx::RS_LIGHTING, 0);
    d->SetRenderState(gfx::RS_ZENABLE, 0);
    d->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    // A 16x16 pattern: four coloured quadrants and a white diagonal.
    std::vector<uint32_t> px(256);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        px[y * 16 + x] = x == y ? 0xFFFFFFFF : (x < 8 ? (y < 8 ? 0xFFFF0000 : 0xFF00FF00) : (y < 8 ? 0xFF0000FF : 0xFFFFFF00));
    page_ = TPage_NewFromData(16, 16, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    ASSERT_GE(page_, 0);
  }

  // The room: the pattern over (0,0)-(64,64) and a grey band below it.
  void DrawRoom() {
    gfx::Device* d = Graphics().device.get();
    Texture_Bind(0, TPage_GetTexture(page_));
    Vertex q[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0}, {64, 0, 0, 0xFFFFFFFF, 1, 0}, {64, 64, 0, 0xFFFFFFFF, 1, 1},
                   {0, 64, 0, 0xFFFFFFFF, 0, 1}};
    d->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, q, sizeof(Vertex), gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
    Texture_Bind(0, nullptr);
    Vertex band[4] = {{0, 64, 0, 0xFF808080, 0, 0}, {64, 64, 0, 0xFF808080, 0, 0}, {64, 80, 0, 0xFF404040, 0, 0},
                      {0, 80, 0, 0xFF404040, 0, 0}};
    d->DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, band, sizeof(Vertex), gfx::FVF_XYZ | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
  }

  void DrawViews(ViewDesc* views) {
    Graphics_FrameBegin();
    Graphics_LayoutViews(views, 64, 80, true);
    for (int i = 0; i < 8; ++i) {
      if (!views[i].visible) continue;
      Graphics_BeginView(i, views[i]);
      DrawRoom();
      Graphics_EndView(i, views[i]);
    }
  }

  void Compare(const char* name, const std::vector<uint32_t>& px, int w, int h) {
    std::string path = std::string(MAVRIN_GRAPHICS_GOLDEN) + "/" + name + ".png";
    std::string renderer = Graphics().device->Renderer();
    const char* update = std::getenv("MAVRIN_UPDATE_GOLDEN");
    if (update && *update == '1') {
      ASSERT_TRUE(Image_WritePngFile(path, px.data(), w, h, {{"Renderer", renderer}}));
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << path << " is missing; run with MAVRIN_UPDATE_GOLDEN=1 to make it";
    DecodedImage want;
    ASSERT_TRUE(Image_DecodePng(bytes.data(), bytes.size(), want));
    ASSERT_EQ(want.width, w);
    ASSERT_EQ(want.height, h);
    bool sameRenderer = Image_PngText(bytes.data(), bytes.size(), "Renderer") == renderer;
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      int diff = 0;
      for (int s = 0; s < 32; s += 8)
        diff = std::max(diff, std::abs(static_cast<int>((px[i] >> s) & 255) - static_cast<int>((want.pixels[i] >> s) & 255)));
      worst = std::max(worst, diff);
      if (diff > (sameRenderer ? 0 : 8)) ++off;
    }
    // Another renderer may differ by a little on a few edge pixels.
    size_t allowed = sameRenderer ? 0 : px.size() / 100;
    EXPECT_LE(off, allowed) << name << ": " << off << " pixels differ (worst " << worst << ") on " << renderer;
    if (off > allowed) Image_WritePngFile(std::string(name) + ".actual.png", px.data(), w, h);
  }

  void CompareScreen(const char* name) {
    std::vector<uint32_t> px;
    int w, h;
    ASSERT_TRUE(Graphics_ReadScreen(0, 0, 160, 120, px, w, h));
    Compare(name, px, w, h);
  }

  int page_ = -1;
};

TEST_F(Golden, TwoViewsIntoOneScreen) {
  Init(0);
  ViewDesc views[8];
  views[0] = {true, 0, 0, 64, 80, 0, 0, 80, 120, 0, -1};
  views[1] = {true, 24, 24, 16, 16, 80, 0, 80, 120, 0, -1};  // a zoomed look at the diagonal
  Graphics().windowColour = 0xFF203040;
  DrawViews(views);
  CompareScreen("two_views");
  Graphics_FrameEnd(true);
}

TEST_F(Golden, RotatedView) {
  Init(0);
  ViewDesc views[8];
  views[0] = {true, 0, 0, 80, 60, 0, 0, 160, 120, 30, -1};
  DrawViews(views);
  CompareScreen("rotated_view");
  Graphics_FrameEnd(true);
}

TEST_F(Golden, KeepAspectBarsInTheWindowColour) {
  Init(kDisplayKeepAspect);
  Graphics().windowColour = 0xFF00FFFF;
  gfx::Device* d = Graphics().device.get();
  ASSERT_TRUE(d->ResizeBackBuffer(320, 120));  // a 4:3 game in a wide window
  ViewDesc views[8];
  views[0] = {true, 0, 0, 64, 80, 0, 0, 160, 120, 0, -1};
  DrawViews(views);
  Graphics_FrameEnd(false);
  std::vector<uint32_t> px(320 * 120);
  ASSERT_TRUE(d->ReadPixels(0, 0, 0, 320, 120, px.data()));
  EXPECT_EQ(px[0], 0xFF00FFFFu);          // left bar
  EXPECT_EQ(px[319], 0xFF00FFFFu);        // right bar
  Compare("keep_aspect", px, 320, 120);
}

}  // namespace
