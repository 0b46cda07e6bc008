// Arbitrary bytes as a sound file (WAV or Ogg Vorbis, chosen by the first byte)
// or as a SOND or AUDO chunk (laid out as chunk_input.h says): the readers must
// refuse damaged data cleanly, never read outside it nor decode without end.
#include <cstddef>
#include <cstdint>

#include "audio/audio.h"
#include "audio/codec.h"
#include "chunk_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 1) return 0;
  const uint8_t* d = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 4) {
    case 0: {
      PcmSound pcm;
      std::string why;
      if (Wav_Decode(d, n, pcm, why) && (pcm.rate <= 0 || pcm.channels < 1 || pcm.channels > 2)) __builtin_trap();
      break;
    }
    case 1: {
      OggStream ogg;
      if (ogg.OpenMemory(d, n) != 0) break;
      static uint8_t buf[0x8000];
      (void)ogg.TotalFrames();
      // Read the whole stream and wrap once, as a looping stream does.
      for (int pass = 0; pass < 2; ++pass) {
        for (int reads = 0; reads < 4096; ++reads)
          if (ogg.Read(buf, sizeof buf) <= 0) break;
        if (ogg.RawSeekStart() != 0) break;
      }
      break;
    }
    default: {
      if (size < 9) break;
      GameDataChunk c = FuzzChunk(data[0] % 4 == 2 ? "SOND" : "AUDO", d, n);
      try {
        if (c.Is("SOND")) SoundData_ReadSond(c);
        else SoundData_ReadAudo(c);
      } catch (const DataError&) {
      }
      Sound_Data() = SoundData{};
      break;
    }
  }
  return 0;
}
