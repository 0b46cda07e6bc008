// The sprite table: the SPRT reader, look-ups, boxes, masks and run-time images.
#include "sprites/sprite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "core/bytes.h"
#include "core/console.h"
#include "core/numeric.h"
#include "graphics/texture.h"
#include "instance/record.h"

namespace {

// Owns the sprites by slot. A null slot is an index that was empty in the data or has been
// deleted. Slots are emptied rather than erased, except by Sprite_Clear, so every other sprite
// keeps its index.
std::vector<std::unique_ptr<CSprite>> g_sprites;
// Names by index, as long as the table; an emptied slot has an empty name.
std::vector<std::string> g_names;

// ---- SPRT ----

void ReadSprt(const GameDataChunk& c) {
  // The reader replaces the whole table, and clearing through Sprite_Delete also frees the pages
  // of run-time frames.
  Sprite_Clear();
  c.ValidateList();
  const uint32_t n = c.ListCount();
  const ByteView f = c.file;
  const uint64_t chunkEnd = static_cast<uint64_t>(c.offset) + c.length;
  auto inChunk = [&](uint32_t i, uint64_t off, uint64_t len, const char* what) {
    // off is checked against chunkEnd before len is compared with chunkEnd - off, so that
    // subtraction cannot underflow.
    if (off < c.offset || off > chunkEnd || len > chunkEnd - off)
      ThrowDataError("SPRT: the %s of sprite %u (offset %llu, %llu bytes) lies outside the chunk", what, i,
                     static_cast<unsigned long long>(off), static_cast<unsigned long long>(len));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t rec = c.ListEntry(i);
    // A zero list entry still takes its index as an empty slot, which keeps every later sprite at
    // its list position.
    if (!rec) {
      g_sprites.emplace_back();
      g_names.emplace_back();
      continue;
    }
    // 64 bytes is a record with no frames: 56 bytes of fields, the frame count at +56 and the mask
    // count at +60.
    inChunk(i, rec, 64, "record");
    auto s = std::make_unique<CSprite>();
    s->index = static_cast<int>(i);
    const uint32_t nameRef = f.U32(rec);
    if (nameRef) s->name = std::string(f.String(nameRef));
    s->width = f.I32(rec + 4);
    s->height = f.I32(rec + 8);
    if (s->width < 0 || s->height < 0 || s->width > kMaxImageSide || s->height > kMaxImageSide)
      ThrowDataError("SPRT: sprite %u has the size %d x %d", i, s->width, s->height);
    s->bboxLeft = f.I32(rec + 12);
    s->bboxRight = f.I32(rec + 16);
    s->bboxBottom = f.I32(rec + 20);
    s->bboxTop = f.I32(rec + 24);
    s->transparent = f.U32(rec + 28) != 0;
    s->smooth = f.U32(rec + 32) != 0;
    s->preload = f.U32(rec + 36) != 0;
    s->bboxMode = f.I32(rec + 40);
    s->precise = f.U32(rec + 44) != 0;
    s->xorigin = f.I32(rec + 48);
    s->yorigin = f.I32(rec + 52);
    const uint32_t frameCount = f.U32(rec + 56);
    // The frame offsets start at +60 and the four-byte mask count follows them, so with 3 frames
    // this checks 16 bytes from rec + 60.
    inChunk(i, rec + 60, 4ull * frameCount + 4, "frame list");
    s->frames.resize(frameCount);
    for (uint32_t k = 0; k < frameCount; ++k) {
      SpriteFrame& fr = s->frames[k];
      fr.entryOffset = f.U32(rec + 60 + 4ull * k);
      // The TPAG chunk usually follows: entries are looked up on first use.
      fr.resolved = fr.entryOffset == 0;
    }
    // The masks follow the mask count: with 3 frames the count sits at rec + 72 and the masks
    // start at rec + 76.
    const uint64_t maskAt = rec + 64 + 4ull * frameCount;
    const uint32_t maskCount = f.U32(maskAt - 4);
    // Mask rows are padded to whole bytes: width 10 takes 2 bytes a row, so a 10 x 4 mask is 8
    // bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(s->width) + 7) / 8;
    const uint64_t maskBytes = rowBytes * static_cast<uint64_t>(s->height);
    inChunk(i, maskAt, maskBytes * maskCount, "masks");
    if (maskBytes > 0 && maskCount > 0) {
      const uint8_t* p = f.data() + maskAt;
      s->masks.resize(maskCount);
      for (auto& m : s->masks) {
        m.resize(static_cast<size_t>(s->width) * s->height);
        // Bits are read most significant first. Pixel x is bit 7 - x % 8 of byte x / 8 in its row,
        // so x = 9 is bit 6 of the row's second byte.
        for (int y = 0; y < s->height; ++y)
          for (int x = 0; x < s->width; ++x)
            m[static_cast<size_t>(y) * s->width + x] = (p[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        p += maskBytes;
      }
      s->masksValid = true;
      s->fileMasks = true;
    }
    // A mask count that differs from the frame count marks the masks as shared, and Mask then
    // wraps the frame index over them.
    s->sharedMask = maskCount != frameCount;
    Sprite_UpdateCullRadius(*s);
    g_names.push_back(s->name);
    g_sprites.push_back(std::move(s));
  }
}

CBitmap32 BlankImage(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
  // Zero pixels have a zero alpha byte, so parts of the sprite that the page entry does not cover
  // stay transparent.
  return CBitmap32(px.data(), w, h);
}

}  // namespace

int Sprite_FrameEntry(SpriteFrame& fr) {
  // The result is memoised. resolved is set whatever TPE_FindByOffset returns, so a failed lookup
  // is not repeated.
  if (!fr.resolved) {
    fr.entry = TPE_FindByOffset(fr.entryOffset);
    fr.resolved = true;
  }
  return fr.entry;
}

// ---- table ----

const std::vector<uint8_t>* CSprite::Mask(int frame) const {
  if (!masksValid || masks.empty()) return nullptr;
  int n = static_cast<int>(masks.size());
  // C++ % keeps the sign of frame: with 3 masks, frame -1 gives -1 here and 2 after the next line.
  int i = frame % n;
  if (i < 0) i += n;
  return &masks[i];
}

void Sprite_RegisterChunkReader() { GameData_RegisterReader("SPRT", ChunkPass::Load, ReadSprt); }
void Sprite_ReadChunk(const GameDataChunk& chunk) { ReadSprt(chunk); }

bool Sprite_Exists(int index) { return Sprite_Get(index) != nullptr; }
CSprite* Sprite_Get(int index) {
  return index >= 0 && index < static_cast<int>(g_sprites.size()) ? g_sprites[index].get() : nullptr;
}
int Sprite_Count() { return static_cast<int>(g_sprites.size()); }

int Sprite_Find(const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < g_sprites.size(); ++i)
    if (g_sprites[i] && g_names[i] == name) return static_cast<int>(i);
  return -1;
}

const char* Sprite_GetName(int index) {
  return Sprite_Exists(index) ? g_names[index].c_str() : "<undefined>";
}

int Sprite_AddEmpty() {
  auto s = std::make_unique<CSprite>();
  s->index = static_cast<int>(g_sprites.size());
  // The suffix is the slot index: a table of 4 slots names its new sprite "__newsprite4".
  s->name = "__newsprite" + std::to_string(s->index);
  g_names.push_back(s->name);
  g_sprites.push_back(std::move(s));
  return static_cast<int>(g_sprites.size()) - 1;
}

void Sprite_Delete(int index) {
  CSprite* s = Sprite_Get(index);
  if (!s) return;
  // Pages are freed first, because the frames that hold their numbers are destroyed by the reset.
  Sprite_FreeTextures(*s);
  g_sprites[index].reset();
  g_names[index].clear();
}

void Sprite_Clear() {
  // Each slot goes through Sprite_Delete so its run-time pages are freed. clear() alone would
  // destroy the frames without calling TPage_Free.
  for (int i = 0; i < Sprite_Count(); ++i) Sprite_Delete(i);
  g_sprites.clear();
  g_names.clear();
}

int Sprite_WrapFrame(const CSprite& s, int64_t frame) {
  const int64_t n = s.FrameCount();
  if (n <= 0) return 0;
  // With 4 frames, frame -1 gives -1 here and 3 once n is added, and frame 9 gives 1.
  int64_t i = frame % n;
  return static_cast<int>(i < 0 ? i + n : i);
}

// ---- geometry ----

int Sprite_CullRadius(int width, int height, int xorigin, int yorigin) {
  double best = 0;
  // Each of the four image corners is measured from the origin. A 32 x 16 image with origin (0, 0)
  // has its farthest corner at (32, 16): sqrt(1280) ≈ 35.78, rounded up to 36.
  for (double cx : {0.0, static_cast<double>(width)})
    for (double cy : {0.0, static_cast<double>(height)}) {
      const double dx = cx - xorigin, dy = cy - yorigin;
      best = std::max(best, std::ceil(std::sqrt(dx * dx + dy * dy)));
    }
  return SaturateToInt32(best);
}

void Sprite_UpdateCullRadius(CSprite& s) { s.cullRadius = Sprite_CullRadius(s.width, s.height, s.xorigin, s.yorigin); }

CBitmap32 Sprite_FramePixels(CSprite& s, int frame) {
  if (frame < 0 || frame >= s.FrameCount() || s.width <= 0 || s.height <= 0) return {};
  SpriteFrame& fr = s.frames[frame];
  if (fr.Runtime()) return fr.bitmap;
  if (Sprite_FrameEntry(fr) < 0) return {};
  const TexturePageEntry* e = TPE_Get(fr.entry);
  CTexture* t = e ? TPage_GetTexture(e->texturePage) : nullptr;
  // Only 32-bit pages keep a copy of their pixels that can be read back.
  if (!t || t->formatCode != kTexFormatA8R8G8B8 || t->shadow.empty() || e->targetWidth <= 0 ||
      e->targetHeight <= 0 || e->width <= 0 || e->height <= 0)
    return {};
  CBitmap32 out = BlankImage(s.width, s.height);
  const uint32_t* page = reinterpret_cast<const uint32_t*>(t->shadow.data());
  for (int ty = 0; ty < e->targetHeight; ++ty) {
    // The target rectangle is sampled nearest-neighbour from the source rectangle. With source
    // height 8 and target height 16, target row 5 reads source row e->y + 5 * 8 / 16 = e->y + 2
    // and is written to sprite row yOffset + 5.
    const int dy = e->yOffset + ty, sy = e->y + ty * e->height / e->targetHeight;
    if (dy < 0 || dy >= s.height || sy < 0 || sy >= t->textureHeight) continue;
    for (int tx = 0; tx < e->targetWidth; ++tx) {
      const int dx = e->xOffset + tx, sx = e->x + tx * e->width / e->targetWidth;
      if (dx < 0 || dx >= s.width || sx < 0 || sx >= t->textureWidth) continue;
      out.At(dx, dy) = page[static_cast<size_t>(sy) * t->textureWidth + sx];
    }
  }
  return out;
}

void Sprite_ComputeBBox(CSprite& s) {
  if (s.bboxMode == kBBoxManual) return;
  // A full box, or any sprite not marked transparent, covers the whole image from 0 to width - 1
  // and from 0 to height - 1.
  if (s.bboxMode == kBBoxFull || !s.transparent) {
    s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = s.width - 1, s.bboxBottom = s.height - 1;
    return;
  }
  // The box starts inverted, with left at the right edge and right at 0, so the first readable
  // frame's box replaces it through min and max. A sprite with no frames at all is given this
  // starting box.
  int l = s.width - 1, t = s.height - 1, r = 0, b = 0;
  bool any = false;
  for (int i = 0; i < s.FrameCount(); ++i) {
    CBitmap32 px = Sprite_FramePixels(s, i);
    if (!px.valid) continue;
    any = true;
    int fl, ft, fr, fb;
    px.BoundingBox(fl, ft, fr, fb);
    l = std::min(l, fl), t = std::min(t, ft), r = std::max(r, fr), b = std::max(b, fb);
  }
  // Without any readable pixels the box the sprite has stands.
  if (!any && s.FrameCount() > 0) return;
  s.bboxLeft = l, s.bboxTop = t, s.bboxRight = r, s.bboxBottom = b;
}

std::vector<uint8_t> Sprite_MakeMask(const CSprite& s, const CBitmap32* pixels, int kind, double tolerance) {
  const int w = s.width, h = s.height;
  std::vector<uint8_t> m(static_cast<size_t>(w) * h, 0);
  // The normalised box is clamped into the image, and a box lying beyond it gives L > R or T > B,
  // so the rectangle loop writes nothing. With width 10 and a box from 12 to 15, L = 10 and R = 9.
  const int L = std::clamp(std::min(s.bboxLeft, s.bboxRight), 0, w), R = std::clamp(std::max(s.bboxLeft, s.bboxRight), -1, w - 1);
  const int T = std::clamp(std::min(s.bboxTop, s.bboxBottom), 0, h), B = std::clamp(std::max(s.bboxTop, s.bboxBottom), -1, h - 1);
  if (kind == kMaskPrecise && pixels && pixels->valid && pixels->width == w && pixels->height == h) {
    // The alpha byte is compared in place, so tolerance is in units of alpha times 2^24: with
    // tolerance 0, any nonzero alpha is solid.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<double>(pixels->pixels[i] & 0xFF000000u) > tolerance;
    return m;
  }
  if (kind == kMaskEllipse || kind == kMaskDiamond) {
    const double bl = std::min(s.bboxLeft, s.bboxRight), br = std::max(s.bboxLeft, s.bboxRight);
    const double bt = std::min(s.bboxTop, s.bboxBottom), bb = std::max(s.bboxTop, s.bboxBottom);
    // Exact halves: the shape spans the whole box, even or odd.
    const double cx = (bl + br) / 2, cy = (bt + bb) / 2;
    // For a box from 0 to 9 the centre is 4.5 and the radius 5, so the shape runs from -0.5 to
    // 9.5, the outer edges of pixels 0 and 9.
    const double rx = cx - bl + 0.5, ry = cy - bt + 0.5;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        const bool in = kind == kMaskEllipse ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
        m[static_cast<size_t>(y) * w + x] = in;
      }
    return m;
  }
  // Rectangle, and precise masks of frames whose pixels cannot be read.
  for (int y = T; y <= B; ++y)
    for (int x = L; x <= R; ++x) m[static_cast<size_t>(y) * w + x] = 1;
  return m;
}

