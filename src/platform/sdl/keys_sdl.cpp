// SDL keys, text and buttons as the input layer expects them from the window.
#include <SDL.h>

#include <iterator>

#include "platform/sdl/keys_sdl.h"

namespace {

// One row per key: SDL key code, the scan code of its US-layout position, the
// virtual key, and for keypad keys the virtual key while Num Lock is off.
struct KeyRow {
  SDL_Keycode sym;
  SDL_Scancode scan;
  int32_t vk;
  int32_t vkNoNumLock;
};

// Every lookup scans this table from the top and stops at the first matching row, so row order
// decides reverse lookups: virtual key 13 maps back to Return rather than keypad Enter, and 165 to
// right Alt rather than the mode key.
constexpr KeyRow kKeys[] = {
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8, 0},
    {SDLK_TAB, SDL_SCANCODE_TAB, 9, 0},
    {SDLK_CLEAR, SDL_SCANCODE_CLEAR, 12, 0},
    {SDLK_RETURN, SDL_SCANCODE_RETURN, 13, 0},
    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, 0},
    {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 19, 0},
    {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 20, 0},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27, 0},
    {SDLK_SPACE, SDL_SCANCODE_SPACE, 32, 0},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33, 0},
    {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34, 0},
    {SDLK_END, SDL_SCANCODE_END, 35, 0},
    {SDLK_HOME, SDL_SCANCODE_HOME, 36, 0},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, 37, 0},
    {SDLK_UP, SDL_SCANCODE_UP, 38, 0},
    {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39, 0},
    {SDLK_DOWN, SDL_SCANCODE_DOWN, 40, 0},
    {SDLK_SELECT, SDL_SCANCODE_SELECT, 41, 0},
    {SDLK_EXECUTE, SDL_SCANCODE_EXECUTE, 43, 0},
    {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 44, 0},
    {SDLK_INSERT, SDL_SCANCODE_INSERT, 45, 0},
    {SDLK_DELETE, SDL_SCANCODE_DELETE, 46, 0},
    {SDLK_HELP, SDL_SCANCODE_HELP, 47, 0},
    {SDLK_0, SDL_SCANCODE_0, 48, 0},
    {SDLK_1, SDL_SCANCODE_1, 49, 0},
    {SDLK_2, SDL_SCANCODE_2, 50, 0},
    {SDLK_3, SDL_SCANCODE_3, 51, 0},
    {SDLK_4, SDL_SCANCODE_4, 52, 0},
    {SDLK_5, SDL_SCANCODE_5, 53, 0},
    {SDLK_6, SDL_SCANCODE_6, 54, 0},
    {SDLK_7, SDL_SCANCODE_7, 55, 0},
    {SDLK_8, SDL_SCANCODE_8, 56, 0},
    {SDLK_9, SDL_SCANCODE_9, 57, 0},
    {SDLK_a, SDL_SCANCODE_A, 'A', 0}, {SDLK_b, SDL_SCANCODE_B, 'B', 0}, {SDLK_c, SDL_SCANCODE_C, 'C', 0},
    {SDLK_d, SDL_SCANCODE_D, 'D', 0}, {SDLK_e, SDL_SCANCODE_E, 'E', 0}, {SDLK_f, SDL_SCANCODE_F, 'F', 0},
    {SDLK_g, SDL_SCANCODE_G, 'G', 0}, {SDLK_h, SDL_SCANCODE_H, 'H', 0}, {SDLK_i, SDL_SCANCODE_I, 'I', 0},
    {SDLK_j, SDL_SCANCODE_J, 'J', 0}, {SDLK_k, SDL_SCANCODE_K, 'K', 0}, {SDLK_l, SDL_SCANCODE_L, 'L', 0},
    {SDLK_m, SDL_SCANCODE_M, 'M', 0}, {SDLK_n, SDL_SCANCODE_N, 'N', 0}, {SDLK_o, SDL_SCANCODE_O, 'O', 0},
    {SDLK_p, SDL_SCANCODE_P, 'P', 0}, {SDLK_q, SDL_SCANCODE_Q, 'Q', 0}, {SDLK_r, SDL_SCANCODE_R, 'R', 0},
    {SDLK_s, SDL_SCANCODE_S, 'S', 0}, {SDLK_t, SDL_SCANCODE_T, 'T', 0}, {SDLK_u, SDL_SCANCODE_U, 'U', 0},
    {SDLK_v, SDL_SCANCODE_V, 'V', 0}, {SDLK_w, SDL_SCANCODE_W, 'W', 0}, {SDLK_x, SDL_SCANCODE_X, 'X', 0},
    {SDLK_y, SDL_SCANCODE_Y, 'Y', 0}, {SDLK_z, SDL_SCANCODE_Z, 'Z', 0},
    {SDLK_LGUI, SDL_SCANCODE_LGUI, 91, 0},
    {SDLK_RGUI, SDL_SCANCODE_RGUI, 92, 0},
    {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, 93, 0},
    {SDLK_SLEEP, SDL_SCANCODE_SLEEP, 95, 0},
    // Keypad: digits with Num Lock on, the navigation keys without it.
    {SDLK_KP_0, SDL_SCANCODE_KP_0, 96, 45},
    {SDLK_KP_1, SDL_SCANCODE_KP_1, 97, 35},
    {SDLK_KP_2, SDL_SCANCODE_KP_2, 98, 40},
    {SDLK_KP_3, SDL_SCANCODE_KP_3, 99, 34},
    {SDLK_KP_4, SDL_SCANCODE_KP_4, 100, 37},
    {SDLK_KP_5, SDL_SCANCODE_KP_5, 101, 12},
    {SDLK_KP_6, SDL_SCANCODE_KP_6, 102, 39},
    {SDLK_KP_7, SDL_SCANCODE_KP_7, 103, 36},
    {SDLK_KP_8, SDL_SCANCODE_KP_8, 104, 38},
    {SDLK_KP_9, SDL_SCANCODE_KP_9, 105, 33},
    {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106, 0},
    {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 107, 0},
    {SDLK_KP_COMMA, SDL_SCANCODE_KP_COMMA, 108, 0},
    {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 109, 0},
    {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 110, 46},
    {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111, 0},
    {SDLK_F1, SDL_SCANCODE_F1, 112, 0},   {SDLK_F2, SDL_SCANCODE_F2, 113, 0},   {SDLK_F3, SDL_SCANCODE_F3, 114, 0},
    {SDLK_F4, SDL_SCANCODE_F4, 115, 0},   {SDLK_F5, SDL_SCANCODE_F5, 116, 0},   {SDLK_F6, SDL_SCANCODE_F6, 117, 0},
    {SDLK_F7, SDL_SCANCODE_F7, 118, 0},   {SDLK_F8, SDL_SCANCODE_F8, 119, 0},   {SDLK_F9, SDL_SCANCODE_F9, 120, 0},
    {SDLK_F10, SDL_SCANCODE_F10, 121, 0}, {SDLK_F11, SDL_SCANCODE_F11, 122, 0}, {SDLK_F12, SDL_SCANCODE_F12, 123, 0},
    {SDLK_F13, SDL_SCANCODE_F13, 124, 0}, {SDLK_F14, SDL_SCANCODE_F14, 125, 0}, {SDLK_F15, SDL_SCANCODE_F15, 126, 0},
    {SDLK_F16, SDL_SCANCODE_F16, 127, 0}, {SDLK_F17, SDL_SCANCODE_F17, 128, 0}, {SDLK_F18, SDL_SCANCODE_F18, 129, 0},
    {SDLK_F19, SDL_SCANCODE_F19, 130, 0}, {SDLK_F20, SDL_SCANCODE_F20, 131, 0}, {SDLK_F21, SDL_SCANCODE_F21, 132, 0},
    {SDLK_F22, SDL_SCANCODE_F22, 133, 0}, {SDLK_F23, SDL_SCANCODE_F23, 134, 0}, {SDLK_F24, SDL_SCANCODE_F24, 135, 0},
    {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 144, 0},
    {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 145, 0},
    {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 160, 0},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 161, 0},
    {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 162, 0},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 163, 0},
    {SDLK_LALT, SDL_SCANCODE_LALT, 164, 0},
    {SDLK_RALT, SDL_SCANCODE_RALT, 165, 0},
    {SDLK_MODE, SDL_SCANCODE_MODE, 165, 0},  // AltGr on some X layouts
    {SDLK_AC_BACK, SDL_SCANCODE_AC_BACK, 166, 0},
    {SDLK_AC_FORWARD, SDL_SCANCODE_AC_FORWARD, 167, 0},
    {SDLK_AC_REFRESH, SDL_SCANCODE_AC_REFRESH, 168, 0},
    {SDLK_AC_STOP, SDL_SCANCODE_AC_STOP, 169, 0},
    {SDLK_AC_SEARCH, SDL_SCANCODE_AC_SEARCH, 170, 0},
    {SDLK_AC_BOOKMARKS, SDL_SCANCODE_AC_BOOKMARKS, 171, 0},
    {SDLK_AC_HOME, SDL_SCANCODE_AC_HOME, 172, 0},
    {SDLK_AUDIOMUTE, SDL_SCANCODE_AUDIOMUTE, 173, 0},
    {SDLK_VOLUMEDOWN, SDL_SCANCODE_VOLUMEDOWN, 174, 0},
    {SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 175, 0},
    {SDLK_AUDIONEXT, SDL_SCANCODE_AUDIONEXT, 176, 0},
    {SDLK_AUDIOPREV, SDL_SCANCODE_AUDIOPREV, 177, 0},
    {SDLK_AUDIOSTOP, SDL_SCANCODE_AUDIOSTOP, 178, 0},
    {SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 179, 0},
    {SDLK_MAIL, SDL_SCANCODE_MAIL, 180, 0},
    {SDLK_MEDIASELECT, SDL_SCANCODE_MEDIASELECT, 181, 0},
    {SDLK_COMPUTER, SDL_SCANCODE_COMPUTER, 182, 0},
    {SDLK_CALCULATOR, SDL_SCANCODE_CALCULATOR, 183, 0},
    // Punctuation: the US layout's OEM codes.
    {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 186, 0},
    {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 187, 0},
    {SDLK_COMMA, SDL_SCANCODE_COMMA, 188, 0},
    {SDLK_MINUS, SDL_SCANCODE_MINUS, 189, 0},
    {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 190, 0},
    {SDLK_SLASH, SDL_SCANCODE_SLASH, 191, 0},
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 192, 0},
    {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 219, 0},
    {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 220, 0},
    {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 221, 0},
    {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 222, 0},
    {SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, 226, 0},
};

