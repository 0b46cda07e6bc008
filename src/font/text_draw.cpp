// Drawing text: lines laid out by layout.cpp, aligned, and drawn as one run of
// glyph quads per line through the batcher (sprite fonts draw their frames).
#include <algorithm>
#include <cmath>

#include "font/font.h"
#include "graphics/batch.h"
#include "graphics/texture.h"
#include "sprites/frame_draw.h"
#include "sprites/sprite.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Characters per batch request: a line of a huge string goes in bounded pieces.
constexpr size_t kCharsPerRequest = 4096;

// The one drawing state shared by the Text_Set functions, Text_CurrentFont and Text_Draw.
TextState g_state;

// Point maps a line-local offset (lx, ly) from the origin (ox, oy) to the screen, with y pointing
// down. At an angle of 90, cs is 0 and sn is 1, so local (10, 0) lands at (ox, oy - 10), straight
// up. angle stays in degrees for sprite drawing.
struct Axes {
  double cs = 1, sn = 0;  // x axis (cs, -sn), y axis (sn, cs) on screen
  double angle = 0;
  bool rotated = false;
  void Point(double ox, double oy, double lx, double ly, float& x, float& y) const {
    x = static_cast<float>(ox + lx * cs + ly * sn);
    y = static_cast<float>(oy - lx * sn + ly * cs);
  }
};

// The width is in unscaled pixels, the same units as the pos values passed to GlyphColours.
struct LineColours {
  bool gradient = false;
  uint32_t plain = 0;  // 0xAARRGGBB
  uint32_t c[4] = {};  // game colours
  uint32_t alpha = 255;
  double width = 1;    // of the line, for the gradient positions
};

// Only the low three bytes are blended, with t clamped to 0..1, and the top byte comes out 0.
// Mixing 0x0000FF and 0x00FF00 at t = 0.5 rounds each channel to 128 and gives 0x008080.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// Corner colours (top-left, top-right, bottom-right, bottom-left) of a glyph
// between pen positions from and to along the line.
void GlyphColours(const LineColours& lc, double from, double to, uint32_t (&out)[4]) {
  if (!lc.gradient) {
    out[0] = out[1] = out[2] = out[3] = lc.plain;
    return;
  }
  const double w = lc.width > 0 ? lc.width : 1;
  const double tl = from / w, tr = to / w;
  out[0] = Draw_VertexColour(Mix(lc.c[0], lc.c[1], tl), lc.alpha);
  out[1] = Draw_VertexColour(Mix(lc.c[0], lc.c[1], tr), lc.alpha);
  out[2] = Draw_VertexColour(Mix(lc.c[3], lc.c[2], tr), lc.alpha);
  out[3] = Draw_VertexColour(Mix(lc.c[3], lc.c[2], tl), lc.alpha);
}

// Where the glyphs of a font lie: a page and the origin of its atlas on it.
struct GlyphSource {
  CTexture* texture = nullptr;
  double texelW = 1, texelH = 1;
  double baseX = 0, baseY = 0;
};

// A system font uses its cache page and an explicit texturePage uses its own page, both with the
// atlas at origin 0. Otherwise the atlas entry gives the page and the atlas origin on it. False
// when there is no texture, and then the line is not drawn.
bool SourceOf(CFontMavrin& f, GlyphSource& src) {
  int page = f.texturePage;
  if (f.cache) {
    page = f.cache->page;
  } else if (page < 0) {
    const TexturePageEntry* e = TPE_Get(Font_AtlasEntry(f));
    if (!e) return false;
    page = e->texturePage;
    src.baseX = e->x;
    src.baseY = e->y;
  }
  const TexturePage* p = TPage_Get(page);
  if (!p || !p->texture) return false;
  src.texture = p->texture;
  src.texelW = p->texelWidth;
  src.texelH = p->texelHeight;
  return true;
}

