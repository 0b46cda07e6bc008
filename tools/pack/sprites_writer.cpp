/*
 * Derives each sprite's bounding box and collision masks from its frame pixels and writes the SPRT
 * and BGND chunks. Frame and image fields are references into the TPAG chunk at offsets computed
 * by TexturePagePacker::EntryOffset from the entry count, so that count must be the one TPAG is
 * written with. The box and masks are stored in the SpriteDef, so they must be computed before
 * WriteSprites runs.
 */
#include "pack/sprites_writer.h"

#include <algorithm>

void Sprite_ComputeBBox(SpriteDef& s, const std::vector<const PackImage*>& frames) {
  // A manual box keeps the left, top, right and bottom it already holds.
  if (s.bboxMode == kBBoxManual) return;
  if (s.bboxMode == kBBoxFull || !s.transparent) {
    s.left = 0, s.top = 0, s.right = s.width - 1, s.bottom = s.height - 1;
    return;
  }
  // The box starts inverted so the first opaque pixel sets it: in a 4x4 sprite with one opaque
  // pixel at (2,1), the result is left 2, top 1, right 2, bottom 1.
  int l = s.width - 1, t = s.height - 1, r = 0, b = 0;
  for (const PackImage* img : frames)
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        // The top byte of a 0xAARRGGBB pixel is its alpha; each frame is scanned over its own
        // width and height.
        if ((img->pixels[static_cast<size_t>(y) * img->width + x] >> 24) == 0) continue;
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
  s.left = l, s.top = t, s.right = r, s.bottom = b;
}

void Sprite_ComputeMasks(SpriteDef& s, const std::vector<const PackImage*>& frames) {
  // Rows are rounded up to whole bytes: width 10 gives 2 bytes per row.
  const size_t rowBytes = (static_cast<size_t>(s.width) + 7) / 8;
  auto mask = [&](const PackImage* img) {
    std::vector<uint8_t> m(rowBytes * s.height, 0);
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (!img || (img->pixels[static_cast<size_t>(y) * img->width + x] >> 24) != 0)
          m[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    return m;
  };
  s.masks.clear();
  if (!s.precise) {
    // A non-precise sprite gets one all-solid mask, or none when it has no frames.
    if (!frames.empty()) s.masks.push_back(mask(nullptr));
    return;
  }
  for (const PackImage* img : frames) s.masks.push_back(mask(img));
}

void WriteSprites(GameDataWriter& w, const std::vector<SpriteDef>& sprites, const ChunkBuilder& tpag,
                  size_t entryCount) {
  ChunkBuilder& c = w.AddChunk("SPRT");
  ByteWriter& out = c.Out();
  c.BeginList(static_cast<uint32_t>(sprites.size()));
  for (size_t i = 0; i < sprites.size(); ++i) {
    const SpriteDef& s = sprites[i];
    if (!s.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(s.name);
    // The box goes out as left, right, bottom, top, which is not the order of the struct's fields.
    for (int32_t v : {s.width, s.height, s.left, s.right, s.bottom, s.top}) out.I32(v);
    for (bool b : {s.transparent, s.smooth, s.preload}) out.U32(b);
    out.I32(s.bboxMode);
    out.U32(s.precise);
    out.I32(s.originX);
    out.I32(s.originY);
    out.U32(static_cast<uint32_t>(s.frames.size()));
    // Each frame is a reference to the place of its entry inside the TPAG chunk.
    for (int e : s.frames) c.RefTo(tpag, TexturePagePacker::EntryOffset(entryCount, static_cast<size_t>(e)));
    out.U32(static_cast<uint32_t>(s.masks.size()));
    // Masks are written back to back with no count of bytes each, and the record is padded to 4
    // bytes only once, after the last mask.
    for (const auto& m : s.masks) out.Raw(m.data(), m.size());
    out.Align(4);
  }
}

void WriteBackgrounds(GameDataWriter& w, const std::vector<BackgroundDef>& backgrounds, const ChunkBuilder& tpag,
                      size_t entryCount) {
  ChunkBuilder& c = w.AddChunk("BGND");
  ByteWriter& out = c.Out();
  c.BeginList(static_cast<uint32_t>(backgrounds.size()));
  for (size_t i = 0; i < backgrounds.size(); ++i) {
    const BackgroundDef& b = backgrounds[i];
    if (!b.present) continue;
    c.BeginRecord(static_cast<uint32_t>(i));
    c.StringRef(b.name);
    for (bool f : {b.transparent, b.smooth, b.preload}) out.U32(f);
    // A background with no image is written as a null reference.
    if (b.entry < 0) c.NullRef();
    else c.RefTo(tpag, TexturePagePacker::EntryOffset(entryCount, static_cast<size_t>(b.entry)));
  }
}