// A linear scan over the table; null when the key code has no row.
const KeyRow* FindBySym(SDL_Keycode sym) {
  for (const KeyRow& r : kKeys)
    if (r.sym == sym) return &r;
  return nullptr;
}
// The fallback lookup by physical position, used when the key code is not listed, so a key whose
// code differs under another layout still finds its row.
const KeyRow* FindByScan(SDL_Scancode scan) {
  for (const KeyRow& r : kKeys)
    if (r.scan == scan) return &r;
  return nullptr;
}

// Characters above the basic plane become a surrogate pair sent as two Char messages with the same
// modifiers; for U+1F600, 0xF600 gives 0xD800+0x3D = 0xD83D, then 0xDC00+0x200 = 0xDE00.
void AppendUtf16(uint32_t cp, uint32_t mods, std::vector<InputMessage>& out) {
  InputMessage m;
  m.kind = InputMessage::Char;
  m.modifiers = mods;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    m.code = static_cast<int32_t>(0xD800 + (cp >> 10));
    out.push_back(m);
    m.code = static_cast<int32_t>(0xDC00 + (cp & 0x3FF));
  } else {
    m.code = static_cast<int32_t>(cp);
  }
  out.push_back(m);
}

// Strict UTF-8: a malformed byte stands for U+FFFD and decoding goes on after it.
void AppendText(const std::string& s, uint32_t mods, std::vector<InputMessage>& out) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      // The lead byte alone fixes the length: C2..DF two bytes, E0..EF three, F0..F4 four; 80..C1
      // and F5..FF get 0 and so become U+FFFD.
      size_t need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
      // A sequence cut short by the end of the string is treated as one malformed byte.
      if (need && i + need <= n) {
        // The lead byte keeps 5, 4 or 3 payload bits; each continuation adds 6, so C3 A9 gives
        // 0x03 then (0x03 << 6) | 0x29 = 0xE9.
        uint32_t v = need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          auto c = static_cast<unsigned char>(s[i + k]);
          // A bad continuation byte only clears ok; the loop still runs, but the result is then
          // dropped.
          if ((c & 0xC0) != 0x80) ok = false;
          v = (v << 6) | (c & 0x3F);
        }
        // Three-byte values must be at least 0x800 and not surrogates, four-byte ones between
        // 0x10000 and 0x10FFFF; two-byte sequences need no range check because their lead bytes
        // already exclude overlong forms.
        if (ok && ((need == 3 && v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) || (need == 4 && v >= 0x10000 && v <= 0x10FFFF) ||
                   need == 2)) {
          cp = v;
          len = need;
        }
      }
    }
    // Text never carries control characters; those come from the key-downs.
    if (cp >= 32 && cp != 127) AppendUtf16(cp, mods, out);
    // On failure len stays 1, so decoding resumes at the very next byte and a following valid
    // character is not lost.
    i += len;
  }
}

