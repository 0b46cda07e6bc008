// Input playback files for tests: keyboard and mouse events per step, turned
// into the runtime's per-step blocks by the runtime's own input state, so a
// game run with "-playback" sees exactly what the same live input would give.
//
// Text form (one event per line, '#' starts a comment; steps count from 1 and an
// event happens before its step starts):
//   <step> keydown <key>       <step> keyup <key>
//   <step> tap <key>           key down before <step>, up before <step>+1
//   <step> type <text>         the rest of the line, UTF-8, typed as characters
//   <step> char <code>         one character (8 is backspace)
//   <step> move <x> <y>        window client position
//   <step> buttondown <b>      <step> buttonup <b>   (b: 1/left, 2/right, 3/middle)
//   <step> click <b>           down before <step>, up before <step>+1
//   <step> wheel up|down
//   <step> cursor <x> <y>      the screen cursor position
//   steps <n>                  write at least n steps
// A key is a virtual-key code of two or more digits, a letter or digit, or one of left,
// right, up, down, space, enter, escape, backspace, tab, shift, control, alt,
// lshift, rshift, lcontrol, rcontrol, lalt, ralt, f1..f12.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PlaybackError {
  int line;  // from 1
  std::string message;
};

class PlaybackWriter {
 public:
  void KeyDown(int step, int32_t vk);
  void KeyUp(int step, int32_t vk);
  void Tap(int step, int32_t vk);
  void Type(int step, std::string_view utf8);
  void Char(int step, uint16_t c);
  void MouseMove(int step, int32_t x, int32_t y);
  void ButtonDown(int step, int32_t button);
  void ButtonUp(int step, int32_t button);
  void Click(int step, int32_t button);
  void Wheel(int step, int32_t direction);
  void Cursor(int step, int32_t x, int32_t y);
  void Steps(int n);

  // Reads the text form; false with every bad line added to errors (the good
  // lines are still taken).
  bool Parse(std::string_view text, std::vector<PlaybackError>& errors);
  // The same; false with the first bad line as "line N: ..." in error.
  bool Parse(std::string_view text, std::string& error);

  int StepCount() const;
  std::vector<uint8_t> Build() const;
  bool Write(const std::string& path) const;

  // A key name or number as the text form takes it; -1 when unknown.
  static int32_t KeyCode(std::string_view name);

 private:
  struct Event {
    int step;
    int kind;
    int32_t a, b;
  };
  void Add(int step, int kind, int32_t a, int32_t b = 0);
  std::vector<Event> events_;
  int steps_ = 0;
};
