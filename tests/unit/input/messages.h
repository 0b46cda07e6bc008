// Input messages as the platform layer hands them to the input subsystem.
#pragma once
#include <cstdint>

#include "platform/keys.h"

namespace input_messages {

// Each builder starts from a default InputMessage and sets only what its kind needs. Fields such
// as repeat, x and y keep their defaults, so whole messages can be compared with translated ones
// that leave them unset.
inline InputMessage Message(InputMessage::Kind kind, int32_t code) {
  InputMessage m;
  m.kind = kind;
  m.code = code;
  return m;
}
inline InputMessage Down(int32_t k, bool repeat = false) {
  InputMessage m = Message(InputMessage::KeyDown, k);
  m.repeat = repeat;
  return m;
}
inline InputMessage Up(int32_t k) { return Message(InputMessage::KeyUp, k); }
inline InputMessage Char(int32_t c) { return Message(InputMessage::Char, c); }
inline InputMessage Button(int32_t b, bool down) {
  return Message(down ? InputMessage::ButtonDown : InputMessage::ButtonUp, b);
}
// A move carries its position in x and y and always has code 0.
inline InputMessage Move(int32_t x, int32_t y) {
  InputMessage m = Message(InputMessage::MouseMove, 0);
  m.x = x;
  m.y = y;
  return m;
}
inline InputMessage Wheel(int32_t d) { return Message(InputMessage::Wheel, d); }

}  // namespace input_messages
