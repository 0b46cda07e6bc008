// Sprites, backgrounds, room layers and tiles of a project: boxes and masks, and
// the records written, read back from the chunk bytes. Bad projects are refused
// in tests/e2e/pack_dump_test.cpp, through the program.
#include <gtest/gtest.h>

#include "gamedata/gamedata.h"
#include "image/image.h"
#include "pack/project.h"
#include "pack/sprites_writer.h"
#include "project_folder.h"

namespace {
// Pixels are 0xAARRGGBB. kHalf has alpha 0x80 and still counts as solid in the box and mask checks
// below.
constexpr uint32_t kRed = 0xFFFF0000u, kClear = 0x00000000u, kHalf = 0x80FFFFFFu;

// Pixels are row-major, width times height of them.
PackImage Image(int w, int h, std::initializer_list<uint32_t> pixels) {
  PackImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(pixels);
  return img;
}

class ProjectGraphicsTest : public ProjectFolderTest {
 protected:
  void SetUp() override { MakeFolder("pgfx_"); }
  // This runs after every test, so a test that never loads data still calls GameData_Free.
  void TearDown() override { GameData_Free(); }
  void Png(const std::string& name, const PackImage& img) {
    ASSERT_TRUE(Image_WritePngFile(dir + "/" + name, img.pixels.data(), img.width, img.height));
  }
  // The chunk of a packed file, or null.
  const GameDataChunk* Chunk(const char* tag) {
    for (const GameDataChunk& c : chunks)
      if (c.Is(tag)) return &c;
    return nullptr;
  }
  // Load must come before Chunk, Record or Words, since those read the chunks and data that this
  // fills.
  void Load(PackResult& r) {
    ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
    GameData_SetBlock(r.bytes.data(), r.bytes.size());
    std::string error;
    ASSERT_TRUE(GameData_WalkChunks(GameData_Get().View(), chunks, error)) << error;
  }
  // Record i of a list chunk.
  uint32_t Record(const char* tag, uint32_t i) {
    const GameDataChunk* c = Chunk(tag);
    EXPECT_TRUE(c) << tag;
    if (!c) return 0;
    c->ValidateList();
    EXPECT_LT(i, c->ListCount()) << tag;
    return i < c->ListCount() ? c->ListEntry(i) : 0;
  }
  // This reads n consecutive signed 32-bit words from the loaded data, starting at offset at.
  std::vector<int32_t> Words(uint32_t at, int n) {
    std::vector<int32_t> w;
    for (int i = 0; i < n; ++i) w.push_back(GameData_Get().View().I32(at + 4ull * i));
    return w;
  }
  std::vector<GameDataChunk> chunks;
};
}  // namespace

TEST(SpriteBoxes, BoundingBoxByModeAndTransparency) {
  // A 4x3 image with opaque pixels at (1, 0) and (2, 2); a second frame at (3, 1).
  PackImage a = Image(4, 3, {kClear, kRed, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kHalf, kClear});
  // Index 7 of a 4-wide image is (3, 1), so together with a the union box runs from (1, 0) to (3,
  // 2).
  PackImage b = Image(4, 3, {kClear, kClear, kClear, kClear, kClear, kClear, kClear, kRed, kClear, kClear, kClear, kClear});
  PackImage empty = Image(4, 3, {kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear});
  struct Case {
    const char* what;
    int32_t mode;
    bool transparent;
    std::vector<const PackImage*> frames;
    int32_t left, top, right, bottom;
  };
  // With nothing solid, the box stays inverted at left = width - 1 = 3, top = height - 1 = 2 and
  // right = bottom = 0. With transparency off or full mode, it covers the whole 4x3 image. Manual
  // mode keeps the preset -5, 1, 9, 7.
  const Case cases[] = {
      {"automatic, one frame", kBBoxAutomatic, true, {&a}, 1, 0, 2, 2},
      {"automatic, union of frames", kBBoxAutomatic, true, {&a, &b}, 1, 0, 3, 2},
      {"automatic, nothing opaque", kBBoxAutomatic, true, {&empty}, 3, 2, 0, 0},
      {"automatic, not transparent", kBBoxAutomatic, false, {&a}, 0, 0, 3, 2},
      {"full", kBBoxFull, true, {&a}, 0, 0, 3, 2},
      {"manual keeps its box", kBBoxManual, true, {&a}, -5, 1, 9, 7},
  };
  for (const Case& c : cases) {
    SpriteDef s;
    s.width = 4, s.height = 3, s.bboxMode = c.mode, s.transparent = c.transparent;
    s.left = -5, s.top = 1, s.right = 9, s.bottom = 7;
    Sprite_ComputeBBox(s, c.frames);
    EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom}),
              (std::vector<int32_t>{c.left, c.top, c.right, c.bottom}))
        << c.what;
  }
}

