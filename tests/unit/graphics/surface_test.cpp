// Surfaces on the recording device: the table, the target slots and the stack
// under them, read-back and copies, and that every texture goes with its surface.
#include <gtest/gtest.h>

#include <vector>

#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"
#include "unit/support/console_capture.h"

namespace {

// Each test starts from a fresh GraphicsState with a RecordingDevice whose texture-size limit is
// 4096. The device hook keeps a raw pointer in dev_. The device itself belongs to the graphics
// state, so dev_ is only valid until Graphics_Shutdown in TearDown.
class SurfaceFixture : public testing::Test {
 protected:
  void SetUp() override {
    Graphics() = GraphicsState{};
    Graphics_Hooks() = GraphicsHooks{};
    Graphics_Hooks().createDevice = [this](int w, int h, std::string&) -> std::unique_ptr<gfx::Device> {
      auto d = std::make_unique<gfx::RecordingDevice>(w, h, 4096);
      dev_ = d.get();
      return d;
    };
    // Connects the surface module to graphics: freeing all surfaces on reset, ending a surface
    // target, and turning a surface id into its texture. The last of these returns false for an id
    // with no surface.
    Graphics_Hooks().freeAllSurfaces = Surface_FreeAll;
    Graphics_Hooks().endSurfaceTarget = Surface_EndTarget;
    Graphics_Hooks().surfaceTarget = [](int id, gfx::Texture& t) {
      CTexture* tex = Surface_Texture(id);
      if (tex) t = tex->texture;
      return tex != nullptr;
    };
    // The screen is 64x48. baseTextures_ records the textures the device holds after init, the
    // screen's among them. Tests compare against it to show that surfaces leave nothing behind.
    ASSERT_TRUE(GR_D3D_Init(64, 48, 0, false, false).ok);
    screen_ = Graphics().screen->texture;
    baseTextures_ = dev_->LiveTextureCount();
  }
  // Surfaces are shut down before graphics, so their textures are released while the device still
  // exists. The hooks are cleared last so that no lambda holding this outlives the fixture.
  void TearDown() override {
    Surface_Shutdown();
    Graphics_Shutdown();
    Graphics_Hooks() = GraphicsHooks{};
  }
  // Dereferences the lookup without checking, so it may only be called with an id that exists.
  gfx::Texture Tex(int id) { return Surface_Texture(id)->texture; }
  // Switches the device's target directly and restores the previous one afterwards. Because the
  // graphics target stack is bypassed, filling never changes rtDepth.
  void Fill(int id, uint32_t argb) {
    gfx::Texture prev = dev_->RenderTarget();
    dev_->SetRenderTarget(Tex(id));
    dev_->Clear(gfx::CLEAR_TARGET, argb, 1, 0);
    dev_->SetRenderTarget(prev);
  }

  gfx::RecordingDevice* dev_ = nullptr;
  gfx::Texture screen_ = 0;
  int baseTextures_ = 0;
  // Captures console output so that messages such as the stack-full warning can be searched for.
  ConsoleCapture log_{OutputConsole};
};

TEST_F(SurfaceFixture, SizesAreExactAndIdsReuseTheLowest) {
  struct Case {
    int w, h;
    bool made;
  };
  // Accepted sizes keep their exact dimensions. Zero or negative sides are refused, and so is
  // 100000, which is past the device's 4096 limit.
  const Case cases[] = {{1, 1, true}, {3, 5, true}, {640, 480, true}, {0, 10, false}, {10, -1, false},
                        {100000, 4, false}, {4, 100000, false}};
  std::vector<int> ids;
  for (const Case& c : cases) {
    int id = Surface_Create(c.w, c.h);
    EXPECT_EQ(id >= 0, c.made) << c.w << "x" << c.h;
    if (id < 0) continue;
    ids.push_back(id);
    int tw = 0, th = 0;
    ASSERT_TRUE(dev_->TextureSize(Tex(id), tw, th));
    EXPECT_EQ(tw, c.w);  // never rounded to a power of two
    EXPECT_EQ(th, c.h);
  }
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));  // refused sizes took no id
  EXPECT_EQ(dev_->LiveTextureCount(), baseTextures_ + 3);
  // Freeing id 0 a second time does nothing. The next create takes the lowest free id, 0, and the
  // one after that takes 3, because 1 and 2 are still in use.
  Surface_Free(0);
  Surface_Free(0);  // already gone: nothing
  EXPECT_EQ(dev_->LiveTextureCount(), baseTextures_ + 2);
  EXPECT_EQ(Surface_Create(2, 2), 0);
  EXPECT_EQ(Surface_Create(2, 2), 3);
}

