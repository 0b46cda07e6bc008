/*
 * Builds FONT chunks byte by byte in memory and checks what Font_ReadChunk loads from them,
 * including the DataError raised for each corrupted record. Build writes little-endian fields at
 * fixed offsets: a font count and record offset, then the record's size, bold flag, range and
 * scale floats. A glyph offset table and glyph records with their kerning pairs follow, then a
 * 256-entry character table, and an atlas entry after the chunk's end. FontImage keeps the offsets
 * of the glyph count and of the table so corruption cases can patch them. The fixture clears the
 * loaded fonts after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "font/font.h"
#include "gamedata/gamedata.h"

namespace {

// One glyph as Build lays it out: the code, the six signed 16-bit fields in this order, then
// (other code, amount) kerning pairs.
struct GlyphSpec {
  uint16_t code;
  int16_t x, y, w, h, shift, offset;
  std::vector<std::pair<uint16_t, int16_t>> kerning;
};

// "FONT", its length, then the chunk from byte 8: one font record, its glyphs, the
// 512-byte character table; then an atlas entry of atlasW x atlasH after the chunk.
struct FontImage {
  std::vector<uint8_t> bytes;
  // Counted from byte 8, so the tag and length words are not included.
  uint32_t chunkLength = 0;
  // The glyph offset table follows at +4, one 4-byte offset per glyph.
  uint32_t glyphCountAt = 0;
  uint32_t tableAt = 0;

  // Writes low byte first and grows the buffer when needed, so fields can be placed beyond the
  // current end in any order.
  void Put16(uint32_t at, uint32_t v) {
    if (bytes.size() < at + 2) bytes.resize(at + 2);
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Puts the low half first, which keeps the 32-bit value little-endian.
  void Put32(uint32_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  // The view spans the whole buffer, so the atlas entry after the chunk still lies inside the
  // file, while the chunk itself starts at byte 8.
  GameDataChunk Chunk() const {
    GameDataChunk c;
    c.file = ByteView(bytes.data(), bytes.size());
    std::memcpy(c.tag, "FONT", 4);
    c.offset = 8;
    c.length = chunkLength;
    return c;
  }
};

// With the default range the loaded font reports first 32 and antiAlias 4. Passing plain 32 gives
// antiAlias 3.
FontImage Build(const std::vector<GlyphSpec>& glyphs, int atlasW, int atlasH, uint32_t range = 32 | (5u << 24)) {
  FontImage f;
  f.bytes.assign(8, 0);
  std::memcpy(f.bytes.data(), "FONT", 4);
  f.Put32(8, 1);    // one font
  f.Put32(12, 16);  // at 16
  const uint32_t rec = 16;
  f.Put32(rec + 8, 12);     // size
  f.Put32(rec + 12, 1);     // bold
  f.Put32(rec + 20, range);
  f.Put32(rec + 24, 127);
  // The scales are stored as raw float bits, copied with memcpy.
  const float one = 1.0f, two = 2.0f;
  uint32_t bits;
  std::memcpy(&bits, &one, 4);
  f.Put32(rec + 32, bits);
  std::memcpy(&bits, &two, 4);
  f.Put32(rec + 36, bits);
  f.glyphCountAt = rec + 40;
  f.Put32(rec + 40, static_cast<uint32_t>(glyphs.size()));
  // Glyph records begin after the count and the offset table. With two glyphs, at = 16 + 44 + 8 =
  // 68.
  uint32_t at = rec + 44 + 4 * static_cast<uint32_t>(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphSpec& g = glyphs[i];
    f.Put32(rec + 44 + 4 * static_cast<uint32_t>(i), at);
    f.Put16(at, g.code);
    const int16_t fields[] = {g.x, g.y, g.w, g.h, g.shift, g.offset};
    for (int k = 0; k < 6; ++k) f.Put16(at + 2 + 2 * k, static_cast<uint16_t>(fields[k]));
    // The kerning count sits at +14, so a glyph record is 16 bytes followed by 4 bytes per pair.
    f.Put16(at + 14, static_cast<uint32_t>(g.kerning.size()));
    at += 16;
    for (auto [other, amount] : g.kerning) {
      f.Put16(at, other);
      f.Put16(at + 2, static_cast<uint16_t>(amount));
      at += 4;
    }
  }
  f.tableAt = at;
  // The entries are 1000+i so that values read from the table differ from the identity codes used
  // when no chunk is loaded.
  for (int i = 0; i < 256; ++i) f.Put16(at + 2 * i, 1000 + i);
  // The length excludes the tag and length words but includes the table. With no glyphs, at is 60,
  // so the length is 60 + 512 − 8 = 564.
  f.chunkLength = at + 512 - 8;
  f.Put32(4, f.chunkLength);
  // The atlas entry lies right after the chunk. Its offset goes at record +28, and the width and
  // height at entry +4 and +6.
  const uint32_t entry = at + 512;
  f.Put32(rec + 28, entry);
  f.Put16(entry + 4, atlasW);
  f.Put16(entry + 6, atlasH);
  f.Put16(entry + 20, 0);
  return f;
}

class FontChunk : public ::testing::Test {
 protected:
  void TearDown() override { Font_Clear(); }
};

TEST_F(FontChunk, ReadsRecordsAndSortsGlyphs) {
  // The glyphs are written B before A and must come out sorted by code. Advance gives a glyph's
  // shift, or 0 for a glyph that is absent.
  FontImage img = Build({{'B', 10, 0, 8, 14, 9, 1, {}}, {'A', 0, 0, 9, 12, 10, 0, {{'B', -1}, {'V', -2}}}}, 32, 16);
  Font_ReadChunk(img.Chunk());
  ASSERT_EQ(Font_Count(), 1);
  const CFontMavrin* f = Font_Get(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, 12);
  EXPECT_TRUE(f->bold);
  EXPECT_FALSE(f->italic);
  EXPECT_EQ(f->first, 32);
  EXPECT_EQ(f->last, 127);
  EXPECT_EQ(f->antiAlias, 4);
  EXPECT_EQ(f->xscale, 1.0);
  EXPECT_EQ(f->yscale, 2.0);
  EXPECT_EQ(f->atlasWidth, 32);
  EXPECT_EQ(f->lineHeight, 14);
  ASSERT_EQ(f->glyphs.size(), 2u);
  EXPECT_EQ(f->glyphs[0].code, 'A');
  EXPECT_EQ(f->glyphs[1].code, 'B');
  const FontGlyph* a = f->Find('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->shift, 10);
  ASSERT_EQ(a->kerning.size(), 2u);
  EXPECT_EQ(a->kerning[1], (std::pair<uint16_t, int16_t>{'V', -2}));
  EXPECT_EQ(f->Find('C'), nullptr);
  EXPECT_EQ(f->Advance('B'), 9);
  EXPECT_EQ(f->Advance('Z'), 0);
  EXPECT_EQ(Font_CodeTableEntry(0), 1000);
  EXPECT_EQ(Font_CodeTableEntry(255), 1255);
  // Build stores no name, so font 0 reads as "". An index past the count gives "<undefined>".
  EXPECT_EQ(Font_GetName(0), std::string(""));
  EXPECT_EQ(Font_GetName(3), std::string("<undefined>"));
}

TEST_F(FontChunk, AntiAliasLevelDefaultsToThree) {
  FontImage img = Build({}, 0, 0, 32);
  Font_ReadChunk(img.Chunk());
  EXPECT_EQ(Font_Get(0)->antiAlias, 3);
  EXPECT_EQ(Font_CodeTableEntry(7), 1007);
  Font_Clear();
  EXPECT_EQ(Font_CodeTableEntry(7), 7);  // no FONT chunk: the codes themselves
}

// Each corruption gives a DataError naming what is wrong.
TEST_F(FontChunk, CorruptRecordsAreRefused) {
  // Some corruptions rebuild the image with a glyph outside the 32×16 atlas; the others patch one
  // field of the good image in place.
  struct Case {
    const char* what;
    void (*corrupt)(FontImage&);
    const char* message;
  } cases[] = {
      {"glyph beyond the atlas width", [](FontImage& f) { f = Build({{'A', 30, 0, 4, 8, 4, 0, {}}}, 32, 16); },
       "lies outside its atlas"},
      {"glyph beyond the atlas height", [](FontImage& f) { f = Build({{'A', 0, 10, 4, 8, 4, 0, {}}}, 32, 16); },
       "lies outside its atlas"},
      {"negative glyph size", [](FontImage& f) { f = Build({{'A', 0, 0, -4, 8, 4, 0, {}}}, 32, 16); },
       "lies outside its atlas"},
      {"glyph count beyond the chunk", [](FontImage& f) { f.Put32(f.glyphCountAt, 100000); },
       "glyph list of font 0"},
      {"glyph reference outside the chunk", [](FontImage& f) { f.Put32(f.glyphCountAt + 4, 2); },
       "glyph record of font 0"},
      {"kerning pairs beyond the chunk",
       [](FontImage& f) {
         f = Build({{'A', 0, 0, 4, 8, 4, 0, {}}}, 32, 16);
         // glyphCountAt + 8 is the only glyph's record, past the count and one offset word, and
         // +14 within it is its kerning count.
         f.Put16(f.glyphCountAt + 8 + 14, 5000);
       },
       "kerning pairs of font 0"},
      {"atlas outside the file", [](FontImage& f) { f.Put32(16 + 28, 0x7FFFFFF0); }, "atlas of font 0"},
      {"no room for the character table", [](FontImage& f) { f.chunkLength = 100; }, "character table"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh good image, so patches never stack.
    FontImage img = Build({{'A', 0, 0, 4, 8, 4, 0, {}}}, 32, 16);
    c.corrupt(img);
    try {
      Font_ReadChunk(img.Chunk());
      ADD_FAILURE() << c.what << ": read without error";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // Clearing after each case, error or not, starts the next read with no fonts loaded.
    Font_Clear();
  }
}

}  // namespace