void Sprite_BuildMasks(CSprite& s) {
  if (!s.precise && s.fileMasks) return;  // the stored masks of the game data stand
  // Stored shapes stay for frames whose pixels cannot be read back.
  std::vector<std::vector<uint8_t>> stored;
  // The stored masks are moved out before s.masks is cleared, so frameMask can still fall back on
  // them.
  if (s.fileMasks) stored.swap(s.masks);
  const size_t pixelCount = static_cast<size_t>(std::max(s.width, 0)) * std::max(s.height, 0);
  auto frameMask = [&](int i, int kind) {
    CBitmap32 px = Sprite_FramePixels(s, i);
    // The fallback applies only to a precise mask of a frame with unreadable pixels, and only when
    // the stored mask matches the current size. With 2 stored masks, frame 3 uses stored[1].
    if (kind == kMaskPrecise && !px.valid && !stored.empty()) {
      const std::vector<uint8_t>& m = stored[static_cast<size_t>(i) % stored.size()];
      if (m.size() == pixelCount) return m;
    }
    return Sprite_MakeMask(s, &px, kind, s.maskTolerance);
  };
  // These are reset before the early return, so a sprite with no size or no frames ends with no
  // masks and masksValid false.
  s.masks.clear();
  s.masksValid = false;
  s.fileMasks = false;
  s.sharedMask = false;
  if (s.width <= 0 || s.height <= 0 || s.frames.empty()) return;
  // A sprite not marked precise gets a rectangle of its box, whatever maskKind holds.
  const int kind = s.precise ? s.maskKind : kMaskRectangle;
  if (kind != kMaskPrecise || !s.separateMasks) {
    // One mask serves every frame: the shape, or the union of the frames' pixels.
    std::vector<uint8_t> m;
    if (kind == kMaskPrecise) {
      m.assign(static_cast<size_t>(s.width) * s.height, 0);
      for (int i = 0; i < s.FrameCount(); ++i) {
        std::vector<uint8_t> one = frameMask(i, kind);
        for (size_t k = 0; k < m.size(); ++k) m[k] |= one[k];
      }
    } else {
      m = Sprite_MakeMask(s, nullptr, kind, s.maskTolerance);
    }
    s.masks.push_back(std::move(m));
    s.sharedMask = s.FrameCount() != 1;
  } else {
    for (int i = 0; i < s.FrameCount(); ++i) s.masks.push_back(frameMask(i, kind));
  }
  s.masksValid = true;
}

