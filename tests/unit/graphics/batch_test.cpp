// The batcher on the recording device: which draws merge into one run, the
// vertex-buffer pool, the render-state and sampler caches, matrices and clears.
#include <gtest/gtest.h>

#include <functional>

#include "core/console.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "graphics/texture.h"
#include "capture_device.h"

namespace {

// Each test starts from a fresh batcher wired to dev_, with two single-colour pages a_ and b_ and
// an empty call log, so counts see only the test's own calls.
class BatchTest : public testing::Test {
 protected:
  // The batcher is shut down before the device is set, and the first flush pushes every state to
  // the new device. Forget runs after the pages are made, so neither those sends nor the texture
  // uploads show up in later counts.
  void SetUp() override {
    OutputConsole.SetEchoToStdout(false);
    Graphics() = GraphicsState{};
    Batch_Shutdown();
    Texture_SetDevice(&dev_);
    Draw_SetColour(0);
    Draw_SetAlpha(1);
    Batch_Flush();  // a new device gets every state once
    a_ = MakePage(0xFFFF0000);
    b_ = MakePage(0xFF00FF00);
    dev_.Forget();
    // Counters are zeroed last, after the setup flush, so drawCalls and textureChanges start at 0.
    Batch_Counters() = {};
  }
  void TearDown() override {
    // The open run is flushed before the pages are freed, so no pending draw still refers to a_ or
    // b_ when they go.
    Batch_Flush();
    TPage_FreeAll();
    Texture_SetDevice(nullptr);
    Batch_Shutdown();
    Graphics() = GraphicsState{};
    Texture_Switches() = TextureStageSwitches{};
    OutputConsole.SetEchoToStdout(true);
  }
  // Builds a 4x4 page filled with one ARGB value; 16 pixels of 4 bytes give the 64-byte buffer
  // passed along.
  static CTexture* MakePage(uint32_t pixel) {
    std::vector<uint32_t> px(16, pixel);
    return TPage_GetTexture(TPage_NewFromData(4, 4, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4));
  }
  // Appends two triangles (six white 24-byte vertices) to the run for t, shifted right by x. With
  // x=3 the x values run 3,4,3,4,3,4, and y is 0 for the first three vertices and 1 for the rest.
  static void Quad(CTexture* t, float x = 0) {
    Vertex24* v = Batch_Alloc24(gfx::PT_TRIANGLELIST, t, 6);
    for (int i = 0; i < 6; ++i) v[i] = {x + (i % 2), static_cast<float>(i / 3), 0, 0xFFFFFFFF, 0, 0};
  }
  // Flushes so the open run reaches the device, then counts only the draw calls logged since the
  // last Forget.
  size_t Draws() {
    Batch_Flush();
    return dev_.Count("DrawPrimitiveUP");
  }

