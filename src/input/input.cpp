/*
 * Keeps the whole input state of a run and moves it through each step: window messages and queued
 * key posts update the model, and Input_StartOfStep clears the step's transitions, then either
 * reads the step from a playback file or snapshots the live state, polls controllers and lays the
 * virtual buttons over it, and in record mode writes the result out. The keyboard and mouse passes
 * then turn that step state into events through an IInputDispatch. All state sits in one InputRun
 * built on first use and reached through Run(), beside the installable hooks. Input_Init or
 * Input_StartPlaybackStream must come before the step calls for recording or playback to happen.
 */
#include "input/input.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <deque>

#include "code/constants.h"

namespace {

// Everything kept between steps. buttons and touched run in parallel by slot; posted holds key
// messages waiting for Input_DeliverPosted.
struct InputRun {
  InputModel model;
  InputFileKind kind = InputFileKind::None;
  std::FILE* file = nullptr;
  bool playbackEnded = false;
  int64_t steps = 0;
  std::deque<InputMessage> posted;
  // False until a mouse pass has run, or after Input_ForgetMousePosition; then no leave event is
  // raised and enter gets no previous point.
  bool havePrevious = false;
  IntPoint previous;
  VirtualButton buttons[kVirtualButtonCount];
  // Whether the pointer was over each button at the last virtual-button pass; comparing it with
  // the new state yields pressed and released.
  bool touched[kVirtualButtonCount] = {};
  std::string buttonTexture;
};

InputRun& Run() {
  // Built on first use, so no step call can see it uninitialised.
  static InputRun run;
  return run;
}

// Every hook may be empty, and each use in this file tests it before calling.
InputHooks g_hooks;

void CloseFile() {
  InputRun& r = Run();
  // This also closes a stream handed to Input_StartPlaybackStream, so that stream belongs to this
  // module once given.
  if (r.file) std::fclose(r.file);
  r.file = nullptr;
}

void ReadPlaybackBlock() {
  InputRun& r = Run();
  // Once the file has ended it stays ended until Input_Init or Input_Shutdown; the step then keeps
  // the held state of the last block, its transitions already cleared by Input_StartOfStep.
  if (!r.file || r.playbackEnded) return;
  uint8_t block[kInputRecordBlockSize];
  // A block cut short is where the file ends: nothing of it is used.
  if (std::fread(block, 1, sizeof block, r.file) != sizeof block) {
    r.playbackEnded = true;
    return;
  }
  // Decoding into a fresh state and assigning it whole means nothing of the previous step survives
  // a successful read.
  StepInputState next;
  InputRecord_Decode(block, next);
  r.model.step = next;
}

void WriteRecordBlock() {
  InputRun& r = Run();
  if (!r.file) return;
  uint8_t block[kInputRecordBlockSize];
  InputRecord_Encode(r.model.step, block);
  std::fwrite(block, 1, sizeof block, r.file);
  // Flushing every step keeps each finished step on disk even if the run stops abruptly.
  std::fflush(r.file);
}

void ApplyVirtualButtons() {
  InputRun& r = Run();
  StepInputState& s = r.model.step;
  bool anyInUse = false;
  for (const VirtualButton& b : r.buttons) anyInUse |= (b.flags & kVirtualButtonInUse) != 0;
  // With no button in use every touch is forgotten, so buttons added later start untouched.
  if (!anyInUse) {
    std::fill(std::begin(r.touched), std::end(r.touched), false);
    return;
  }
  // The only pointer here is the system mouse, active while one of its buttons is held.
  bool pointer = s.mouseHeld[0][0] || s.mouseHeld[0][1] || s.mouseHeld[0][2];
  // Window coordinates are scaled into GUI space: with a client width of 800 and a GUI width of
  // 400, x 200 becomes 100. Any size of zero or less leaves them unscaled.
  double gx = s.windowX[0], gy = s.windowY[0];
  if (g_hooks.guiAndClientSize) {
    int32_t gw = 0, gh = 0, cw = 0, ch = 0;
    g_hooks.guiAndClientSize(gw, gh, cw, ch);
    if (cw > 0 && ch > 0 && gw > 0 && gh > 0) {
      gx = gx * gw / cw;
      gy = gy * gh / ch;
    }
  }
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    const VirtualButton& b = r.buttons[i];
    bool was = r.touched[i];
    // Right and bottom edges are exclusive, and a free slot is never touched.
    bool now = (b.flags & kVirtualButtonInUse) && pointer && gx >= b.left && gx < b.right && gy >= b.top &&
               gy < b.bottom;
    r.touched[i] = now;
    // A button neither touched now nor at the last step leaves the state alone.
    if (!now && !was) continue;
    uint8_t *held = nullptr, *pressed = nullptr, *released = nullptr;
    // A key code in 1..kInputKeyCount-1 wins; a mouse button is used only with key 0; anything
    // else is skipped, though its touch was still recorded.
    if (b.key > 0 && b.key < kInputKeyCount) {
      held = &s.held[b.key];
      pressed = &s.pressed[b.key];
      released = &s.released[b.key];
    } else if (b.key == 0 && b.button >= 1 && b.button <= kMouseButtonCount) {
      held = &s.mouseHeld[0][b.button - 1];
      pressed = &s.mousePressed[0][b.button - 1];
      released = &s.mouseReleased[0][b.button - 1];
    } else {
      continue;
    }
    // These only raise flags on top of the snapshot: held on every touched step, pressed on the
    // first, released on the step the touch ends.
    if (now) {
      *held = 1;
      if (!was) *pressed = 1;
    } else {
      *released = 1;
    }
  }
}

