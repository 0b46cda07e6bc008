/*
 * Keeps two copies of keyboard and mouse input: the raw state that window messages change as they
 * arrive, and the step state that game code reads. Input_Apply sends a translated message to the
 * key, character, button, wheel or move handler, and key codes pass through the key map first.
 * Pressed, released and wheel flags collect in raw until Input_Snapshot merges them into the step
 * state and clears them. The text helpers convert keyboard_string between UTF-16 units and UTF-8.
 * Encode and Decode write and read one fixed-size little-endian record block of the step state.
 */
#include "input/state.h"

#include <cstring>

#include "platform/keys.h"

// Comparing the encoded blocks ignores what the block leaves out, such as the window positions of
// devices 1..4. The length check separates texts whose extra units are zeros, since those encode
// alike.
bool StepInputState::operator==(const StepInputState& o) const {
  uint8_t a[kInputRecordBlockSize], b[kInputRecordBlockSize];
  InputRecord_Encode(*this, a);
  InputRecord_Encode(o, b);
  return std::memcmp(a, b, sizeof a) == 0 && text.length == o.text.length;
}

// Each code starts out mapped to itself.
InputModel::InputModel() { Input_ResetKeyMap(*this); }

void Input_ResetKeyMap(InputModel& m) {
  for (int i = 0; i < kInputKeyCount; ++i) m.keyMap[i] = i;
}

namespace {
// The key a message stands for after the map; -1 when it is ignored.
int32_t Mapped(const InputModel& m, int32_t key) {
  // Both the incoming code and the mapped result must be in 0..255, so a map entry set outside
  // that range makes the key ignored.
  if (key < 0 || key >= kInputKeyCount) return -1;
  int32_t k = m.keyMap[key];
  return k >= 0 && k < kInputKeyCount ? k : -1;
}
bool ValidButton(int32_t b) { return b >= 1 && b <= kMouseButtonCount; }

void ClearText(KeyboardText& t) { t = KeyboardText{}; }
}  // namespace

void Input_KeyDown(InputModel& m, int32_t key, bool repeat) {
  int32_t k = Mapped(m, key);
  if (k < 0) return;
  RawInputState& r = m.raw;
  r.currentKey = k;
  r.lastKey = k;
  // A press is only set on a first down that is not an auto-repeat, so holding a key gives one
  // press per hold.
  if (!r.held[k] && !repeat) r.pressed[k] = 1;
  r.held[k] = 1;
}

void Input_KeyUp(InputModel& m, int32_t key) {
  int32_t k = Mapped(m, key);
  if (k < 0) return;
  RawInputState& r = m.raw;
  // Only a release of the current key clears it. For example, hold A and then press B: currentKey
  // is B, and releasing A leaves it B.
  if (r.currentKey == k) r.currentKey = 0;
  r.held[k] = 0;
  // A press and a release before the same snapshot leave only the release, because the pending
  // press is cleared here.
  r.pressed[k] = 0;
  r.released[k] = 1;
}

void Input_Character(InputModel& m, uint16_t c) {
  RawInputState& r = m.raw;
  // lastChar takes every character, including the control codes that are not added to the text
  // below.
  r.lastChar = c;
  KeyboardText& t = r.text;
  // A full text starts over; the arriving character is then handled as usual.
  if (t.length >= kKeyboardTypedMax) ClearText(t);
  // Backspace removes the last unit and zeroes it, which keeps the text zero after its last unit.
  if (c == 8) {
    if (t.length > 0) t.units[--t.length] = 0;
    return;
  }
  // Other control codes, such as 13 and 27, do not enter the text.
  if (c < 32) return;
  // The length is at most 1022 here because a length of 1023 was cleared above. The write
  // therefore stays inside the 1025 units.
  t.units[t.length++] = c;
}

void Input_ButtonDown(InputModel& m, int32_t b) {
  if (!ValidButton(b)) return;
  RawInputState& r = m.raw;
  r.currentButton = b;
  r.lastButton = b;
  // Buttons 1..3 use indexes 0..2. buttonDowns counts every down message, even while the button is
  // held, so a waiter can see each new click.
  if (!r.mouseHeld[b - 1]) r.mousePressed[b - 1] = 1;
  r.mouseHeld[b - 1] = 1;
  r.buttonDowns += 1;
}

