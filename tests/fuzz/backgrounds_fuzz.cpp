// Arbitrary bytes as a BGND chunk (laid out as chunk_input.h says): reading must
// refuse the data cleanly or give backgrounds whose names and sizes are usable.
// The first bytes also choose a small gradient, which must fill its whole image.
#include <cstddef>
#include <cstdint>

#include "sprites/background.h"
#include "sprites/frame_draw.h"
#include "chunk_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 12) return 0;
  CBitmap32 g = Background_Gradient(data[0] % 40 - 2, data[1] % 40 - 2, ByteView::Load32(data + 4),
                                    ByteView::Load32(data + 8), static_cast<int8_t>(data[2]) % 8);
  if (!g.valid || g.pixels.size() != static_cast<size_t>(g.width) * g.height) __builtin_trap();
  for (uint32_t p : g.pixels)
    if (p >> 24 != 0xFF) __builtin_trap();
  GameDataChunk c = FuzzChunk("BGND", data, size);
  try {
    c.ValidateList();
    Background_ReadChunk(c);
    for (int i = 0; i < Background_Count() && i < 64; ++i) {
      const CBackground* b = Background_Get(i);
      if (!b) continue;
      (void)Background_Find(Background_GetName(i));
      (void)Background_CullRadius(*b);
      FrameImage f;
      (void)Background_Frame(i, f);
    }
  } catch (const DataError&) {
  }
  Background_Clear();
  return 0;
}