// The character a posted key-down types, as the system's key translation would
// make it on a US layout.
int32_t PostedCharacter(const InputModel& m, int32_t vk) {
  // Shift is read from the raw held state of code 16. vk 65 gives 97 without shift and 65 with it;
  // a shifted digit or any other code gives 0, meaning no character.
  bool shift = m.raw.held[16] != 0;
  switch (vk) {
    case 8: case 9: case 13: case 27: case 32: return vk;
    default: break;
  }
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk - 'A' + 'a';
  if (vk >= '0' && vk <= '9' && !shift) return vk;
  return 0;
}

}  // namespace

InputHooks& Input_Hooks() { return g_hooks; }
InputModel& Input_Model() { return Run().model; }
InputFileKind Input_FileKind() { return Run().kind; }
bool Input_PlaybackEnded() { return Run().playbackEnded; }
int64_t Input_StepCount() { return Run().steps; }

void Input_Init(InputFileKind kind, const std::string& file) {
  // Shutdown first closes any open file; the model, step count, queue and playback flags are then
  // reset.
  Input_Shutdown();
  InputRun& r = Run();
  r.model = InputModel{};
  r.steps = 0;
  r.posted.clear();
  r.havePrevious = false;
  r.playbackEnded = false;
  r.kind = InputFileKind::None;
  if (kind == InputFileKind::None || file.empty()) return;
  // Record mode truncates an existing file. The kind stays None when the name is empty or the file
  // fails to open, so the run goes on live without a file.
  r.file = std::fopen(file.c_str(), kind == InputFileKind::Record ? "w+b" : "rb");
  if (r.file) r.kind = kind;
}

void Input_StartPlaybackStream(std::FILE* stream) {
  // Resets everything as Input_Init does without opening a file; a null stream leaves the run
  // live.
  Input_Init(InputFileKind::None, {});
  InputRun& r = Run();
  r.file = stream;
  r.kind = stream ? InputFileKind::Playback : InputFileKind::None;
}

// The model and step count are kept; only the file, the mode and the ended flag are dropped.
void Input_Shutdown() {
  CloseFile();
  InputRun& r = Run();
  r.kind = InputFileKind::None;
  r.playbackEnded = false;
}

// A window message goes straight into the model through Input_Apply.
void Input_OnMessage(const InputMessage& msg) { Input_Apply(Run().model, msg); }