void Input_ButtonUp(InputModel& m, int32_t b) {
  if (!ValidButton(b)) return;
  RawInputState& r = m.raw;
  // Any button going up clears the current button, even if another button is still held.
  r.currentButton = 0;
  r.mouseHeld[b - 1] = 0;
  r.mousePressed[b - 1] = 0;
  r.mouseReleased[b - 1] = 1;
}

// A direction of zero changes nothing.
void Input_Wheel(InputModel& m, int32_t direction) {
  if (direction > 0) m.raw.wheelUp = 1;
  else if (direction < 0) m.raw.wheelDown = 1;
}

void Input_MouseMove(InputModel& m, int32_t x, int32_t y) {
  m.raw.mouseX = x;
  m.raw.mouseY = y;
}

void Input_Apply(InputModel& m, const InputMessage& msg) {
  switch (msg.kind) {
    case InputMessage::KeyDown:
    case InputMessage::KeyUp: {
      int32_t code = msg.code, generic = 0;
      // A side code maps to its generic code as 16 + (code - 160) / 2: 160 and 161 give 16, 162
      // and 163 give 17, 164 and 165 give 18. A generic code 16, 17 or 18 becomes the left side's
      // 160, 162 or 164.
      if (code >= 160 && code <= 165) generic = 16 + (code - 160) / 2;
      else if (code >= 16 && code <= 18) {
        generic = code;
        code = 160 + (code - 16) * 2;
      }
      bool down = msg.kind == InputMessage::KeyDown;
      if (generic) {
        // The generic key goes first, so the side-specific code ends up as currentKey and lastKey.
        // Each code passes through the key map on its own.
        if (down) Input_KeyDown(m, generic, msg.repeat);
        else Input_KeyUp(m, generic);
      }
      if (down) Input_KeyDown(m, code, msg.repeat);
      else Input_KeyUp(m, code);
      return;
    }
    case InputMessage::Char: Input_Character(m, static_cast<uint16_t>(msg.code)); return;
    case InputMessage::ButtonDown: Input_ButtonDown(m, msg.code); return;
    case InputMessage::ButtonUp: Input_ButtonUp(m, msg.code); return;
    case InputMessage::Wheel: Input_Wheel(m, msg.code); return;
    case InputMessage::MouseMove: Input_MouseMove(m, msg.x, msg.y); return;
  }
}

// Held states, key values and positions stay; only the edge flags of every device are cleared.
void Input_ClearStepTransitions(StepInputState& s) {
  std::memset(s.pressed, 0, sizeof s.pressed);
  std::memset(s.released, 0, sizeof s.released);
  std::memset(s.mousePressed, 0, sizeof s.mousePressed);
  std::memset(s.mouseReleased, 0, sizeof s.mouseReleased);
  std::memset(s.wheelUp, 0, sizeof s.wheelUp);
  std::memset(s.wheelDown, 0, sizeof s.wheelDown);
}

// The copy fills device 0 only. Held state, key and button values and the positions are
// overwritten, while transitions are merged in with OR, so flags already set in the step since its
// last clear stay set.
void Input_Snapshot(InputModel& m, int32_t screenX, int32_t screenY) {
  RawInputState& r = m.raw;
  StepInputState& s = m.step;
  s.screenX = screenX;
  s.screenY = screenY;
  s.lastChar = r.lastChar;
  s.text = r.text;
  s.windowX[0] = r.mouseX;
  s.windowY[0] = r.mouseY;
  std::memcpy(s.held, r.held, sizeof s.held);
  s.keyboardKey = r.currentKey;
  s.keyboardLastKey = r.lastKey;
  std::memcpy(s.mouseHeld[0], r.mouseHeld, sizeof r.mouseHeld);
  s.currentButton[0] = r.currentButton;
  s.lastButton[0] = r.lastButton;
  s.wheelUp[0] = r.wheelUp;
  s.wheelDown[0] = r.wheelDown;
  for (int k = 0; k < kInputKeyCount; ++k) {
    if (r.pressed[k]) s.pressed[k] = 1;
    if (r.released[k]) s.released[k] = 1;
  }
  for (int b = 0; b < kMouseButtonCount; ++b) {
    if (r.mousePressed[b]) s.mousePressed[0][b] = 1;
    if (r.mouseReleased[b]) s.mouseReleased[0][b] = 1;
  }
  // Clearing the raw transitions makes each edge reach the step state once.
  std::memset(r.pressed, 0, sizeof r.pressed);
  std::memset(r.released, 0, sizeof r.released);
  std::memset(r.mousePressed, 0, sizeof r.mousePressed);
  std::memset(r.mouseReleased, 0, sizeof r.mouseReleased);
  r.wheelUp = r.wheelDown = 0;
}

