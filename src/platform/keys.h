// Keyboard and mouse input as the window procedure hands it to the input layer:
// virtual-key codes (the Windows numbering game code uses, 0..255), UTF-16
// character units, and buttons 1 left, 2 right, 3 middle. The window backend
// translates its own events (the SDL backend through one table in
// platform/sdl/keys_sdl.cpp).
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

// Appends the messages one of the window backend's events stands for. Keys come
// out side-specific for Shift, Control and Alt (160..165); the input layer adds
// the generic codes.
void Keys_Translate(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out);

// The system's Num Lock toggle; setting it changes what the keypad sends.
bool Keys_NumLockOn();
void Keys_SetNumLock(bool on);
// Whether the key (or mouse button: virtual keys 1, 2, 4) is down right now, from
// the system's own state rather than the events seen so far.
bool Keys_AsyncKeyState(int32_t virtualKey);