TEST(SpriteBoxes, MasksArePixelShapesOrFull) {
  // 10 pixels wide: two bytes per row, bit 7 the leftmost pixel.
  PackImage a;
  a.width = 10, a.height = 2;
  a.pixels.assign(20, kClear);
  a.pixels[0] = kRed, a.pixels[9] = kHalf, a.pixels[10 + 8] = kRed;
  SpriteDef s;
  s.width = 10, s.height = 2, s.precise = true;
  Sprite_ComputeMasks(s, {&a, &a});
  ASSERT_EQ(s.masks.size(), 2u);
  // Row 0 has x = 0, giving 0x80 in byte 0, and x = 9, giving bit 6 of byte 1 (0x40). Row 1 has x
  // = 8, giving 0x80 in its second byte. A precise sprite gets one mask per frame.
  EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0x80, 0x40, 0x00, 0x80}));
  s.precise = false;
  Sprite_ComputeMasks(s, {&a, &a});
  ASSERT_EQ(s.masks.size(), 1u);
  // A sprite that is not precise gets a single mask with every pixel set: the 10 bits of each row
  // give 0xFF and then 0xC0.
  EXPECT_EQ(s.masks[0], (std::vector<uint8_t>{0xFF, 0xC0, 0xFF, 0xC0}));
}

