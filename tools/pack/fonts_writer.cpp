/*
 * Renders a font file into one glyph atlas and glyph table, then serializes fonts into the FONT
 * chunk. Font_Render opens the face at the font's size, measures each wanted character, renders
 * the visible ones, gathers kerning, shelf-packs the padded glyph boxes into a power-of-two-wide
 * atlas and finally replaces font.glyphs with the placed records. WriteFonts later writes those
 * records, referring to each font's atlas through its texture-page entry index.
 */
#include "pack/fonts_writer.h"

#include <algorithm>

#include "font/face.h"

namespace {

constexpr int kPad = 2;  // transparent pixels between glyphs: drawing samples half a texel beyond

// Saturates to the int16_t range, so metrics beyond it store as -32768 or 32767 instead of
// wrapping.
int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

bool Font_Render(const std::vector<uint8_t>& fileData, FontDef& font, PackImage& atlas, std::string& error) {
  FontFace face;
  FontFace::Failure failure;
  int code = 0;
  if (!face.Open(fileData, font.size, failure, code)) {
    error = failure == FontFace::Failure::Open ? "is not a font FreeType can open"
            : failure == FontFace::Failure::Size ? "cannot be set to that size"
            : failure == FontFace::Failure::Charmap ? "has no Unicode character map"
                                                    : "cannot be read: FreeType could not start";
    // The FreeType error code is appended whichever failure occurred.
    error += " (FreeType error " + std::to_string(code) + ")";
    return false;
  }
  const bool antialias = font.antiAlias != 0;
  struct Rendered {
    FontGlyphDef def;
    FaceGlyphImage image;
  };
  std::vector<Rendered> glyphs;
  std::vector<uint32_t> chars = face.Characters();
  // Sorted so each candidate code can be looked up by binary search.
  std::sort(chars.begin(), chars.end());
  for (int c = font.first; c <= font.last; ++c) {
    // The space is tried even when the character map lacks it; other absent codes, and codes
    // without metrics, get no glyph.
    if (c != ' ' && !std::binary_search(chars.begin(), chars.end(), static_cast<uint32_t>(c))) continue;
    FaceGlyphMetrics m;
    if (!face.Metrics(static_cast<uint32_t>(c), m)) continue;
    Rendered r;
    r.def.code = static_cast<uint16_t>(c);
    r.def.width = Clamp16(m.width);
    r.def.height = Clamp16(m.height);
    r.def.shift = Clamp16(m.shift);
    r.def.offset = Clamp16(m.offset);
    // Glyphs with an empty box, such as a space, keep their metrics but get no image.
    if (m.width > 0 && m.height > 0) face.Render(static_cast<uint32_t>(c), antialias, r.image);
    glyphs.push_back(std::move(r));
  }
  // Every ordered pair is queried, a glyph with itself included, and only nonzero amounts are
  // stored under the left glyph.
  if (face.HasKerning())
    for (Rendered& g : glyphs)
      for (const Rendered& o : glyphs)
        if (int k = face.Kerning(g.def.code, o.def.code); k != 0) g.def.kerning.emplace_back(o.def.code, Clamp16(k));

  // Shelves across the narrowest power-of-two width that keeps the atlas about square.
  int64_t area = 0;
  for (const Rendered& g : glyphs) area += static_cast<int64_t>(g.def.width + kPad) * (g.def.height + kPad);
  // Width doubles from 64 until its square covers the padded area or it reaches 4096, e.g. an area
  // of 10000 gives 128 since 64 squared is only 4096.
  int width = 64;
  while (static_cast<int64_t>(width) * width < area && width < 4096) width *= 2;
  int x = kPad, y = kPad, shelf = 0;
  for (Rendered& g : glyphs) {
    // A glyph that would cross the right edge, counting its pad, opens a new shelf below the
    // tallest glyph of the current one.
    if (x + g.def.width + kPad > width) {
      x = kPad;
      y += shelf + kPad;
      shelf = 0;
    }
    g.def.x = Clamp16(x);
    g.def.y = Clamp16(y);
    x += g.def.width + kPad;
    shelf = std::max<int>(shelf, g.def.height);
  }
  atlas.width = width;
  atlas.height = std::max(1, y + shelf + kPad);
  // Every pixel starts as white with zero alpha, so padding and uncovered areas are transparent.
  atlas.pixels.assign(static_cast<size_t>(atlas.width) * atlas.height, 0x00FFFFFFu);
  for (const Rendered& g : glyphs) {
    const FaceGlyphImage& img = g.image;
    for (int row = 0; row < img.height; ++row) {
      // The image's top offset places its rows within the glyph box; rows and columns outside the
      // box are clipped.
      const int dy = img.top + row;
      if (dy < 0 || dy >= g.def.height) continue;
      for (int col = 0; col < img.width && col < g.def.width; ++col) {
        const uint32_t a = img.alpha[static_cast<size_t>(row) * img.width + col];
        // Glyph coverage goes into the top byte as alpha over white.
        atlas.pixels[static_cast<size_t>(g.def.y + dy) * atlas.width + g.def.x + col] = (a << 24) | 0xFFFFFFu;
      }
    }
  }
  font.glyphs.clear();
  // Glyphs were added in ascending code order, so font.glyphs stays sorted by code.
  for (Rendered& g : glyphs) font.glyphs.push_back(std::move(g.def));
  return true;
}

void WriteFonts(GameDataWriter& w, const std::vector<FontDef>& fonts, const ChunkBuilder& tpag, size_t entryCount) {
  ChunkBuilder& c = w.AddChunk("FONT");
  ByteWriter& out = c.Out();
  c.BeginList(static_cast<uint32_t>(fonts.size()));
  for (size_t i = 0; i < fonts.size(); ++i) {
    const FontDef& f = fonts[i];
    // A font not present gets no record.
    if (!f.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(f.name);
    c.StringRef(f.faceName);
    out.I32(f.size);
    out.U32(f.bold);
    out.U32(f.italic);
    // Not given (-1) stores 0 and any other value v stores v + 1 in the top byte beside the first
    // code, e.g. first 32 with antiAlias 1 gives 32 | 2 << 24.
    const uint32_t aa = f.antiAlias < 0 ? 0 : static_cast<uint32_t>(f.antiAlias + 1);
    out.U32((static_cast<uint32_t>(f.first) & 0xFFFF) | (aa << 24));
    out.U32(static_cast<uint32_t>(f.last));
    if (f.entry < 0) c.NullRef();
    else c.RefTo(tpag, TexturePagePacker::EntryOffset(entryCount, static_cast<size_t>(f.entry)));
    out.F32(f.xscale);
    out.F32(f.yscale);
    out.U32(static_cast<uint32_t>(f.glyphs.size()));
    std::vector<size_t> slots;
    // One reference per glyph is reserved first, so the pointer table precedes the glyph records
    // and each slot is patched once its record's position is known.
    for (size_t g = 0; g < f.glyphs.size(); ++g) slots.push_back(c.ReserveRef());
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
      const FontGlyphDef& gl = f.glyphs[g];
      c.PatchLocalRef(slots[g], c.Pos());
      out.U16(gl.code);
      // Signed fields are written as their 16-bit two's complement patterns.
      for (int16_t v : {gl.x, gl.y, gl.width, gl.height, gl.shift, gl.offset}) out.U16(static_cast<uint16_t>(v));
      out.U16(static_cast<uint16_t>(gl.kerning.size()));
      for (auto [other, amount] : gl.kerning) {
        out.U16(other);
        out.U16(static_cast<uint16_t>(amount));
      }
    }
    // Each font's data ends on a four-byte boundary since glyph records are made of 16-bit values.
    out.Align(4);
  }
  // The character table of sprite fonts: the codes 0..255 themselves.
  for (int i = 0; i < 256; ++i) out.U16(static_cast<uint16_t>(i));
}