// Positions, screen coordinates, buttonDowns and the key map are not reset here.
void Input_ClearState(InputModel& m) {
  RawInputState& r = m.raw;
  StepInputState& s = m.step;
  ClearText(r.text);
  ClearText(s.text);
  std::memset(r.held, 0, sizeof r.held);
  std::memset(r.pressed, 0, sizeof r.pressed);
  std::memset(r.released, 0, sizeof r.released);
  std::memset(r.mouseHeld, 0, sizeof r.mouseHeld);
  std::memset(r.mousePressed, 0, sizeof r.mousePressed);
  std::memset(r.mouseReleased, 0, sizeof r.mouseReleased);
  r.wheelUp = r.wheelDown = 0;
  r.currentKey = r.lastKey = 0;
  r.lastChar = 0;
  r.currentButton = r.lastButton = 0;
  std::memset(s.held, 0, sizeof s.held);
  std::memset(s.mouseHeld, 0, sizeof s.mouseHeld);
  Input_ClearStepTransitions(s);
  s.keyboardKey = s.keyboardLastKey = 0;
  s.lastChar = 0;
  for (int d = 0; d < kMouseDeviceCount; ++d) s.currentButton[d] = s.lastButton[d] = 0;
}

// ---- text ----

namespace {
// Standard UTF-8 by code point range. For example, U+00E9 becomes C3 A9.
void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One code point from UTF-8 at text[i]; a malformed byte is U+FFFD of length 1.
uint32_t NextUtf8(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte sets the sequence length. Continuation bytes, C0, C1 and F5..FF give 0 and fall
  // through to U+FFFD.
  size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
  // A sequence cut off by the end of the string is treated as malformed.
  if (need && i + need <= s.size()) {
    uint32_t v = need == 2 ? (b & 0x1Fu) : need == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool ok = true;
    for (size_t k = 1; k < need && ok; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      v = (v << 6) | (c & 0x3Fu);
    }
    // Rejects overlong 3- and 4-byte forms, surrogates and values above U+10FFFF. Two-byte
    // overlongs were already excluded by refusing C0 and C1.
    bool shortest = (need == 2) || (need == 3 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) ||
                    (need == 4 && v >= 0x10000 && v <= 0x10FFFF);
    if (ok && shortest) {
      i += need;
      return v;
    }
  }
  // Only one byte is consumed, so the bytes after it are read again as starts of their own.
  ++i;
  return 0xFFFD;
}
}  // namespace

std::string Input_TextToUtf8(const KeyboardText& t) {
  std::string out;
  // The length is clamped to 0..1024, so a corrupt length cannot read past the units.
  int32_t n = t.length < 0 ? 0 : t.length > kKeyboardTextMax ? kKeyboardTextMax : t.length;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t u = t.units[i];
    // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && t.units[i + 1] >= 0xDC00 && t.units[i + 1] <= 0xDFFF) {
      PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (t.units[i + 1] - 0xDC00u));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      PutUtf8(out, 0xFFFD);
    } else {
      PutUtf8(out, u);
    }
  }
  return out;
}

