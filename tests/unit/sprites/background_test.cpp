#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "platform/record/recording_device.h"
#include "sprites/background.h"
#include "sprites/frame_draw.h"
#include "graphics/texture.h"
#include "sprites/tile.h"
#include "pack/writer.h"
#include "unit/support/console_capture.h"

namespace {

class BackgroundFixture : public testing::Test {
 protected:
  void SetUp() override {
    Texture_SetDevice(&dev_);
  }
  void TearDown() override {
    Background_Clear();
    GameData_Free();
    GameData_ClearReaders();
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
  }
  gfx::RecordingDevice dev_{64, 64, 4096};
  ConsoleCapture log_{OutputConsole};
};

// ---- The BGND reader ---------------------------------------------------------------------------

// A game data file with a TPAG entry (x 1, y 0, 2 x 3 of a 5 x 7 image) and one
// background record, which each case may spoil.
struct BgndFile {
  bool entryFirst = true;                  // TPAG before BGND (the file order varies)
  std::function<void(ChunkBuilder&)> bgnd;  // null: the good record
};

std::vector<uint8_t> BuildBgnd(const BgndFile& spec) {
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  ChunkBuilder* tpag = nullptr;
  auto addTpag = [&] {
    tpag = &w.AddChunk("TPAG");
    tpag->BeginList(1);
    tpag->BeginRecord(0);
    for (int16_t v : {1, 0, 2, 3, 0, 0, 2, 3, 5, 7, 0}) tpag->Out().U16(static_cast<uint16_t>(v));
  };
  if (spec.entryFirst) addTpag();
  ChunkBuilder& bg = w.AddChunk("BGND");
  if (!spec.entryFirst) addTpag();
  if (spec.bgnd) {
    spec.bgnd(bg);
  } else {
    bg.BeginList(1);
    bg.BeginRecord(0);
    bg.StringRef("bgSky");
    bg.Out().U32(1);  // transparent
    bg.Out().U32(0);
    bg.Out().U32(1);  // preload
    bg.RefTo(*tpag, 8);  // the entry record follows the list of one
  }
  w.AddStringChunk();
  return w.Finish();
}

bool Load(const std::vector<uint8_t>& file) {
  GameData_ClearReaders();
  Texture_RegisterChunkReaders();
  Background_RegisterChunkReader();
  GameData_SetBlock(file.data(), file.size());
  return GameData_Prepass(LoadSwitches{}) && LoadGameData(LoadSwitches{});
}

TEST_F(BackgroundFixture, ReaderTakesRecordsInEitherChunkOrder) {
  for (bool entryFirst : {true, false}) {
    SCOPED_TRACE(entryFirst);
    ASSERT_TRUE(Load(BuildBgnd({entryFirst, nullptr}))) << log_.text;
    ASSERT_EQ(Background_Count(), 1);
    const CBackground* b = Background_Get(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 5);  // the entry's bounding size
    EXPECT_EQ(b->height, 7);
    EXPECT_EQ(b->transparent, 1);
    EXPECT_EQ(b->smooth, 0);
    EXPECT_EQ(b->preload, 1);
    EXPECT_STREQ(Background_GetName(0), "bgSky");
    EXPECT_EQ(Background_Find("bgSky"), 0);
    EXPECT_EQ(Background_Find("bgsky"), -1);
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    GameData_Free();
  }
}

// The first list entry of the BGND chunk inside a finished file.
size_t BgndFirstEntry(const std::vector<uint8_t>& file) {
  for (size_t i = 8; i + 8 <= file.size(); ++i)
    if (std::memcmp(&file[i], "BGND", 4) == 0) return i + 12;  // tag, length, count
  return 0;
}

TEST_F(BackgroundFixture, CorruptRecordsFailTheLoadWithAReason) {
  struct Case {
    const char* what;
    std::function<void(ChunkBuilder&)> bgnd;
    std::function<void(std::vector<uint8_t>&)> patch;
    const char* reason;
  };
  auto oneRecord = [](uint32_t nameWord, bool selfEntry) {
    return [=](ChunkBuilder& c) {
      c.BeginList(1);
      c.BeginRecord(0);
      if (nameWord) c.Out().U32(nameWord);
      else c.StringRef("b");
      for (int i = 0; i < 3; ++i) c.Out().U32(0);
      if (selfEntry) c.LocalRef(0);  // points into the BGND chunk itself
      else c.Out().U32(0);
    };
  };
  const Case cases[] = {
      {"count beyond the chunk", [](ChunkBuilder& c) { c.Out().U32(1000); }, nullptr, "list count 1000"},
      {"record running past the end", oneRecord(0, false),
       [](std::vector<uint8_t>& f) {
         uint32_t at = static_cast<uint32_t>(f.size() - 8);
         std::memcpy(&f[BgndFirstEntry(f)], &at, 4);
       },
       "background record"},
      {"name that is no string", oneRecord(0xFFFFFF, false), nullptr, "string reference"},
      {"entry that is no TPAG record", oneRecord(0, true), nullptr, "is not a record of the TPAG chunk"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    log_.text.clear();
    std::vector<uint8_t> file = BuildBgnd({true, k.bgnd});
    if (k.patch) k.patch(file);
    EXPECT_FALSE(Load(file));
    EXPECT_NE(log_.text.find(k.reason), std::string::npos) << log_.text;
    GameData_Free();
  }
}

TEST_F(BackgroundFixture, EmptySlotsStayEmpty) {
  ASSERT_TRUE(Load(BuildBgnd({true, [](ChunkBuilder& c) { c.BeginList(3); }}))) << log_.text;
  EXPECT_EQ(Background_Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Background_Exists(i));
  EXPECT_FALSE(Background_Exists(-1));
}

// ---- Gradients ---------------------------------------------------------------------------------

// One row or column of channel values of a gradient between black and 0x0000FF
// (red 0..255), so every expected value is a single number.
std::vector<int> Reds(const CBitmap32& img, bool row, int at) {
  std::vector<int> out;
  int n = row ? img.width : img.height;
  for (int i = 0; i < n; ++i) out.push_back((row ? img.At(i, at) : img.At(at, i)) >> 16 & 0xFF);
  return out;
}

TEST(BackgroundGradient, MergeRoundsHalvesToEven) {
  // 255 * 0.5 = 127.5 -> 128; 5 * 0.5 = 2.5 -> 2; 3 * 0.5 = 1.5 -> 2.
  EXPECT_EQ(Background_Merge(0x000000, 0x0000FF, 0.5), 0x000080u);
  EXPECT_EQ(Background_Merge(0x000000, 0x000005, 0.5), 0x000002u);
  EXPECT_EQ(Background_Merge(0x000000, 0x000003, 0.5), 0x000002u);
  EXPECT_EQ(Background_Merge(0x123456, 0xABCDEF, 0), 0x123456u);
  EXPECT_EQ(Background_Merge(0x123456, 0xABCDEF, 1), 0xABCDEFu);
  EXPECT_EQ(Background_Merge(0xFF0000, 0x00FF00, 0.25), 0xBF4000u);  // 191.25 -> 191, 63.75 -> 64
}

TEST(BackgroundGradient, KindsGiveTheirExactPixels) {
  struct Case {
    int kind, w, h;
    bool row;
    int at;
    std::vector<int> reds;
  };
  const Case cases[] = {
      // t = x / 4: 0, 63.75, 127.5, 191.25
      {0, 4, 2, true, 0, {0, 64, 128, 191}},
      {0, 4, 2, true, 1, {0, 64, 128, 191}},
      // t = y / 3
      {1, 2, 3, false, 1, {0, 85, 170}},
      // rectangle 5 x 5: g = 2.5; distance to the border 0, 1, 2 -> t 0, 0.4, 0.8
      {2, 5, 5, true, 2, {0, 102, 204, 102, 0}},
      {2, 5, 5, true, 0, {0, 0, 0, 0, 0}},
      // double horizontal 5 wide: min(x, 4 - x) / 2.5
      {4, 5, 1, true, 0, {0, 102, 204, 102, 0}},
      // double vertical 4 high: min(y, 3 - y) / 2
      {5, 1, 4, false, 0, {0, 128, 128, 0}},
      // other kinds: black
      {6, 3, 1, true, 0, {0, 0, 0}},
      {-1, 3, 1, true, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.w << "x" << c.h << " at " << c.at);
    CBitmap32 img = Background_Gradient(c.w, c.h, 0x000000, 0x0000FF, c.kind);
    ASSERT_TRUE(img.valid);
    EXPECT_EQ(img.width, c.w);
    EXPECT_EQ(img.height, c.h);
    EXPECT_EQ(Reds(img, c.row, c.at), c.reds);
    for (uint32_t p : img.pixels) EXPECT_EQ(p >> 24, 0xFFu);  // opaque
  }
}

// The ellipse kind by the letter of its definition: fill, then every ellipse i in
// turn over the pixels it covers.
CBitmap32 EllipseByDefinition(int w, int h, uint32_t c1, uint32_t c2) {
  CBitmap32 img = CBitmap32::Solid(w, h, c1);
  double g = std::min(w, h) / 2.0;
  for (int i = 0; i < g; ++i)
    for (int y = i; y <= h - 1 - i; ++y)
      for (int x = i; x <= w - 1 - i; ++x) {
        double rx = (w - 2.0 * i) / 2, ry = (h - 2.0 * i) / 2;
        double dx = x - w / 2.0, dy = y - h / 2.0;
        if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1) img.At(x, y) = ColourToPixel(Background_Merge(c1, c2, i / g));
      }
  return img;
}

TEST(BackgroundGradient, EllipseMatchesItsDefinition) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 2}, {5, 5}, {8, 3}, {3, 9}, {16, 16}, {31, 20}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    CBitmap32 fast = Background_Gradient(w, h, 0x204080, 0xF0E0D0, 3);
    CBitmap32 slow = EllipseByDefinition(w, h, 0x204080, 0xF0E0D0);
    EXPECT_EQ(fast.pixels, slow.pixels);
  }
  // 4 x 4: the corners keep col1; the inner ellipse (t = 0.5) spans x 1..2 of row 2.
  CBitmap32 img = Background_Gradient(4, 4, 0x000000, 0x0000FF, 3);
  EXPECT_EQ(Reds(img, true, 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Reds(img, true, 2), (std::vector<int>{0, 128, 128, 0}));
}

