// The font table: the FONT reader, look-ups, glyph search and the slots.
#include "font/font.h"

#include <algorithm>
#include <cmath>

#include "core/bytes.h"
#include "font/face.h"
#include "graphics/texture.h"

namespace {

// Holds one slot per font index. A null slot is a font the chunk left out or one that font_delete
// removed.
std::vector<std::unique_ptr<CFontMavrin>> g_fonts;
// The 256 codes from the chunk's last 512 bytes, which CodesFrom uses to map frame numbers for
// sprite fonts.
uint16_t g_codeTable[256];
bool g_haveCodeTable = false;

constexpr uint32_t kRecordSize = 44;  // up to the glyph list
constexpr uint32_t kGlyphSize = 16;   // seven fields and the kerning-pair count
constexpr uint32_t kCodeTableBytes = 512;
constexpr uint32_t kEntryBytes = 22;

int16_t I16(const ByteView& f, uint64_t off) { return static_cast<int16_t>(f.U16(off)); }

// Calls Font_Clear first, so reading again replaces every font. The length check comes before
// anything is read: a 4-byte count, n references of 4 bytes and the 512-byte table, so n = 3 needs
// at least 528 bytes.
void ReadFont(const GameDataChunk& c) {
  Font_Clear();
  c.ValidateList();
  const ByteView f = c.file;
  const uint32_t n = c.ListCount();
  const uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.length;
  if (c.length < 4ull + 4ull * n + kCodeTableBytes)
    ThrowDataError("FONT: the chunk (%u bytes) has no room for its %u references and the character table", c.length,
                   n);
  // Everything a record refers to lies between the list and the character table.
  const uint64_t tableAt = chunkEnd - kCodeTableBytes;
  // Accepts [off, off + len) only inside the chunk and before the table. Comparing len with
  // tableAt - off avoids the overflow that off + len could reach.
  auto inChunk = [&](uint32_t i, uint64_t off, uint64_t len, const char* what) {
    if (off < c.offset || off > tableAt || len > tableAt - off)
      ThrowDataError("FONT: the %s of font %u (offset %llu, %llu bytes) lies outside the chunk", what, i,
                     static_cast<unsigned long long>(off), static_cast<unsigned long long>(len));
  };
  for (int k = 0; k < 256; ++k) g_codeTable[k] = f.U16(tableAt + 2ull * k);
  g_haveCodeTable = true;

  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t rec = c.ListEntry(i);
    // A zero reference keeps its index as an empty slot, so later fonts keep theirs.
    if (!rec) {
      g_fonts.emplace_back();
      continue;
    }
    inChunk(i, rec, kRecordSize, "record");
    auto font = std::make_unique<CFontMavrin>();
    if (uint32_t ref = f.U32(rec)) font->name = std::string(f.String(ref));
    if (uint32_t ref = f.U32(rec + 4)) font->faceName = std::string(f.String(ref));
    font->size = f.I32(rec + 8);
    font->bold = f.U32(rec + 12) != 0;
    font->italic = f.U32(rec + 16) != 0;
    // first sits in the low 16 bits, charset in the next 8 and antialias in the top 8. For
    // antialias, 0 means 3 and any other n means n - 1, so 0x02010020 gives first 32, charset 1
    // and antialias 1.
    const uint32_t range = f.U32(rec + 20);
    font->first = static_cast<int>(range & 0xFFFF);
    font->charset = static_cast<int>((range >> 16) & 0xFF);
    const uint32_t aa = range >> 24;
    font->antiAlias = aa == 0 ? 3 : static_cast<int>(aa) - 1;
    font->last = static_cast<int>(f.U32(rec + 24));
    font->entryOffset = f.U32(rec + 28);
    const float xs = f.F32(rec + 32), ys = f.F32(rec + 36);
    // A scale that is no number would only make every quad vanish.
    font->xscale = std::isfinite(xs) ? xs : 1.0;
    font->yscale = std::isfinite(ys) ? ys : 1.0;
    const uint32_t count = f.U32(rec + 40);
    inChunk(i, rec + kRecordSize, 4ull * count, "glyph list");

    int atlasW = 0, atlasH = 0;
    if (font->entryOffset) {
      if (!f.Contains(font->entryOffset, kEntryBytes))
        ThrowDataError("FONT: the atlas of font %u (offset %u) lies outside the file", i, font->entryOffset);
      atlasW = I16(f, font->entryOffset + 4);
      atlasH = I16(f, font->entryOffset + 6);
      font->entryResolved = false;  // TPAG usually follows: the entry is found on first use
    }
    font->atlasWidth = atlasW;
    font->atlasHeight = atlasH;
    font->glyphs.reserve(count);
    for (uint32_t g = 0; g < count; ++g) {
      const uint32_t at = f.U32(rec + kRecordSize + 4ull * g);
      inChunk(i, at, kGlyphSize, "glyph record");
      FontGlyph gl;
      gl.code = f.U16(at);
      gl.x = I16(f, at + 2);
      gl.y = I16(f, at + 4);
      gl.width = I16(f, at + 6);
      gl.height = I16(f, at + 8);
      gl.shift = I16(f, at + 10);
      gl.offset = I16(f, at + 12);
      // A font without an atlas has a size of 0 x 0, so only empty glyphs at (0, 0) pass.
      if (gl.x < 0 || gl.y < 0 || gl.width < 0 || gl.height < 0 || gl.x + gl.width > atlasW ||
          gl.y + gl.height > atlasH)
        ThrowDataError("FONT: glyph %u (character %u) of font %u at (%d, %d) size %d x %d lies outside its atlas "
                       "(%d x %d)",
                       g, gl.code, i, gl.x, gl.y, gl.width, gl.height, atlasW, atlasH);
      const uint32_t pairs = f.U16(at + 14);
      inChunk(i, at + kGlyphSize, 4ull * pairs, "kerning pairs");
      gl.kerning.reserve(pairs);
      for (uint32_t p = 0; p < pairs; ++p)
        gl.kerning.emplace_back(f.U16(at + kGlyphSize + 4ull * p), I16(f, at + kGlyphSize + 4ull * p + 2));
      font->glyphs.push_back(std::move(gl));
    }
    // Sorting drops repeated codes, keeping the first one read.
    font->SortGlyphs();
    g_fonts.push_back(std::move(font));
  }
}

}  // namespace