// ---- run-time images ----

bool Sprite_SetStrip(CSprite& s, const CBitmap32& image, int count, bool removeBack, bool smooth) {
  Sprite_FreeTextures(s);
  s.frames.clear();
  count = std::max(count, 1);
  // Integer division drops the leftover columns: a 100-pixel-wide image split into 3 gives frames
  // 33 wide, and its last column goes unused.
  const int w = image.valid ? image.width / count : 0;
  if (!image.valid || w <= 0) {
    OutputConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    s.width = s.height = 0;
    // This runs on failure too, so radius, box and masks match the now empty sprite.
    Sprite_ImagesChanged(s);
    return false;
  }
  s.width = w;
  s.height = image.height;
  for (int i = 0; i < count; ++i) {
    SpriteFrame fr;
    fr.bitmap = CBitmap32(image, i * w, 0, w, image.height);
    if (removeBack) fr.bitmap.RemoveBackground();
    if (smooth) fr.bitmap.SmoothEdges();
    s.frames.push_back(std::move(fr));
  }
  Sprite_ImagesChanged(s);
  return true;
}

void Sprite_MakeTextures(CSprite& s) {
  for (SpriteFrame& fr : s.frames)
    if (fr.Runtime() && fr.page < 0) fr.page = TPage_NewFromBitmap(&fr.bitmap);
}