// Caches the glyphs of text[from, to) of a system font; false when one of them
// lost its cell again before the end (more distinct characters than cells).
bool CacheRun(CFontMavrin& f, const Text16& s, size_t from, size_t to) {
  // The second pass catches glyphs that were cached early in the run and then lost their cell to a
  // later glyph of the same run, because the list recycles its oldest cells first.
  for (size_t i = from; i < to; ++i)
    if (FontGlyph* g = f.Find(s[i])) Font_CacheGlyph(f, *g);
  for (size_t i = from; i < to; ++i)
    if (const FontGlyph* g = f.Find(s[i]); g && g->x < 0) return false;
  return true;
}

void DrawQuadRun(CFontMavrin& f, const GlyphSource& src, const Text16& s, size_t from, size_t to, double ox,
                 double oy, const Axes& ax, double xs, double ys, const LineColours& lc, double& pen, double& pos) {
  // One request covers the whole run, at six vertices per character.
  Vertex24* v = Batch_Alloc24(gfx::PT_TRIANGLELIST, src.texture, static_cast<int>(6 * (to - from)));
  if (!v) return;
  const float z = Draw_Depth();
  const double m = f.margin;
  // Two triangles over the corners top-left, top-right, bottom-right and bottom-left: 0-1-2 and
  // 2-3-0.
  static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (size_t i = from; i < to; ++i, v += 6) {
    const FontGlyph* g = f.Find(s[i]);
    // A missing or uncached glyph still fills its six reserved vertices, as a zero-area quad at
    // the pen.
    if (!g || g->x < 0) {
      float px, py;
      ax.Point(ox, oy, pen, 0, px, py);
      for (int k = 0; k < 6; ++k) v[k] = Vertex24{px, py, z, 0, 0, 0};
      continue;
    }
    // Both the quad and its texture rectangle grow by the margin on each side (0.5 by default). On
    // screen the margin is not scaled.
    const double left = pen + g->offset * xs - m, right = pen + g->offset * xs + g->width * xs + m;
    const double top = -m, bottom = g->height * ys + m;
    float cx[4], cy[4];
    ax.Point(ox, oy, left, top, cx[0], cy[0]);
    ax.Point(ox, oy, right, top, cx[1], cy[1]);
    ax.Point(ox, oy, right, bottom, cx[2], cy[2]);
    ax.Point(ox, oy, left, bottom, cx[3], cy[3]);
    const double uL = (src.baseX + g->x - m) * src.texelW, uR = (src.baseX + g->x + g->width + m) * src.texelW;
    const double vT = (src.baseY + g->y - m) * src.texelH, vB = (src.baseY + g->y + g->height + m) * src.texelH;
    const float u[4] = {static_cast<float>(uL), static_cast<float>(uR), static_cast<float>(uR), static_cast<float>(uL)};
    const float w[4] = {static_cast<float>(vT), static_cast<float>(vT), static_cast<float>(vB), static_cast<float>(vB)};
    uint32_t col[4];
    // pos advances by the unscaled shift, so the gradient matches lc.width whatever the scale.
    GlyphColours(lc, pos, pos + g->shift, col);
    // Bit 0 and bit 16 of each corner colour are replaced by that corner's bits.
    if (Draw_CornerIds())
      for (int c = 0; c < 4; ++c) col[c] = (col[c] & ~0x00010001u) | Draw_CornerBits(c);
    for (int k = 0; k < 6; ++k) {
      const int c = kOrder[k];
      v[k] = Vertex24{cx[c], cy[c], z, col[c], u[c], w[c]};
    }
    pen += g->shift * xs;
    pos += g->shift;
  }
}

