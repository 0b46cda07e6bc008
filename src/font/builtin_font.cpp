// The built-in font: characters 32 to 136, 13 pixels high, on a 256 x 128 image
// made here from the glyph rows of platform/glyphs.inc.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "font/font.h"
#include "graphics/texture.h"

namespace {

constexpr int kFirst = 32, kLast = 136, kHeight = 13, kImageWidth = 256, kImageHeight = 128;
constexpr int kTopRows = 2;  // blank rows above the cap line

struct GlyphRows {
  const char* ch;
  const char* rows;
};
constexpr GlyphRows kRows[] = {
#include "platform/glyphs.inc"
};
// Characters without rows of their own (127 and up) show a box.
constexpr const char* kBox = "#### #..# #..# #..# #..# #..# #### . .";

struct Bitmap {
  std::vector<std::string> rows;
  int left = 0, right = -1;  // used columns
};

Bitmap Parse(const char* text) {
  Bitmap b;
  std::string cur;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == 0) {
      b.rows.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur.push_back(*p);
    }
  }
  b.left = 99;
  for (const std::string& r : b.rows)
    for (int x = 0; x < static_cast<int>(r.size()); ++x)
      if (r[x] == '#') b.left = std::min(b.left, x), b.right = std::max(b.right, x);
  if (b.right < 0) b.left = 0;
  return b;
}

struct BuiltIn {
  CFontMavrin font;
  std::vector<uint8_t> alpha;  // the image, kImageWidth * kImageHeight
};

BuiltIn& Make() {
  static BuiltIn* made = [] {
    auto* b = new BuiltIn;
    b->alpha.assign(static_cast<size_t>(kImageWidth) * kImageHeight, 0);
    CFontMavrin& f = b->font;
    f.name = "__builtin";
    f.faceName = "__builtin";
    f.size = 9;
    f.first = kFirst;
    f.last = kLast;
    f.atlasWidth = kImageWidth;
    f.atlasHeight = kImageHeight;
    int penX = 1, penY = 1;
    for (int code = kFirst; code <= kLast; ++code) {
      const char* rows = kBox;
      for (const GlyphRows& g : kRows)
        if (static_cast<unsigned char>(g.ch[0]) == code) rows = g.rows;
      const Bitmap bm = Parse(rows);
      const int width = code == ' ' ? 4 : bm.right - bm.left + 2;  // one blank column after
      if (penX + width + 1 > kImageWidth) {
        penX = 1;
        penY += kHeight + 1;
      }
      for (int y = 0; y < static_cast<int>(bm.rows.size()); ++y)
        for (int x = bm.left; x <= bm.right && x < static_cast<int>(bm.rows[y].size()); ++x)
          if (bm.rows[y][x] == '#')
            b->alpha[static_cast<size_t>(penY + kTopRows + y) * kImageWidth + penX + (x - bm.left)] = 255;
      FontGlyph g;
      g.code = static_cast<uint16_t>(code);
      g.x = static_cast<int16_t>(penX);
      g.y = static_cast<int16_t>(penY);
      g.width = static_cast<int16_t>(width);
      g.height = kHeight;
      g.shift = g.width;
      g.offset = 0;
      f.glyphs.push_back(g);
      penX += width + 1;
    }
    f.SortGlyphs();
    return b;
  }();
  return *made;
}

}  // namespace

CFontMavrin& Font_BuiltIn() {
  BuiltIn& b = Make();
  // The page is made once a device exists, and again if it was lost.
  if (!TPage_Exists(b.font.texturePage) && Texture_Device())
    b.font.texturePage = TPage_NewFromAlpha(kImageWidth, kImageHeight, b.alpha.data());
  return b.font;
}

void Font_InitTextures() { (void)Font_BuiltIn(); }