void Sprite_FreeTextures(CSprite& s) {
  for (SpriteFrame& fr : s.frames)
    if (fr.page >= 0) {
      TPage_Free(fr.page);
      fr.page = -1;
    }
}

void Sprite_ImagesChanged(CSprite& s) {
  // Order matters. The box is computed before the masks, which are built from it, and pages are
  // made last.
  Sprite_UpdateCullRadius(s);
  Sprite_ComputeBBox(s);
  // Cleared so that Sprite_BuildMasks rebuilds the masks instead of keeping the game data's masks
  // for images that have changed.
  s.fileMasks = false;
  Sprite_BuildMasks(s);
  Sprite_MakeTextures(s);
}

void Sprite_CopyInto(CSprite& dst, const CSprite& src) {
  if (&dst == &src) return;
  Sprite_FreeTextures(dst);
  const std::string name = dst.name;
  const int index = dst.index;
  dst = src;
  dst.name = name;
  dst.index = index;
  for (int i = 0; i < dst.FrameCount(); ++i) {
    SpriteFrame& fr = dst.frames[i];
    // Page numbers copied from src are dropped so dst does not free src's pages, and
    // Sprite_MakeTextures below makes dst its own.
    fr.page = -1;
    if (!fr.Runtime()) {
      CBitmap32 px = Sprite_FramePixels(dst, i);
      // A readable file frame becomes a run-time frame: entryOffset 0, entry -1, resolved, its
      // pixels, and no page yet. An unreadable one stays a file frame that uses the same page
      // entry as src.
      if (px.valid) fr = SpriteFrame{0, -1, true, std::move(px), -1};
    }
  }
  Sprite_MakeTextures(dst);
}

ImageFetchHooks& Image_FetchHooks() {
  static ImageFetchHooks hooks;
  return hooks;
}

bool Image_DecodeDownloaded(const uint8_t* b, size_t n, DecodedImage& out) {
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Image_DecodeJpeg(b, n, out);
  if (n >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') return Image_DecodeGif(b, n, out);
  if (n >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return Image_DecodePng(b, n, out);
  return false;
}