// Every non-space glyph that has a frame is drawn as its sprite frame, one draw each, without
// culling or runs. Gradients go through the frame image with four corner colours, and spaces only
// advance the pen.
void DrawSpriteLine(CFontMavrin& f, const Text16& s, const TextLine& line, double ox, double oy, const Axes& ax,
                    double xs, double ys, const LineColours& lc) {
  CSprite* spr = Sprite_Get(f.spriteIndex);
  if (!spr) return;
  double pen = 0, pos = 0;
  for (size_t i = line.start; i < line.end; ++i) {
    const FontGlyph* g = f.Find(s[i]);
    if (!g) continue;
    if (s[i] != kTextSpace && g->frame >= 0) {
      float px, py;
      ax.Point(ox, oy, pen + g->offset * xs, 0, px, py);
      if (lc.gradient) {
        FrameImage img;
        uint32_t col[4];
        GlyphColours(lc, pos, pos + g->shift, col);
        if (Sprite_FrameImage(*spr, g->frame, img))
          Frame_DrawGeneral(img, 0, 0, spr->width, spr->height, px, py, xs, ys, ax.angle, col[0], col[1], col[2],
                            col[3]);
      } else {
        Sprite_DrawExt(*spr, g->frame, px, py, xs, ys, ax.angle, lc.plain, true);
      }
    }
    pen += g->shift * xs;
    pos += g->shift;
  }
}

// An unrotated line is cut to the characters that can reach the view culling
// rectangle, as sprites are culled: a huge string costs only what shows. False
// when nothing of the line can show. pen and pos advance over what is skipped.
bool CullLine(const CFontMavrin& f, const Text16& s, const TextLine& line, double ox, double oy, const Axes& ax,
              double xs, double ys, size_t& from, size_t& to, double& pen, double& pos) {
  // Only unrotated lines with a positive x scale, culling on and no 3D mode are cut; others are
  // drawn whole. For example, with ox 0, r.left 100, shifts of 10, xs 1 and slack 2.5, glyphs at
  // pens 0..80 reach at most 92.5 and are skipped, and the glyph at 90 is the first drawn.
  if (ax.sn != 0 || ax.cs != 1 || xs <= 0 || !Draw_CullingActive() || Draw_Mode3D()) return true;
  const DrawCullRect& r = Draw_CullRect();
  const double h = f.lineHeight * ys, slack = 2 + f.margin;
  // The line's vertical extent, from oy to oy plus the scaled line height, is tested against the
  // top and bottom edges with the slack.
  if (std::max(oy, oy + h) + slack < r.top || std::min(oy, oy + h) - slack > r.bottom) return false;
  auto reach = [&](const FontGlyph& g) { return std::max<double>(g.shift, g.offset + g.width) * xs + slack; };
  while (from < to) {
    const FontGlyph* g = f.Find(s[from]);
    if (g && ox + pen + reach(*g) >= r.left) break;
    if (g) {
      pen += g->shift * xs;
      pos += g->shift;
    }
    ++from;
  }
  // Past the right edge nothing more shows (a glyph reaches left by its offset at most).
  double p = pen;
  size_t i = from;
  for (; i < to; ++i) {
    const FontGlyph* g = f.Find(s[i]);
    if (!g) continue;
    // A glyph reaches left of its pen only by a negative offset, so once that point passes the
    // right edge every later glyph does too.
    if (ox + p + std::min<double>(0, g->offset) * xs - slack > r.right) break;
    p += g->shift * xs;
  }
  to = i;
  return from < to;
}

void DrawLine(CFontMavrin& f, const Text16& s, const TextLine& line, double ox, double oy, const Axes& ax, double xs,
              double ys, const LineColours& lc) {
  if (f.spriteIndex >= 0) {
    DrawSpriteLine(f, s, line, ox, oy, ax, xs, ys, lc);
    return;
  }
  GlyphSource src;
  if (!SourceOf(f, src)) return;
  double pen = 0, pos = 0;
  size_t i = line.start, end = line.end;
  if (!CullLine(f, s, line, ox, oy, ax, xs, ys, i, end, pen, pos)) return;
  size_t run = kCharsPerRequest;
  // A system font's run is held to its cell count, and never below 1, so that one run can fit in
  // the cache.
  if (f.cache && f.cache->cells.size() < run) run = std::max<size_t>(1, f.cache->cells.size());
  while (i < end) {
    size_t to = std::min(end, i + run);
    if (f.cache) {
      while (!CacheRun(f, s, i, to) && to - i > 1) to = i + (to - i) / 2;
    }
    DrawQuadRun(f, src, s, i, to, ox, oy, ax, xs, ys, lc, pen, pos);
    i = to;
  }
}

}  // namespace