  CaptureDevice dev_{64, 64};
  CTexture* a_ = nullptr;
  CTexture* b_ = nullptr;
};

// One row of the merge table: a label, the drawing done with the two pages, and how many draw
// calls a flush must produce.
struct RunCase {
  const char* name;
  std::function<void(CTexture* a, CTexture* b)> draw;
  size_t drawCalls;
};

// The rows expect draws to merge while kind, texture, vertex format and the sent render and
// sampler states stay the same. List kinds merge, while every strip or fan gives a call of its
// own.
TEST_F(BatchTest, WhichDrawsShareARun) {
  const RunCase cases[] = {
      {"100 quads from one page", [](CTexture* a, CTexture*) { for (int i = 0; i < 100; ++i) Quad(a, i); }, 1},
      {"alternating two pages",
       [](CTexture* a, CTexture* b) { for (int i = 0; i < 100; ++i) Quad(i % 2 ? b : a, i); }, 100},
      {"a page, then none, then the page", [](CTexture* a, CTexture*) { Quad(a); Quad(nullptr); Quad(a); }, 3},
      {"triangle strips never merge",
       [](CTexture* a, CTexture*) { for (int i = 0; i < 10; ++i) Batch_Alloc24(gfx::PT_TRIANGLESTRIP, a, 4); }, 10},
      {"triangle fans never merge",
       [](CTexture* a, CTexture*) { for (int i = 0; i < 10; ++i) Batch_Alloc24(gfx::PT_TRIANGLEFAN, a, 4); }, 10},
      {"line strips never merge",
       [](CTexture*, CTexture*) { for (int i = 0; i < 10; ++i) Batch_Alloc24(gfx::PT_LINESTRIP, nullptr, 3); }, 10},
      {"point and line lists merge",
       [](CTexture*, CTexture*) {
         // Ten point lists then ten line lists give two calls: the change of kind opens a new run,
         // while same-kind lists join.
         for (int i = 0; i < 10; ++i) Batch_Alloc24(gfx::PT_POINTLIST, nullptr, 1);
         for (int i = 0; i < 10; ++i) Batch_Alloc24(gfx::PT_LINELIST, nullptr, 2);
       },
       2},
      {"a render-state change splits the run",
       [](CTexture* a, CTexture*) {
         Quad(a);
         // Changing a state between two quads of one page sends the first quad out, so the quads
         // end up in separate calls.
         Batch_SetRenderState(6, gfx::BLEND_ONE);
         Quad(a);
       },
       2},
      {"a change back to the sent value does not",
       [](CTexture* a, CTexture*) {
         // Reads the value the cache holds for state 6; setting it away and back before the next
         // draw leaves nothing pending, so both quads stay in one call.
         uint32_t sent = Batch_GetRenderState(6);
         Quad(a);
         Batch_SetRenderState(6, gfx::BLEND_DESTCOLOR);
         Batch_SetRenderState(6, sent);
         Quad(a);
       },
       1},
      {"a sampler change splits the run",
       [](CTexture* a, CTexture*) {
         Quad(a);
         // A sampler change splits the run just as a render-state change does.
         Batch_SetSamplerState(0, 0, 2);
         Quad(a);
       },
       2},
      {"16- and 24-byte vertices",
       [](CTexture*, CTexture*) {
         // Same kind and no texture still give two calls, because the vertex sizes differ.
         Batch_Alloc16(gfx::PT_TRIANGLELIST, 3);
         Batch_Alloc24(gfx::PT_TRIANGLELIST, nullptr, 3);
       },
       2},
      {"two layouts of one stride",
       [](CTexture*, CTexture*) {
         // Both formats give 24-byte vertices, yet the runs are kept apart by format, not by
         // stride.
         Batch_Alloc(gfx::PT_TRIANGLELIST, nullptr, 24, 3);
         Batch_Alloc(gfx::PT_TRIANGLELIST, nullptr, gfx::FVF_XYZ | gfx::FVF_NORMAL, 3);  // also 24 bytes
       },
       2},
      {"different kinds", [](CTexture* a, CTexture*) { Batch_Alloc24(gfx::PT_POINTLIST, a, 1); Quad(a); }, 2},
  };
  // The log is cleared for each row, but any state a row sets (blend, sampler) carries into the
  // rows after it.
  for (const RunCase& c : cases) {
    dev_.Forget();
    c.draw(a_, b_);
    EXPECT_EQ(Draws(), c.drawCalls) << c.name;
  }
}

// Worked counts for five vertices: a point list draws 5, a line list 2 (the odd vertex is
// dropped), a line strip 4, and a triangle strip or fan 3; seven triangle-list vertices draw 2.
// Too few vertices for one primitive, or a kind outside the known range, draws nothing.
TEST_F(BatchTest, PrimitiveCountsPerKind) {
  struct Case {
    int kind, vertices;
    const char* call;  // empty: nothing drawn
  } cases[] = {
      {gfx::PT_POINTLIST, 5, "DrawPrimitiveUP(1,5,24,142)"},   {gfx::PT_LINELIST, 5, "DrawPrimitiveUP(2,2,24,142)"},
      {gfx::PT_LINESTRIP, 5, "DrawPrimitiveUP(3,4,24,142)"},   {gfx::PT_TRIANGLELIST, 7, "DrawPrimitiveUP(4,2,24,142)"},
      {gfx::PT_TRIANGLESTRIP, 5, "DrawPrimitiveUP(5,3,24,142)"},
      {gfx::PT_TRIANGLEFAN, 5, "DrawPrimitiveUP(6,3,24,142)"},
      {gfx::PT_TRIANGLEFAN, 2, ""},                              {gfx::PT_LINESTRIP, 1, ""},
      {-1, 3, ""},                                               {9, 3, ""},
  };
  for (const Case& c : cases) {
    dev_.Forget();
    // Each expected string is kind, primitive count, stride and the format as hex digits.
    Batch_Alloc24(c.kind, nullptr, c.vertices);
    Batch_Flush();
    std::vector<std::string> draws;
    for (const auto& call : dev_.rec.calls)
      if (call.rfind("DrawPrimitiveUP", 0) == 0) draws.push_back(call);
    // An empty expected string takes the branch that requires no draw call at all.
    if (*c.call) EXPECT_EQ(draws, std::vector<std::string>{c.call}) << c.kind << " " << c.vertices;
    else EXPECT_TRUE(draws.empty()) << c.kind << " " << c.vertices;
  }
}

// Three quads of a_ merge into one 18-vertex run, and b_ and the untextured line list each add a
// call. Binding nothing counts as a texture change, giving 3 changes. Triangles come to 3*2 + 2 =
// 8; the line adds none.
TEST_F(BatchTest, FlushBindsTheTextureAndCounts) {
  Quad(a_);
  Quad(a_);
  Quad(a_);
  Quad(b_);
  Batch_Alloc24(gfx::PT_LINELIST, nullptr, 2);
  Batch_Flush();
  ASSERT_EQ(dev_.draws.size(), 3u);
  EXPECT_EQ(dev_.draws[0].texture, a_->texture);
  EXPECT_EQ(dev_.draws[0].vertices.size(), 18u);
  EXPECT_EQ(dev_.draws[1].texture, b_->texture);
  EXPECT_EQ(dev_.draws[2].texture, 0u);
  EXPECT_EQ(Batch_Counters().drawCalls, 3);
  EXPECT_EQ(Batch_Counters().textureChanges, 3);
  EXPECT_EQ(Batch_Counters().triangles, 8);
  // Nothing is bound already, so an untextured run binds nothing new and the count stays at 3.
  Quad(nullptr);
  Batch_Flush();
  EXPECT_EQ(Batch_Counters().textureChanges, 3);  // still none bound
}

// Each of the first four frames adds a buffer stamped with its frame number. In frame 4 the buffer
// stamped 0 is taken again, with a discard lock, and no fifth buffer is made.
TEST_F(BatchTest, ABufferIsReusedFromTheFourthFrameOn) {
  for (int frame = 0; frame < 4; ++frame) {
    Quad(a_);
    Batch_Flush();
    Batch_EndFrame();
    EXPECT_EQ(Batch_Pool().size(), static_cast<size_t>(frame + 1)) << "frame " << frame;
  }
  std::vector<BatchBufferInfo> pool = Batch_Pool();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pool[i].stamp, i);
    EXPECT_EQ(pool[i].used, 0);  // reset at the frame's end
  }
  Quad(a_);
  Batch_Flush();
  pool = Batch_Pool();
  ASSERT_EQ(pool.size(), 4u);
  // The six vertices of the one quad drawn in frame 4.
  EXPECT_EQ(pool[0].used, 6);  // the buffer of frame 0
  EXPECT_EQ(pool[0].lastLock, kBatchLockDiscard);
  EXPECT_EQ(Batch_FrameNumber(), 4);
}

