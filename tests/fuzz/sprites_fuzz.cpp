// Arbitrary bytes as a SPRT chunk (laid out as chunk_input.h says): reading must
// refuse the data cleanly or give sprites whose masks and radii are usable.
#include <cstddef>
#include <cstdint>

#include "sprites/sprite.h"
#include "chunk_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 12) return 0;
  GameDataChunk c = FuzzChunk("SPRT", data, size);
  try {
    c.ValidateList();
    Sprite_ReadChunk(c);
    for (int i = 0; i < Sprite_Count() && i < 64; ++i) {
      CSprite* s = Sprite_Get(i);
      if (!s) continue;
      for (int f : {-1, 0, 7})
        if (const std::vector<uint8_t>* m = s->Mask(f)) (void)(*m)[m->size() / 2];
      (void)Sprite_Find(Sprite_GetName(i));
      Sprite_BuildMasks(*s);
    }
  } catch (const DataError&) {
  }
  Sprite_Clear();
  return 0;
}