TextState& Text_State() { return g_state; }
void Text_SetFont(int font) { g_state.font = font; }
// Any value other than centre or right becomes left; the vertical setter works the same way with
// middle and bottom.
void Text_SetHAlign(int a) { g_state.halign = (a == kAlignCenter || a == kAlignRight) ? a : kAlignLeft; }
void Text_SetVAlign(int a) { g_state.valign = (a == kAlignMiddle || a == kAlignBottom) ? a : kAlignTop; }

CFontMavrin& Text_CurrentFont() {
  if (CFontMavrin* f = Font_Get(g_state.font)) return *f;
  return Font_BuiltIn();
}

// With d.width at -1 lines break only at 13 and 10. Vertical alignment moves the whole block: 3
// lines with a sep of 20 start at -30 for middle and at -60 for bottom.
void Text_Draw(std::string_view text, const TextDraw& d) {
  CFontMavrin& f = Text_CurrentFont();
  const Text16 s = Text_Prepare(text);
  const TextAdvance advance = [&f](uint16_t c) { return f.Advance(c); };
  const std::vector<TextLine> lines = Text_SplitLines(s, d.width, advance);
  if (lines.empty()) return;
  const double sep = d.sep == -1 ? f.lineHeight : d.sep;
  const double n = static_cast<double>(lines.size());
  double lineY = 0;
  if (g_state.valign == kAlignMiddle) lineY = -std::trunc(sep * n / 2);
  else if (g_state.valign == kAlignBottom) lineY = -sep * n;

  Axes ax;
  // Untransformed text takes the font's own scale; transformed text takes the scale given with the
  // call.
  const double xs = d.transformed ? d.xscale : f.xscale;
  const double ys = d.transformed ? d.yscale : f.yscale;
  if (d.transformed) {
    ax.angle = d.angle;
    const double theta = d.angle * kPi / 180.0;
    ax.cs = std::cos(theta);
    ax.sn = std::sin(theta);
  }
  LineColours lc;
  lc.gradient = d.gradient;
  lc.plain = Draw_CurrentColour();
  if (d.gradient) {
    std::copy(std::begin(d.colours), std::end(d.colours), lc.c);
    lc.alpha = Draw_AlphaByte(d.alpha);
  }
  for (const TextLine& line : lines) {
    if (!line.Empty()) {
      const double width = static_cast<double>(Text_LineWidth(s, line, advance));
      lc.width = width;
      double ox, oy;
      // Untransformed, the shift is the unscaled width, and a centred line truncates it: a width
      // of 35 shifts by 17. Transformed, the shift and lineY are scaled and turned by the axes, so
      // each line's origin rotates about (d.x, d.y).
      if (!d.transformed) {
        const double shift = g_state.halign == kAlignCenter  ? std::trunc(width / 2)
                             : g_state.halign == kAlignRight ? width
                                                             : 0;
        ox = d.x - shift;
        oy = d.y + lineY;
      } else {
        const double shift = g_state.halign == kAlignCenter  ? width / 2
                             : g_state.halign == kAlignRight ? width
                                                             : 0;
        ox = d.x - shift * xs * ax.cs + lineY * ys * ax.sn;
        oy = d.y + shift * xs * ax.sn + lineY * ys * ax.cs;
      }
      DrawLine(f, s, line, ox, oy, ax, xs, ys, lc);
    }
    // Empty lines also advance lineY, so blank lines keep their space.
    lineY += sep;
  }
}

// The lines come from the same layout as drawing, measured with the current font's line height;
// Text_Measure treats a sep of -1 as the line height.
TextSize Text_Size(std::string_view text, double sep, double width) {
  CFontMavrin& f = Text_CurrentFont();
  const Text16 s = Text_Prepare(text);
  const TextAdvance advance = [&f](uint16_t c) { return f.Advance(c); };
  return Text_Measure(s, Text_SplitLines(s, width, advance), sep, f.lineHeight, advance);
}
