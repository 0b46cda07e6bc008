// Arbitrary bytes as a SPRT chunk whose masks then meet every per-pixel test: the
// first 24 bytes place two instances (positions, scales, angles, frames as raw
// floats, so NaN, infinities and huge values come up), the rest is the chunk.
// Every test must end with a verdict, never read outside a mask or walk forever.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chunk_input.h"
#include "collision/collision.h"
#include "instance/instance.h"
#include "sprites/sprite.h"

namespace {
float Take(const uint8_t*& p) {
  float f;
  std::memcpy(&f, p, 4);
  p += 4;
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 24 + 12) return 0;
  Instance_Hooks().computeBoundingBox = Collision_ComputeBoundingBox;
  const uint8_t* p = data;
  CInstance a, b;
  a.x = Take(p), a.y = Take(p), a.xscale = Take(p);
  b.x = Take(p), b.angle = Take(p), b.imageIndex = Take(p);
  b.y = a.y + 3, a.yscale = 1, b.xscale = b.yscale = 1;
  GameDataChunk c = FuzzChunk("SPRT", data + 24, size - 24);
  try {
    c.ValidateList();
    Sprite_ReadChunk(c);
    for (int i = 0; i < Sprite_Count() && i < 8; ++i) {
      if (!Sprite_Get(i)) continue;
      a.spriteIndex = i, b.spriteIndex = (i + 1) % Sprite_Count();
      a.bboxDirty = b.bboxDirty = 1;
      (void)Collision_Instance(&a, &b, true);
      (void)Collision_Point(&a, b.x, b.y, true);
      (void)Collision_Rectangle(&b, a.x - 5, a.y - 5, a.x + 5, a.y + 5, true);
      (void)Collision_Ellipse(&b, a.x - 9, a.y - 3, a.x + 9, a.y + 3, true);
      (void)Collision_Line(&a, b.x - 40, b.y - 7, b.x + 40, b.y + 9, true);
      (void)Collision_Line(&a, b.x - 3, b.y - 50, b.x + 2, b.y + 50, true);
    }
  } catch (const DataError&) {
  }
  Sprite_Clear();
  return 0;
}