// The characters Windows makes from a key-down that SDL does not send as text.
int32_t ControlCharacter(int32_t vk, uint32_t mods) {
  // Bit 4 of mods is taken as Control and bit 2 as Alt.
  bool ctrl = (mods & 4) != 0, alt = (mods & 2) != 0;
  switch (vk) {
    // Control changes Backspace to 127 and Enter to 10; Tab and Escape are the same either way.
    case 8: return ctrl ? 127 : 8;
    case 9: return 9;
    case 13: return ctrl ? 10 : 13;
    case 27: return 27;
    default: break;
  }
  // Control with a letter gives 1 to 26, for example Control+C gives 3; with Alt also held nothing
  // is made, and any other key gives 0.
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  return 0;
}

}  // namespace

// The key code is tried first and the scan code only when it has no row; unknown keys give 0.
int32_t Keys_VirtualKey(int32_t sdlKey, int32_t scancode, bool numLock) {
  const KeyRow* r = FindBySym(sdlKey);
  if (!r) r = FindByScan(static_cast<SDL_Scancode>(scancode));
  if (!r) return 0;
  int32_t vk = r->vk;
  // Keypad keys with a second code use it while Num Lock is off, for example keypad 7 gives 36
  // instead of 103.
  if (!numLock && r->vkNoNumLock) vk = r->vkNoNumLock;
  return vk;
}