// Within one frame, runs of the same format append to one buffer: two quads fill 12 vertices, the
// second lock uses no-overwrite, and the smallest buffer holds 16384 vertices. The 16-byte run
// gets a buffer of its own.
TEST_F(BatchTest, LaterRunsInAFrameAppendToTheSameBuffer) {
  Quad(a_);
  Quad(b_);
  Batch_Alloc16(gfx::PT_TRIANGLELIST, 3);
  Batch_Flush();
  std::vector<BatchBufferInfo> pool = Batch_Pool();
  ASSERT_EQ(pool.size(), 2u);  // one per vertex format
  EXPECT_EQ(pool[0].fvf, 0x142u);
  EXPECT_EQ(pool[0].used, 12);
  EXPECT_EQ(pool[0].lastLock, kBatchLockNoOverwrite);
  EXPECT_EQ(pool[0].capacity, 16384);
  EXPECT_EQ(pool[1].fvf, 0x42u);
  EXPECT_EQ(pool[1].stride, 16u);
  EXPECT_EQ(pool[1].flags & kBatchBufferLockedThisFrame, kBatchBufferLockedThisFrame);
  // A run larger than the minimum gets a buffer of its own size.
  Batch_Alloc24(gfx::PT_TRIANGLELIST, nullptr, 20001);
  EXPECT_EQ(Batch_Pool().back().capacity, 20001);
}