void Input_PostKey(int32_t vk, bool down) {
  // Codes outside 0..kInputKeyCount-1 are dropped before queuing.
  if (vk < 0 || vk >= kInputKeyCount) return;
  InputMessage m;
  m.kind = down ? InputMessage::KeyDown : InputMessage::KeyUp;
  m.code = vk;
  Run().posted.push_back(m);
}

void Input_DeliverPosted() {
  InputRun& r = Run();
  // Messages are applied in the order posted; for a key-down the character is worked out by
  // PostedCharacter after the message is applied, and 0 means none is typed.
  while (!r.posted.empty()) {
    InputMessage m = r.posted.front();
    r.posted.pop_front();
    Input_Apply(r.model, m);
    if (m.kind != InputMessage::KeyDown) continue;
    int32_t c = PostedCharacter(r.model, m.code);
    if (c) Input_Character(r.model, static_cast<uint16_t>(c));
  }
}

void Input_StartOfStep() {
  InputRun& r = Run();
  // Order matters: transitions are cleared first, then the step is filled from the file or from
  // the live state.
  Input_ClearStepTransitions(r.model.step);
  r.steps += 1;
  if (r.kind == InputFileKind::Playback) {
    ReadPlaybackBlock();
  } else {
    int32_t sx = 0, sy = 0;
    if (g_hooks.cursorPosition) g_hooks.cursorPosition(sx, sy);
    Input_Snapshot(r.model, sx, sy);
    if (g_hooks.pollControllers) g_hooks.pollControllers();
    // Virtual buttons are applied after the snapshot so their flags add to it; playback skips them
    // because the recorded step already holds their effect.
    ApplyVirtualButtons();
  }
  // Recording happens after the virtual buttons, so the file holds the step as scripts will see
  // it.
  if (r.kind == InputFileKind::Record) WriteRecordBlock();
}

IntPoint Input_MouseRoom(int device) {
  // An invalid device gives a default IntPoint; without a mapContext hook a default context is
  // used.
  if (device < 0 || device >= kMouseDeviceCount) return {};
  const StepInputState& s = Run().model.step;
  MouseMapContext c = g_hooks.mapContext ? g_hooks.mapContext() : MouseMapContext{};
  return Display_WindowToRoom(c, s.windowX[device], s.windowY[device]);
}

void Input_KeyboardPass(IInputDispatch& d) {
  const StepInputState& s = Run().model.step;
  bool anyHeld = false, anyPressed = false, anyReleased = false;
  // Only codes up to 128 have event lists; the rest still count as "any key".
  for (int k = 8; k < kInputKeyCount; ++k) {
    bool events = k <= 128;
    // A key pressed this step counts as held even if its held flag is clear.
    if (s.held[k] || s.pressed[k]) {
      anyHeld = true;
      if (events) d.PerformAll(kEventKeyboard, k);
    }
    if (s.pressed[k]) {
      anyPressed = true;
      if (events) d.PerformAll(kEventKeyPress, k);
    }
    if (s.released[k]) {
      anyReleased = true;
      if (events) d.PerformAll(kEventKeyRelease, k);
    }
  }
  // Code 1 means some key and 0 means none: with only code 200 pressed, no per-key event fires but
  // keyboard 1, key press 1 and key release 0 do.
  d.PerformAll(kEventKeyboard, anyHeld ? 1 : 0);
  d.PerformAll(kEventKeyPress, anyPressed ? 1 : 0);
  d.PerformAll(kEventKeyRelease, anyReleased ? 1 : 0);
}