TEST(BackgroundGradient, SizesBelowOneBecomeOne) {
  CBitmap32 img = Background_Gradient(0, -5, 0x0000FF, 0x000000, 0);
  EXPECT_EQ(img.width, 1);
  EXPECT_EQ(img.height, 1);
  EXPECT_EQ(img.At(0, 0), 0xFFFF0000u);
}

// ---- Run-time backgrounds -----------------------------------------------------------------------

TEST_F(BackgroundFixture, RunTimeBackgroundsGetPagesNamesAndEmptySlots) {
  int a = Background_AddBitmap(CBitmap32::Solid(3, 2, 0x0000FF), false, false, true);
  int b = Background_AddBitmap(Background_Gradient(4, 4, 0, 0xFFFFFF, 0), false, false, false);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_STREQ(Background_GetName(b), "__newbackground1");
  const CBackground* bg = Background_Get(a);
  EXPECT_EQ(bg->width, 3);
  EXPECT_EQ(bg->height, 2);
  ASSERT_GE(bg->texturePage, 0);
  FrameImage f;
  ASSERT_TRUE(Background_Frame(a, f));
  EXPECT_EQ(f.width, 3);
  EXPECT_TRUE(f.ownPage);
  int page = bg->texturePage;
  EXPECT_TRUE(Background_Delete(a));
  EXPECT_FALSE(TPage_Exists(page));
  EXPECT_FALSE(Background_Exists(a));
  EXPECT_STREQ(Background_GetName(a), "<undefined>");
  EXPECT_EQ(Background_Find("__newbackground0"), -1);
  EXPECT_FALSE(Background_Delete(a));
  // Slots are never reused.
  EXPECT_EQ(Background_AddBitmap(CBitmap32::Solid(1, 1, 0), false, false, false), 2);
}