// With oneRangePerBatch each run claims a whole 4096-vertex buffer, so the quads of two pages need
// two buffers; the end of the frame resets both to empty.
TEST_F(BatchTest, OneRangePerBatchTakesAFreshRangeEachRun) {
  Graphics().oneRangePerBatch = true;
  Quad(a_);
  Quad(b_);
  Batch_Flush();
  std::vector<BatchBufferInfo> pool = Batch_Pool();
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(pool[0].capacity, 4096);
  EXPECT_EQ(pool[0].used, 4096);
  EXPECT_EQ(pool[1].used, 4096);
  Batch_EndFrame();
  EXPECT_EQ(Batch_Pool()[0].used, 0);
}

// Each row gives a game state number and value, the device state it maps to, and the value
// expected there after a flush. Several game values can map to one device value, and the cull
// values 1, 2 and 0 become 2, 3 and 1.
TEST_F(BatchTest, RenderStatesAreTranslated) {
  struct Case {
    int number;
    uint32_t value, state, sent;
  } cases[] = {
      {2, 1, gfx::RS_FILLMODE, 1},        {2, 2, gfx::RS_FILLMODE, 2},         {2, 7, gfx::RS_FILLMODE, 3},
      {3, 1, gfx::RS_SHADEMODE, 1},       {3, 0, gfx::RS_SHADEMODE, 2},        {6, 17, gfx::RS_SRCBLEND, 17},
      {6, 18, gfx::RS_SRCBLEND, 1},       {7, 0, gfx::RS_DESTBLEND, 1},        {8, 1, gfx::RS_CULLMODE, 2},
      {8, 2, gfx::RS_CULLMODE, 3},        {8, 0, gfx::RS_CULLMODE, 1},         {9, 7, gfx::RS_ZFUNC, 7},
      {9, 0, gfx::RS_ZFUNC, 8},           {11, 9, gfx::RS_ALPHAFUNC, 8},       {16, 2, 35, 2},
      {16, 5, 35, 3},                     {23, 9, 140, 3},
      {24, 0x1F, gfx::RS_COLORWRITEENABLE, 0xF},
      {26, 1, gfx::RS_STENCILFAIL, 1},    {27, 8, gfx::RS_STENCILZFAIL, 8},    {28, 9, gfx::RS_STENCILPASS, 1},
      {29, 0, gfx::RS_STENCILFUNC, 8},    {10, 200, gfx::RS_ALPHAREF, 200},    {21, 1, gfx::RS_LIGHTING, 1},
      {32, 0x0F, gfx::RS_STENCILWRITEMASK, 0x0F},
  };
  // There is no Forget in the loop: the device is read for its current state, so a row whose value
  // was already sent still checks.
  for (const Case& c : cases) {
    Batch_SetRenderState(c.number, c.value);
    Batch_Flush();
    EXPECT_EQ(dev_.GetRenderState(c.state), c.sent) << c.number << " = " << c.value;
  }
  // Numbers without meaning are ignored.
  dev_.Forget();
  // 14 and 33 have no mapping, so the flush sends no render state at all.
  Batch_SetRenderState(14, 1);
  Batch_SetRenderState(33, 1);
  Batch_Flush();
  EXPECT_EQ(dev_.Count("SetRenderState"), 0u);
}

