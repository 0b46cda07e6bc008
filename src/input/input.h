// Keyboard and mouse input of the running game: the state of state.h held for
// the run, the input record and playback file, the virtual buttons, the step's
// keyboard and mouse passes, and the keyboard_*, mouse_*, io_*, device_* and
// virtual_key_* built-ins with their built-in variables.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "input/state.h"
#include "platform/keys.h"
#include "value/builtin.h"

// What the input layer needs from the rest of the runtime. Start-up fills these
// with the window, the message pump and the display; tests put fakes in.
struct InputHooks {
  std::function<void()> pumpMessages;
  std::function<void(int64_t ms)> sleepMilliseconds;
  // Whether waiting for a key or button can end: a shown, open window that is
  // not being played back to. keyboard_wait and mouse_wait stop when it says no.
  std::function<bool()> canWaitForInput;
  std::function<void(int32_t& x, int32_t& y)> cursorPosition;  // the system cursor, desktop coordinates
  std::function<void()> pollControllers;                       // game controllers, after the snapshot
  std::function<MouseMapContext()> mapContext;                 // views of the last frame
  std::function<bool(int32_t vk)> asyncKeyState;
  std::function<bool()> numLock;
  std::function<void(bool on)> setNumLock;
  // The GUI size and the window's client size, for the virtual buttons.
  std::function<void(int32_t& guiW, int32_t& guiH, int32_t& clientW, int32_t& clientH)> guiAndClientSize;
};
InputHooks& Input_Hooks();

enum class InputFileKind { None, Record, Playback };

// Input start-up: a fresh state, and the record file opened with "w+b" or the
// playback file with "rb". A file that cannot be opened turns the feature off.
void Input_Init(InputFileKind kind, const std::string& file);
// Plays back from an open stream (taken over); for tests and the fuzz target.
void Input_StartPlaybackStream(std::FILE* stream);
void Input_Shutdown();  // closes the file
InputFileKind Input_FileKind();
bool Input_PlaybackEnded();

InputModel& Input_Model();

// The window procedure's side: one translated message.
void Input_OnMessage(const InputMessage& msg);
// keyboard_key_press / _release: the key arrives with the next message pump, with
// the character a key-down types (letters, digits, space, 8, 9, 13, 27).
void Input_PostKey(int32_t vk, bool down);
// Delivers posted keys; the message pump calls it after the window's own events.
void Input_DeliverPosted();

// Start of each step: clears the step's transitions, counts the step, then reads
// one playback block, or takes the snapshot, polls the controllers and applies the
// virtual buttons; then writes one record block and flushes.
void Input_StartOfStep();
int64_t Input_StepCount();

// The step's view of the instances, implemented by the objects and the step.
class IInputDispatch {
 public:
  virtual ~IInputDispatch() = default;
  // The event for every live instance of the objects that have it.
  virtual void PerformAll(int32_t type, int32_t number) = 0;
  // The event for the instances (of objects that have it) under room point `at`
  // and, when notAt is given, not under notAt.
  virtual void PerformUnderMouse(int32_t type, int32_t number, IntPoint at, const IntPoint* notAt) = 0;
};

constexpr int32_t kEventKeyboard = 5;
constexpr int32_t kEventMouse = 6;
constexpr int32_t kEventKeyPress = 9;
constexpr int32_t kEventKeyRelease = 10;

// The keyboard pass: Keyboard, Key Press and Key Release per key (codes 8..128
// have event lists), then the any-key or no-key forms of each.
void Input_KeyboardPass(IInputDispatch& dispatch);
// The mouse pass (the step runs it only while the window is visible).
void Input_MousePass(IInputDispatch& dispatch);
// Forget the previous mouse position (a new room): Mouse Enter fires afresh.
void Input_ForgetMousePosition();

// Clear all: io_clear without the pump, game start, a loaded game, the error report.
void Input_ClearAll();

// The room position of a device's step window position, through the views.
IntPoint Input_MouseRoom(int device);

// ---- virtual buttons ----
constexpr int kVirtualButtonCount = 128;
constexpr uint32_t kVirtualButtonInUse = 1;
constexpr uint32_t kVirtualButtonVisible = 2;
struct VirtualButton {
  uint32_t flags = 0;
  int32_t handle = 0;  // slot index
  double left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
  double u = 0, v = 0;
  int32_t key = 0;     // 0: acts as a mouse button
  int32_t button = 0;  // 1..3
};
const VirtualButton& Input_VirtualButton(int slot);
// Replaces a slot (a loaded game state); slots outside the table are ignored.
void Input_SetVirtualButton(int slot, const VirtualButton& button);
// Takes the first free slot; the slot number + 1, or 0 when all are in use.
int32_t Input_AddVirtualButton(double x, double y, double w, double h, int32_t key, int32_t button, double u = 0,
                               double v = 0, bool visible = false);
// A room change: every slot's flags are cleared.
void Input_OnRoomChange();
// The visible buttons as window rectangles (GUI size scaled to the client size),
// for whatever draws them at the end of the frame.
std::vector<FloatRect> Input_VisibleVirtualButtonRects();
// The options' "IO_VIRTUAL_BUTTONS" section and its "IO_BUTTON_%d" sections, read
// through `get` (false when the key is absent). Returns the buttons added.
using OptionLookup = std::function<bool(const char* section, const char* key, std::string& value)>;
int Input_LoadVirtualButtons(const OptionLookup& get);
const std::string& Input_VirtualButtonTexture();

// ---- built-ins ----
// "Interaction..": keyboard_*, mouse_*, io_*, device_mouse_dbclick_enable.
std::span<const BuiltinDef> Input_InteractionBuiltins();
// "Korvo..": device_mouse_* and virtual_key_* with their Korvo_* aliases.
std::span<const BuiltinDef> Input_KorvoBuiltins();
// Binds keyboard_key, keyboard_lastkey, keyboard_lastchar, keyboard_string,
// mouse_x, mouse_y, mouse_button, mouse_lastbutton (a built-in variable binder).
void Input_BindVariables();
bool Input_DoubleClickEnabled();
