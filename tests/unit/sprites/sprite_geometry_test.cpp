/*
 * Checks where every frame draw form puts its quads: screen corners and the texture rectangle on
 * one 256 x 128 white page made in SetUp. Image builds a texture page entry on that page with a
 * chosen crop and converts it into a FrameImage. A case draws it, then Drawn flushes the batch,
 * splits the captured vertices into quads, scales u and v by the page size and clears the capture
 * so the next case starts fresh. ExpectQuad compares corners and texture edges within 1e-3, and
 * Box spells an axis-aligned expected quad.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/console.h"
#include "graphics/batch.h"
#include "sprites/frame_draw.h"
#include "graphics/texture.h"
#include "unit/graphics/capture_device.h"

namespace {

// A quad as drawn: corners top-left, top-right, bottom-right, bottom-left and the
// texture rectangle in page pixels.
struct Quad {
  // Corner order TL, TR, BR, BL, matching the order in which Drawn picks vertices.
  double x[4], y[4];
  double uL, vT, uR, vB;
};

class FrameGeometry : public testing::Test {
 protected:
  void SetUp() override {
    Texture_SetDevice(&dev_);
    std::vector<uint32_t> px(256 * 128, 0xFFFFFFFF);
    // The 256 x 128 size must agree with the factors Drawn uses to turn u and v into page pixels.
    page_ = TPage_NewFromData(256, 128, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
    ASSERT_GE(page_, 0);
  }
  void TearDown() override {
    Batch_Shutdown();
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
  }
  // Arguments are the place and stored size on the page, the crop offset, the target size and the
  // bounding size of the whole image, always on page_.
  FrameImage Image(int16_t x, int16_t y, int16_t w, int16_t h, int16_t xo, int16_t yo, int16_t tw, int16_t th,
                   int16_t bw, int16_t bh) {
    TexturePageEntry e;
    e.x = x, e.y = y, e.width = w, e.height = h, e.xOffset = xo, e.yOffset = yo;
    e.targetWidth = tw, e.targetHeight = th, e.boundingWidth = bw, e.boundingHeight = bh;
    e.texturePage = static_cast<int16_t>(page_);
    FrameImage f;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(FrameImage_FromEntry(e, f));
    return f;
  }
  // The quads drawn since the last call; page pixels from the texture coordinates.
  std::vector<Quad> Drawn() {
    Batch_Flush();
    std::vector<Vertex24> v = dev_.Vertices();
    // Clearing the recorded draws lets each call see only quads drawn since the previous one.
    dev_.draws.clear();
    std::vector<Quad> quads;
    EXPECT_EQ(v.size() % 6, 0u);
    for (size_t i = 0; i + 6 <= v.size(); i += 6) {
      // Two triangles TL, TR, BR and BR, BL, TL.
      EXPECT_EQ(v[i + 2].x, v[i + 3].x);
      EXPECT_EQ(v[i].y, v[i + 5].y);
      // Bottom-left is the fifth vertex, v[i + 4].
      const Vertex24* c[4] = {&v[i], &v[i + 1], &v[i + 2], &v[i + 4]};
      Quad q;
      for (int k = 0; k < 4; ++k) q.x[k] = c[k]->x, q.y[k] = c[k]->y;
      q.uL = c[0]->u * 256, q.vT = c[0]->v * 128, q.uR = c[2]->u * 256, q.vB = c[2]->v * 128;
      quads.push_back(q);
    }
    return quads;
  }
  CaptureDevice dev_{320, 240};
  int page_ = -1;
};

void ExpectQuad(const Quad& got, const Quad& want, const std::string& name) {
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(got.x[k], want.x[k], 1e-3) << name << " corner " << k;
    EXPECT_NEAR(got.y[k], want.y[k], 1e-3) << name << " corner " << k;
  }
  EXPECT_NEAR(got.uL, want.uL, 1e-3) << name;
  EXPECT_NEAR(got.vT, want.vT, 1e-3) << name;
  EXPECT_NEAR(got.uR, want.uR, 1e-3) << name;
  EXPECT_NEAR(got.vB, want.vB, 1e-3) << name;
}

// Builds an unrotated quad from its edges in TL, TR, BR, BL order.
Quad Box(double l, double t, double r, double b, double uL, double vT, double uR, double vB) {
  return {{l, r, r, l}, {t, t, b, b}, uL, vT, uR, vB};
}

// Worked for simple: left 100 - 5 origin + 3 crop = 98, top 50 - 4 + 2 = 48, plus the stored 32 x
// 16 gives 130 and 64; ext at scale 2 doubles the crop, 100 + 6 = 106. Part forms clip their
// rectangle to the stored region 3..35 by 2..18, so part 0,0,10,10 keeps 3..10 by 2..10, a 7 x 8
// quad at 103, 52 with texture 10..17 by 20..28.
TEST_F(FrameGeometry, EveryFormPlacesItsQuad) {
  // A 40 x 20 image stored as 32 x 16 at (10, 20) with a border of 3 left and 2 on top cropped.
  const FrameImage f = Image(10, 20, 32, 16, 3, 2, 32, 16, 40, 20);
  // The same image stored at half size: the part form steps through it by the ratio.
  const FrameImage half = Image(10, 20, 16, 8, 3, 2, 32, 16, 40, 20);
  // A one-pixel image makes rotated corners easy to read: at 90 degrees the top edge points up, so
  // top-right is (100, 49).
  const FrameImage pixel = Image(0, 0, 1, 1, 0, 0, 1, 1, 1, 1);
  const uint32_t w = 0xFFFFFFFF;
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Quad> want;
  };
  // Half-size trace: part 5,4 of 10 x 6 minus the crop is 2..12 by 2..8 of the target, halved to
  // 1..6 by 1..4, so texture 11..16 by 21..24 while the screen quad stays 10 x 6. Rotated general:
  // crop (3, 2) at 90 degrees moves top-left to (100 + 2, 50 - 3) = (102, 47).
  const Case cases[] = {
      {"simple keeps the crop", [&] { Frame_DrawSimple(f, 100, 50, 5, 4, w); },
       {Box(98, 48, 130, 64, 10, 20, 42, 36)}},
      {"ext scale 2 starts twice the crop right", [&] { Frame_DrawExt(f, 100, 50, 0, 0, 2, 2, 0, w); },
       {Box(106, 54, 170, 86, 10, 20, 42, 36)}},
      {"ext origin scales too", [&] { Frame_DrawExt(f, 100, 50, 5, 4, 2, 1, 0, w); },
       {Box(96, 48, 160, 64, 10, 20, 42, 36)}},
      {"ext negative scale mirrors", [&] { Frame_DrawExt(f, 100, 50, 0, 0, -1, 1, 0, w); },
       {Box(97, 52, 65, 68, 10, 20, 42, 36)}},
      {"ext 90 degrees turns counter-clockwise", [&] { Frame_DrawExt(pixel, 100, 50, 0, 0, 1, 1, 90, w); },
       {{{100, 100, 101, 101}, {50, 49, 49, 50}, 0, 0, 1, 1}}},
      {"ext 180 degrees", [&] { Frame_DrawExt(pixel, 100, 50, 0, 0, 1, 1, 180, w); },
       {{{100, 99, 99, 100}, {50, 50, 49, 49}, 0, 0, 1, 1}}},
      {"stretched is ext without origin", [&] { Frame_DrawStretched(f, 100, 50, 80, 40, 40, 20, w); },
       {Box(106, 54, 170, 86, 10, 20, 42, 36)}},
      {"stretched to nothing", [&] { Frame_DrawStretched(f, 100, 50, 0, 40, 40, 20, w); }, {}},
      {"stretched without a size", [&] { Frame_DrawStretched(f, 100, 50, 10, 10, 0, 20, w); }, {}},
      {"part crossing the cropped border", [&] { Frame_DrawPart(f, 0, 0, 10, 10, 100, 50, 1, 1, w); },
       {Box(103, 52, 110, 60, 10, 20, 17, 28)}},
      {"part crop moves by the scaled amount", [&] { Frame_DrawPart(f, 0, 0, 10, 10, 100, 50, 2, 2, w); },
       {Box(106, 54, 120, 70, 10, 20, 17, 28)}},
      {"part inside the stored image", [&] { Frame_DrawPart(f, 5, 4, 10, 6, 100, 50, 1, 1, w); },
       {Box(100, 50, 110, 56, 12, 22, 22, 28)}},
      {"part past the stored image stops at its edge", [&] { Frame_DrawPart(f, 30, 4, 20, 6, 100, 50, 1, 1, w); },
       {Box(100, 50, 105, 56, 37, 22, 42, 28)}},
      {"part wholly in the cropped border", [&] { Frame_DrawPart(f, 0, 0, 2, 10, 100, 50, 1, 1, w); }, {}},
      {"part of a half-size copy", [&] { Frame_DrawPart(half, 5, 4, 10, 6, 100, 50, 1, 1, w); },
       {Box(100, 50, 110, 56, 11, 21, 16, 24)}},
      {"general unrotated is part", [&] { Frame_DrawGeneral(f, 0, 0, 10, 10, 100, 50, 1, 1, 0, w, w, w, w); },
       {Box(103, 52, 110, 60, 10, 20, 17, 28)}},
      {"general rotated moves the crop along the edges",
       [&] { Frame_DrawGeneral(f, 0, 0, 10, 10, 100, 50, 1, 1, 90, w, w, w, w); },
       {{{102, 102, 110, 110}, {47, 40, 40, 47}, 10, 20, 17, 28}}},
      {"general scaled crop", [&] { Frame_DrawGeneral(f, 0, 0, 10, 10, 100, 50, 2, 3, 0, w, w, w, w); },
       {Box(106, 56, 120, 80, 10, 20, 17, 28)}},
      {"four corners", [&] { Frame_DrawPos(f, 1, 2, 30, 3, 31, 40, 0, 41, w); },
       {{{1, 30, 31, 0}, {2, 3, 40, 41}, 10, 20, 42, 36}}},
  };
  // All cases share the fixture page; Drawn clears between them, so a case that draws nothing
  // leaves nothing behind for the next.
  for (const Case& c : cases) {
    c.draw();
    std::vector<Quad> got = Drawn();
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) ExpectQuad(got[i], c.want[i], c.name);
  }
}

// The 64-wide image at scale 2 steps by 128, and with vtiled false each case is one row at y
// 5..133.
TEST_F(FrameGeometry, TilesStartLeftOfTheAreaAndCoverIt) {
  const FrameImage f = Image(0, 0, 64, 64, 0, 0, 64, 64, 64, 64);
  struct Case {
    const char* name;
    double x, left;
    bool vtiled;
    std::vector<double> starts;
  };
  // In each case the first tile lies one step left of the grid tile that holds the area's left
  // edge, and the row stops at the first tile reaching the right edge: anchor 10, left 0 gives
  // holder -118, first -246, last 266..394 past 300; anchor 5000 gives 5000 - 41 * 128 = -248.
  const Case cases[] = {
      {"anchor inside", 10, 0, false, {-246, -118, 10, 138, 266}},
      {"area far right of the anchor", 10, 1000, false, {778, 906, 1034, 1162, 1290}},
      {"negative anchor", -300, 0, false, {-172, -44, 84, 212}},
      {"area far left of the anchor", 5000, 0, false, {-248, -120, 8, 136, 264}},
  };
  for (const Case& c : cases) {
    Frame_DrawTiled(f, c.x, 5, 0, 0, 2, 2, true, c.vtiled, c.left, 0, 300, 200, 0xFFFFFFFF);
    std::vector<Quad> got = Drawn();
    ASSERT_EQ(got.size(), c.starts.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      ExpectQuad(got[i], Box(c.starts[i], 5, c.starts[i] + 128, 133, 0, 0, 64, 64), c.name);
  }
  // Both directions: rows follow the same rule.
  Frame_DrawTiled(f, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFFFF);
  std::vector<Quad> got = Drawn();
  ASSERT_EQ(got.size(), 9u);
  ExpectQuad(got[0], Box(-64, -64, 0, 0, 0, 0, 64, 64), "first of both");
  ExpectQuad(got[8], Box(64, 64, 128, 128, 0, 0, 64, 64), "last of both");
  // The step is the whole image with its cropped border; the anchor keeps the crop.
  const FrameImage cropped = Image(0, 0, 32, 32, 4, 0, 32, 32, 40, 40);
  // The step is 40 from the bounding width and each quad sits 4 right of its grid point: grid -80,
  // -40, 0, 40 gives -76, -36, 4, 44, and the last reaches 76, past 50.
  Frame_DrawTiled(cropped, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 50, 50, 0xFFFFFFFF);
  got = Drawn();
  ASSERT_EQ(got.size(), 4u);
  ExpectQuad(got[0], Box(-76, 0, -44, 32, 0, 0, 32, 32), "cropped first");
  ExpectQuad(got[2], Box(4, 0, 36, 32, 0, 0, 32, 32), "cropped third");
  // No step, no tiles; a mirrored scale gives no step either.
  Frame_DrawTiled(f, 0, 0, 0, 0, 0.001, 1, true, true, 0, 0, 100, 100, 0xFFFFFFFF);
  Frame_DrawTiled(f, 0, 0, 0, 0, -1, 1, true, true, 0, 0, 100, 100, 0xFFFFFFFF);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(FrameGeometry, HugeOrBrokenNumbersNeitherHangNorDraw) {
  const FrameImage f = Image(0, 0, 64, 64, 0, 0, 64, 64, 64, 64);
  const double nan = std::nan("");
  // At 1e300, adding a 64 step no longer changes the double, so this guards the tile loop against
  // never advancing.
  Frame_DrawTiled(f, 0, 0, 0, 0, 1, 1, true, true, 1e300, 1e300, 100, 100, 0xFFFFFFFF);
  Drawn();  // whatever rounding leaves, it ends
  Frame_DrawTiled(f, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 1e12, 1e12, 0xFFFFFFFF);
  EXPECT_TRUE(Drawn().empty());  // more tiles than any view needs
  // NaN in the position, the scale or the area size must give no quad; the one Drawn below checks
  // all three calls.
  Frame_DrawExt(f, nan, 0, 0, 0, 1, 1, 0, 0xFFFFFFFF);
  Frame_DrawPart(f, 0, 0, 10, 10, 0, 0, nan, 1, 0xFFFFFFFF);
  Frame_DrawTiled(f, 0, 0, 0, 0, 1, 1, true, true, 0, 0, nan, 100, 0xFFFFFFFF);
  EXPECT_TRUE(Drawn().empty());
}

// The part quad moves by -0.5 on both axes, 100 to 99.5 and 50 to 49.5, while its texture
// rectangle stays 0..10.
TEST_F(FrameGeometry, OwnPagePartIsShiftedHalfAPixel) {
  FrameImage f;
  ASSERT_TRUE(FrameImage_FromPage(page_, f));
  EXPECT_TRUE(f.ownPage);
  Frame_DrawPart(f, 0, 0, 10, 10, 100, 50, 1, 1, 0xFFFFFFFF);
  std::vector<Quad> got = Drawn();
  ASSERT_EQ(got.size(), 1u);
  ExpectQuad(got[0], Box(99.5, 49.5, 109.5, 59.5, 0, 0, 10, 10), "own page part");
  // The plain forms are not shifted.
  Frame_DrawSimple(f, 100, 50, 0, 0, 0xFFFFFFFF);
  got = Drawn();
  ASSERT_EQ(got.size(), 1u);
  // The simple form covers the whole 256 x 128 page from 100, 50 to 356, 178.
  ExpectQuad(got[0], Box(100, 50, 356, 178, 0, 0, 256, 128), "own page simple");
}

TEST_F(FrameGeometry, CornerColoursAndTexture) {
  const FrameImage f = Image(0, 0, 8, 8, 0, 0, 8, 8, 8, 8);
  // The four colours go TL, TR, BR, BL, so the triangle order gives the vertices 1, 2, 3, 3, 4, 1.
  Frame_DrawGeneral(f, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004);
  Batch_Flush();
  ASSERT_EQ(dev_.draws.size(), 1u);
  EXPECT_EQ(dev_.draws[0].kind, gfx::PT_TRIANGLELIST);
  // The draw is bound to the texture object of page_.
  EXPECT_EQ(dev_.draws[0].texture, TPage_GetTexture(page_)->texture);
  const auto& v = dev_.draws[0].vertices;
  ASSERT_EQ(v.size(), 6u);
  const uint32_t want[6] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000003, 0xFF000004, 0xFF000001};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].colour, want[i]) << i;
    // Every vertex carries the current Draw_Depth as its z.
    EXPECT_EQ(v[i].z, Draw_Depth());
  }
  // Corner ids: top-left clear, top-right bit 0, bottom-right both, bottom-left bit 16.
  Draw_SetCornerIds(true);
  Frame_DrawSimple(f, 0, 0, 0, 0, 0xFFFFFFFF);
  // The ids still appear although Draw_SetCornerIds(false) comes before the flush, so they are
  // written when the quad is queued.
  Draw_SetCornerIds(false);
  Batch_Flush();
  // draws was not cleared after the first flush, so the corner-id quad is the second recorded
  // draw.
  ASSERT_EQ(dev_.draws.size(), 2u);
  const auto& w = dev_.draws[1].vertices;
  const uint32_t ids[6] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFEFFFE};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i].colour, ids[i]) << i;
}

}  // namespace
