// System fonts: a font file read whole and opened with FreeType; glyphs carry
// metrics only until drawn, when they are rendered into a cell of the font's
// 512 x 512 cache page.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/console.h"
#include "font/face.h"
#include "font/font.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "file/paths.h"

namespace {

// A font file larger than this is not read: no font needs it and game code must
// not be able to make the runtime swallow any file it names.
constexpr std::streamsize kMaxFontFileBytes = 64 << 20;

// The library is set up (and its failure logged) with the font table.
bool LibraryReady() { return FontFace::InitLibrary() == 0; }

// Cells are the face's widest advance and line height plus 2 pixels each, tiled inside a 2-pixel
// border of the page. For example, an advance of 20 and a line height of 30 give 22 x 32 cells:
// 508 / 22 = 23 across and 508 / 32 = 15 down, so 345 cells. Each cell starts free, with code -1.
// Without a texture device no page is made and page stays -1.
void MakeCache(CFontMavrin& f) {
  auto cache = std::make_unique<FontGlyphCache>();
  cache->cellWidth = std::max(1, f.face->MaxAdvance()) + 2;
  cache->cellHeight = std::max(1, f.face->LineHeight()) + 2;
  const int across = (FontGlyphCache::kSide - 4) / cache->cellWidth;
  const int down = (FontGlyphCache::kSide - 4) / cache->cellHeight;
  for (int row = 0; row < down; ++row)
    for (int col = 0; col < across; ++col)
      cache->cells.push_back({2 + col * cache->cellWidth, 2 + row * cache->cellHeight, -1});
  // The page starts with every alpha byte 0, so a free cell draws nothing.
  if (Texture_Device()) {
    std::vector<uint8_t> clear(static_cast<size_t>(FontGlyphCache::kSide) * FontGlyphCache::kSide, 0);
    cache->page = TPage_NewFromAlpha(FontGlyphCache::kSide, FontGlyphCache::kSide, clear.data());
  }
  f.cache = std::move(cache);
}

// The font's settings without a face: what a font that could not be opened keeps.
std::unique_ptr<CFontMavrin> FaceLessFont(const std::string& fileName, int size, bool bold, bool italic, int first,
                                          int last) {
  // Such a font has no glyphs, face or cache, so IsSystem is false, every Advance is 0 and
  // lineHeight stays 0.
  auto f = std::make_unique<CFontMavrin>();
  f->faceName = fileName;
  f->size = size;
  f->bold = bold;
  f->italic = italic;
  f->first = first;
  f->last = last;
  return f;
}

}  // namespace

// Steps run in order: open the face, add a space glyph and then one glyph per mapped character,
// gather kerning, sort, build the cache, take the line height. Any failure before the glyphs
// returns the face-less font.
std::unique_ptr<CFontMavrin> Font_MakeSystemFromData(std::vector<uint8_t> data, const std::string& fileName, int size,
                                                     bool bold, bool italic, int first, int last) {
  std::unique_ptr<CFontMavrin> f = FaceLessFont(fileName, size, bold, italic, first, last);
  if (!LibraryReady()) return f;
  f->face = std::make_unique<FontFace>();
  FontFace::Failure failure;
  int error = 0;
  // On failure the step that failed picks the log line, and the FreeType error is shown in hex and
  // in decimal. The face is then dropped so that IsSystem stays false.
  if (!f->face->Open(std::move(data), size, failure, error)) {
    if (failure == FontFace::Failure::Open)
      OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error,
                           fileName.c_str());
    else if (failure == FontFace::Failure::Size)
      OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
    else if (failure == FontFace::Failure::Charmap)
      OutputConsole.Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                           error);
    f->face.reset();
    return f;
  }
  const FontFace& face = *f->face;
  // The space is pushed first with only an advance, and the loop skips ' ', so the font has
  // exactly one space glyph whether or not the charmap maps one.
  FontGlyph space;
  space.code = ' ';
  space.shift = static_cast<int16_t>(face.Advance(' '));
  f->glyphs.push_back(space);
  std::vector<uint32_t> chars = face.Characters();
  for (uint32_t c : chars) {
    // Glyph codes are 16-bit, so characters above 0xFFFF are left out, as are characters whose
    // metrics cannot be read.
    if (c == ' ' || c > 0xFFFF) continue;
    FaceGlyphMetrics m;
    if (!face.Metrics(c, m)) continue;
    FontGlyph g;
    g.code = static_cast<uint16_t>(c);
    // The metrics are clamped into the int16_t glyph fields, and width and height are never
    // negative.
    g.width = static_cast<int16_t>(std::clamp(m.width, 0, 32767));
    g.height = static_cast<int16_t>(std::clamp(m.height, 0, 32767));
    g.shift = static_cast<int16_t>(std::clamp(m.shift, -32768, 32767));
    g.offset = static_cast<int16_t>(std::clamp(m.offset, -32768, 32767));
    f->glyphs.push_back(g);
  }
  // Pairs are collected within the font's character range: a whole Unicode map
  // against itself is millions of look-ups, and drawing does not apply them.
  if (face.HasKerning()) {
    // Both loops walk the full glyph list but keep only codes in [first, last]. A range of 32..126
    // costs at most 95 x 95 look-ups, and only non-zero amounts are stored.
    for (FontGlyph& g : f->glyphs) {
      if (g.code < first || g.code > last) continue;
      for (const FontGlyph& o : f->glyphs) {
        if (o.code < first || o.code > last) continue;
        const int k = face.Kerning(g.code, o.code);
        if (k != 0) g.kerning.emplace_back(o.code, static_cast<int16_t>(k));
      }
    }
  }
  // SortGlyphs also sets lineHeight from the glyph heights; the face's line height assigned below
  // replaces it, so the order of these lines matters.
  f->SortGlyphs();
  MakeCache(*f);
  f->lineHeight = face.LineHeight();
  return f;
}

