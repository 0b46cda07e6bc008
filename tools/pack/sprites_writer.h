// SPRT and BGND chunks: sprites with their frames, origin, bounding box and
// collision masks; backgrounds with their one image. Frames and images are
// texture-page entries of the TPAG chunk, referenced by their place in it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/texture_pages.h"
#include "pack/writer.h"

enum SpriteBBoxMode : int32_t { kBBoxAutomatic = 0, kBBoxFull = 1, kBBoxManual = 2 };

struct SpriteDef {
  bool present = true;  // false: an empty list slot
  std::string name;
  int32_t width = 0, height = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box, inclusive
  bool transparent = true, smooth = false, preload = true;
  int32_t bboxMode = kBBoxAutomatic;
  bool precise = false;
  int32_t originX = 0, originY = 0;
  std::vector<int> frames;  // texture-page entry indices
  // Each mask: height rows of ceil(width / 8) bytes, bit 7 the leftmost pixel.
  std::vector<std::vector<uint8_t>> masks;
};

struct BackgroundDef {
  bool present = true;
  std::string name;
  bool transparent = false, smooth = false, preload = true;
  int entry = -1;  // texture-page entry index, -1 for none
};

// The box of a sprite by its mode: manual keeps (left, top, right, bottom); full,
// or any sprite that is not transparent, is the whole image; automatic is the
// union of the frames' boxes of pixels with non-zero alpha, starting from
// (width - 1, height - 1, 0, 0) so that an empty sprite keeps that box.
void Sprite_ComputeBBox(SpriteDef& s, const std::vector<const PackImage*>& frames);
// Precise sprites: one mask per frame with a bit per pixel of non-zero alpha;
// others: one mask with every pixel solid.
void Sprite_ComputeMasks(SpriteDef& s, const std::vector<const PackImage*>& frames);

// entryCount: the number of TPAG entries, which fixes where each entry lies.
void WriteSprites(GameDataWriter& w, const std::vector<SpriteDef>& sprites, const ChunkBuilder& tpag,
                  size_t entryCount);
void WriteBackgrounds(GameDataWriter& w, const std::vector<BackgroundDef>& backgrounds, const ChunkBuilder& tpag,
                      size_t entryCount);