// The render cache keeps the last value sent for each device state, so setting state 12 to 0 a
// second time sends nothing.
TEST_F(BatchTest, BothCachesDropRepeatedStates) {
  Batch_SetRenderState(12, 0);
  Batch_Flush();
  Batch_SetRenderState(12, 0);
  Batch_Flush();
  EXPECT_EQ(dev_.Count("SetRenderState(27,"), 1u);
  // 18 and 1 both reach the device as ZERO: the second is not sent again.
  Batch_SetRenderState(6, 18);
  Batch_Flush();
  Batch_SetRenderState(6, 1);
  Batch_Flush();
  EXPECT_EQ(dev_.Count("SetRenderState(19,"), 1u);
  // Sampler entries: filters 1 point, 2 linear; addresses 1 wrap, 3 clamp.
  Batch_SetSamplerState(3, 1, 2);
  Batch_SetSamplerState(3, 2, 1);
  Batch_Flush();
  Batch_SetSamplerState(3, 1, 2);
  Batch_Flush();
  EXPECT_EQ(dev_.Count("SetSamplerState(3,6,2)"), 1u);
  EXPECT_EQ(dev_.Count("SetSamplerState(3,1,1)"), 1u);
}

// Texture settings mark sampler entries dirty instead of sending them, and they reach the device
// only when a flush applies the cache.
TEST_F(BatchTest, TextureSwitchesGoThroughTheSamplerCache) {
  Texture_SetInterpolation(1);
  Texture_SetStageRepeat(2, 1);
  EXPECT_EQ(dev_.Count("SetSamplerState"), 0u);  // at the next flush
  Quad(a_);
  Batch_Flush();
  // Interpolation reaches all kStages stages, but repeat only reaches stage 2, and stage 1 stays
  // clamped.
  for (int s = 0; s < gfx::kStages; ++s) EXPECT_EQ(dev_.GetSamplerState(s, gfx::SAMP_MAGFILTER), gfx::TEXF_LINEAR);
  EXPECT_EQ(dev_.GetSamplerState(2, gfx::SAMP_ADDRESSV), gfx::TADDRESS_WRAP);
  EXPECT_EQ(dev_.GetSamplerState(1, gfx::SAMP_ADDRESSV), gfx::TADDRESS_CLAMP);
  Texture_SetInterpolation(0);
  Texture_SetInterpolation(1);  // back to what was sent: nothing is dirty
  dev_.Forget();
  Quad(a_);
  Quad(a_);
  // Nothing is dirty, so no pending sampler change splits the two quads.
  EXPECT_EQ(Draws(), 1u);
}

// Device states are put back to the device's own defaults, as after a reset. Applying the
// batcher's defaults and marking every entry dirty must then send the batcher's own values again.
TEST_F(BatchTest, DefaultsAfterCreationAndReset) {
  // The device as a reset leaves it: at its own defaults.
  for (uint32_t s : {gfx::RS_SRCBLEND, gfx::RS_DESTBLEND, gfx::RS_CULLMODE, gfx::RS_LIGHTING, gfx::RS_ZENABLE})
    dev_.SetRenderState(s, gfx::DefaultRenderState(s));
  Batch_ApplyDefaults();
  Batch_MarkAllDirtyAndApply();
  struct Want {
    uint32_t state, value;
  } want[] = {{gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA},
              {gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA},
              {gfx::RS_ALPHABLENDENABLE, 1},
              {gfx::RS_ALPHATESTENABLE, 0},
              {gfx::RS_ALPHAFUNC, gfx::CMP_GREATER},
              {gfx::RS_CULLMODE, gfx::CULL_NONE},
              {gfx::RS_LIGHTING, 0},
              {gfx::RS_ZENABLE, 0},
              {gfx::RS_ZWRITEENABLE, 1},
              {gfx::RS_SHADEMODE, gfx::SHADE_GOURAUD},
              {gfx::RS_COLORWRITEENABLE, 15}};
  for (const Want& w : want) EXPECT_EQ(dev_.GetRenderState(w.state), w.value) << w.state;
  // A game setting survives the reset.
  Batch_SetRenderState(6, gfx::BLEND_DESTCOLOR);
  Batch_Flush();
  dev_.SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_ONE);
  Batch_ApplyDefaults();
  Batch_MarkAllDirtyAndApply();
  EXPECT_EQ(dev_.GetRenderState(gfx::RS_SRCBLEND), gfx::BLEND_DESTCOLOR);
}

