// Keyboard and mouse input as the window procedure hands it to the input layer:
// virtual-key codes (the Windows numbering game code uses, 0..255), UTF-16
// character units, and buttons 1 left, 2 right, 3 middle. The SDL backend
// translates its events through one table in platform/sdl/keys_sdl.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window.h"

struct InputMessage {
  enum Kind : uint8_t { KeyDown, KeyUp, Char, ButtonDown, ButtonUp, Wheel, MouseMove };
  Kind kind = KeyDown;
  int32_t code = 0;        // KeyDown/KeyUp: virtual key; Char: UTF-16 unit; buttons: 1..3; Wheel: +1 up, -1 down
  bool repeat = false;     // KeyDown: auto-repeat
  uint32_t modifiers = 0;  // bit 0 shift, bit 1 alt, bit 2 control
  int32_t x = 0, y = 0;    // MouseMove: client position
  bool operator==(const InputMessage&) const = default;
};

// Appends the messages one window event stands for. Keys come out side-specific
// for Shift, Control and Alt (160..165); the input layer adds the generic codes.
// Characters 8, 9, 13, 27 and Control+letter (1..26), which SDL never sends as
// text, are made from the key-down (auto-repeats included). numLock chooses the
// keypad's digit or navigation codes.
void Keys_Translate(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out);

// The virtual key of an SDL key and scan code: by key code first, by the key's
// US-layout position when the key code is not in the table; 0 when unknown.
int32_t Keys_VirtualKey(int32_t sdlKey, int32_t scancode, bool numLock);
// The SDL key and scan code of a virtual key (the table read backwards); false
// when the table has no row for it.
bool Keys_SdlKey(int32_t virtualKey, int32_t& sdlKey, int32_t& scancode);

// The system's Num Lock toggle; setting it changes what the keypad sends.
bool Keys_NumLockOn();
void Keys_SetNumLock(bool on);
// Whether the key (or mouse button: virtual keys 1, 2, 4) is down right now, from
// the system's own state rather than the events seen so far.
bool Keys_AsyncKeyState(int32_t virtualKey);
