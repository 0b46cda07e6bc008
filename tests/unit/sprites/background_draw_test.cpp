/*
 * Checks how room background layers, room tiles and the draw_background built-ins turn into quads,
 * read back from a capture device. Each test adds a solid white run-time background through Add,
 * which also records that background's page texture size. Quads then flushes the batch and reads
 * every six vertices as one rectangle, scaling the normalized texture coordinates back to page
 * pixels. SetUp installs the device, a 0..100 culling rectangle and turns error dialogs off.
 * TearDown shuts the batch down and clears backgrounds, pages and entries before removing the
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "code/error_report.h"
#include "core/console.h"
#include "sprites/background.h"
#include "graphics/batch.h"
#include "sprites/room_draw.h"
#include "graphics/texture.h"
#include "room/room.h"
#include "unit/graphics/capture_device.h"
#include "unit/support/console_capture.h"

namespace {

// Screen edges come from a quad's top-left and bottom-right vertices only.
struct Rect {
  double left, top, right, bottom;
  double uL, vT, uR, vB;  // texture rectangle in page pixels
};

class BackgroundDraw : public testing::Test {
 protected:
  void SetUp() override {
    Texture_SetDevice(&dev_);
    Draw_SetCullRect({0, 0, 100, 100});
    Error_Settings().dialogsEnabled = false;
  }
  void TearDown() override {
    Batch_Shutdown();
    Background_Clear();
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
    Error_ResetState();
  }
  // The quads drawn so far, as rectangles (two triangles TL TR BR, BR BL TL each).
  std::vector<Rect> Quads() {
    // Flushing first sends queued quads to the device; without it the last draws could be absent
    // from the vertices read back.
    Batch_Flush();
    std::vector<Vertex24> v = dev_.Vertices();
    std::vector<Rect> out;
    // The bound i + 6 <= size drops a trailing group of fewer than six vertices.
    for (size_t i = 0; i + 6 <= v.size(); i += 6) {
      const Vertex24 &tl = v[i], &br = v[i + 2];
      // Vertex u and v are fractions of the page texture, so multiplying by texW_ and texH_ from
      // the last Add gives page pixels; before any Add both stay 1.
      out.push_back({tl.x, tl.y, br.x, br.y, tl.u * texW_, tl.v * texH_, br.u * texW_, br.v * texH_});
    }
    return out;
  }
  // A run-time background of w x h (its page is a power-of-two texture).
  int Add(int w, int h) {
    // The image is plain white, so only the geometry of what is drawn matters to these tests, not
    // its content.
    int b = Background_AddBitmap(CBitmap32::Solid(w, h, 0xFFFFFF), false, false, false);
    CTexture* t = TPage_GetTexture(Background_Get(b)->texturePage);
    texW_ = t->textureWidth;
    texH_ = t->textureHeight;
    return b;
  }
  CaptureDevice dev_{320, 240};
  double texW_ = 1, texH_ = 1;
  // Captures DebugConsole output so tests can require that no error text was written.
  ConsoleCapture errors_{DebugConsole};
};

// With xscale 2 the 64-wide image steps by 128 from x 10, so grid points 10, 138, 266 and 394
// already span the view 100..400; the test checks bounds and the grid rather than an exact count.
TEST_F(BackgroundDraw, ScaledLayerTilesFromLeftOfTheViewAcrossIt) {
  int b = Add(64, 64);
  Draw_SetCullRect({100, 50, 400, 250});
  RoomBackground layer;
  layer.visible = 1;
  layer.index = b;
  layer.x = 10;
  layer.xscale = 2;
  layer.htiled = 1;
  // vtiled 0 keeps a single row; with y and yscale left at their defaults it runs 0..64.
  layer.vtiled = 0;
  RoomDraw_Background(layer);
  std::vector<Rect> q = Quads();
  ASSERT_GE(q.size(), 3u);
  EXPECT_LE(q.front().left, 100);  // starts left of the view
  EXPECT_GE(q.back().right, 400);  // and covers it
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_DOUBLE_EQ(q[i].right - q[i].left, 128);  // every 128 pixels
    EXPECT_DOUBLE_EQ(q[i].top, 0);                   // one row at the layer's y
    EXPECT_DOUBLE_EQ(q[i].bottom, 64);
    // fmod of a negative multiple of 128 gives -0.0, which still compares equal to 0, so tiles
    // left of x 10 pass as well.
    EXPECT_EQ(std::fmod(q[i].left - 10, 128), 0) << q[i].left;  // on the layer's grid
    if (i) EXPECT_DOUBLE_EQ(q[i].left, q[i - 1].right);
  }
}

// visible, htiled and vtiled are left at their defaults, so this expects a default layer to draw
// and to tile both ways.
TEST_F(BackgroundDraw, TiledBothWaysCoversTheCullingRectangle) {
  int b = Add(32, 16);
  Draw_SetCullRect({-20, -10, 60, 30});
  RoomBackground layer;
  layer.index = b;
  layer.x = 5;
  layer.y = 3;
  RoomDraw_Background(layer);
  std::vector<Rect> q = Quads();
  // The sentinels make an empty quad list fail every bound below.
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const Rect& r : q) {
    minX = std::min(minX, r.left), minY = std::min(minY, r.top);
    maxX = std::max(maxX, r.right), maxY = std::max(maxY, r.bottom);
  }
  EXPECT_LE(minX, -20);
  EXPECT_LE(minY, -10);
  EXPECT_GE(maxX, 60);
  EXPECT_GE(maxY, 30);
}

// The cull rectangle is SetUp's 0..100 and each tile is a 16 x 16 part: x 100 spans 100..116 and
// only touches the right edge, x -16 spans -16..0, xscale -1 at 110 covers 94..110, and xscale 3
// at -40 covers -40..8; 100.5 and -16.5 miss by half a pixel.
TEST_F(BackgroundDraw, TilesAreCulledOneByOne) {
  int b = Add(32, 16);
  struct Case {
    const char* what;
    float x, y, xscale, yscale;
    int32_t background;
    uint8_t visible;
    size_t quads;
  };
  const Case cases[] = {
      {"inside", 10, 10, 1, 1, b, 1, 1},
      {"touching the right edge", 100, 10, 1, 1, b, 1, 1},
      {"just right of the view", 100.5f, 10, 1, 1, b, 1, 0},
      {"ending at the left edge", -16, 10, 1, 1, b, 1, 1},
      {"ending left of the view", -16.5f, 10, 1, 1, b, 1, 0},
      {"below the view", 10, 101, 1, 1, b, 1, 0},
      {"mirrored back into the view", 110, 10, -1, 1, b, 1, 1},
      {"scaled into the view", -40, 10, 3, 1, b, 1, 1},
      {"invisible", 10, 10, 1, 1, b, 0, 0},
      {"without background", 10, 10, 1, 1, b + 7, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the recorded draws leaves only this case's quads for Quads.
    dev_.draws.clear();
    RoomTile t;
    t.x = c.x, t.y = c.y, t.xscale = c.xscale, t.yscale = c.yscale;
    t.background = c.background;
    t.visible = c.visible;
    // left 16 takes the right half of the 32-wide background.
    t.left = 16, t.top = 0, t.width = 16, t.height = 16;
    RoomDraw_Tile(t);
    EXPECT_EQ(Quads().size(), c.quads);
  }
  EXPECT_EQ(errors_.text, "");  // a tile without background is skipped, not an error
}

TEST_F(BackgroundDraw, TileIsItsPartOfTheBackground) {
  int b = Add(32, 16);
  RoomTile t;
  t.x = 10, t.y = 20, t.xscale = 2, t.yscale = 0.5f;
  t.background = b;
  t.left = 16, t.top = 4, t.width = 16, t.height = 8;
  // blend 0x0000FF arrives as 0x00FF0000 in the vertex colour, its low byte moved to the red byte,
  // and alpha 0.5 of 255 is 127.5, stored as 127.
  t.blend = 0x0000FF;
  t.alpha = 0.5f;
  RoomDraw_Tile(t);
  std::vector<Rect> q = Quads();
  ASSERT_EQ(q.size(), 1u);
  // A run-time image on its own page: the part form's half-pixel shift.
  EXPECT_DOUBLE_EQ(q[0].left, 9.5);
  EXPECT_DOUBLE_EQ(q[0].top, 19.5);
  EXPECT_DOUBLE_EQ(q[0].right, 41.5);
  EXPECT_DOUBLE_EQ(q[0].bottom, 23.5);
  EXPECT_NEAR(q[0].uL, 16, 1e-4);
  EXPECT_NEAR(q[0].uR, 32, 1e-4);
  EXPECT_NEAR(q[0].vT, 4, 1e-4);
  EXPECT_NEAR(q[0].vB, 12, 1e-4);
  EXPECT_EQ(dev_.Vertices()[0].colour, 0x7FFF0000u);  // red at alpha 127
}

// The draw_background* built-ins by name.
void Call(const char* name, std::vector<double> args) {
  // Looks the name up among Background_GraphicBuiltins, checks the argument count and calls the
  // handler with every argument as a real; the result r is discarded.
  for (const BuiltinDef& d : Background_GraphicBuiltins())
    if (std::strcmp(d.name, name) == 0) {
      // An ASSERT inside this void helper returns only from Call, so the test still goes on to
      // count quads for that case.
      ASSERT_EQ(d.argc, static_cast<int>(args.size())) << name;
      std::vector<Value> a;
      for (double v : args) a.push_back(Value_Real(v));
      Value r{};
      // Both pointer arguments are passed as null here.
      d.handler(r, nullptr, nullptr, static_cast<int>(a.size()), a.data());
      return;
    }
  FAIL() << name << " is not registered";
}

// Each case must draw one quad or none without writing to DebugConsole; afterwards an index one
// past the only background must give the non-existing-background message from both draw_background
// and draw_background_tiled.
TEST_F(BackgroundDraw, BuiltinsDrawTheirFormsAndReportMissingBackgrounds) {
  int b = Add(8, 4);
  struct Case {
    const char* name;
    std::vector<double> args;
    size_t quads;
  };
  const Case cases[] = {
      {"draw_background", {double(b), 10, 10}, 1},
      {"draw_background", {b + 0.9, 10, 10}, 1},  // the index is truncated
      {"draw_background", {double(b), 500, 10}, 0},  // culled: beyond the radius right of the view
      {"draw_background_ext", {double(b), 10, 10, 2, 2, 90, 0xFFFFFF, 1}, 1},
      {"draw_background_stretched", {double(b), 0, 0, 16, 16}, 1},
      {"draw_background_stretched_ext", {double(b), 0, 0, 0, 16, 0xFFFFFF, 1}, 0},  // zero width
      {"draw_background_part", {double(b), 2, 1, 4, 2, 0, 0}, 1},
      {"draw_background_part_ext", {double(b), 2, 1, 4, 2, 0, 0, 2, 2, 0xFFFFFF, 1}, 1},
      {"draw_background_general", {double(b), 0, 0, 8, 4, 5, 5, 1, 1, 45, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1}, 1},
      {"draw_background_tiled", {double(b), 0, 0}, 0},  // no room runs: an empty room area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev_.draws.clear();
    Call(c.name, c.args);
    EXPECT_EQ(Quads().size(), c.quads);
  }
  EXPECT_EQ(errors_.text, "");
  for (const char* name : {"draw_background", "draw_background_tiled"}) {
    // Clearing per name keeps one call's message from satisfying the check for the other.
    errors_.text.clear();
    Call(name, {double(b + 1), 0, 0});
    EXPECT_NE(errors_.text.find("Trying to draw non-existing background."), std::string::npos) << name << errors_.text;
  }
}

}  // namespace
