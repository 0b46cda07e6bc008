// The SDL translation table: keys, characters and buttons.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/keys_sdl.h"

namespace {

// One row of the virtual-key table: an SDL key code and scancode plus the Num Lock state go in,
// and vk is what Keys_VirtualKey must return, where 0 means the key has no virtual code.
struct KeyCase {
  const char* name;
  SDL_Keycode sym;
  SDL_Scancode scan;
  // Only the keypad rows change with this flag: keypad 8 gives 104 with it on and 38 (up) with it
  // off, and keypad period gives 46 (delete) with it off.
  bool numLock;
  int32_t vk;
};

// The key code decides before the scancode: SDLK_q on the A position gives 81, not 65. The
// scancode is used only when the key code has no entry, so 0xE9 on SDL_SCANCODE_2 gives 50.
TEST(KeysSdl, VirtualKeyTable) {
  const KeyCase cases[] = {
      {"letter", SDLK_a, SDL_SCANCODE_A, true, 65},
      {"letter on another layout follows the key code", SDLK_q, SDL_SCANCODE_A, true, 81},
      {"digit", SDLK_7, SDL_SCANCODE_7, true, 55},
      {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, true, 32},
      {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, true, 13},
      {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, true, 13},
      {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true, 8},
      {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, 27},
      {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, true, 37},
      {"down", SDLK_DOWN, SDL_SCANCODE_DOWN, true, 40},
      {"page up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, true, 33},
      {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, true, 46},
      {"f1", SDLK_F1, SDL_SCANCODE_F1, true, 112},
      {"f12", SDLK_F12, SDL_SCANCODE_F12, true, 123},
      {"keypad 8 with num lock", SDLK_KP_8, SDL_SCANCODE_KP_8, true, 104},
      {"keypad 8 without num lock is up", SDLK_KP_8, SDL_SCANCODE_KP_8, false, 38},
      {"keypad 5 without num lock is clear", SDLK_KP_5, SDL_SCANCODE_KP_5, false, 12},
      {"keypad period without num lock is delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, false, 46},
      {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, false, 107},
      {"keypad divide", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, true, 111},
      {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, 160},
      {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true, 161},
      {"left control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, 162},
      {"right control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, true, 163},
      {"left alt", SDLK_LALT, SDL_SCANCODE_LALT, true, 164},
      {"right alt", SDLK_RALT, SDL_SCANCODE_RALT, true, 165},
      {"semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, true, 186},
      {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS, true, 189},
      {"grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, true, 192},
      {"quote", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, true, 222},
      {"a key code outside the table falls back to the position", 0xE9, SDL_SCANCODE_2, true, 50},
      {"the 102nd key", 0xB0, SDL_SCANCODE_NONUSBACKSLASH, true, 226},
      {"unknown", SDLK_UNDO, SDL_SCANCODE_UNDO, true, 0},
  };
  // The case name goes into the failure message, so a failing row names itself.
  for (const KeyCase& c : cases) EXPECT_EQ(Keys_VirtualKey(c.sym, c.scan, c.numLock), c.vk) << c.name;
}

// Keys_SdlKey is the reverse lookup. For each listed code it must find some key code and scancode
// pair, and feeding that pair back through Keys_VirtualKey with Num Lock on must give the same
// code, so both directions of the table agree. 250 has no entry, so the reverse lookup returns
// false.
TEST(KeysSdl, TableReadsBackwards) {
  const int32_t vks[] = {8, 13, 32, 37, 65, 90, 48, 112, 160, 165, 186, 222};
  for (int32_t vk : vks) {
    int32_t sym = 0, scan = 0;
    ASSERT_TRUE(Keys_SdlKey(vk, sym, scan)) << vk;
    EXPECT_EQ(Keys_VirtualKey(sym, scan, true), vk) << vk;
  }
  int32_t sym = 0, scan = 0;
  EXPECT_FALSE(Keys_SdlKey(250, sym, scan));
}

// Builds a key event as the window backend reports it. mods and repeat default to none, so most
// cases describe a fresh press with no modifier held.
WindowEvent Key(bool down, SDL_Keycode sym, SDL_Scancode scan, uint32_t mods = 0, bool repeat = false) {
  WindowEvent e;
  e.kind = down ? WindowEvent::KeyDown : WindowEvent::KeyUp;
  e.key = sym;
  e.scancode = scan;
  e.modifiers = mods;
  e.repeat = repeat;
  return e;
}
WindowEvent Text(const char* t) {
  WindowEvent e;
  e.kind = WindowEvent::Text;
  e.text = t;
  return e;
}
// x, y and the modifiers keep their defaults, so only the mouse-move expectation sets a position
// afterwards.
InputMessage M(InputMessage::Kind k, int32_t code, bool repeat = false) {
  InputMessage m;
  m.kind = k;
  m.code = code;
  m.repeat = repeat;
  return m;
}

struct TranslateCase {
  const char* name;
  WindowEvent event;
  std::vector<InputMessage> expect;  // modifiers left at 0 in the cases below
};

// One WindowEvent becomes zero or more InputMessages. A key down gives KeyDown, plus a Char for
// keys that type a control code (backspace 8, tab 9, enter 13, escape 27), and this holds for
// repeats too. Text is split into UTF-16 units, so a four-byte sequence gives two surrogates. A
// malformed byte becomes 0xFFFD.
TEST(KeysSdl, Translate) {
  using K = InputMessage;
  WindowEvent wheelDown;
  wheelDown.kind = WindowEvent::Wheel;
  wheelDown.wheel = -1;
  WindowEvent right;
  right.kind = WindowEvent::ButtonDown;
  right.button = 2;
  WindowEvent move;
  move.kind = WindowEvent::MouseMove;
  move.x = 12;
  move.y = 34;
  InputMessage moved = M(K::MouseMove, 0);
  moved.x = 12;
  moved.y = 34;
  WindowEvent focus;
  focus.kind = WindowEvent::FocusLost;
  const TranslateCase cases[] = {
      {"a letter key: the text comes separately", Key(true, SDLK_a, SDL_SCANCODE_A), {M(K::KeyDown, 65)}},
      {"backspace types 8", Key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), {M(K::KeyDown, 8), M(K::Char, 8)}},
      {"auto-repeated backspace types again", Key(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, true),
       {M(K::KeyDown, 8, true), M(K::Char, 8)}},
      {"tab types 9", Key(true, SDLK_TAB, SDL_SCANCODE_TAB), {M(K::KeyDown, 9), M(K::Char, 9)}},
      {"enter types 13", Key(true, SDLK_RETURN, SDL_SCANCODE_RETURN), {M(K::KeyDown, 13), M(K::Char, 13)}},
      {"escape types 27", Key(true, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), {M(K::KeyDown, 27), M(K::Char, 27)}},
      {"key up types nothing", Key(false, SDLK_RETURN, SDL_SCANCODE_RETURN), {M(K::KeyUp, 13)}},
      {"unknown keys are dropped", Key(true, SDLK_UNDO, SDL_SCANCODE_UNDO), {}},
      {"text", Text("hé"), {M(K::Char, 'h'), M(K::Char, 0xE9)}},
      {"text beyond the BMP: a surrogate pair", Text("\xF0\x9F\x98\x80"), {M(K::Char, 0xD83D), M(K::Char, 0xDE00)}},
      {"malformed text", Text("\xFF"), {M(K::Char, 0xFFFD)}},
      {"wheel", wheelDown, {M(K::Wheel, -1)}},
      {"button", right, {M(K::ButtonDown, 2)}},
      {"move", move, {moved}},
      {"other events", focus, {}},
  };
  // out starts empty for each case, so an expectation of {} shows the event was dropped and
  // nothing was left from an earlier case.
  for (const TranslateCase& c : cases) {
    std::vector<InputMessage> out;
    SdlKeys_Translate(c.event, true, out);
    EXPECT_EQ(out, c.expect) << c.name;
  }
}

// With modifier bit 4, a letter key also yields its alphabet position as a Char: a is 1, z is 26,
// and c is 3 even with bit 1 added. Enter gives 10 and backspace 127 in place of their plain 13
// and 8. No modifier, bit 2 added, or a digit key gives no extra Char.
TEST(KeysSdl, ControlLetters) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode scan;
    uint32_t mods;
    int32_t ch;  // 0: none
  };
  const Case cases[] = {
      {SDLK_a, SDL_SCANCODE_A, 4, 1},       {SDLK_z, SDL_SCANCODE_Z, 4, 26},
      {SDLK_c, SDL_SCANCODE_C, 4 | 1, 3},   {SDLK_a, SDL_SCANCODE_A, 4 | 2, 0},  // AltGr types through text
      {SDLK_a, SDL_SCANCODE_A, 0, 0},       {SDLK_5, SDL_SCANCODE_5, 4, 0},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, 4, 10}, {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 4, 127},
  };
  for (const Case& c : cases) {
    std::vector<InputMessage> out;
    SdlKeys_Translate(Key(true, c.sym, c.scan, c.mods), true, out);
    // Every case yields at least the KeyDown, so an empty output stops here before out[1] could be
    // read.
    ASSERT_FALSE(out.empty());
    if (c.ch == 0) {
      EXPECT_EQ(out.size(), 1u) << c.sym;
    } else {
      ASSERT_EQ(out.size(), 2u) << c.sym;
      EXPECT_EQ(out[1].kind, InputMessage::Char);
      EXPECT_EQ(out[1].code, c.ch) << c.sym;
    }
  }
}

}  // namespace
