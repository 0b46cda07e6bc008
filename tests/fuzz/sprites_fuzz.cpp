// Arbitrary bytes as the body of a SPRT chunk (bytes 4-7 give the chunk length,
// the body starts at byte 8; references may point anywhere in the data): reading
// must refuse the data cleanly or give sprites whose masks and radii are usable.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "graphics/sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    OutputConsole.SetEchoToStdout(false);
    return true;
  }();
  (void)ready;
  if (size < 12) return 0;
  GameDataChunk c;
  c.file = ByteView(data, size);
  std::memcpy(c.tag, "SPRT", 4);
  c.offset = 8;
  c.length = static_cast<uint32_t>(std::min<size_t>(ByteView::Load32(data + 4), size - 8));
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