TEST_F(BackgroundFixture, CopyOfAFileBackgroundComesFromItsPage) {
  // A 4 x 2 page; the entry is its right half (2 x 2) placed at (1, 0) of a 3 x 3 image.
  const uint32_t px[] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004,
                         0xFF000005, 0xFF000006, 0xFF000007, 0xFF000008};
  int page = TPage_NewFromData(4, 2, reinterpret_cast<const uint8_t*>(px), sizeof px);
  ASSERT_GE(page, 0);
  TexturePageEntry e;
  e.x = 2, e.y = 0, e.width = 2, e.height = 2, e.xOffset = 1, e.yOffset = 0;
  e.targetWidth = 2, e.targetHeight = 2, e.boundingWidth = 3, e.boundingHeight = 3;
  e.texturePage = static_cast<int16_t>(page);
  int entry = TPE_Add(e);
  int b = Background_AddBitmap(CBitmap32(), false, false, false);
  CBackground* bg = Background_Get(b);
  bg->width = 3, bg->height = 3, bg->entry = entry, bg->entryOffset = 1;
  CBitmap32 img;
  ASSERT_TRUE(Background_CopyImage(b, img));
  ASSERT_EQ(img.width, 3);
  const uint32_t want[] = {0, 0xFF000003, 0xFF000004, 0, 0xFF000007, 0xFF000008, 0, 0, 0};
  EXPECT_EQ(img.pixels, std::vector<uint32_t>(std::begin(want), std::end(want)));
}

