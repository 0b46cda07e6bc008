// The raw state, the snapshot into the step state, and the record block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/state.h"
#include "messages.h"
#include "platform/keys.h"

namespace {

using namespace input_messages;

// A step as game code sees it: the state after the start-of-step transition.
void Step(InputModel& m) {
  // Clears the previous step's transition flags before the snapshot copies raw state in, so each
  // call to this helper stands for one frame.
  Input_ClearStepTransitions(m.step);
  Input_Snapshot(m, 0, 0);
}

// Gives the three step flags of one key in the same H/P/R form the expectations use.
std::string Flags(const StepInputState& s, int k) {
  std::string f;
  f += s.held[k] ? 'H' : '-';
  f += s.pressed[k] ? 'P' : '-';
  f += s.released[k] ? 'R' : '-';
  return f;
}

struct KeyCase {
  const char* name;
  std::vector<std::vector<InputMessage>> betweenSteps;  // messages before each step
  int key;
  std::vector<std::string> expect;  // held/pressed/released per step
};

// Between two steps, a down and up shows only released, while down, up, down shows all three
// flags. An auto-repeat never sets pressed again, but a repeat alone still holds the key. Left and
// right shift or control also drive the generic 16 and 17, and a generic 18 lands on 164. Code 300
// changes nothing, and key 44, where it would fall if it wrapped at 256, stays clear.
TEST(InputState, RawToStepTransitions) {
  const KeyCase cases[] = {
      {"press", {{Down(65)}}, 65, {"HP-"}},
      {"held across steps: pressed once", {{Down(65)}, {}, {Down(65, true)}, {}}, 65, {"HP-", "H--", "H--", "H--"}},
      {"press and release between steps: only released", {{Down(65), Up(65)}}, 65, {"--R"}},
      {"release in a later step", {{Down(65)}, {Up(65)}, {}}, 65, {"HP-", "--R", "---"}},
      {"auto-repeat never presses again", {{Down(65)}, {Down(65, true), Down(65, true)}}, 65, {"HP-", "H--"}},
      {"a repeat with nothing held only holds", {{Down(65, true)}}, 65, {"H--"}},
      {"press, release, press between steps", {{Down(65), Up(65), Down(65)}}, 65, {"HPR"}},
      {"left shift also holds the generic shift", {{Down(160)}, {Up(160)}}, 16, {"HP-", "--R"}},
      {"right control also holds control", {{Down(163)}}, 17, {"HP-"}},
      {"a posted generic alt is the left alt", {{Down(18)}}, 164, {"HP-"}},
      {"codes above 255 are ignored", {{Down(300)}}, 44, {"---"}},
  };
  for (const KeyCase& c : cases) {
    InputModel m;
    // Step i's messages are applied before Step runs, so expect[i] is what game code sees in that
    // step.
    for (size_t i = 0; i < c.betweenSteps.size(); ++i) {
      for (const InputMessage& msg : c.betweenSteps[i]) Input_Apply(m, msg);
      Step(m);
      EXPECT_EQ(Flags(m.step, c.key), c.expect[i]) << c.name << ", step " << i + 1;
    }
  }
}

// The map redirects the code before any flag is set: with 37 mapped to 65, the press shows on 65
// and also as the current and last key. Once the map is reset, Up(37) reaches 37 itself, which
// shows released even though it never showed held.
TEST(InputState, KeyMapRoutesTheCode) {
  InputModel m;
  m.keyMap[37] = 65;  // keyboard_set_map(vk_left, ord("A"))
  Input_Apply(m, Down(37));
  Step(m);
  EXPECT_EQ(Flags(m.step, 65), "HP-");
  EXPECT_EQ(Flags(m.step, 37), "---");
  EXPECT_EQ(m.step.keyboardKey, 65);
  EXPECT_EQ(m.step.keyboardLastKey, 65);
  Input_ResetKeyMap(m);
  Input_Apply(m, Up(37));
  Step(m);
  EXPECT_EQ(Flags(m.step, 37), "--R");
  EXPECT_EQ(Flags(m.step, 65), "H--");  // the mapped key stays held until its own release
}

// The current key is the latest press, and only its own release sets it back to 0. The last key
// keeps 66 after that release.
TEST(InputState, CurrentAndLastKey) {
  InputModel m;
  Input_Apply(m, Down(65));
  Input_Apply(m, Down(66));
  Step(m);
  EXPECT_EQ(m.step.keyboardKey, 66);
  Input_Apply(m, Up(65));  // not the current key: it stays
  Step(m);
  EXPECT_EQ(m.step.keyboardKey, 66);
  Input_Apply(m, Up(66));
  Step(m);
  EXPECT_EQ(m.step.keyboardKey, 0);
  EXPECT_EQ(m.step.keyboardLastKey, 66);
}

struct TextCase {
  const char* name;
  std::vector<int32_t> chars;
  std::string expect;
  uint16_t lastChar;
};

// Backspace (8) removes the last unit and does nothing on empty text. Other codes below 32 are not
// stored, while 127 is. lastChar takes every arriving code, controls included. A surrogate pair
// becomes one four-byte UTF-8 character on conversion.
TEST(InputState, KeyboardText) {
  const TextCase cases[] = {
      {"typed", {'h', 'i'}, "hi", 'i'},
      {"backspace removes the last", {'a', 'b', 8}, "a", 8},
      {"backspace on empty stays empty", {8, 8}, "", 8},
      {"controls below 32 are not added", {'a', 9, 13, 27, 1, 'b'}, "ab", 'b'},
      {"a tab is still the last character", {'a', 9}, "a", 9},
      {"non-ASCII and a surrogate pair", {0xE9, 0xD83D, 0xDE00}, "\xC3\xA9\xF0\x9F\x98\x80", 0xDE00},
      {"delete (127) is a character", {'x', 127}, "x\x7F", 127},
  };
  for (const TextCase& c : cases) {
    InputModel m;
    for (int32_t ch : c.chars) Input_Apply(m, Char(ch));
    Step(m);
    EXPECT_EQ(Input_TextToUtf8(m.step.text), c.expect) << c.name;
    EXPECT_EQ(m.step.lastChar, c.lastChar) << c.name;
  }
}

// The raw text holds at most 1023 units. A character arriving at that length clears the text and
// starts again with itself, so the 1024th character leaves length 1. The unit at length stays 0.
TEST(InputState, FullTextStartsOverWithTheArrivingCharacter) {
  InputModel m;
  for (int i = 0; i < 1022; ++i) Input_Character(m, 'a');
  EXPECT_EQ(m.raw.text.length, 1022);
  Input_Character(m, 'b');
  EXPECT_EQ(m.raw.text.length, 1023);
  Input_Character(m, 'c');  // at 1023 the text restarts
  EXPECT_EQ(m.raw.text.length, 1);
  EXPECT_EQ(Input_TextToUtf8(m.raw.text), "c");
  for (int i = 0; i < 5000; ++i) Input_Character(m, 'z');
  EXPECT_LE(m.raw.text.length, 1023);
  EXPECT_EQ(m.raw.text.units[m.raw.text.length], 0);
}

// Button n is stored at index n-1 of device 0, and 4 is not a button. A positive wheel value sets
// wheelUp. Pressed and wheel flags last one step, while held carries on.
TEST(InputState, MouseButtonsAndWheel) {
  InputModel m;
  Input_Apply(m, Button(1, true));
  Input_Wheel(m, 1);
  Input_MouseMove(m, 40, 50);
  Step(m);
  EXPECT_TRUE(m.step.mouseHeld[0][0] && m.step.mousePressed[0][0]);
  EXPECT_EQ(m.step.currentButton[0], 1);
  EXPECT_TRUE(m.step.wheelUp[0]);
  EXPECT_FALSE(m.step.wheelDown[0]);
  EXPECT_EQ(m.step.windowX[0], 40);
  EXPECT_EQ(m.step.windowY[0], 50);
  Step(m);  // wheel and pressed last one step
  EXPECT_FALSE(m.step.wheelUp[0]);
  EXPECT_FALSE(m.step.mousePressed[0][0]);
  EXPECT_TRUE(m.step.mouseHeld[0][0]);
  // A press and release of button 3 inside one step shows only released. currentButton returns to
  // 0 while lastButton keeps 3.
  Input_Apply(m, Button(3, true));
  Input_Apply(m, Button(3, false));
  Input_Apply(m, Button(4, true));  // not a button
  Step(m);
  EXPECT_TRUE(m.step.mouseReleased[0][2]);
  EXPECT_FALSE(m.step.mousePressed[0][2]);
  EXPECT_EQ(m.step.currentButton[0], 0);
  EXPECT_EQ(m.step.lastButton[0], 3);
}

// Raw and step state are emptied, including text, last character, last key and buttons, but keyMap
// entries survive.
TEST(InputState, ClearStateKeepsTheMap) {
  InputModel m;
  m.keyMap[1] = 2;
  Input_Apply(m, Down(65));
  Input_Apply(m, Char('q'));
  Input_Apply(m, Button(2, true));
  Step(m);
  Input_ClearState(m);
  EXPECT_EQ(Flags(m.step, 65), "---");
  EXPECT_EQ(m.raw.held[65], 0);
  EXPECT_EQ(m.step.text.length, 0);
  EXPECT_EQ(m.raw.text.length, 0);
  EXPECT_EQ(m.step.lastChar, 0);
  EXPECT_EQ(m.step.keyboardLastKey, 0);
  EXPECT_EQ(m.step.lastButton[0], 0);
  EXPECT_FALSE(m.step.mouseHeld[0][1]);
  EXPECT_EQ(m.keyMap[1], 2);
}

// Conversion stops at 1024 units, and each malformed byte becomes its own U+FFFD.
TEST(InputState, TextFromUtf8IsBounded) {
  KeyboardText t;
  Input_TextFromUtf8(std::string(3000, 'x'), t);
  EXPECT_EQ(t.length, 1024);
  Input_TextFromUtf8("a\xFF" "b\xC3", t);  // malformed bytes stand for U+FFFD
  EXPECT_EQ(Input_TextToUtf8(t), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // A pair that does not fit at the end is left out whole.
  std::string s(1023, 'y');
  s += "\xF0\x9F\x98\x80";
  Input_TextFromUtf8(s, t);
  EXPECT_EQ(t.length, 1023);
}

// Little-endian layout: the last character takes 2 bytes, then the text takes 1025 16-bit units
// from offset 2 (2050 bytes), so the keyboard key starts at 2052. After 256-byte held, pressed and
// released arrays come five 4-byte current buttons from 2828 (device 4 at +16), then 5×3 byte
// mouse arrays. A negative value such as -2 is written in two's complement.
TEST(InputRecord, BlockLayout) {
  StepInputState s;
  s.lastChar = 0x1234;
  s.text.units[0] = 'A';
  s.text.length = 1;
  s.keyboardKey = 0x01020304;
  s.keyboardLastKey = -2;
  s.held[7] = 1;
  s.pressed[8] = 1;
  s.released[9] = 1;
  s.currentButton[4] = 3;
  s.lastButton[0] = 2;
  s.mouseHeld[1][2] = 1;
  s.mousePressed[4][0] = 1;
  s.mouseReleased[0][1] = 1;
  s.wheelUp[2] = 1;
  s.wheelDown[3] = 1;
  s.screenX = 100;
  s.screenY = -5;
  s.windowX[0] = 640;
  s.windowY[0] = 0x7FFFFFFF;
  uint8_t b[kInputRecordBlockSize];
  InputRecord_Encode(s, b);
  struct Where {
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Where where[] = {
      {0, {0x34, 0x12}},                 // last character
      {2, {'A', 0, 0, 0}},               // text, zero after it
      {2052, {4, 3, 2, 1}},              // keyboard key
      {2056, {0xFE, 0xFF, 0xFF, 0xFF}},  // last key
      {2060 + 7, {1}},                   // held
      {2316 + 8, {1}},                   // pressed
      {2572 + 9, {1}},                   // released
      {2828 + 16, {3, 0, 0, 0}},         // current button of device 4
      {2848, {2, 0, 0, 0}},              // last button of device 0
      {2868 + 1 * 3 + 2, {1}},           // mouse held, device 1, middle
      {2883 + 4 * 3 + 0, {1}},           // mouse pressed, device 4, left
      {2898 + 0 * 3 + 1, {1}},           // mouse released, device 0, right
      {2913 + 2, {1}},                   // wheel up of device 2
      {2918 + 3, {1}},                   // wheel down of device 3
      {2923, {100, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}},       // screen cursor
      {2931, {0x80, 2, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}},      // window mouse of device 0
  };
  for (const Where& w : where)
    for (size_t i = 0; i < w.bytes.size(); ++i) EXPECT_EQ(b[w.offset + i], w.bytes[i]) << "offset " << w.offset + i;
  StepInputState back;
  InputRecord_Decode(b, back);
  // The length comes back from where the zero terminator sits in the decoded text.
  EXPECT_TRUE(back == s);
  EXPECT_EQ(back.text.length, 1);
}

// With no zero in the text area, the length stops at 1024 and unit 1024 is forced to 0. Every flag
// byte is non-zero, so each decodes as 1. Encoding and decoding again is then stable.
TEST(InputRecord, DecodingHostileBytesStaysBounded) {
  uint8_t b[kInputRecordBlockSize];
  std::memset(b, 0xAB, sizeof b);
  StepInputState s;
  InputRecord_Decode(b, s);
  EXPECT_EQ(s.text.length, 1024);  // no terminator: the text ends at its limit
  EXPECT_EQ(s.text.units[1024], 0);
  EXPECT_EQ(s.held[0], 1);  // any non-zero byte is a set flag
  EXPECT_EQ(s.wheelDown[4], 1);
  std::string text = Input_TextToUtf8(s.text);
  EXPECT_EQ(text.size(), 1024u * 3);  // U+ABAB, three bytes each
  // Decoding what was decoded gives the same state.
  uint8_t again[kInputRecordBlockSize];
  InputRecord_Encode(s, again);
  StepInputState s2;
  InputRecord_Decode(again, s2);
  EXPECT_TRUE(s2 == s);
}

}  // namespace