// In 2D the projection's translation is shifted by half a pixel. Clip space spans 2 units over 64
// columns, so x moves by (2/64)/2 = 1/64, and over 32 rows y moves by 1/32 in the other direction.
TEST_F(BatchTest, ProjectionsGetTheHalfPixelShiftIn2D) {
  dev_.SetViewport({0, 0, 64, 32, 0, 1});
  gfx::Matrix m = Display_OrthoLH(64, -32, 1, 32000);
  Quad(a_);
  // Setting a matrix flushes the open run first, so the quad is drawn under the old transform.
  Batch_SetMatrix(1, m);
  // The open run was drawn before the transform changed.
  auto draw = std::find(dev_.rec.calls.begin(), dev_.rec.calls.end(), "DrawPrimitiveUP(4,2,24,142)");
  auto set = std::find(dev_.rec.calls.begin(), dev_.rec.calls.end(), "SetTransform(3)");
  ASSERT_NE(draw, dev_.rec.calls.end());
  EXPECT_LT(draw, set);
  EXPECT_EQ(Batch_GetMatrix(1), m);
  gfx::Matrix sent = dev_.GetTransform(gfx::TS_PROJECTION);
  EXPECT_FLOAT_EQ(sent.at(3, 0), m.at(3, 0) - 1.0f / 64);
  EXPECT_FLOAT_EQ(sent.at(3, 1), m.at(3, 1) + 1.0f / 32);
  // Outside 2D the projection goes out unchanged.
  Graphics().mode2D = false;
  Batch_SetMatrix(1, m);
  EXPECT_EQ(dev_.GetTransform(gfx::TS_PROJECTION), m);

  gfx::Matrix view, world;
  view.at(3, 0) = 5;
  world.at(0, 0) = 2;
  Batch_SetMatrix(0, view);
  Batch_SetMatrix(2, world);
  // The combined matrices multiply world first, then view, then projection.
  EXPECT_EQ(Batch_WorldView(), gfx::Multiply(world, view));
  EXPECT_EQ(Batch_WorldViewProjection(), gfx::Multiply(gfx::Multiply(world, view), m));
  EXPECT_EQ(dev_.GetTransform(gfx::TS_VIEW), view);
  EXPECT_EQ(dev_.GetTransform(gfx::TS_WORLD), world);
}

TEST_F(BatchTest, ClearConvertsTheColour) {
  Quad(a_);
  Batch_Clear(0x80FF0000u, 1.0f, gfx::CLEAR_TARGET);  // game blue, alpha 0x80
  // The game colour 0x80FF0000 reaches the device as 800000ff: alpha keeps the top byte while the
  // two colour bytes at the ends of the low three swap places.
  ASSERT_EQ(dev_.rec.calls.back(), "Clear(1,800000ff)");
  EXPECT_EQ(dev_.Count("DrawPrimitiveUP"), 1u);  // the run went out first
}

