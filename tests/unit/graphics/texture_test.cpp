/*
 * Tests texture pages and page entries against a RecordingDevice. Covered are power-of-two sizing,
 * reuse of page slots, the device's size limit, raw images, texel queries with their error
 * reports, stage and sampler switches, and chunk readers building pages from a generated data
 * file. The fixture points the texture module at its own device and collects errors through the
 * reportError hook. TearDown frees pages and entries and detaches the device, so each test starts
 * empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "pack/writer.h"
#include "platform/record/recording_device.h"
#include "unit/support/console_capture.h"

namespace {

// Reads the whole fixture file. A missing file gives an empty vector.
std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream in(std::string(MAVRIN_GRAPHICS_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class TextureFixture : public testing::Test {
 protected:
  void SetUp() override {
    Texture_SetDevice(&dev_);
    // A captureless lambda can reach only static storage, so errors go into the function-local
    // vector. It is cleared in every SetUp.
    Texture_Hooks().reportError = [](const char* m) { Errors().push_back(m); };
    Errors().clear();
  }
  void TearDown() override {
    TPage_FreeAll();
    TPE_Clear();
    Texture_SetDevice(nullptr);
    Texture_Hooks() = TextureHooks{};
  }
  static std::vector<std::string>& Errors() {
    static std::vector<std::string> e;
    return e;
  }
  // The third argument caps the texture size; the oversize test shows a device with 256 refusing a
  // 300-wide page.
  gfx::RecordingDevice dev_{64, 64, 4096};
  ConsoleCapture log_{OutputConsole};
};

TEST(PowerOfTwo, Table) {
  // Sizes round up to the next power of two and are capped at 4096. So 3 becomes 4, 4095 becomes
  // 4096, and 5000 also becomes 4096.
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 4}, {300, 512}, {1000, 1024}, {4094, 4096}, {4095, 4096},
                                       {5000, 4096}};
  for (auto [in, out] : cases) EXPECT_EQ(Texture_PowerOfTwo(in), out) << in;
}

TEST_F(TextureFixture, PixelsPageUsesThePowerOfTwoTexture) {
  // A 1000x300 page gets a 1024x512 texture with the data at the top left. Index 999 is the last
  // data pixel of row 0, and index 1000 is zero padding.
  std::vector<uint32_t> px(1000 * 300, 0xFF00FF00);
  int page = TPage_NewFromData(1000, 300, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4);
  ASSERT_GE(page, 0);
  CTexture* t = TPage_GetTexture(page);
  EXPECT_EQ(t->textureWidth, 1024);
  EXPECT_EQ(t->textureHeight, 512);
  EXPECT_FLOAT_EQ(Texture_WidthFraction(page), 1000.0f / 1024);
  EXPECT_FLOAT_EQ(Texture_HeightFraction(page), 300.0f / 512);
  EXPECT_EQ((*dev_.Pixels(t->texture))[999], 0xFF00FF00u);
  EXPECT_EQ((*dev_.Pixels(t->texture))[1000], 0u);
  // Page + 7 does not exist, and its fraction comes back as 1.
  EXPECT_EQ(Texture_WidthFraction(page + 7), 1);  // a missing page
}

TEST_F(TextureFixture, FreedSlotsAreReusedFirst) {
  uint32_t px = 0xFFFFFFFF;
  int a = TPage_NewFromData(1, 1, reinterpret_cast<uint8_t*>(&px), 4);
  int b = TPage_NewFromData(1, 1, reinterpret_cast<uint8_t*>(&px), 4);
  TPage_Free(a);
  EXPECT_FALSE(TexturePage_Exists(a));
  // The freed slot a is handed out before any new slot, so the page count is back to 2.
  EXPECT_EQ(TPage_NewFromData(1, 1, reinterpret_cast<uint8_t*>(&px), 4), a);
  EXPECT_EQ(TPage_Count(), 2);
  EXPECT_TRUE(TexturePage_Exists(b));
}

TEST_F(TextureFixture, OversizeTextureIsRefusedWithAMessage) {
  // A 300-wide page needs 512, which is over this device's 256 limit, so -1 is returned with a
  // message. The fixture's device is restored before the test ends so that TearDown frees pages
  // through it.
  gfx::RecordingDevice small(64, 64, 256);
  Texture_SetDevice(&small);
  std::vector<uint32_t> px(300 * 10);
  EXPECT_EQ(TPage_NewFromData(300, 10, reinterpret_cast<uint8_t*>(px.data()), px.size() * 4), -1);
  EXPECT_NE(log_.text.find("exceeds the device limit"), std::string::npos) << log_.text;
  Texture_SetDevice(&dev_);
}

TEST_F(TextureFixture, RawPagesOfBothKinds) {
  for (const char* f : {"raw0.raw", "raw1.raw"}) {
    std::vector<uint8_t> d = Fixture(f);
    ImageInfo info;
    // ImageInfo reports bits per pixel and a format code for each raw kind. A kind 1 page keeps
    // its 16-bit value 0x4321 as the stored texel.
    CTexture* t = Texture_CreateFromImage(d.data(), d.size(), &info, kTexFormatA8R8G8B8);
    ASSERT_NE(t, nullptr) << f;
    if (std::string(f) == "raw0.raw") {
      EXPECT_EQ(info.bitsPerPixel, 32);
      EXPECT_EQ(info.formatCode, 6);
      EXPECT_EQ((*dev_.Pixels(t->texture))[0], 0x04010203u);
    } else {
      EXPECT_EQ(info.bitsPerPixel, 16);
      EXPECT_EQ(info.formatCode, 11);
      EXPECT_EQ((*dev_.Pixels(t->texture))[0], 0x4321u);
    }
    Texture_Free(t);
  }
  std::vector<uint8_t> bad = Fixture("raw_bad_kind.raw");
  // Info may be null, and a raw file of an unknown kind gives no texture.
  EXPECT_EQ(Texture_CreateFromImage(bad.data(), bad.size(), nullptr, 6), nullptr);
}

TEST_F(TextureFixture, TexelQueriesAndStageChecks) {
  uint32_t px[4] = {};
  // The 2x2 page is wrapped in an entry, and TPE_Handle gives the handle the queries take. The
  // texel width is 1/2. A handle of -1 returns 1 with no error. 17 is refused and reported with
  // the sprite-id message.
  int page = TPage_NewFromData(2, 2, reinterpret_cast<uint8_t*>(px), 16);
  TexturePageEntry e;
  e.texturePage = static_cast<int16_t>(page);
  int entry = TPE_Add(e);
  EXPECT_DOUBLE_EQ(Texture_TexelWidth(TPE_Handle(entry)), 0.5);
  EXPECT_DOUBLE_EQ(Texture_TexelWidth(-1), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_DOUBLE_EQ(Texture_TexelHeight(17), 1);  // looks like a sprite id
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0],
            "texture_get_texel_height: illegal texture provided, This looks like a sprite or background ID.");
  // Take drains the device's call log. Draining it here means the next checks see only calls made
  // afterwards. Stage 9 records no call at all.
  dev_.Take();
  EXPECT_EQ(Texture_BindStage(9, page), -1);  // stage 9: ignored
  EXPECT_TRUE(dev_.Take().empty());
  Texture_BindStage(1, TPE_Handle(entry));
  Texture_BindStage(1, -1);
  EXPECT_EQ(dev_.Take(), (std::vector<std::string>{"SetTexture(1,1)", "SetTexture(1,0)"}));
  Texture_BindStage(0, 5);
  EXPECT_EQ(Errors().back(), "texture_set_stage: illegal texture provided, This looks like a sprite or background ID.");
}

TEST_F(TextureFixture, StageSwitchesGoToSamplerStates) {
  // Interpolation on reaches every stage, repeat off on stage 2 becomes clamp, and stage 8 is
  // ignored. The sampler changes show up only after Batch_Flush.
  Texture_SetInterpolation(1);
  Texture_SetStageRepeat(2, 0);
  Texture_SetStageInterpolation(8, 0);  // outside 0-7: ignored
  Batch_Flush();  // the switches reach the device through the batcher's sampler cache
  for (int s = 0; s < gfx::kStages; ++s) EXPECT_EQ(dev_.GetSamplerState(s, gfx::SAMP_MINFILTER), gfx::TEXF_LINEAR);
  EXPECT_EQ(dev_.GetSamplerState(2, gfx::SAMP_ADDRESSU), gfx::TADDRESS_CLAMP);
  // Blending is read back without a flush: 0 selects SELECTARG1 and 1 selects MODULATE.
  Texture_SetBlending(0);
  EXPECT_EQ(dev_.GetTextureStageState(0, gfx::TSS_COLOROP), gfx::TOP_SELECTARG1);
  Texture_SetBlending(1);
  EXPECT_EQ(dev_.GetTextureStageState(0, gfx::TSS_COLOROP), gfx::TOP_MODULATE);
}

// A data file with TPAG before TXTR: entries are renumbered to the pages made.
std::vector<uint8_t> BuildFile(const std::vector<uint8_t>& png, int16_t entryPage) {
  // Writes a GEN8 header, then TPAG with one record of eleven 16-bit values whose last is the TXTR
  // index. TXTR follows with one record: a 32-bit zero and a local reference to the PNG bytes.
  // TPAG comes first, so its page index is only resolved once TXTR's pages exist. Per the check
  // below, these values give uv[2] = 2.0 on a 1-wide texture.
  GameDataWriter w;
  Gen8Fields gen;
  WriteGen8(w, gen);
  ChunkBuilder& tpag = w.AddChunk("TPAG");
  tpag.BeginList(1);
  tpag.BeginRecord(0);
  for (int16_t v : {int16_t(1), int16_t(0), int16_t(1), int16_t(2), int16_t(0), int16_t(0), int16_t(1), int16_t(2),
                    int16_t(1), int16_t(2), entryPage})
    tpag.Out().U16(static_cast<uint16_t>(v));
  ChunkBuilder& txtr = w.AddChunk("TXTR");
  txtr.BeginList(1);
  txtr.BeginRecord(0);
  txtr.Out().U32(0);
  // ReserveRef keeps a place for an offset. PatchLocalRef then fills it with the position where
  // the PNG starts, which is known only after the bytes are written.
  size_t slot = txtr.ReserveRef();
  size_t at = txtr.Pos();
  txtr.Out().Raw(png.data(), png.size());
  txtr.PatchLocalRef(slot, at);
  return w.Finish();
}

TEST_F(TextureFixture, ChunkReadersMakePagesAndRenumberEntries) {
  std::vector<uint8_t> png = Fixture("rgba.png");  // 1 x 2
  // Entry page 0 names the single TXTR record. Entry page 3 names none.
  for (int16_t entryPage : {int16_t(0), int16_t(3)}) {
    std::vector<uint8_t> file = BuildFile(png, entryPage);
    // Readers are cleared and registered again and the data block is replaced, so each round loads
    // on its own: prepass first, then the full load.
    GameData_ClearReaders();
    Texture_RegisterChunkReaders();
    GameData_SetBlock(file.data(), file.size());
    ASSERT_TRUE(GameData_Prepass(LoadSwitches{})) << log_.text;
    ASSERT_TRUE(LoadGameData(LoadSwitches{})) << log_.text;
    ASSERT_EQ(TPE_Count(), 1);
    const TexturePageEntry* e = TPE_Get(0);
    if (entryPage == 0) {
      EXPECT_TRUE(TPage_Exists(e->texturePage));
      const TexturePage* p = TPage_Get(e->texturePage);
      EXPECT_EQ(p->width, 1);
      EXPECT_EQ(p->height, 2);
      // A 2-high page has a texel height of 1/2.
      EXPECT_FLOAT_EQ(p->texelHeight, 0.5f);
      auto uv = TPE_UVs(0);
      EXPECT_DOUBLE_EQ(uv[2], 2.0);  // (x + target width) / texture width
    } else {
      EXPECT_EQ(e->texturePage, 3);  // unknown TXTR index: logged and left
      EXPECT_NE(log_.text.find("what!!!!\n"), std::string::npos);
    }
    // Each round frees the game data and pages so the next starts empty. The readers are cleared
    // after the loop so that later tests do not inherit them.
    GameData_Free();
    TPage_FreeAll();
  }
  GameData_ClearReaders();
}

}  // namespace
