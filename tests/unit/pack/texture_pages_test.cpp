// Images packed by the toolchain come back from the runtime's texture readers
// with the same pixels at the same places.
#include <gtest/gtest.h>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/texture.h"
#include "pack/texture_pages.h"
#include "platform/record/recording_device.h"

namespace {
// Fills a w by h image with one pixel value; the size_t cast makes w * h a size_t product rather
// than an int product before assign sizes the vector.
PackImage Solid(int w, int h, uint32_t pixel) {
  PackImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<size_t>(w) * h, pixel);
  return img;
}
}  // namespace

TEST(TexturePages, ShelvesFillPowerOfTwoPagesWithoutOverlap) {
  TexturePagePacker packer(256, 2);
  std::vector<PackImage> images;
  // Each image gets a width of 10 + (i % 7) * 9 (10 to 64) and a height of 12 + (i % 5) * 11 (12
  // to 56), so all forty fit a 256 page; for example i = 8 gives 19 by 45. The low byte i with
  // full alpha keeps every colour distinct.
  for (int i = 0; i < 40; ++i) images.push_back(Solid(10 + i % 7 * 9, 12 + i % 5 * 11, 0xFF000000u | i));
  images.push_back(Solid(300, 20, 0xFFFFFFFFu));  // wider than a page: a page of its own
  for (auto& img : images) packer.Add(img);
  std::vector<uint8_t> dummy;
  GameDataWriter w;
  // Page counts, page sizes and placements are only read after Write has succeeded.
  ASSERT_TRUE(packer.Write(w));
  // At least two pages, since the 300-wide image cannot share the 256-wide pages of the others.
  EXPECT_GE(packer.PageCount(), 2u);
  for (size_t p = 0; p < packer.PageCount(); ++p) {
    int pw = packer.PageWidth(static_cast<int>(p)), ph = packer.PageHeight(static_cast<int>(p));
    // x & (x - 1) clears the lowest set bit, so it is zero only for a power of two: 256 & 255 = 0,
    // but 384 & 383 = 256.
    EXPECT_EQ(pw & (pw - 1), 0);
    EXPECT_EQ(ph & (ph - 1), 0);
  }
  for (size_t a = 0; a < images.size(); ++a) {
    const PagePlacement& pa = packer.Placement(static_cast<int>(a));
    // Every image must lie wholly inside the page it was placed on.
    EXPECT_LE(pa.x + images[a].width, packer.PageWidth(pa.page));
    EXPECT_LE(pa.y + images[a].height, packer.PageHeight(pa.page));
    for (size_t b = a + 1; b < images.size(); ++b) {
      const PagePlacement& pb = packer.Placement(static_cast<int>(b));
      if (pa.page != pb.page) continue;
      // Two rectangles on one page are apart when one lies entirely left of, right of, above or
      // below the other; rectangles that only share an edge count as apart.
      bool apart = pa.x + images[a].width <= pb.x || pb.x + images[b].width <= pa.x ||
                   pa.y + images[a].height <= pb.y || pb.y + images[b].height <= pa.y;
      EXPECT_TRUE(apart) << a << " overlaps " << b;
    }
  }
}

TEST(TexturePages, RuntimeReadsWhatThePackerWrote) {
  OutputConsole.SetEchoToStdout(false);
  // Texture pages loaded by the runtime need a device to be created on, so a recording device is
  // installed for the length of the test.
  gfx::RecordingDevice device(64, 64, 4096);
  Texture_SetDevice(&device);
  TexturePagePacker packer;
  PackImage checker;
  checker.width = 3;
  checker.height = 2;
  // Six different pixels, including half alpha and full transparency, so any swap, flip or loss of
  // alpha shows in the comparison below.
  checker.pixels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu, 0x00000000u, 0xFF123456u};
  packer.Add(Solid(5, 5, 0xFFABCDEFu));
  packer.Add(checker);
  GameDataWriter w;
  // Default general and option chunks go first, so the block loads like a game's data; only the
  // texture chunks written by the packer carry content.
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  ASSERT_TRUE(packer.Write(w));
  auto bytes = w.Finish();
  // Only the texture chunk readers are registered, so the load interprets nothing but what the
  // packer wrote.
  GameData_ClearReaders();
  Texture_RegisterChunkReaders();
  GameData_SetBlock(bytes.data(), bytes.size());
  ASSERT_TRUE(GameData_Prepass({}) && LoadGameData({}));
  ASSERT_EQ(TPE_Count(), 2);
  // Entry 1 is the checker, because it was added second.
  const TexturePageEntry* e = TPE_Get(1);
  EXPECT_EQ(e->width, 3);
  EXPECT_EQ(e->height, 2);
  EXPECT_EQ(e->boundingWidth, 3);
  const PagePlacement& at = packer.Placement(1);
  EXPECT_EQ(e->x, at.x);
  EXPECT_EQ(e->y, at.y);
  ASSERT_TRUE(TPage_Exists(e->texturePage));
  // The page is row-major, so pixel (x, y) of the image sits at (at.y + y) * pw + at.x + x. For
  // example, the checker's (2, 1) is compared with checker.pixels[5].
  std::vector<uint32_t> page = packer.PagePixels(at.page);
  int pw = packer.PageWidth(at.page);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(page[(at.y + y) * pw + at.x + x], checker.pixels[y * 3 + x]);
  // The page the runtime made has the width the packer chose.
  EXPECT_EQ(TPage_Get(e->texturePage)->width, pw);
  // Teardown undoes the set-up in reverse, so later tests start with no data, pages, entries,
  // device or readers.
  GameData_Free();
  TPage_FreeAll();
  TPE_Clear();
  Texture_SetDevice(nullptr);
  GameData_ClearReaders();
  OutputConsole.SetEchoToStdout(true);
}