TEST_F(SurfaceFixture, ManyCreatedAndFreedLeaveNoTexture) {
  Graphics_FrameBegin();
  // Runs 300 rounds of creating, binding and freeing while bound. Each free has to unbind the
  // surface and release its texture, or the texture count and stack depth checked below would
  // drift. Id 0 is reused in every round.
  for (int i = 0; i < 300; ++i) {
    int id = Surface_Create(256, 256);
    ASSERT_EQ(id, 0);
    ASSERT_TRUE(Surface_SetTarget(0, id));
    Surface_Free(id);  // freed while it is the target
  }
  EXPECT_EQ(dev_->LiveTextureCount(), baseTextures_);
  // After 300 surfaces exactly one texture page remains, so surfaces leave no lasting pages.
  EXPECT_EQ(TPage_Count(), 1);
  EXPECT_EQ(Graphics().rtDepth, 1);
  Graphics_FrameEnd(false);
}

TEST_F(SurfaceFixture, BindingReplacesAndOneResetRestoresTheScreen) {
  Graphics_FrameBegin();
  // The viewport and projection are set before binding so that resetting can be shown to restore
  // both exactly. Binding a surface sets the viewport to the surface's full size.
  Graphics_SetViewport(4, 2, 30, 20);
  Graphics_SetViewProjection(100, 50, 30, 20, 0);
  const gfx::Matrix projection = Batch_GetMatrix(1);
  int a = Surface_Create(16, 8), b = Surface_Create(10, 12);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  EXPECT_EQ(dev_->RenderTarget(), Tex(a));
  EXPECT_EQ(dev_->GetViewport(), (gfx::Viewport{0, 0, 16, 8, 0, 1}));
  EXPECT_TRUE(Surface_SetTarget(0, a));  // already bound: nothing changes
  // Rebinding slot 0 from a to b replaces the binding without pushing another level, so the depth
  // stays at 2: the frame's level plus one.
  ASSERT_TRUE(Surface_SetTarget(0, b));
  EXPECT_EQ(dev_->RenderTarget(), Tex(b));
  EXPECT_EQ(dev_->GetViewport(), (gfx::Viewport{0, 0, 10, 12, 0, 1}));
  EXPECT_EQ(Graphics().rtDepth, 2);  // the frame's level and one of ours
  EXPECT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(dev_->RenderTarget(), screen_);
  EXPECT_EQ(dev_->GetViewport(), (gfx::Viewport{4, 2, 30, 20, 0, 1}));
  EXPECT_EQ(Batch_GetMatrix(1), projection);
  EXPECT_FALSE(Surface_ResetTarget());  // nothing left to undo: the frame's level stays
  EXPECT_EQ(Graphics().rtDepth, 1);
  Graphics_FrameEnd(false);
}

TEST_F(SurfaceFixture, RefusedBindings) {
  Graphics_FrameBegin();
  int s = Surface_Create(4, 4);
  // Slots 0 to 3 are accepted, so 4 and -1 are refused. Surface ids 7 and -1 do not exist.
  EXPECT_FALSE(Surface_SetTarget(4, s));
  EXPECT_FALSE(Surface_SetTarget(-1, s));
  EXPECT_FALSE(Surface_SetTarget(0, 7));
  EXPECT_FALSE(Surface_SetTarget(0, -1));
  EXPECT_FALSE(Surface_TargetActive());
  // A full render-target stack refuses the binding and leaves everything as it was.
  while (Graphics().rtDepth < GraphicsState::kTargetStackLevels) ASSERT_TRUE(Graphics_PushTarget(screen_));
  EXPECT_FALSE(Surface_SetTarget(0, s));
  EXPECT_FALSE(Surface_SetTarget(1, s));
  EXPECT_NE(log_.text.find("Render target stack full - target not set\n"), std::string::npos);
  EXPECT_FALSE(Surface_TargetActive());
  EXPECT_EQ(dev_->RenderTarget(), screen_);
  // Pops back to the frame's level before the surface is freed and the frame ends.
  Graphics_PopTargetsTo(1);
  Surface_Free(s);
  EXPECT_EQ(dev_->LiveTextureCount(), baseTextures_);
  Graphics_FrameEnd(false);
}