// Only the vk column is searched, so the Num Lock-off codes of the keypad never match a keypad row
// here; the first matching row wins.
bool Keys_SdlKey(int32_t virtualKey, int32_t& sdlKey, int32_t& scancode) {
  for (const KeyRow& r : kKeys) {
    if (r.vk != virtualKey) continue;
    sdlKey = r.sym;
    scancode = r.scan;
    return true;
  }
  return false;
}

void SdlKeys_Translate(const WindowEvent& e, bool numLock, std::vector<InputMessage>& out) {
  InputMessage m;
  m.modifiers = e.modifiers;
  switch (e.kind) {
    // Key-downs and key-ups share one path; a key with no virtual key produces no message at all.
    case WindowEvent::KeyDown:
    case WindowEvent::KeyUp: {
      int32_t vk = Keys_VirtualKey(e.key, e.scancode, numLock);
      if (vk == 0) return;
      m.kind = e.kind == WindowEvent::KeyDown ? InputMessage::KeyDown : InputMessage::KeyUp;
      m.code = vk;
      // Only key-downs carry the repeat flag.
      m.repeat = e.kind == WindowEvent::KeyDown && e.repeat;
      out.push_back(m);
      if (e.kind == WindowEvent::KeyDown) {
        // The keypad's Enter and digits still type; only these come from the key.
        int32_t c = ControlCharacter(vk, e.modifiers);
        if (c) {
          InputMessage ch;
          ch.kind = InputMessage::Char;
          ch.code = c;
          ch.modifiers = e.modifiers;
          out.push_back(ch);
        }
      }
      return;
    }
    // Text is decoded into Char messages carrying the event's modifiers; control characters in it
    // are dropped.
    case WindowEvent::Text: AppendText(e.text, e.modifiers, out); return;
    case WindowEvent::ButtonDown:
    case WindowEvent::ButtonUp:
      // Only buttons 1 to 3 are passed on; others are dropped.
      if (e.button < 1 || e.button > 3) return;
      m.kind = e.kind == WindowEvent::ButtonDown ? InputMessage::ButtonDown : InputMessage::ButtonUp;
      m.code = e.button;
      out.push_back(m);
      return;
    case WindowEvent::Wheel:
      // Only the wheel's direction is kept: any positive amount becomes 1 and any negative amount
      // -1, and zero sends nothing.
      if (e.wheel == 0) return;
      m.kind = InputMessage::Wheel;
      m.code = e.wheel > 0 ? 1 : -1;
      out.push_back(m);
      return;
    case WindowEvent::MouseMove:
      m.kind = InputMessage::MouseMove;
      m.x = e.x;
      m.y = e.y;
      out.push_back(m);
      return;
    // Other window events produce no messages.
    default: return;
  }
}

bool SdlKeys_NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

void SdlKeys_SetNumLock(bool on) {
  SDL_Keymod mod = SDL_GetModState();
  // Only the Num Lock bit is changed; the other modifier bits are written back as read.
  SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
}

bool SdlKeys_AsyncKeyState(int32_t vk) {
  // Without SDL video there is no key state to read, so every key reads as up.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Pumping first brings the mouse and keyboard state up to date before it is read.
  SDL_PumpEvents();
  // Codes 1, 2 and 4 are read from the mouse's left, right and middle buttons instead of the
  // keyboard.
  if (vk == 1 || vk == 2 || vk == 4) {
    Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    Uint32 mask = vk == 1 ? SDL_BUTTON_LMASK : vk == 2 ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK;
    return (b & mask) != 0;
  }
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  // Scan codes outside the array SDL returned count as up.
  auto down = [&](SDL_Scancode s) { return s >= 0 && s < count && keys[s]; };
  // The generic modifier codes are down while either side is.
  switch (vk) {
    case 16: return down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
    case 17: return down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL);
    case 18: return down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
    default: break;
  }
  bool numLock = SdlKeys_NumLockOn();
  // A code is down if any row yielding it is down, so 13 is down for either Enter, and with Num
  // Lock off 37 is down for the left arrow or keypad 4.
  for (const KeyRow& r : kKeys) {
    int32_t v = !numLock && r.vkNoNumLock ? r.vkNoNumLock : r.vk;
    if (v == vk && down(r.scan)) return true;
  }
  return false;
}
