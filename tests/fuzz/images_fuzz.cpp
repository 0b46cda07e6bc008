// Arbitrary bytes as an image (every decoder by the first byte) and as a game data
// file whose TPAG/TXTR chunks are read onto the recording device.
#include <cstddef>
#include <cstdint>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "image/image.h"
#include "graphics/texture.h"
#include "platform/record/recording_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gfx::RecordingDevice device(16, 16, 4096);
  static bool once = [] {
    OutputConsole.SetEchoToStdout(false);
    Texture_SetDevice(&device);
    Texture_RegisterChunkReaders();
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  const uint8_t* d = data + 1;
  size_t n = size - 1;
  DecodedImage img;
  RawImage raw;
  switch (data[0] % 6) {
    case 0: Image_DecodePng(d, n, img); break;
    case 1: Image_DecodeJpeg(d, n, img); break;
    case 2: Image_DecodeGif(d, n, img); break;
    case 3: Image_DecodeBmp(d, n, img); break;
    case 4: Image_DecodeRaw(d, n, raw); break;
    default: {
      GameData_SetBlock(d, n);
      LoadSwitches sw;
      if (GameData_Prepass(sw)) LoadGameData(sw);
      for (int i = 0; i < TPE_Count(); ++i) (void)TPE_UVs(i);
      GameData_Free();
      TPage_FreeAll();
      TPE_Clear();
      device.Take();
      break;
    }
  }
  if (img.Valid() && img.pixels.size() != static_cast<size_t>(img.width) * img.height) __builtin_trap();
  return 0;
}
