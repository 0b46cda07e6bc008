// The "-playback" reader over hostile bytes: every whole block is read, a block
// cut short ends the file, texts stay bounded, and each state read writes back
// to a block that reads as the same state. The passes and the text conversions
// run on every state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/input.h"

namespace {
class CountingDispatch : public IInputDispatch {
 public:
  uint64_t calls = 0;
  void PerformAll(int32_t type, int32_t number) override {
    if (type < 5 || type > 10 || number < 0 || number > 128) std::abort();
    ++calls;
  }
  void PerformUnderMouse(int32_t type, int32_t number, IntPoint, const IntPoint*) override {
    if (type != kEventMouse || number < 0 || number > 11) std::abort();
    ++calls;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  Input_Hooks() = InputHooks{};
  Input_StartPlaybackStream(f);
  size_t whole = size / kInputRecordBlockSize;
  CountingDispatch d;
  for (size_t step = 0; step <= whole; ++step) {
    Input_StartOfStep();
    bool ended = Input_PlaybackEnded();
    if (ended != (step == whole)) std::abort();  // only a whole block counts
    const StepInputState& s = Input_Model().step;
    if (s.text.length < 0 || s.text.length > kKeyboardTextMax || s.text.units[s.text.length] != 0) std::abort();
    if (Input_TextToUtf8(s.text).size() > 3u * kKeyboardTextMax) std::abort();
    (void)Input_CharToUtf8(s.lastChar);
    uint8_t block[kInputRecordBlockSize];
    InputRecord_Encode(s, block);
    StepInputState back;
    InputRecord_Decode(block, back);
    if (!(back == s)) std::abort();
    if (!ended && std::memcmp(block, data + step * kInputRecordBlockSize, 2) != 0) std::abort();  // last char
    Input_KeyboardPass(d);
    Input_MousePass(d);
    (void)Input_MouseRoom(0);
  }
  Input_Shutdown();
  return 0;
}