void Input_TextFromUtf8(std::string_view utf8, KeyboardText& t, int32_t maxUnits) {
  // maxUnits is capped at 1024. A value of zero or less leaves the text empty.
  if (maxUnits > kKeyboardTextMax) maxUnits = kKeyboardTextMax;
  ClearText(t);
  size_t i = 0;
  while (i < utf8.size() && t.length < maxUnits) {
    uint32_t cp = NextUtf8(utf8, i);
    if (cp == 0) break;  // the text ends at a zero, as it would in the buffer
    if (cp >= 0x10000) {
      // A pair that would need more than the one free unit is dropped, and the text ends there.
      if (t.length + 2 > maxUnits) break;
      cp -= 0x10000;
      // For example, 0x1F600 - 0x10000 = 0xF600, which gives a high unit of D800 + 0x3D = D83D and
      // a low unit of DC00 + 0x200 = DE00.
      t.units[t.length++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
      t.units[t.length++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      t.units[t.length++] = static_cast<uint16_t>(cp);
    }
  }
}

std::string Input_CharToUtf8(uint16_t c) {
  // The zero character gives an empty string.
  if (c == 0) return {};
  std::string out;
  PutUtf8(out, c >= 0xD800 && c <= 0xDFFF ? 0xFFFDu : c);
  return out;
}

// ---- the record block ----

namespace {
// Writes little-endian values with no bounds check; the caller's buffer must hold a whole block.
struct BlockWriter {
  uint8_t* p;
  void U8(uint8_t v) { *p++ = v; }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  void Bytes(const uint8_t* b, size_t n) {
    std::memcpy(p, b, n);
    p += n;
  }
};
struct BlockReader {
  const uint8_t* p;
  uint8_t U8() { return *p++; }
  uint16_t U16() {
    uint16_t v = p[0] | static_cast<uint16_t>(p[1] << 8);
    p += 2;
    return v;
  }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    p += 4;
    return static_cast<int32_t>(v);
  }
  // Any nonzero byte becomes 1.
  void Flags(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = p[i] ? 1 : 0;
    p += n;
  }
};
}  // namespace

// Layout: 2 + 2050 text + 8 + 768 keys + 40 buttons + 45 mouse flags + 10 wheel + 16 positions =
// 2939 bytes, which is kInputRecordBlockSize.
void InputRecord_Encode(const StepInputState& s, uint8_t out[kInputRecordBlockSize]) {
  BlockWriter w{out};
  w.U16(s.lastChar);
  // Units past the length are written as zero, so stale units never reach the file.
  for (int i = 0; i < kKeyboardTextUnits; ++i) w.U16(i < s.text.length ? s.text.units[i] : 0);
  w.I32(s.keyboardKey);
  w.I32(s.keyboardLastKey);
  w.Bytes(s.held, kInputKeyCount);
  w.Bytes(s.pressed, kInputKeyCount);
  w.Bytes(s.released, kInputKeyCount);
  for (int d = 0; d < kMouseDeviceCount; ++d) w.I32(s.currentButton[d]);
  for (int d = 0; d < kMouseDeviceCount; ++d) w.I32(s.lastButton[d]);
  w.Bytes(&s.mouseHeld[0][0], sizeof s.mouseHeld);
  w.Bytes(&s.mousePressed[0][0], sizeof s.mousePressed);
  w.Bytes(&s.mouseReleased[0][0], sizeof s.mouseReleased);
  w.Bytes(s.wheelUp, kMouseDeviceCount);
  w.Bytes(s.wheelDown, kMouseDeviceCount);
  w.I32(s.screenX);
  w.I32(s.screenY);
  w.I32(s.windowX[0]);
  w.I32(s.windowY[0]);
}

void InputRecord_Decode(const uint8_t in[kInputRecordBlockSize], StepInputState& s) {
  BlockReader r{in};
  s.lastChar = r.U16();
  s.text = KeyboardText{};
  bool ended = false;
  for (int i = 0; i < kKeyboardTextUnits; ++i) {
    uint16_t u = r.U16();
    // The text stops at its first zero or after 1024 units; the 1025th unit is always skipped.
    if (i >= kKeyboardTextMax || u == 0) ended = true;
    if (ended) continue;
    s.text.units[i] = u;
    s.text.length = i + 1;
  }
  s.keyboardKey = r.I32();
  s.keyboardLastKey = r.I32();
  r.Flags(s.held, kInputKeyCount);
  r.Flags(s.pressed, kInputKeyCount);
  r.Flags(s.released, kInputKeyCount);
  for (int d = 0; d < kMouseDeviceCount; ++d) s.currentButton[d] = r.I32();
  for (int d = 0; d < kMouseDeviceCount; ++d) s.lastButton[d] = r.I32();
  r.Flags(&s.mouseHeld[0][0], sizeof s.mouseHeld);
  r.Flags(&s.mousePressed[0][0], sizeof s.mousePressed);
  r.Flags(&s.mouseReleased[0][0], sizeof s.mouseReleased);
  r.Flags(s.wheelUp, kMouseDeviceCount);
  r.Flags(s.wheelDown, kMouseDeviceCount);
  s.screenX = r.I32();
  s.screenY = r.I32();
  s.windowX[0] = r.I32();
  s.windowY[0] = r.I32();
  // The file carries only device 0's window position.
  for (int d = 1; d < kMouseDeviceCount; ++d) s.windowX[d] = s.windowY[d] = 0;
}
