/*
 * Turns a line-based script of input events into the fixed-size per-step blocks the runtime reads
 * for playback. Parse maps each line onto a public event method, and those all funnel into Add,
 * which stores the event with its step and tracks the highest step. Build replays the events in
 * step order through the runtime's input model, then for each step clears its transitions,
 * snapshots the state with the current cursor and encodes one block. Write saves Build's bytes,
 * and events and Steps may be added in any order before it.
 */
#include "playback/playback_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "input/state.h"
#include "platform/keys.h"

namespace {
// Build maps every kind but kCursor onto an InputMessage; kCursor only changes the cursor given to
// the snapshot.
enum Kind { kKeyDown, kKeyUp, kChar, kMove, kButtonDown, kButtonUp, kWheel, kCursor };

// A digit or name; anything else, such as "4" or an empty word, gives -1, which Parse reports.
int32_t ButtonCode(std::string_view s) {
  if (s == "1" || s == "left") return 1;
  if (s == "2" || s == "right") return 2;
  if (s == "3" || s == "middle") return 3;
  return -1;
}

// The whole string must be a decimal integer: the *end check rejects trailing text such as "12x".
// A value beyond long long saturates in strtoll and then fails the hi check for each bound used
// here.
bool ParseInt(std::string_view s, int64_t lo, int64_t hi, int32_t& out) {
  if (s.empty()) return false;
  std::string t(s);
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (!end || *end || v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}
}  // namespace

// Numbers of two or more characters are tried first, so "65" is code 65 while "6" is the digit
// key, code 54; a single letter is uppercased, "a" giving 65, and names match only in lowercase.
int32_t PlaybackWriter::KeyCode(std::string_view n) {
  int32_t v = 0;
  if (n.size() > 1 && ParseInt(n, 0, 255, v)) return v;
  if (n.size() == 1) {
    char c = n[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return -1;
  }
  struct Name {
    const char* name;
    int32_t vk;
  };
  static const Name kNames[] = {
      {"left", 37},     {"right", 39},    {"up", 38},        {"down", 40},       {"space", 32},
      {"enter", 13},    {"escape", 27},   {"backspace", 8},  {"tab", 9},         {"shift", 16},
      {"control", 17},  {"alt", 18},      {"lshift", 160},   {"rshift", 161},    {"lcontrol", 162},
      {"rcontrol", 163}, {"lalt", 164},   {"ralt", 165},     {"home", 36},       {"end", 35},
      {"delete", 46},   {"insert", 45},   {"pageup", 33},    {"pagedown", 34},
  };
  for (const Name& k : kNames)
    if (n == k.name) return k.vk;
  // f1..f12 map to 112..123: "f5" parses 5, giving 111 + 5 = 116; "f0" or "f13" fail the range and
  // give -1.
  if (n.size() >= 2 && n[0] == 'f' && ParseInt(n.substr(1), 1, 12, v)) return 111 + v;
  return -1;
}

void PlaybackWriter::Add(int step, int kind, int32_t a, int32_t b) {
  // Steps below 1 are clamped to 1, and steps_ grows to the highest step seen, including the extra
  // step from Tap and Click.
  if (step < 1) step = 1;
  events_.push_back({step, kind, a, b});
  steps_ = std::max(steps_, step);
}

void PlaybackWriter::KeyDown(int step, int32_t vk) { Add(step, kKeyDown, vk); }
void PlaybackWriter::KeyUp(int step, int32_t vk) { Add(step, kKeyUp, vk); }
// The release lands one step later, so a tap at step 10 makes the file at least 11 steps long.
void PlaybackWriter::Tap(int step, int32_t vk) {
  KeyDown(step, vk);
  KeyUp(step + 1, vk);
}
void PlaybackWriter::Char(int step, uint16_t c) { Add(step, kChar, c); }
// Each UTF-16 unit produced from the text becomes a Char event at the same step, kept in order by
// Build's stable sort.
void PlaybackWriter::Type(int step, std::string_view utf8) {
  KeyboardText t;
  Input_TextFromUtf8(utf8, t);
  for (int i = 0; i < t.length; ++i) Char(step, t.units[i]);
}
void PlaybackWriter::MouseMove(int step, int32_t x, int32_t y) { Add(step, kMove, x, y); }
void PlaybackWriter::ButtonDown(int step, int32_t b) { Add(step, kButtonDown, b); }
void PlaybackWriter::ButtonUp(int step, int32_t b) { Add(step, kButtonUp, b); }
void PlaybackWriter::Click(int step, int32_t b) {
  ButtonDown(step, b);
  ButtonUp(step + 1, b);
}
void PlaybackWriter::Wheel(int step, int32_t d) { Add(step, kWheel, d); }
void PlaybackWriter::Cursor(int step, int32_t x, int32_t y) { Add(step, kCursor, x, y); }
// Only raises the count; an n below what the events need has no effect.
void PlaybackWriter::Steps(int n) { steps_ = std::max(steps_, n); }
int PlaybackWriter::StepCount() const { return steps_; }

std::vector<uint8_t> PlaybackWriter::Build() const {
  std::vector<Event> events = events_;
  // stable_sort keeps same-step events in the order they were added, so a keydown then keyup at
  // one step apply in that order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.step < b.step; });
  // One zero-filled block per step; with no events and no Steps call the result is empty.
  std::vector<uint8_t> out(static_cast<size_t>(steps_) * kInputRecordBlockSize);
  InputModel m;
  // The cursor starts at 0,0 and holds across steps until the next cursor event.
  int32_t cursorX = 0, cursorY = 0;
  size_t next = 0;
  for (int step = 1; step <= steps_; ++step) {
    for (; next < events.size() && events[next].step == step; ++next) {
      const Event& e = events[next];
      InputMessage msg;
      switch (e.kind) {
        case kKeyDown: msg.kind = InputMessage::KeyDown; msg.code = e.a; break;
        case kKeyUp: msg.kind = InputMessage::KeyUp; msg.code = e.a; break;
        case kChar: msg.kind = InputMessage::Char; msg.code = e.a; break;
        case kMove: msg.kind = InputMessage::MouseMove; msg.x = e.a; msg.y = e.b; break;
        case kButtonDown: msg.kind = InputMessage::ButtonDown; msg.code = e.a; break;
        case kButtonUp: msg.kind = InputMessage::ButtonUp; msg.code = e.a; break;
        case kWheel: msg.kind = InputMessage::Wheel; msg.code = e.a; break;
        case kCursor:
          cursorX = e.a;
          cursorY = e.b;
          // continue skips Input_Apply, since a cursor event changes no input state.
          continue;
      }
      Input_Apply(m, msg);
    }
    // The runtime's start of step: transitions cleared, then the snapshot.
    Input_ClearStepTransitions(m.step);
    Input_Snapshot(m, cursorX, cursorY);
    // Step s is encoded at byte offset (s - 1) * kInputRecordBlockSize.
    InputRecord_Encode(m.step, out.data() + static_cast<size_t>(step - 1) * kInputRecordBlockSize);
  }
  return out;
}

// Opens path directly; false when opening, writing every byte or closing fails.
bool PlaybackWriter::Write(const std::string& path) const {
  std::vector<uint8_t> bytes = Build();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// A fresh vector makes errors[0] the first bad line of this text; it is read only after Parse
// returned false, which means at least one entry was added.
bool PlaybackWriter::Parse(std::string_view text, std::string& error) {
  std::vector<PlaybackError> errors;
  if (Parse(text, errors)) return true;
  error = "line " + std::to_string(errors[0].line) + ": " + errors[0].message;
  return false;
}

bool PlaybackWriter::Parse(std::string_view text, std::vector<PlaybackError>& errors) {
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  // errors may already hold entries, so success compares against the count before this call.
  const size_t errorsBefore = errors.size();
  // A bad line is reported and skipped, so that every bad line is reported.
  auto fail = [&](const std::string& what) { errors.push_back({lineNo, what}); };
  while (std::getline(in, line)) {
    ++lineNo;
    // Everything from the first '#' is dropped, type text included.
    size_t hash = line.find('#');
    std::string body = line.substr(0, hash);
    std::istringstream words(body);
    std::string first, verb;
    // Blank and comment-only lines are skipped, though lineNo still counts them.
    if (!(words >> first)) continue;
    int32_t n = 0;
    if (first == "steps") {
      std::string count;
      if (!(words >> count) || !ParseInt(count, 0, 10000000, n)) {
        fail("steps needs a count");
        continue;
      }
      Steps(n);
      continue;
    }
    int32_t step = 0;
    if (!ParseInt(first, 1, 10000000, step)) {
      fail("expected a step number, got '" + first + "'");
      continue;
    }
    if (!(words >> verb)) {
      fail("missing event");
      continue;
    }
    std::string a, b;
    if (verb == "type") {
      // The first word is the step number, so the first "type" found in body is the verb; one
      // following space is skipped, further spaces are kept and trailing spaces and "\r" trimmed,
      // so "5 type  hi " types " hi".
      size_t at = body.find("type") + 4;
      if (at < body.size() && body[at] == ' ') ++at;
      std::string rest = at < body.size() ? body.substr(at) : std::string();
      while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.pop_back();
      Type(step, rest);
      continue;
    }
    // A missing word leaves a or b empty, which the checks below reject; words past the second are
    // ignored.
    words >> a >> b;
    int32_t x = 0, y = 0;
    if (verb == "keydown" || verb == "keyup" || verb == "tap") {
      int32_t k = KeyCode(a);
      if (k < 0) {
        fail("unknown key '" + a + "'");
        continue;
      }
      if (verb == "keydown") KeyDown(step, k);
      else if (verb == "keyup") KeyUp(step, k);
      else Tap(step, k);
    } else if (verb == "char") {
      if (!ParseInt(a, 0, 0xFFFF, x)) {
        fail("char needs a code 0..65535");
        continue;
      }
      Char(step, static_cast<uint16_t>(x));
    } else if (verb == "move" || verb == "cursor") {
      if (!ParseInt(a, INT32_MIN, INT32_MAX, x) || !ParseInt(b, INT32_MIN, INT32_MAX, y)) {
        fail(verb + " needs x and y");
        continue;
      }
      if (verb == "move") MouseMove(step, x, y);
      else Cursor(step, x, y);
    } else if (verb == "buttondown" || verb == "buttonup" || verb == "click") {
      int32_t btn = ButtonCode(a);
      if (btn < 0) {
        fail("unknown button '" + a + "'");
        continue;
      }
      if (verb == "buttondown") ButtonDown(step, btn);
      else if (verb == "buttonup") ButtonUp(step, btn);
      else Click(step, btn);
    } else if (verb == "wheel") {
      if (a != "up" && a != "down") {
        fail("wheel up or wheel down");
        continue;
      }
      // up is stored as 1 and down as -1.
      Wheel(step, a == "up" ? 1 : -1);
    } else {
      fail("unknown event '" + verb + "'");
    }
  }
  return errors.size() == errorsBefore;
}