void Input_MousePass(IInputDispatch& d) {
  InputRun& r = Run();
  // The previous point is read and replaced before any event runs.
  IntPoint prev = r.previous;
  bool hadPrevious = r.havePrevious;
  IntPoint cur = Input_MouseRoom(0);
  r.previous = cur;
  r.havePrevious = true;
  const StepInputState& s = r.model.step;
  bool any = false;
  // Event numbers are a base plus the button index: with the right button (index 1) just pressed,
  // the events are 1 and 51 here, then 5, 12 and 54 below.
  for (int b = 0; b < kMouseButtonCount; ++b) {
    if (!s.mouseHeld[0][b] && !s.mousePressed[0][b]) continue;
    any = true;
    d.PerformUnderMouse(kEventMouse, b, cur, nullptr);  // left, right, middle button
    d.PerformAll(kEventMouse, 50 + b);                   // global button
  }
  // Number 3 fires under the mouse only when no button is held or pressed.
  if (!any) d.PerformUnderMouse(kEventMouse, 3, cur, nullptr);  // no button
  for (int b = 0; b < kMouseButtonCount; ++b) {
    if (!s.mousePressed[0][b]) continue;
    d.PerformUnderMouse(kEventMouse, 4 + b, cur, nullptr);
    d.PerformAll(kEventMouse, 12);
    d.PerformAll(kEventMouse, 53 + b);
  }
  for (int b = 0; b < kMouseButtonCount; ++b) {
    if (!s.mouseReleased[0][b]) continue;
    d.PerformUnderMouse(kEventMouse, 7 + b, cur, nullptr);
    d.PerformAll(kEventMouse, 13);
    d.PerformAll(kEventMouse, 56 + b);
  }
  // Enter is tested at the current point against the previous one, and leave at the previous point
  // against the current one; on the first pass enter gets no previous point and leave is skipped.
  d.PerformUnderMouse(kEventMouse, 10, cur, hadPrevious ? &prev : nullptr);  // enter
  if (hadPrevious) d.PerformUnderMouse(kEventMouse, 11, prev, &cur);       // leave
  if (s.wheelUp[0]) d.PerformAll(kEventMouse, 60);
  if (s.wheelDown[0]) d.PerformAll(kEventMouse, 61);
}

// The next mouse pass then acts as the first one.
void Input_ForgetMousePosition() { Run().havePrevious = false; }

void Input_ClearAll() { Input_ClearState(Run().model); }

// ---- virtual buttons ----

const VirtualButton& Input_VirtualButton(int slot) {
  // Out-of-range slots get a shared default button instead.
  static const VirtualButton none;
  return slot >= 0 && slot < kVirtualButtonCount ? Run().buttons[slot] : none;
}

void Input_SetVirtualButton(int slot, const VirtualButton& button) {
  if (slot < 0 || slot >= kVirtualButtonCount) return;
  Run().buttons[slot] = button;
  // The touch is reset so the new button raises no release left over from the old one.
  Run().touched[slot] = false;
}

int32_t Input_AddVirtualButton(double x, double y, double w, double h, int32_t key, int32_t button, double u,
                               double v, bool visible) {
  InputRun& r = Run();
  // Takes the first slot without the in-use bit and returns slot + 1, so 0 can mean every slot is
  // full; the stored handle is the 0-based slot.
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    VirtualButton& b = r.buttons[i];
    if (b.flags & kVirtualButtonInUse) continue;
    b = VirtualButton{};
    b.flags = kVirtualButtonInUse | (visible ? kVirtualButtonVisible : 0);
    b.handle = i;
    b.left = x;
    b.top = y;
    b.width = w;
    b.height = h;
    // Edges are stored as well as sizes; hit tests use right and bottom.
    b.right = x + w;
    b.bottom = y + h;
    b.u = u;
    b.v = v;
    b.key = key;
    b.button = button;
    r.touched[i] = false;
    return i + 1;
  }
  return 0;
}

namespace input_internal {
VirtualButton* MutableVirtualButton(int slot) {
  return slot >= 0 && slot < kVirtualButtonCount ? &Run().buttons[slot] : nullptr;
}
void ForgetTouch(int slot) {
  if (slot >= 0 && slot < kVirtualButtonCount) Run().touched[slot] = false;
}
}  // namespace input_internal

// Frees every button at once without reporting releases for touches in progress.
void Input_OnRoomChange() {
  InputRun& r = Run();
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    r.buttons[i].flags = 0;
    r.touched[i] = false;
  }
}

