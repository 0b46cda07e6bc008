/*
 * Checks the image decoders and bitmap helpers against fixture files and literal pixels. A
 * parameterised table runs PNG, raw, BMP and GIF fixtures through the single Image_Decode entry
 * and compares each result with 0xAARRGGBB rows. Separate tests cover truncated PNGs, the PNG
 * encode round trip with text chunks, half-size decoding and the CBitmap32 operations. Every
 * fixture is read whole from the MAVRIN_GRAPHICS_FIXTURES directory. Even cases that expect a
 * decode failure need their file to be present.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "image/image.h"

namespace {

// Returns the whole file as bytes. A missing file gives an empty vector, which the callers reject
// before any decoding starts.
std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream in(std::string(MAVRIN_GRAPHICS_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// When ok is false, the size and pixels are never read, because the test returns right after
// checking the result.
struct DecodeCase {
  const char* file;
  bool ok;
  int w, h;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesToArgbRows) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> bytes = Fixture(c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  DecodedImage img;
  // Image_Decode gets only the bytes, so it tells PNG, raw, BMP and GIF apart by content. That is
  // why the table can mix all of them through this one call.
  ASSERT_EQ(Image_Decode(bytes.data(), bytes.size(), img), c.ok) << c.file;
  if (!c.ok) return;
  EXPECT_EQ(img.width, c.w);
  EXPECT_EQ(img.height, c.h);
  EXPECT_EQ(img.pixels, c.pixels);
}

// Expected pixels are row-major from the top row down, whatever order the file stores them in. For
// example, rgb24.bmp's first expected row is red, green, blue. The failure rows still need their
// fixture file, because the test asserts non-empty bytes first.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeTable,
    testing::Values(
        // Palette: the transparency chunk becomes alpha; entries past it stay opaque.
        DecodeCase{"palette_trns.png", true, 2, 2, {0x80FF0000, 0xFF00FF00, 0xFF00FF00, 0x80FF0000}},
        // Grey: expanded to RGB with an opaque filler; its transparency chunk is not used.
        DecodeCase{"grey.png", true, 2, 1, {0xFF101010, 0xFFF0F0F0}},
        DecodeCase{"grey_alpha.png", true, 2, 1, {0x80404040, 0xFFC0C0C0}},
        DecodeCase{"rgb.png", true, 2, 1, {0xFF010203, 0xFF040506}},
        DecodeCase{"rgba.png", true, 1, 2, {0x280A141E, 0x50323C46}},
        DecodeCase{"bad_signature.png", false, 0, 0, {}},
        DecodeCase{"raw0.raw", true, 2, 1, {0x04010203, 0x08050607}},
        DecodeCase{"raw_bad_kind.raw", false, 0, 0, {}},
        DecodeCase{"raw_short.raw", false, 0, 0, {}},
        // 24-bit rows are padded to four bytes and stored bottom-up.
        DecodeCase{"rgb24.bmp", true, 3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF010203, 0xFF040506, 0xFF070809}},
        // The graphic control block's index is transparent.
        DecodeCase{"two.gif", true, 2, 1, {0x00000000, 0xFFFFFFFF}}));

// A kind 1 raw file is read with Image_DecodeRaw rather than Image_Decode. It yields one 16-bit
// entry in raw16 instead of ARGB pixels, and the test expects that entry to read 0x4321.
TEST(RawImage, KindOneReversesNibbles) {
  std::vector<uint8_t> bytes = Fixture("raw1.raw");
  RawImage raw;
  ASSERT_TRUE(Image_DecodeRaw(bytes.data(), bytes.size(), raw));
  EXPECT_EQ(raw.kind, 1u);
  ASSERT_EQ(raw.raw16.size(), 1u);
  EXPECT_EQ(raw.raw16[0], 0x4321);
}

TEST(Png, TruncatedDataFailsCleanly) {
  std::vector<uint8_t> bytes = Fixture("rgba.png");
  // The cut lengths are 8 bytes (only the signature), 20 and 40 bytes (inside the first chunks),
  // and size - 13. The last one drops the 12-byte IEND chunk and one more byte, so the chunk
  // before it is incomplete. Every length must make the decoder return false.
  for (size_t n : {8u, 20u, 40u, static_cast<unsigned>(bytes.size() - 13)}) {
    DecodedImage img;
    EXPECT_FALSE(Image_DecodePng(bytes.data(), n, img)) << n;
  }
}

TEST(Png, EncodeRoundTripKeepsPixelsAndText) {
  // The pixels include alpha 0 and alpha 0x80, so the round trip proves that alpha is stored as
  // given. The colour under zero alpha (0x445566) must also survive.
  const uint32_t px[] = {0xFF112233, 0x00445566, 0x80FFFFFF, 0xFF000000};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Image_EncodePng(px, 2, 2, bytes, {{"Renderer", "test renderer"}}));
  DecodedImage img;
  ASSERT_TRUE(Image_DecodePng(bytes.data(), bytes.size(), img));
  EXPECT_EQ(img.pixels, std::vector<uint32_t>(std::begin(px), std::end(px)));
  EXPECT_EQ(Image_PngText(bytes.data(), bytes.size(), "Renderer"), "test renderer");
  // An absent key yields an empty string rather than a failure.
  EXPECT_EQ(Image_PngText(bytes.data(), bytes.size(), "Other"), "");
}

TEST(Png, HalvingTakesEverySecondPixel) {
  uint32_t px[16];
  for (int i = 0; i < 16; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Image_EncodePng(px, 4, 4, bytes));
  DecodedImage img;
  // The trailing true asks for a half-size decode, which turns 4x4 into 2x2. The kept pixels are
  // those at even x and even y: indices 0 and 2 from row 0, and 8 and 10 from row 2.
  ASSERT_TRUE(Image_DecodePng(bytes.data(), bytes.size(), img, true));
  EXPECT_EQ(img.width, 2);
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0xFF000000, 0xFF000002, 0xFF000008, 0xFF00000A}));
}

TEST(Bitmap32, RemoveBackgroundMakesKeyTransparentAndBleeds) {
  // Bottom-left is red: every red pixel loses its alpha and takes an opaque neighbour's colour.
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  const uint32_t px[] = {blue, red, red, blue};
  CBitmap32 b(px, 2, 2);
  b.RemoveBackground();
  // 0x000000FF is blue's colour with the alpha byte cleared. The blue pixels themselves are left
  // untouched.
  EXPECT_EQ(b.pixels, (std::vector<uint32_t>{blue, 0x000000FF, 0x000000FF, blue}));
}

TEST(Bitmap32, SubRectangleFitsOrIsInvalid) {
  const uint32_t px[] = {1, 2, 3, 4, 5, 6};
  CBitmap32 src(px, 3, 2);
  // The rectangle at (1,0), 2 wide and 2 high, copies columns 1 and 2 of both rows. No clipping is
  // done: x = 2 with width 2 reaches column 3 of a 3-wide source and is invalid, and so is any
  // negative start.
  CBitmap32 ok(src, 1, 0, 2, 2);
  EXPECT_TRUE(ok.valid);
  EXPECT_EQ(ok.pixels, (std::vector<uint32_t>{2, 3, 5, 6}));
  EXPECT_FALSE(CBitmap32(src, 2, 0, 2, 2).valid);
  EXPECT_FALSE(CBitmap32(src, -1, 0, 1, 1).valid);
}

TEST(Bitmap32, OperationsTable) {
  // The 0 width is raised to 1. The colour is given in the game's 0x00BBGGRR order, so 0x0000FF
  // comes back as opaque ARGB red.
  CBitmap32 solid = CBitmap32::Solid(0, 3, 0x0000FF);  // sizes at least 1, game colour red
  EXPECT_EQ(solid.width, 1);
  EXPECT_EQ(solid.pixels[0], 0xFFFF0000u);

  const uint32_t px[] = {0, 0xFF000000, 0, 0};
  CBitmap32 b(px, 2, 2);
  int l, t, r, bt;
  // Only index 1, at (1,0), has nonzero alpha, so the inclusive box is left = right = 1 and top =
  // bottom = 0.
  b.BoundingBox(l, t, r, bt);
  EXPECT_EQ((std::vector<int>{l, t, r, bt}), (std::vector<int>{1, 0, 1, 0}));
  b.SmoothEdges();  // every clear pixel takes 32 from opaque neighbours
  // In a 2x2 bitmap the opaque pixel has three neighbours, all clear. Its alpha is expected to
  // drop by 32 for each of them: 255 - 96 = 159.
  EXPECT_EQ(b.pixels[1] >> 24, 0xFFu - 3 * 32);

  const uint32_t four[] = {1, 2, 3, 4};
  CBitmap32 big(four, 2, 2);
  // Going from 2x2 to 4x1 samples only the top source row, and each source column covers two
  // output columns. Output columns 0 and 1 take the value 1, and columns 2 and 3 take the value 2.
  big.Resize(4, 1);
  EXPECT_EQ(big.pixels, (std::vector<uint32_t>{1, 1, 2, 2}));

  CBitmap32 invalid;
  invalid.RemoveBackground();  // does nothing
  EXPECT_FALSE(invalid.valid);

  // The values 1 to 4 have a zero alpha byte, and they come back unchanged through BMP encoding
  // and decoding.
  std::vector<uint8_t> bmp = CBitmap32(four, 2, 2).ToBmp();
  CBitmap32 back = CBitmap32::FromBmp(bmp.data(), bmp.size());
  EXPECT_EQ(back.pixels, (std::vector<uint32_t>{1, 2, 3, 4}));
}

}  // namespace