// ---- Tiles ----------------------------------------------------------------------------------------

TEST(TileList, AddFindDeleteAndLayers) {
  std::vector<RoomTile> tiles;
  // id = Tile_Add(background, left, top, width, height, x, y, depth)
  int32_t a = Tile_Add(tiles, 0, 0, 0, 16, 16, 0, 0, 10);
  int32_t b = Tile_Add(tiles, 0, 16, 0, 16, 16, 8, 8, 10);
  int32_t c = Tile_Add(tiles, 0, 0, 0, 16, 16, 0, 0, -5);
  int32_t d = Tile_Add(tiles, 1, 0, 0, 8, 8, 100, 100, 10);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  RoomTile* ta = Tile_Get(tiles, a);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(ta->visible, 1);
  EXPECT_EQ(ta->xscale, 1);
  EXPECT_EQ(ta->blend, 0xFFFFFF);
  EXPECT_EQ(Tile_Get(tiles, a - 1), nullptr);

  struct FindCase {
    double x, y;
    bool foreground;
    int32_t want;
  };
  const FindCase finds[] = {
      {0, 0, false, a},     // first in list order
      {10, 10, false, a},   // a and b both contain it: a comes first
      {20, 20, false, b},   // only b
      {16, 5, false, -1},   // right edge of a is outside, b starts at y 8
      {24, 24, false, -1},  // b ends at 24 (exclusive)
      {5, 5, true, c},      // the foreground tile
      {100, 100, true, -1},
      {107.9, 107.9, false, d},
  };
  for (const FindCase& f : finds)
    EXPECT_EQ(Tile_Find(tiles, f.x, f.y, f.foreground), f.want) << f.x << "," << f.y << " fg " << f.foreground;

  // Scaled tiles are found over their scaled rectangle.
  Tile_Get(tiles, d)->xscale = 2;
  EXPECT_EQ(Tile_Find(tiles, 115, 101, false), d);
  EXPECT_EQ(Tile_LayerFind(tiles, 10, 115, 101), d);
  EXPECT_EQ(Tile_LayerFind(tiles, 11, 115, 101), -1);
  // A mirrored tile is found where it is drawn: [92, 100) for x 100, width 8, xscale -1.
  Tile_Get(tiles, d)->xscale = -1;
  EXPECT_EQ(Tile_Find(tiles, 92, 101, false), d);
  EXPECT_EQ(Tile_Find(tiles, 100, 101, false), -1);
  Tile_Get(tiles, d)->xscale = 2;

  // delete_at removes only the first tile found.
  Tile_DeleteAt(tiles, 10, 10, false);
  EXPECT_EQ(Tile_Get(tiles, a), nullptr);
  EXPECT_NE(Tile_Get(tiles, b), nullptr);
  Tile_DeleteAt(tiles, 10, 10, true);  // c
  EXPECT_EQ(Tile_Get(tiles, c), nullptr);
  Tile_DeleteAt(tiles, 500, 500, false);  // nothing there
  EXPECT_EQ(tiles.size(), 2u);

  // Layer operations act on every tile of the depth only.
  int32_t e = Tile_Add(tiles, 0, 0, 0, 4, 4, 0, 0, 3);
  Tile_LayerSetVisible(tiles, 10, false);
  EXPECT_EQ(Tile_Get(tiles, b)->visible, 0);
  EXPECT_EQ(Tile_Get(tiles, d)->visible, 0);
  EXPECT_EQ(Tile_Get(tiles, e)->visible, 1);
  Tile_LayerShift(tiles, 10, 5, -3);
  EXPECT_EQ(Tile_Get(tiles, b)->x, 13);
  EXPECT_EQ(Tile_Get(tiles, b)->y, 5);
  EXPECT_EQ(Tile_Get(tiles, e)->x, 0);
  Tile_LayerSetDepth(tiles, 10, 3);
  EXPECT_EQ(Tile_Get(tiles, d)->depth, 3);
  Tile_LayerDeleteAt(tiles, 3, 1, 1);  // e is the first depth-3 tile there
  EXPECT_EQ(Tile_Get(tiles, e), nullptr);
  EXPECT_EQ(tiles.size(), 2u);
  Tile_LayerDelete(tiles, 3);
  EXPECT_TRUE(tiles.empty());
  EXPECT_FALSE(Tile_Delete(tiles, b));
}

}  // namespace