std::vector<FloatRect> Input_VisibleVirtualButtonRects() {
  std::vector<FloatRect> out;
  int32_t gw = 0, gh = 0, cw = 0, ch = 0;
  if (g_hooks.guiAndClientSize) g_hooks.guiAndClientSize(gw, gh, cw, ch);
  // The scale is client over GUI, the inverse of the hit-test scaling, and 1 on an axis whose
  // sizes are unknown.
  double sx = gw > 0 && cw > 0 ? static_cast<double>(cw) / gw : 1, sy = gh > 0 && ch > 0 ? static_cast<double>(ch) / gh : 1;
  for (const VirtualButton& b : Run().buttons) {
    // Only buttons both in use and visible are returned.
    if ((b.flags & (kVirtualButtonInUse | kVirtualButtonVisible)) != (kVirtualButtonInUse | kVirtualButtonVisible))
      continue;
    out.push_back({b.left * sx, b.top * sy, b.width * sx, b.height * sy});
  }
  return out;
}

const std::string& Input_VirtualButtonTexture() { return Run().buttonTexture; }

namespace {
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // Empty or all-whitespace text gives an empty string.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
double NumberOr(const OptionLookup& get, const char* section, const char* key, double fallback) {
  std::string v;
  if (!get(section, key, v)) return fallback;
  char* end = nullptr;
  v = Trim(v);
  double d = std::strtod(v.c_str(), &end);
  // strtod reads a leading number and ignores the rest: "12px" gives 12, "px" gives the fallback.
  return end && end != v.c_str() ? d : fallback;
}
// A built-in constant named by the option, case aside; 0 when it names none.
int32_t ConstantCode(const std::string& name) {
  // Names are looked up lower-cased, so any mix of case finds the same constant; a missing or
  // non-real constant gives 0.
  const Value* c = Constant_Find(Lower(name).c_str());
  return c && c->IsReal() ? static_cast<int32_t>(c->real) : 0;
}
}  // namespace

int Input_LoadVirtualButtons(const OptionLookup& get) {
  if (!get) return 0;
  std::string texture;
  // The texture name changes only when the option exists.
  if (get("IO_VIRTUAL_BUTTONS", "TEXTURE", texture)) Run().buttonTexture = Trim(texture);
  double count = NumberOr(get, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
  // NUM_BUTTONS is capped at kVirtualButtonCount and truncated: 2.7 reads two sections,
  // IO_BUTTON_0 and IO_BUTTON_1.
  int n = count > 0 ? static_cast<int>(std::min(count, static_cast<double>(kVirtualButtonCount))) : 0;
  int added = 0;
  for (int i = 0; i < n; ++i) {
    char section[32];
    std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
    double x = NumberOr(get, section, "X", 0), y = NumberOr(get, section, "Y", 0);
    double w = NumberOr(get, section, "W", 0), h = NumberOr(get, section, "H", 0);
    double u = NumberOr(get, section, "U", 0), v = NumberOr(get, section, "V", 0);
    std::string keyText, buttonText;
    get(section, "KEY", keyText);
    get(section, "BUTTON", buttonText);
    keyText = Trim(keyText);
    buttonText = Trim(buttonText);
    int32_t key = 0;
    std::string upper = keyText;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // KEY is a VK_ constant name, case aside, or a single character taken as its byte code;
    // anything else gives 0.
    if (upper.rfind("VK_", 0) == 0) key = ConstantCode(keyText);
    else if (upper.rfind("MB_", 0) != 0 && keyText.size() == 1) key = static_cast<unsigned char>(keyText[0]);
    int32_t button = 0;
    std::string ub = buttonText;
    for (char& c : ub) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // BUTTON counts only as an MB_ constant name; otherwise it is 0.
    if (ub.rfind("MB_", 0) == 0) button = ConstantCode(buttonText);
    // Buttons are added hidden into free slots, beside any already in use, even with key and
    // button both 0; the count returned is of those that found a slot.
    if (Input_AddVirtualButton(x, y, w, h, key, button, u, v, false)) ++added;
  }
  return added;
}
