/*
 * Wraps FreeType for one font at one size. The process shares a single library handle, started on
 * the first Open and ended by DoneLibrary. Each FontFace owns the font bytes its face reads from.
 * Open must succeed before any query answers, and each query loads its glyph afresh into the
 * face's one glyph slot. Values in 26.6 fixed point become whole pixels by rounding up.
 */
#include "font/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace {

FT_Library g_library = nullptr;
int g_libraryError = 0;
// Once the start has been tried, a failure is not retried until DoneLibrary clears these.
bool g_libraryTried = false;

// Rounds 26.6 values up to whole pixels: 64 gives 1, 65 gives 2 and -65 gives -1.
int Ceil64(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

}  // namespace

struct FontFace::Impl {
  // FreeType reads a memory face from this buffer without copying it, so data must stay unchanged
  // while face is open.
  std::vector<uint8_t> data;
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

FontFace::FontFace() : impl_(std::make_unique<Impl>()) {}
FontFace::~FontFace() = default;

int FontFace::InitLibrary() {
  if (!g_libraryTried) {
    g_libraryTried = true;
    g_libraryError = FT_Init_FreeType(&g_library);
    if (g_libraryError) g_library = nullptr;
  }
  return g_libraryError;
}

void FontFace::DoneLibrary() {
  if (g_library) FT_Done_FreeType(g_library);
  g_library = nullptr;
  g_libraryTried = false;
  g_libraryError = 0;
}

bool FontFace::Open(std::vector<uint8_t> data, int size, Failure& failure, int& error) {
  failure = Failure::None;
  error = InitLibrary();
  if (error || !g_library) {
    failure = Failure::Library;
    return false;
  }
  // The old face is closed before its bytes are replaced, since it still reads them.
  if (impl_->face) FT_Done_Face(impl_->face);
  impl_->face = nullptr;
  impl_->data = std::move(data);
  FT_Face face = nullptr;
  error = FT_New_Memory_Face(g_library, impl_->data.data(), static_cast<FT_Long>(impl_->data.size()), 0, &face);
  if (error) {
    failure = Failure::Open;
    return false;
  }
  impl_->face = face;
  // The size is in points times 64 (26.6). A resolution of 0 means FreeType's default of 72 dpi,
  // so size 12 is 12 pixels per em. Sizes are held to 1 through 4096.
  error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::clamp(size, 1, 4096)) * 64, 0, 0);
  if (error) {
    failure = Failure::Size;
    return false;
  }
  error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (error) {
    failure = Failure::Charmap;
    return false;
  }
  return true;
}

bool FontFace::IsOpen() const { return impl_->face != nullptr; }

std::vector<uint32_t> FontFace::Characters() const {
  std::vector<uint32_t> out;
  if (!impl_->face) return out;
  FT_UInt index = 0;
  FT_ULong c = FT_Get_First_Char(impl_->face, &index);
  while (index != 0) {
    out.push_back(static_cast<uint32_t>(c));
    c = FT_Get_Next_Char(impl_->face, c, &index);
  }
  return out;
}

bool FontFace::Metrics(uint32_t code, FaceGlyphMetrics& m) const {
  FT_Face f = impl_->face;
  if (!f) return false;
  FT_UInt gi = FT_Get_Char_Index(f, code);
  if (FT_Load_Glyph(f, gi, FT_LOAD_DEFAULT)) return false;
  const FT_Glyph_Metrics& gm = f->glyph->metrics;
  m.width = Ceil64(gm.width);
  // Measures from the line top down to the glyph bottom: ascender 12, bearing 9 and height 9 (in
  // pixels) give 12 - 9 + 9 = 12. Negative results count as 0.
  m.height = std::max(0, Ceil64(f->size->metrics.ascender - gm.horiBearingY + gm.height));
  m.shift = Ceil64(f->glyph->advance.x);
  m.offset = Ceil64(gm.horiBearingX);
  return true;
}

int FontFace::Advance(uint32_t code) const {
  FT_Face f = impl_->face;
  if (!f || FT_Load_Glyph(f, FT_Get_Char_Index(f, code), FT_LOAD_DEFAULT)) return 0;
  return Ceil64(f->glyph->advance.x);
}

bool FontFace::HasKerning() const { return impl_->face && FT_HAS_KERNING(impl_->face); }

int FontFace::Kerning(uint32_t left, uint32_t right) const {
  FT_Face f = impl_->face;
  if (!f) return 0;
  FT_Vector k{};
  if (FT_Get_Kerning(f, FT_Get_Char_Index(f, left), FT_Get_Char_Index(f, right), FT_KERNING_DEFAULT, &k)) return 0;
  return Ceil64(k.x);
}

int FontFace::LineHeight() const { return impl_->face ? Ceil64(impl_->face->size->metrics.height) : 0; }
int FontFace::Ascender() const { return impl_->face ? Ceil64(impl_->face->size->metrics.ascender) : 0; }
int FontFace::MaxAdvance() const { return impl_->face ? Ceil64(impl_->face->size->metrics.max_advance) : 0; }

bool FontFace::Render(uint32_t code, bool antialias, FaceGlyphImage& out) const {
  out = FaceGlyphImage{};
  FT_Face f = impl_->face;
  if (!f) return false;
  FT_UInt gi = FT_Get_Char_Index(f, code);
  if (FT_Load_Glyph(f, gi, antialias ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO)) return false;
  if (FT_Render_Glyph(f->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) return false;
  const FT_Bitmap& b = f->glyph->bitmap;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = f->glyph->bitmap_left;
  out.top = Ceil64(f->size->metrics.ascender) - f->glyph->bitmap_top;
  out.alpha.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    for (int x = 0; x < out.width; ++x) {
      uint8_t a;
      // Mono rows pack eight pixels per byte, with the leftmost in the high bit. Other pixel modes
      // come out fully transparent.
      if (b.pixel_mode == FT_PIXEL_MODE_MONO) a = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) a = row[x];
      else a = 0;
      out.alpha[static_cast<size_t>(y) * out.width + x] = a;
    }
  }
  return true;
}