CFontMavrin::CFontMavrin() = default;
// A cache page is freed with its font, which is why font_delete flushes queued quads first.
CFontMavrin::~CFontMavrin() {
  if (cache && TPage_Exists(cache->page)) TPage_Free(cache->page);
}

// This is a binary search, so glyphs must stay sorted by code; call SortGlyphs after any change.
const FontGlyph* CFontMavrin::Find(uint16_t code) const {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                             [](const FontGlyph& g, uint16_t c) { return g.code < c; });
  return it != glyphs.end() && it->code == code ? &*it : nullptr;
}

FontGlyph* CFontMavrin::Find(uint16_t code) {
  return const_cast<FontGlyph*>(static_cast<const CFontMavrin*>(this)->Find(code));
}

// The stable sort keeps glyphs of one code in their original order, so unique keeps the first one
// read. lineHeight becomes the tallest glyph's height, or 0 when there are no glyphs.
void CFontMavrin::SortGlyphs() {
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end(),
                           [](const FontGlyph& a, const FontGlyph& b) { return a.code == b.code; }),
               glyphs.end());
  lineHeight = 0;
  for (const FontGlyph& g : glyphs) lineHeight = std::max<int>(lineHeight, g.height);
}

void Font_RegisterChunkReader() { GameData_RegisterReader("FONT", ChunkPass::Load, ReadFont); }
void Font_ReadChunk(const GameDataChunk& chunk) { ReadFont(chunk); }

bool Font_Exists(int index) { return Font_Get(index) != nullptr; }
CFontMavrin* Font_Get(int index) {
  return index >= 0 && index < static_cast<int>(g_fonts.size()) ? g_fonts[index].get() : nullptr;
}
int Font_Count() { return static_cast<int>(g_fonts.size()); }

// Returns the first slot with that exact name, skipping empty slots.
int Font_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_fonts.size(); ++i)
    if (g_fonts[i] && g_fonts[i]->name == name) return static_cast<int>(i);
  return -1;
}

const char* Font_GetName(int index) {
  const CFontMavrin* f = Font_Get(index);
  return f ? f->name.c_str() : "<undefined>";
}

int Font_Append(std::unique_ptr<CFontMavrin> font) {
  g_fonts.push_back(std::move(font));
  return static_cast<int>(g_fonts.size()) - 1;
}

// An out-of-range index is ignored, and the passed font is then destroyed along with the pointer.
void Font_Replace(int index, std::unique_ptr<CFontMavrin> font) {
  if (index < 0 || index >= static_cast<int>(g_fonts.size())) return;
  g_fonts[index] = std::move(font);
}

void Font_Delete(int index) {
  if (index >= 0 && index < static_cast<int>(g_fonts.size())) g_fonts[index].reset();
}

// Without a table, Font_CodeTableEntry maps each code to itself.
void Font_Clear() {
  g_fonts.clear();
  g_haveCodeTable = false;
}

// Outside 0 to 255 the answer is 0. With no table read, 65 stays 65.
uint16_t Font_CodeTableEntry(int i) {
  if (i < 0 || i > 255) return 0;
  return g_haveCodeTable ? g_codeTable[i] : static_cast<uint16_t>(i);
}

// The lookup runs once and its answer, found or not, is kept. A font read from the chunk starts
// unresolved.
int Font_AtlasEntry(CFontMavrin& f) {
  if (!f.entryResolved) {
    f.entry = TPE_FindByOffset(f.entryOffset);
    f.entryResolved = true;
  }
  return f.entry;
}