std::unique_ptr<CFontMavrin> Font_MakeSystem(const std::string& fileName, int size, bool bold, bool italic, int first,
                                             int last) {
  // An empty path counts as not found.
  const std::string path = File_ReadPath(fileName.c_str());
  std::vector<uint8_t> data;
  bool found = !path.empty();
  if (found) {
    // Opening at the end makes tellg give the size. An unopenable file, one over kMaxFontFileBytes
    // or a short read all count as not found.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamsize length = in ? static_cast<std::streamsize>(in.tellg()) : -1;
    found = length >= 0 && length <= kMaxFontFileBytes;
    if (found) {
      in.seekg(0);
      data.resize(static_cast<size_t>(length));
      found = static_cast<bool>(in.read(reinterpret_cast<char*>(data.data()), length));
    }
  }
  if (!found) {
    OutputConsole.Output("FreeType :: unable to find font file %s\n", fileName.c_str());
    return FaceLessFont(fileName, size, bold, italic, first, last);
  }
  return Font_MakeSystemFromData(std::move(data), fileName, size, bold, italic, first, last);
}

// A glyph whose x and y are both non-negative already holds a cell. Otherwise the cell at the back
// of the list, the least recently assigned, is taken and moved to the front. Rendering writes into
// the texture's CPU shadow, so a page without one cannot cache.
bool Font_CacheGlyph(CFontMavrin& f, FontGlyph& g) {
  if (g.x >= 0 && g.y >= 0) return true;
  FontGlyphCache* cache = f.cache.get();
  if (!cache || !f.face || cache->cells.empty()) return false;
  CTexture* t = TPage_GetTexture(cache->page);
  if (!t || t->shadow.empty()) return false;
  FontGlyphCache::Cell cell = cache->cells.back();
  cache->cells.pop_back();
  if (cell.code >= 0) {
    // The open batch may still draw the glyph that held the cell.
    Batch_Flush();
    // The evicted glyph goes back to -1 so that its next draw renders it again.
    if (FontGlyph* old = f.Find(static_cast<uint16_t>(cell.code))) old->x = old->y = -1;
  }
  cell.code = g.code;
  cache->cells.insert(cache->cells.begin(), cell);

  // The pitch is in 32-bit texels. The cell is cleared to white with alpha 0, clipped where it
  // would pass the texture's edge.
  const int pitch = t->textureWidth;
  auto* px = reinterpret_cast<uint32_t*>(t->shadow.data());
  const int cw = std::min(cache->cellWidth, t->textureWidth - cell.x);
  const int ch = std::min(cache->cellHeight, t->textureHeight - cell.y);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) px[static_cast<size_t>(cell.y + y) * pitch + cell.x + x] = 0x00FFFFFFu;
  FaceGlyphImage img;
  // Coverage becomes the alpha over white, so the vertex colour tints the glyph. Rows are placed
  // from img.top, rows outside the cell are skipped and columns are cut at the cell width.
  if (f.face->Render(g.code, f.antiAlias != 0, img)) {
    for (int y = 0; y < img.height; ++y) {
      const int dy = img.top + y;
      if (dy < 0 || dy >= ch) continue;
      for (int x = 0; x < img.width && x < cw; ++x)
        px[static_cast<size_t>(cell.y + dy) * pitch + cell.x + x] =
            (static_cast<uint32_t>(img.alpha[static_cast<size_t>(y) * img.width + x]) << 24) | 0xFFFFFFu;
    }
  }
  Texture_UploadRect(t, cell.x, cell.y, cw, ch);
  g.x = static_cast<int16_t>(cell.x);
  g.y = static_cast<int16_t>(cell.y);
  // The size is held 2 pixels under the cell so the glyph's rectangle stays inside its cell.
  g.width = static_cast<int16_t>(std::min<int>(g.width, cache->cellWidth - 2));
  g.height = static_cast<int16_t>(std::min<int>(g.height, cache->cellHeight - 2));
  return true;
}

void Font_ShutdownFreeType() {
  FontFace::DoneLibrary();
}
