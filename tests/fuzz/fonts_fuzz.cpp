// Arbitrary bytes as a FONT chunk (laid out as chunk_input.h says): reading must
// refuse the data cleanly or give fonts whose glyphs can be looked up and whose
// text can be laid out.
#include <cstddef>
#include <cstdint>

#include "chunk_input.h"
#include "font/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 12) return 0;
  GameDataChunk c = FuzzChunk("FONT", data, size);
  try {
    Font_ReadChunk(c);
    const Text16 text = Text_Prepare("Ab c#d\\#e  fghij klm");
    for (int i = 0; i < Font_Count() && i < 64; ++i) {
      CFontMavrin* f = Font_Get(i);
      if (!f) continue;
      (void)Font_Find(Font_GetName(i));
      const TextAdvance advance = [f](uint16_t ch) { return f->Advance(ch); };
      for (double w : {-1.0, 0.0, 7.0, 40.0})
        (void)Text_Measure(text, Text_SplitLines(text, w, advance), -1, f->lineHeight, advance);
    }
    for (int k : {0, 128, 255}) (void)Font_CodeTableEntry(k);
  } catch (const DataError&) {
  }
  Font_Clear();
  return 0;
}
