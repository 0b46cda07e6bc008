// The keyboard and mouse state on its own, without files, hooks or game code:
// the raw state the window messages write, the step state game code reads, the
// key map, the transitions between them, and the per-step block of the input
// record file. The toolchain's playback writer runs the same code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct InputMessage;

constexpr int kInputKeyCount = 256;
constexpr int kMouseDeviceCount = 5;  // 0 the system mouse; 1..4 touch, empty here
constexpr int kMouseButtonCount = 3;  // 1 left, 2 right, 3 middle
constexpr int kKeyboardTextUnits = 1025;  // 1024 UTF-16 units and the terminating 0
constexpr int kKeyboardTextMax = 1024;    // what setting keyboard_string may store
constexpr int kKeyboardTypedMax = 1023;   // typing never goes past this
constexpr size_t kInputRecordBlockSize = 2939;

struct KeyboardText {
  uint16_t units[kKeyboardTextUnits] = {};  // zero after the last unit
  int32_t length = 0;
};

struct RawInputState {
  uint8_t held[kInputKeyCount] = {}, pressed[kInputKeyCount] = {}, released[kInputKeyCount] = {};
  int32_t currentKey = 0;
  int32_t lastKey = 0;
  uint16_t lastChar = 0;
  KeyboardText text;
  uint8_t mouseHeld[kMouseButtonCount] = {}, mousePressed[kMouseButtonCount] = {},
          mouseReleased[kMouseButtonCount] = {};
  int32_t currentButton = 0, lastButton = 0;
  uint8_t wheelUp = 0, wheelDown = 0;
  int32_t mouseX = 0, mouseY = 0;  // window client position
  uint32_t buttonDowns = 0;        // button-down messages seen; mouse_wait watches it
};

struct StepInputState {
  uint8_t held[kInputKeyCount] = {}, pressed[kInputKeyCount] = {}, released[kInputKeyCount] = {};
  int32_t keyboardKey = 0;
  int32_t keyboardLastKey = 0;
  uint16_t lastChar = 0;
  KeyboardText text;
  uint8_t mouseHeld[kMouseDeviceCount][kMouseButtonCount] = {};
  uint8_t mousePressed[kMouseDeviceCount][kMouseButtonCount] = {};
  uint8_t mouseReleased[kMouseDeviceCount][kMouseButtonCount] = {};
  int32_t currentButton[kMouseDeviceCount] = {}, lastButton[kMouseDeviceCount] = {};
  uint8_t wheelUp[kMouseDeviceCount] = {}, wheelDown[kMouseDeviceCount] = {};
  int32_t windowX[kMouseDeviceCount] = {}, windowY[kMouseDeviceCount] = {};
  int32_t screenX = 0, screenY = 0;
  // Equal as the record file stores them (device 0's window position only).
  bool operator==(const StepInputState&) const;
};

struct InputModel {
  RawInputState raw;
  StepInputState step;
  int32_t keyMap[kInputKeyCount];
  InputModel();
};

// What the window procedure forwards. Codes are mapped through the key map;
// anything outside 0..255 after mapping is ignored.
void Input_KeyDown(InputModel& m, int32_t key, bool repeat);
void Input_KeyUp(InputModel& m, int32_t key);
void Input_Character(InputModel& m, uint16_t c);
void Input_ButtonDown(InputModel& m, int32_t button);
void Input_ButtonUp(InputModel& m, int32_t button);
void Input_Wheel(InputModel& m, int32_t direction);  // > 0 up
void Input_MouseMove(InputModel& m, int32_t x, int32_t y);
// One translated window message. A side-specific Shift, Control or Alt (160..165)
// goes in as the generic code and then the side's; a generic one (16, 17, 18),
// as a posted key brings it, as the generic code and the left side's.
void Input_Apply(InputModel& m, const InputMessage& msg);

// Start of a step: the step's pressed and released states and wheel flags go.
void Input_ClearStepTransitions(StepInputState& s);
// The snapshot: raw to step, then the raw transitions are cleared.
void Input_Snapshot(InputModel& m, int32_t screenX, int32_t screenY);
// io_clear, game start, a loaded game: texts, key and mouse arrays and the
// current, last and character values, raw and step. The key map stays.
void Input_ClearState(InputModel& m);
void Input_ResetKeyMap(InputModel& m);

// keyboard_string: UTF-16 units to UTF-8 (a lone surrogate becomes U+FFFD) and
// UTF-8 to at most `maxUnits` units (a malformed byte becomes U+FFFD; a pair
// that does not fit is left out whole).
std::string Input_TextToUtf8(const KeyboardText& t);
void Input_TextFromUtf8(std::string_view utf8, KeyboardText& t, int32_t maxUnits = kKeyboardTextMax);
std::string Input_CharToUtf8(uint16_t c);

// One block of the record file. Decoding reads untrusted bytes: flags become
// 0 or 1 and the text ends at its first 0 (at the latest after 1024 units).
void InputRecord_Encode(const StepInputState& s, uint8_t out[kInputRecordBlockSize]);
void InputRecord_Decode(const uint8_t in[kInputRecordBlockSize], StepInputState& s);