// With manualClears set, a clear is drawn as one 16-byte triangle strip with the depth test forced
// to always. Afterwards the batcher's matrices, 2D mode and game render states are back to what
// they were.
TEST_F(BatchTest, ManualClearsDrawAQuadAndRestoreTheState) {
  Graphics().manualClears = true;
  gfx::Matrix view;
  view.at(3, 1) = 7;
  Batch_SetMatrix(0, view);
  dev_.Forget();
  Batch_Clear(0xFF0000FFu, 0.5f, gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER);
  EXPECT_EQ(dev_.Count("Clear("), 0u);
  ASSERT_EQ(dev_.draws.size(), 1u);
  EXPECT_EQ(dev_.draws[0].kind, gfx::PT_TRIANGLESTRIP);
  EXPECT_EQ(dev_.draws[0].fvf, 0x42u);
  EXPECT_EQ(dev_.GetRenderState(gfx::RS_ZFUNC), gfx::CMP_ALWAYS);  // what the quad was drawn with
  Batch_Flush();
  EXPECT_EQ(Batch_GetMatrix(0), view);
  EXPECT_EQ(dev_.GetTransform(gfx::TS_VIEW), view);
  EXPECT_TRUE(Graphics().mode2D);
  EXPECT_EQ(Batch_GetRenderState(9), 0u);
  EXPECT_EQ(dev_.GetRenderState(gfx::RS_ZFUNC), gfx::CMP_ALWAYS);  // 0 translates to ALWAYS too
  EXPECT_EQ(dev_.GetRenderState(gfx::RS_ALPHABLENDENABLE), 1u);
}

// Freeing a page while a run still uses it drops the run's texture, so the flushed draw binds 0.
TEST_F(BatchTest, AFreedTextureIsForgottenByTheOpenRun) {
  CTexture* t = MakePage(0xFFFFFFFF);
  Quad(t);
  TPage_Free(TPage_Count() - 1);
  Batch_Flush();
  ASSERT_EQ(dev_.draws.size(), 1u);
  EXPECT_EQ(dev_.draws[0].texture, 0u);
}

// The quad's run goes out first, then the buffer is drawn at once with b_; afterwards no run is
// open, which Batch_OpenKind reports as -1.
TEST_F(BatchTest, DrawBufferFlushesAndDrawsAtOnce) {
  Quad(a_);
  Vertex24 v[3] = {};
  Batch_DrawBuffer(gfx::PT_TRIANGLELIST, 3, b_, v, 24);
  ASSERT_EQ(dev_.draws.size(), 2u);
  EXPECT_EQ(dev_.draws[1].texture, b_->texture);
  EXPECT_EQ(Batch_OpenKind(), -1);
}

// The stride is worked out from the format bits alone, so formats that differ only in extra bits
// get different sizes.
TEST_F(BatchTest, StridesOfVertexFormats) {
  EXPECT_EQ(Batch_FvfStride(0x42), 16u);
  EXPECT_EQ(Batch_FvfStride(0x142), 24u);
  EXPECT_EQ(Batch_FvfStride(0x152), 36u);
  EXPECT_EQ(Batch_FvfStride(0x004 | 0x40), 20u);   // XYZRHW
  EXPECT_EQ(Batch_FvfStride(0x4002 | 0x40), 20u);  // XYZW
  EXPECT_EQ(Batch_FvfStride(0x202), 28u);          // two texture sets
}

// The cull rectangle follows the current view: the whole room for view -1, the view rectangle for
// an unrotated view, and a grown rectangle for a rotated one.
TEST_F(BatchTest, ViewsPublishTheCullingRectangle) {
  Graphics().roomWidth = 300;
  Graphics().roomHeight = 200;
  Graphics_BeginView(-1, ViewDesc{});
  DrawCullRect r = Draw_CullRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  ViewDesc v;
  v.visible = true;
  v.xview = 10, v.yview = 20, v.wview = 100, v.hview = 50;
  v.wport = 100, v.hport = 50;
  Graphics_BeginView(0, v);
  r = Draw_CullRect();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 70);
  // At angle 30 the 100x50 view becomes a square of side 100+50 around the same centre (60,45):
  // left 60 - 75 = -15 and top 45 - 75 = -30.
  v.angle = 30;
  Graphics_BeginView(0, v);
  r = Draw_CullRect();
  EXPECT_EQ(r.left, 10 - 25);
  EXPECT_EQ(r.top, 20 - 50);
  EXPECT_EQ(r.right, 10 - 25 + 150);
  Graphics().gameWidth = 320;
  Graphics().gameHeight = 240;
  Graphics().guiWidth = 640;
  // In the GUI pass the right edge comes from guiWidth, and the bottom matches the gameHeight set
  // just above.
  Graphics_BeginGui();
  r = Draw_CullRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 240);
}

}  // namespace