TEST_F(SurfaceFixture, FurtherSlotsShareOneSavedLevel) {
  Graphics_FrameBegin();
  int a = Surface_Create(4, 4), b = Surface_Create(4, 4), c = Surface_Create(4, 4);
  // Binding slot 1 alone leaves the device's main target on the screen. The extra slots and slot 0
  // share one saved level, so the depth is 2 after both are bound.
  ASSERT_TRUE(Surface_SetTarget(1, b));  // slot 1 alone: the screen stays slot 0
  EXPECT_EQ(dev_->RenderTarget(), screen_);
  EXPECT_EQ(dev_->ExtraRenderTarget(1), Tex(b));
  ASSERT_TRUE(Surface_SetTarget(0, a));
  EXPECT_EQ(Graphics().rtDepth, 2);
  // Surface a is already in slot 0 and cannot also take slot 2.
  EXPECT_FALSE(Surface_SetTarget(2, a));  // one surface, one slot
  ASSERT_TRUE(Surface_SetTarget(3, c));
  EXPECT_EQ(Surface_TargetOf(0), a);
  EXPECT_EQ(Surface_TargetOf(3), c);
  Surface_Free(c);  // any bound surface freed resets every slot
  EXPECT_FALSE(Surface_TargetActive());
  // Freeing c cleared slots 0, 1 and 3 and popped the stack back to the frame's level.
  EXPECT_EQ(Surface_TargetOf(1), -1);
  EXPECT_EQ(dev_->RenderTarget(), screen_);
  EXPECT_EQ(dev_->ExtraRenderTarget(1), 0u);
  EXPECT_EQ(dev_->ExtraRenderTarget(3), 0u);
  EXPECT_EQ(Graphics().rtDepth, 1);
  Graphics_FrameEnd(false);
}

TEST_F(SurfaceFixture, ReadBackKeepsTheRequestedSize) {
  int s = Surface_Create(4, 3);
  Fill(s, 0xFF112233);
  struct Case {
    int x, y, w, h;
    bool ok;
    std::vector<uint32_t> want;
  };
  const uint32_t P = 0xFF112233;
  // The output buffer always holds w*h pixels, and anything outside the 4x3 surface stays 0. For
  // {3,2,2,2} only (3,2) lies inside, so only index 0 gets P. A zero size, or a size no surface
  // could have, fails and leaves the buffer empty.
  const Case cases[] = {
      {0, 0, 1, 1, true, {P}},
      {-5, -5, 1, 1, true, {P}},          // negative coordinates become 0
      {3, 2, 2, 2, true, {P, 0, 0, 0}},   // cut at the surface, the rest stays 0
      {4, 0, 1, 1, true, {0}},            // wholly outside
      {0, 0, 0, 1, false, {}},
      {0, 0, 100000, 1, false, {}},       // no surface is that large
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out;
    EXPECT_EQ(Surface_ReadPixels(s, c.x, c.y, c.w, c.h, out), c.ok) << c.x << "," << c.y;
    EXPECT_EQ(out, c.want) << c.x << "," << c.y;
  }
  std::vector<uint32_t> out;
  // Id 9 has no surface, so the read fails.
  EXPECT_FALSE(Surface_ReadPixels(9, 0, 0, 1, 1, out));
}

