// Sprite fonts: one glyph per frame of a sprite, drawn as the frame itself.
#include <algorithm>

#include "font/font.h"
#include "graphics/texture.h"
#include "sprites/sprite.h"

namespace {

// Left and right edge of what a frame shows: the crop of a page entry, or the
// columns of a run-time image that are not fully transparent.
void OpaqueColumns(CSprite& s, int frame, int& left, int& right) {
  left = 0;
  right = s.width;
  SpriteFrame& fr = s.frames[frame];
  if (fr.Runtime()) {
    const CBitmap32& b = fr.bitmap;
    int l = b.width, r = -1;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        if (b.At(x, y) >> 24) l = std::min(l, x), r = std::max(r, x);
    if (r >= l) left = l, right = r + 1;
    else left = right = 0;
    return;
  }
  if (const TexturePageEntry* e = TPE_Get(Sprite_FrameEntry(fr))) {
    left = e->xOffset;
    right = e->xOffset + e->targetWidth;
  }
}

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

std::unique_ptr<CFontMavrin> Font_MakeFromSprite(int sprite, const Text16& codes, bool proportional, int sep) {
  CSprite* s = Sprite_Get(sprite);
  if (!s) return nullptr;
  auto f = std::make_unique<CFontMavrin>();
  f->spriteIndex = sprite;
  f->faceName = s->name;
  const size_t count = std::min<size_t>(codes.size(), static_cast<size_t>(s->FrameCount()));
  bool haveSpace = false;
  int widest = 0;
  for (size_t i = 0; i < count; ++i) {
    int left = 0, right = s->width;
    if (proportional) OpaqueColumns(*s, static_cast<int>(i), left, right);
    FontGlyph g;
    g.code = codes[i];
    g.frame = static_cast<int>(i);
    g.x = g.y = 0;
    g.width = Clamp16(right - left);
    g.height = Clamp16(s->height);
    g.shift = Clamp16(sep + right - left);
    g.offset = Clamp16(-left);
    widest = std::max<int>(widest, g.shift);
    haveSpace = haveSpace || g.code == ' ';
    f->glyphs.push_back(std::move(g));
  }
  if (!haveSpace) {
    FontGlyph space;
    space.code = ' ';
    space.x = space.y = 0;
    space.shift = Clamp16(widest);
    space.height = Clamp16(s->height);
    f->glyphs.push_back(space);
  }
  f->SortGlyphs();
  f->first = f->glyphs.empty() ? 0 : f->glyphs.front().code;
  f->last = f->first + static_cast<int>(f->glyphs.size());
  return f;
}