TEST_F(ProjectGraphicsTest, SpritesBackgroundsLayersAndTilesAreWritten) {
  PackImage a = Image(4, 3, {kClear, kRed, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kClear, kHalf, kClear});
  PackImage b = Image(4, 3, {kClear, kClear, kClear, kClear, kClear, kClear, kClear, kRed, kClear, kClear, kClear, kClear});
  Png("s0.png", a);
  Png("s1.png", b);
  Png("m.png", Image(2, 2, {kRed, kRed, kRed, kClear}));
  PackImage bg;
  bg.width = 8, bg.height = 4;
  // Every background pixel is opaque and distinct, so the pixel comparison below would catch any
  // shifted or flipped copy.
  for (uint32_t i = 0; i < 32; ++i) bg.pixels.push_back(0xFF000000u | i * 0x010203u);
  Png("bg.png", bg);
  Write("project.json", R"({
    "name": "g",
    "sprites": {
      "sBall": { "frames": ["s0.png", "s1.png"], "origin": [2, -3], "precise": true, "smooth": true },
      "sBox": { "frames": ["m.png"], "bboxMode": "manual", "bbox": [0, 0, 1, 5], "transparent": false, "preload": false }
    },
    "backgrounds": { "bgSky": { "image": "bg.png", "transparent": true }, "bgNone": {} },
    "objects": { "oBall": { "sprite": "sBall", "mask": "sBox", "events": { "create": "x = sBox + bgNone;" } } },
    "rooms": {
      "r0": { "width": 100, "height": 50,
        "backgrounds": [
          { "background": "bgSky", "x": 3, "y": -2, "htiled": false, "hspeed": 2, "vspeed": -1, "stretch": true,
            "xscale": 1, "alpha": 1, "blend": 16777215 },
          { "background": "bgSky", "visible": false, "foreground": true } ],
        "tiles": [
          { "background": "bgSky", "x": 5, "y": 6, "left": 2, "top": 1, "width": 4, "height": 2, "depth": -7,
            "xscale": 2, "yscale": 0.5, "blend": 255, "alpha": 0.5 },
          { "background": "bgSky", "left": 3 } ] },
      "r1": { "tiles": [ { "background": "bgSky" } ] }
    }
  })");
  PackResult r = PackProject(dir);
  Load(r);
  std::string order;
  for (const GameDataChunk& c : chunks) order += std::string(c.tag) + " ";
  EXPECT_EQ(order, "GEN8 OPTN SPRT BGND SCPT TMLN OBJT ROOM TPAG CODE VARI FUNC STRG TXTR ");
  ByteView f = GameData_Get().View();

  // Texture-page entries by the offset the records use.
  const GameDataChunk* tpag = Chunk("TPAG");
  ASSERT_TRUE(tpag);
  tpag->ValidateList();
  // The four entries are sBall's two frames, sBox's frame and bgSky. bgNone has no image and takes
  // none.
  ASSERT_EQ(tpag->ListCount(), 4u);
  // This maps a record's TPAG offset back to its list index, or -1 if no entry starts there.
  auto entryIndex = [&](uint32_t ref) {
    for (uint32_t i = 0; i < tpag->ListCount(); ++i)
      if (tpag->ListEntry(i) == ref) return static_cast<int>(i);
    return -1;
  };
  uint32_t txtr = Record("TXTR", 0);
  // The word at +4 of texture page 0 is the offset of its PNG, which is decoded so that frames can
  // be compared with their sources.
  uint32_t png = f.U32(txtr + 4);
  DecodedImage page;
  ASSERT_TRUE(Image_DecodePng(f.data() + png, f.size() - png, page));
  // The pixels of an entry on its page.
  auto entryPixels = [&](uint32_t ref) {
    // An entry begins with its x, y, width and height on the page as 16-bit values.
    int x = f.U16(ref), y = f.U16(ref + 2), w = f.U16(ref + 4), h = f.U16(ref + 6);
    std::vector<uint32_t> px;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) px.push_back(page.pixels[(y + j) * page.width + x + i]);
    return px;
  };

  // sBall: box (1, 0)-(3, 2) from both frames; record order left, right, bottom, top.
  uint32_t s0 = Record("SPRT", 0);
  EXPECT_EQ(f.String(f.U32(s0)), "sBall");
  // Words 1 and 2 are the 4x3 size, and 3 to 6 are the box (1, 3, 2, 0). The manifest origin [2,
  // -3] is the pair just before the last word.
  EXPECT_EQ(Words(s0 + 4, 14), (std::vector<int32_t>{4, 3, 1, 3, 2, 0, 1, 1, 1, 0, 1, 2, -3, 2}));
  EXPECT_EQ(entryPixels(f.U32(s0 + 60)), a.pixels);
  EXPECT_EQ(entryPixels(f.U32(s0 + 64)), b.pixels);
  EXPECT_EQ(f.U16(f.U32(s0 + 60) + 16), 4);  // bounding width
  EXPECT_EQ(f.U32(s0 + 68), 2u);            // one mask per frame, one byte per row
  // With width 4, each row fits in one byte. Frame a has x = 1 in row 0 (0x40) and x = 2 in row 2
  // (0x20). Frame b has x = 3 in row 1 (0x10).
  EXPECT_EQ((std::vector<uint8_t>{f.U8(s0 + 72), f.U8(s0 + 73), f.U8(s0 + 74), f.U8(s0 + 75), f.U8(s0 + 76),
                                  f.U8(s0 + 77)}),
            (std::vector<uint8_t>{0x40, 0x00, 0x20, 0x00, 0x10, 0x00}));

  uint32_t s1 = Record("SPRT", 1);
  EXPECT_EQ(Words(s1 + 4, 14), (std::vector<int32_t>{2, 2, 0, 1, 5, 0, 0, 0, 0, 2, 0, 0, 0, 1}));
  // sBox has one frame offset instead of two, so its mask count sits 4 bytes earlier than sBall's.
  // Its mask is full even though m.png has a clear pixel, because it is not precise.
  EXPECT_EQ(f.U32(s1 + 64), 1u);  // a single full mask
  EXPECT_EQ(f.U8(s1 + 68), 0xC0);
  EXPECT_EQ(f.U8(s1 + 69), 0xC0);

  uint32_t b0 = Record("BGND", 0), b1 = Record("BGND", 1);
  EXPECT_EQ(f.String(f.U32(b0)), "bgSky");
  EXPECT_EQ(Words(b0 + 4, 3), (std::vector<int32_t>{1, 0, 1}));
  EXPECT_EQ(entryPixels(f.U32(b0 + 16)), bg.pixels);
  EXPECT_EQ(f.String(f.U32(b1)), "bgNone");
  // bgNone has no image, so its texture offset is 0.
  EXPECT_EQ(f.U32(b1 + 16), 0u);
  EXPECT_EQ(entryIndex(f.U32(s0 + 60)) >= 0 && entryIndex(f.U32(b0 + 16)) >= 0, true);

  uint32_t o = Record("OBJT", 0);
  // These are indices into SPRT by manifest order: sBall is 0 and sBox is 1.
  EXPECT_EQ(f.I32(o + 4), 0);   // sprite
  EXPECT_EQ(f.I32(o + 28), 1);  // mask

  uint32_t r0 = Record("ROOM", 0);
  uint32_t layers = f.U32(r0 + 40);
  // This room gets 8 layer entries: the two given plus unused ones with background -1, as the
  // third shows. In the first, x 3 and y -2 are words 4 and 5, and hspeed 2 and vspeed -1 are
  // words 8 and 9.
  ASSERT_EQ(f.U32(layers), 8u);
  EXPECT_EQ(Words(f.U32(layers + 4), 10), (std::vector<int32_t>{1, 0, 0, 3, -2, 0, 1, 2, -1, 1}));
  EXPECT_EQ(Words(f.U32(layers + 8), 10), (std::vector<int32_t>{0, 1, 0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Words(f.U32(layers + 12), 10), (std::vector<int32_t>{0, 0, -1, 0, 0, 1, 1, 0, 0, 0}));
  uint32_t tiles = f.U32(r0 + 52);
  ASSERT_EQ(f.U32(tiles), 2u);
  uint32_t t0 = f.U32(tiles + 4), t1 = f.U32(tiles + 8);
  // The last word is the tile id. Ids start at 10000001 and continue across rooms, so r1's only
  // tile is 10000003.
  EXPECT_EQ(Words(t0, 9), (std::vector<int32_t>{5, 6, 0, 2, 1, 4, 2, -7, 10000001}));
  EXPECT_EQ(f.F32(t0 + 36), 2.0f);
  EXPECT_EQ(f.F32(t0 + 40), 0.5f);
  // Alpha 0.5 is stored as 0x80.
  EXPECT_EQ(f.U32(t0 + 44), 0x800000FFu);  // alpha 0.5 in the top byte, blend below
  // Without a size a tile takes the rest of its background.
  EXPECT_EQ(Words(t1, 9), (std::vector<int32_t>{0, 0, 0, 3, 0, 5, 4, 0, 10000002}));
  // Without blend or alpha, the word is white at full alpha.
  EXPECT_EQ(f.U32(t1 + 44), 0xFFFFFFFFu);
  uint32_t r1 = Record("ROOM", 1);
  EXPECT_EQ(f.I32(f.U32(f.U32(r1 + 52) + 4) + 32), 10000003);
  EXPECT_EQ(GameData_Get().View().U32(Chunk("GEN8")->offset + 16), 10000003u);  // last tile id
}

TEST_F(ProjectGraphicsTest, ResourceNamesAreConstantsInCode) {
  Png("p.png", Image(1, 1, {kRed}));
  Write("project.json", R"({"name": "n", "textCode": false,
    "sprites": {"sA": {"frames": ["p.png"]}, "sB": {"frames": ["p.png"]}},
    "backgrounds": {"bA": {}, "bB": {}, "bC": {}},
    "scripts": {"s": "return sB * 10 + bC;"}})");
  // sB is sprite 1 and bC is background 2 by manifest order, which gives 1 * 10 + 2.
  PackResult r = PackProject(dir);
  Load(r);
  // sB * 10 + bC is the constant 12: the code reads no variable at all.
  const GameDataChunk* vari = Chunk("VARI");
  ASSERT_TRUE(vari);
  // A length of 0 means no variable entry was written at all.
  EXPECT_EQ(vari->length, 0u);
}