// The call copies from big, starting at (xs,ys) with size ws x hs, into small at (x,y), cut to
// both surfaces. Case {2,1}: only columns 2 and 3 of rows 1 and 2 fit, which are indices 6, 7, 10
// and 11. Case {1,1,-3,-3,1,1}: one pixel lands at index 5. A zero width, x = 4 or x = -1 copies
// nothing.
TEST_F(SurfaceFixture, CopiesAreCutToBothSurfaces) {
  int big = Surface_Create(8, 8), small = Surface_Create(4, 3);
  Fill(big, 0xFFAA0000);
  Fill(small, 0xFF0000BB);
  const uint32_t A = 0xFFAA0000, B = 0xFF0000BB;
  struct Case {
    int x, y, xs, ys, ws, hs;
    std::vector<uint32_t> want;  // small's pixels, rows of 4
  };
  const Case cases[] = {
      {0, 0, 0, 0, 8, 8, {A, A, A, A, A, A, A, A, A, A, A, A}},
      {2, 1, 0, 0, 8, 8, {B, B, B, B, B, B, A, A, B, B, A, A}},
      {1, 1, -3, -3, 1, 1, {B, B, B, B, B, A, B, B, B, B, B, B}},  // negative source start becomes 0
      {0, 0, 0, 0, 0, 5, {B, B, B, B, B, B, B, B, B, B, B, B}},
      {4, 0, 0, 0, 8, 8, {B, B, B, B, B, B, B, B, B, B, B, B}},
      {-1, 0, 0, 0, 8, 8, {B, B, B, B, B, B, B, B, B, B, B, B}},
  };
  for (const Case& c : cases) {
    // Small is refilled before each case because every copy changes it.
    Fill(small, B);
    Surface_CopyPart(small, c.x, c.y, big, c.xs, c.ys, c.ws, c.hs);
    // Pixels gives the recording device's stored contents, row-major and 4 wide for small.
    EXPECT_EQ(*dev_->Pixels(Tex(small)), c.want) << c.x << "," << c.y;
  }
}

TEST_F(SurfaceFixture, ResetAndFrameEndLetGoOfSurfaces) {
  Graphics_FrameBegin();
  int a = Surface_Create(4, 4);
  ASSERT_TRUE(Surface_SetTarget(0, a));
  Graphics_FrameEnd(false);  // left bound by the game: reset at frame end
  EXPECT_FALSE(Surface_TargetActive());
  // Outside a frame the stack is empty and the device has no render target bound (0).
  EXPECT_EQ(Graphics().rtDepth, 0);
  EXPECT_EQ(dev_->RenderTarget(), 0u);
  EXPECT_TRUE(Graphics_Reset());  // a device reset frees every surface
  EXPECT_FALSE(Surface_Exists(a));
  EXPECT_EQ(dev_->LiveTextureCount(), baseTextures_);
  // The reset emptied the surface table, so the lowest id, 0, is handed out again.
  EXPECT_EQ(Surface_Create(4, 4), 0);
}

// A view whose last field names a surface renders into that surface at scale 1, with the port as
// its viewport. Binding and resetting another surface returns to the view's surface, not the
// screen. EndView still pops only what the view pushed, even after the game leaves a surface bound
// and frees the view's surface, so the frame ends back on the screen at depth 1.
TEST_F(SurfaceFixture, AViewDrawnIntoASurfacePopsWhatItPushed) {
  Graphics_FrameBegin();
  int vs = Surface_Create(32, 24), other = Surface_Create(4, 4);
  ViewDesc views[8];
  views[0] = ViewDesc{true, 0, 0, 64, 48, 0, 0, 32, 24, 0, vs};
  Graphics_LayoutViews(views, 64, 48, false);
  Graphics_BeginView(0, views[0]);
  EXPECT_EQ(dev_->RenderTarget(), Tex(vs));
  EXPECT_EQ(dev_->GetViewport(), (gfx::Viewport{0, 0, 32, 24, 0, 1}));  // scale 1 on a surface
  ASSERT_TRUE(Surface_SetTarget(0, other));
  EXPECT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(dev_->RenderTarget(), Tex(vs));  // back into the view's surface
  ASSERT_TRUE(Surface_SetTarget(0, other));  // this time left bound
  Surface_Free(vs);                          // and the view's own surface freed meanwhile
  Graphics_EndView(0, views[0]);
  EXPECT_FALSE(Surface_TargetActive());
  EXPECT_EQ(Graphics().rtDepth, 1);
  EXPECT_EQ(dev_->RenderTarget(), screen_);
  Graphics_FrameEnd(false);
}

}  // namespace
