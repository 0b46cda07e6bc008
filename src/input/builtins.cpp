// The keyboard, mouse, io, device and virtual-key built-ins and the input
// built-in variables.
#include <cmath>
#include <cstring>

#include "code/error_report.h"
#include "core/numeric.h"
#include "input/input.h"
#include "variable/variable.h"

namespace input_internal {
// Gives the stored button of a slot, or null outside 0..kVirtualButtonCount-1; every caller here
// passes a slot already checked by VirtualKeySlot, so the pointer is used without a null test.
VirtualButton* MutableVirtualButton(int slot);
// Clears the slot's touched flag so the next virtual-button pass sees no earlier touch and reports
// no release for it.
void ForgetTouch(int slot);
}  // namespace input_internal

namespace {

// Written only by device_mouse_dbclick_enable and read through Input_DoubleClickEnabled; false
// until a script turns it on.
bool g_doubleClick = false;

// Step() is the state of the current step that the check built-ins read; Raw() is the state the
// window messages keep. The clearing and setter code here writes both so the two agree.
StepInputState& Step() { return Input_Model().step; }
RawInputState& Raw() { return Input_Model().raw; }

// With no pumpMessages hook installed this does nothing, so io_handle and the clears then act only
// on state already received.
void Pump() {
  if (Input_Hooks().pumpMessages) Input_Hooks().pumpMessages();
}


// vk_nokey (0): no key in the array is set; vk_anykey (1): some key is; 2..255 that key.
bool CheckKeyArray(const uint8_t* keys, int32_t key) {
  // Codes 0 and 1 scan every entry from index 0 and stop at the first set one; with all entries
  // zero, key 0 gives true and key 1 gives false.
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < kInputKeyCount && !any; ++k) any = keys[k] != 0;
    return key == 1 ? any : !any;
  }
  // Negative codes and codes from kInputKeyCount up give false instead of reading outside the
  // array.
  return key >= 2 && key < kInputKeyCount && keys[key] != 0;
}

// mb_any (-1), mb_none (0), 1..3.
bool CheckButtonArray(const uint8_t* buttons, int32_t b) {
  bool any = buttons[0] || buttons[1] || buttons[2];
  if (b == -1) return any;
  if (b == 0) return !any;
  // Button numbers are 1-based, so b = 2 reads buttons[1]; values below -1 or above
  // kMouseButtonCount give false.
  return b >= 1 && b <= kMouseButtonCount && buttons[b - 1] != 0;
}

// Truth values reach scripts as the reals 1 and 0.
void SetBool(Value& result, bool b) { result = Value_Real(b ? 1 : 0); }

// The three keyboard checks differ only in the step array they hand to CheckKeyArray: held,
// pressed or released.
void F_keyboard_check(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckKeyArray(Step().held, Arg_Index(argc, args, 0, 0)));
}
void F_keyboard_check_pressed(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckKeyArray(Step().pressed, Arg_Index(argc, args, 0, 0)));
}
void F_keyboard_check_released(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckKeyArray(Step().released, Arg_Index(argc, args, 0, 0)));
}
// Asks the asyncKeyState hook for the key's present state instead of the step arrays; with no hook
// installed the result is left as it was.
void F_keyboard_check_direct(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t key = Arg_Index(argc, args, 0, 0);
  auto& async = Input_Hooks().asyncKeyState;
  if (!async) return;
  if (key == 0 || key == 1) {
    bool any = false;
    // Unlike CheckKeyArray, the any-key scan starts at code 2 here.
    for (int k = 2; k < kInputKeyCount && !any; ++k) any = async(k);
    SetBool(result, key == 1 ? any : !any);
    return;
  }
  SetBool(result, key >= 2 && key < kInputKeyCount && async(key));
}
// Queues a key message rather than changing state; it takes effect when Input_DeliverPosted runs,
// and codes outside 0..kInputKeyCount-1 are dropped by Input_PostKey.
void F_keyboard_key_press(Value&, CInstance*, CInstance*, int argc, Value* args) {
  Input_PostKey(Arg_Index(argc, args, 0, 0), true);
}
void F_keyboard_key_release(Value&, CInstance*, CInstance*, int argc, Value* args) {
  Input_PostKey(Arg_Index(argc, args, 0, 0), false);
}
void F_keyboard_get_numlock(Value& result, CInstance*, CInstance*, int, Value*) {
  SetBool(result, Input_Hooks().numLock && Input_Hooks().numLock());
}
// An argument of 0.5 or more asks for on. When the state already matches nothing is posted;
// otherwise a press and a release of key 144 are queued and the setNumLock hook, if any, is given
// the new state.
void F_keyboard_set_numlock(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 1) return;
  bool on = args[0].AsReal() >= 0.5;
  bool now = Input_Hooks().numLock && Input_Hooks().numLock();
  if (on == now) return;
  Input_PostKey(144, true);
  Input_PostKey(144, false);
  if (Input_Hooks().setNumLock) Input_Hooks().setNumLock(on);
}
void F_keyboard_set_map(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t k1 = Arg_Index(argc, args, 0, 0), k2 = Arg_Index(argc, args, 1, 0);
  // Either code out of range leaves the map unchanged.
  if (k1 < 0 || k1 >= kInputKeyCount || k2 < 0 || k2 >= kInputKeyCount) return;
  Input_Model().keyMap[k1] = k2;
}
void F_keyboard_get_map(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t k = Arg_Index(argc, args, 0, 0);
  // An out-of-range code leaves result untouched.
  if (k >= 0 && k < kInputKeyCount) result = Value_Real(Input_Model().keyMap[k]);
}
// Restores every entry through Input_ResetKeyMap, whatever the arguments.
void F_keyboard_unset_map(Value&, CInstance*, CInstance*, int, Value*) { Input_ResetKeyMap(Input_Model()); }

void F_keyboard_clear(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t k = Arg_Index(argc, args, 0, 0);
  // Messages are pumped before the range check, so input already waiting is received and then
  // cleared rather than arriving after the clear; an invalid key still pumps.
  Pump();
  if (k < 0 || k >= kInputKeyCount) return;
  Raw().held[k] = Raw().pressed[k] = Raw().released[k] = 0;
  Step().held[k] = Step().pressed[k] = Step().released[k] = 0;
}

// b is 0-based here, and only device 0's step arrays are reset.
void ClearButton(int b) {
  Raw().mouseHeld[b] = Raw().mousePressed[b] = Raw().mouseReleased[b] = 0;
  Step().mouseHeld[0][b] = Step().mousePressed[0][b] = Step().mouseReleased[0][b] = 0;
}
void F_mouse_clear(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t b = Arg_Index(argc, args, 0, 0);
  Pump();
  // -1 clears every button, 1..kMouseButtonCount clears that one, and 0 or any other value clears
  // nothing after the pump.
  if (b == -1)
    for (int i = 0; i < kMouseButtonCount; ++i) ClearButton(i);
  else if (b >= 1 && b <= kMouseButtonCount)
    ClearButton(b - 1);
}

// Blocks until `done` while the window can still deliver input; never in a
// playback run, where the file and not the keyboard decides.
template <typename Done>
void WaitFor(Done done) {
  InputHooks& h = Input_Hooks();
  // In playback the wait returns at once.
  if (Input_FileKind() == InputFileKind::Playback) return;
  while (!done()) {
    // Leaves when no canWaitForInput hook is installed or it says no, so the loop cannot spin once
    // the window can no longer deliver input.
    if (!h.canWaitForInput || !h.canWaitForInput()) return;
    Pump();
    // Checking again right after the pump saves a 50 ms sleep when the awaited input was already
    // queued.
    if (done()) return;
    if (!h.canWaitForInput()) return;
    if (h.sleepMilliseconds) h.sleepMilliseconds(50);
  }
}
void F_keyboard_wait(Value&, CInstance*, CInstance*, int, Value*) {
  // Zeroing lastKey first means only a key that arrives after the call ends the wait.
  Raw().lastKey = 0;
  WaitFor([] { return Raw().lastKey != 0; });
}
void F_mouse_wait(Value&, CInstance*, CInstance*, int, Value*) {
  // The count of button-downs at the start is kept; any new down changes it and ends the wait,
  // even if a button was already held. The inequality test still works if the counter wraps.
  uint32_t start = Raw().buttonDowns;
  WaitFor([start] { return Raw().buttonDowns != start; });
}

// Mouse checks without a device argument use device 0.
void F_mouse_check_button(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckButtonArray(Step().mouseHeld[0], Arg_Index(argc, args, 0, 0)));
}
void F_mouse_check_button_pressed(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckButtonArray(Step().mousePressed[0], Arg_Index(argc, args, 0, 0)));
}
void F_mouse_check_button_released(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  SetBool(result, CheckButtonArray(Step().mouseReleased[0], Arg_Index(argc, args, 0, 0)));
}
// Wheel flags of device 0 for this step.
void F_mouse_wheel_up(Value& result, CInstance*, CInstance*, int, Value*) { SetBool(result, Step().wheelUp[0]); }
void F_mouse_wheel_down(Value& result, CInstance*, CInstance*, int, Value*) { SetBool(result, Step().wheelDown[0]); }

// Pumps first so pending input is taken in and then wiped with everything else by Input_ClearAll.
void F_io_clear(Value&, CInstance*, CInstance*, int, Value*) {
  Pump();
  Input_ClearAll();
}
void F_io_handle(Value&, CInstance*, CInstance*, int, Value*) { Pump(); }

// Device arguments go through Arg_Index; in each device built-in an invalid device leaves result
// untouched.
int32_t DeviceArg(int argc, Value* args) { return Arg_Index(argc, args, 0, 0); }
bool ValidDevice(int32_t d) { return d >= 0 && d < kMouseDeviceCount; }

void F_device_mouse_check_button(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = DeviceArg(argc, args);
  if (ValidDevice(d)) SetBool(result, CheckButtonArray(Step().mouseHeld[d], Arg_Index(argc, args, 1, 0)));
}
void F_device_mouse_check_button_pressed(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = DeviceArg(argc, args);
  if (ValidDevice(d)) SetBool(result, CheckButtonArray(Step().mousePressed[d], Arg_Index(argc, args, 1, 0)));
}
void F_device_mouse_check_button_released(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = DeviceArg(argc, args);
  if (ValidDevice(d)) SetBool(result, CheckButtonArray(Step().mouseReleased[d], Arg_Index(argc, args, 1, 0)));
}
void F_device_mouse_x(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = DeviceArg(argc, args);
  // Room coordinates, mapped from the window position by Input_MouseRoom.
  if (ValidDevice(d)) result = Value_Real(Input_MouseRoom(d).x);
}
void F_device_mouse_y(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = DeviceArg(argc, args);
  if (ValidDevice(d)) result = Value_Real(Input_MouseRoom(d).y);
}
// The raw-position built-ins read the device with Arg_TruncSat instead, and use device 0 when no
// argument is given.
int32_t TruncDevice(int argc, Value* args) { return argc >= 1 ? Arg_TruncSat(args[0]) : 0; }
void F_device_mouse_raw_x(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = TruncDevice(argc, args);
  // Window coordinates as stored in the step, with no mapping to the room.
  if (ValidDevice(d)) result = Value_Real(Step().windowX[d]);
}
void F_device_mouse_raw_y(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  int32_t d = TruncDevice(argc, args);
  if (ValidDevice(d)) result = Value_Real(Step().windowY[d]);
}
void F_device_mouse_dbclick_enable(Value&, CInstance*, CInstance*, int argc, Value* args) {
  // Only a call with exactly one real argument changes the setting; a value above 0.5 turns it on,
  // so 0.5 itself turns it off. Its table entry has argument count -1.
  if (argc == 1 && args[0].IsReal()) g_doubleClick = args[0].real > 0.5;
}

void F_virtual_key_add(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // Takes exactly five reals: x, y, width, height and key code; the key is rounded by RoundToInt32
  // and the mouse button passed is 0. The result is the 1-based handle, or 0 when every slot is in
  // use.
  if (argc != 5) {
    ReportRuntimeError("Illegal argument count", false);
    return;
  }
  for (int i = 0; i < 5; ++i) {
    if (!args[i].IsReal()) {
      ReportRuntimeError("Illegal argument type", false);
      return;
    }
  }
  result = Value_Real(Input_AddVirtualButton(args[0].real, args[1].real, args[2].real, args[3].real,
                                             RoundToInt32(args[4].real), 0));
}

// The slot of a handle argument; reports and gives -1 outside 1..128.
int VirtualKeySlot(int argc, Value* args) {
  // Handle 1 maps to slot 0 and kVirtualButtonCount to the last slot.
  int32_t h = Arg_Index(argc, args, 0, 0);
  if (argc < 1 || h < 1 || h > kVirtualButtonCount) {
    ReportRuntimeError("Illegal virtual key handle", false);
    return -1;
  }
  return h - 1;
}
void F_virtual_key_delete(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int slot = VirtualKeySlot(argc, args);
  if (slot < 0) return;
  // Zeroing flags frees the slot and hides it; forgetting the touch keeps the next virtual-button
  // pass from reporting a release for the deleted button.
  input_internal::MutableVirtualButton(slot)->flags = 0;
  input_internal::ForgetTouch(slot);
}
void F_virtual_key_show(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int slot = VirtualKeySlot(argc, args);
  // Only the visible bit changes; showing a free slot still draws nothing, since
  // Input_VisibleVirtualButtonRects wants the in-use bit too.
  if (slot >= 0) input_internal::MutableVirtualButton(slot)->flags |= kVirtualButtonVisible;
}
void F_virtual_key_hide(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int slot = VirtualKeySlot(argc, args);
  if (slot >= 0) input_internal::MutableVirtualButton(slot)->flags &= ~kVirtualButtonVisible;
}

// Each entry is a script name, its function and the argument count it takes, -1 for
// device_mouse_dbclick_enable; handed out through Input_InteractionBuiltins.
const BuiltinDef kInteraction[] = {
    {"keyboard_check", F_keyboard_check, 1},
    {"keyboard_check_pressed", F_keyboard_check_pressed, 1},
    {"keyboard_check_released", F_keyboard_check_released, 1},
    {"keyboard_check_direct", F_keyboard_check_direct, 1},
    {"keyboard_key_press", F_keyboard_key_press, 1},
    {"keyboard_key_release", F_keyboard_key_release, 1},
    {"keyboard_get_numlock", F_keyboard_get_numlock, 0},
    {"keyboard_set_numlock", F_keyboard_set_numlock, 1},
    {"keyboard_set_map", F_keyboard_set_map, 2},
    {"keyboard_get_map", F_keyboard_get_map, 1},
    {"keyboard_unset_map", F_keyboard_unset_map, 0},
    {"keyboard_clear", F_keyboard_clear, 1},
    {"keyboard_wait", F_keyboard_wait, 0},
    {"mouse_check_button", F_mouse_check_button, 1},
    {"mouse_check_button_pressed", F_mouse_check_button_pressed, 1},
    {"mouse_check_button_released", F_mouse_check_button_released, 1},
    {"mouse_clear", F_mouse_clear, 1},
    {"mouse_wheel_up", F_mouse_wheel_up, 0},
    {"mouse_wheel_down", F_mouse_wheel_down, 0},
    {"mouse_wait", F_mouse_wait, 0},
    {"io_clear", F_io_clear, 0},
    {"io_handle", F_io_handle, 0},
    {"device_mouse_dbclick_enable", F_device_mouse_dbclick_enable, -1},
};

// Every function here appears under two names, a Korvo_ one and a plain one, with the same
// argument count.
const BuiltinDef kKorvo[] = {
    {"Korvo_AddVirtualKey", F_virtual_key_add, 5},
    {"Korvo_DeleteVirtualKey", F_virtual_key_delete, 1},
    {"Korvo_ShowVirtualKey", F_virtual_key_show, 1},
    {"Korvo_HideVirtualKey", F_virtual_key_hide, 1},
    {"virtual_key_add", F_virtual_key_add, 5},
    {"virtual_key_delete", F_virtual_key_delete, 1},
    {"virtual_key_show", F_virtual_key_show, 1},
    {"virtual_key_hide", F_virtual_key_hide, 1},
    {"Korvo_MouseCheckButton", F_device_mouse_check_button, 2},
    {"Korvo_MouseCheckButtonPressed", F_device_mouse_check_button_pressed, 2},
    {"Korvo_MouseCheckButtonReleased", F_device_mouse_check_button_released, 2},
    {"Korvo_MouseX", F_device_mouse_x, 1},
    {"Korvo_MouseY", F_device_mouse_y, 1},
    {"Korvo_MouseXRaw", F_device_mouse_raw_x, 1},
    {"Korvo_MouseYRaw", F_device_mouse_raw_y, 1},
    {"device_mouse_check_button", F_device_mouse_check_button, 2},
    {"device_mouse_check_button_pressed", F_device_mouse_check_button_pressed, 2},
    {"device_mouse_check_button_released", F_device_mouse_check_button_released, 2},
    {"device_mouse_x", F_device_mouse_x, 1},
    {"device_mouse_y", F_device_mouse_y, 1},
    {"device_mouse_raw_x", F_device_mouse_raw_x, 1},
    {"device_mouse_raw_y", F_device_mouse_raw_y, 1},
};

// ---- variables ----

bool GetKeyboardKey(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Step().keyboardKey);
  return true;
}
bool SetKeyboardKey(CInstance*, int32_t, const Value* v) {
  // Codes outside 0..kInputKeyCount-1 are ignored, yet the setter still returns true, as every
  // setter here does.
  int32_t k = Arg_Index(*v);
  if (k >= 0 && k < kInputKeyCount) Step().keyboardKey = k;
  return true;
}
bool GetKeyboardLastKey(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Step().keyboardLastKey);
  return true;
}
bool SetKeyboardLastKey(CInstance*, int32_t, const Value* v) {
  // No range check here; the value also goes to the raw last key, which keyboard_wait watches, and
  // the raw current key is zeroed.
  int32_t k = Arg_Index(*v);
  Step().keyboardLastKey = k;
  Raw().lastKey = k;
  Raw().currentKey = 0;
  return true;
}
bool GetKeyboardLastChar(CInstance*, int32_t, Value* out) {
  *out = Value_String(Input_CharToUtf8(Step().lastChar).c_str());
  return true;
}
bool SetKeyboardLastChar(CInstance*, int32_t, const Value* v) {
  const char* t = v->AsText();
  // Only the first byte of the text is used; null or empty text changes nothing.
  if (!t || !t[0]) return true;
  // The byte is widened as a signed char would be.
  auto c = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(t[0])));
  // For a byte 0xE9 the stored code is 0xFFE9; ASCII bytes stay as they are.
  Step().lastChar = c;
  Raw().lastChar = c;
  return true;
}
bool GetKeyboardString(CInstance*, int32_t, Value* out) {
  *out = Value_String(Input_TextToUtf8(Step().text).c_str());
  return true;
}
bool SetKeyboardString(CInstance*, int32_t, const Value* v) {
  const char* t = v->AsText();
  // The text is converted and cut to kKeyboardTextMax by Input_TextFromUtf8, null text counting as
  // empty, then copied into the raw state as well.
  Input_TextFromUtf8(t ? t : "", Step().text, kKeyboardTextMax);
  Raw().text = Step().text;
  return true;
}
bool GetMouseX(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Input_MouseRoom(0).x);
  return true;
}
bool GetMouseY(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Input_MouseRoom(0).y);
  return true;
}
bool GetMouseButton(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Step().currentButton[0]);
  return true;
}
bool SetMouseButton(CInstance*, int32_t, const Value* v) {
  int32_t b = Arg_Index(*v);
  // Only 1..kMouseButtonCount is accepted, so this setter cannot store 0; the mouse_lastbutton
  // setter keeps the same rule.
  if (b >= 1 && b <= kMouseButtonCount) Step().currentButton[0] = b;
  return true;
}
bool GetMouseLastButton(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Step().lastButton[0]);
  return true;
}
bool SetMouseLastButton(CInstance*, int32_t, const Value* v) {
  int32_t b = Arg_Index(*v);
  if (b >= 1 && b <= kMouseButtonCount) Step().lastButton[0] = b;
  return true;
}

}  // namespace

// Spans over the static tables, valid for the whole run.
std::span<const BuiltinDef> Input_InteractionBuiltins() { return kInteraction; }
std::span<const BuiltinDef> Input_KorvoBuiltins() { return kKorvo; }
bool Input_DoubleClickEnabled() { return g_doubleClick; }

// Binds each input variable name to its getter and setter; mouse_x and mouse_y get a null setter.
void Input_BindVariables() {
  Variable_BindBuiltin("keyboard_key", GetKeyboardKey, SetKeyboardKey);
  Variable_BindBuiltin("keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey);
  Variable_BindBuiltin("keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar);
  Variable_BindBuiltin("keyboard_string", GetKeyboardString, SetKeyboardString);
  Variable_BindBuiltin("mouse_x", GetMouseX, nullptr);
  Variable_BindBuiltin("mouse_y", GetMouseY, nullptr);
  Variable_BindBuiltin("mouse_button", GetMouseButton, SetMouseButton);
  Variable_BindBuiltin("mouse_lastbutton", GetMouseLastButton, SetMouseLastButton);
}
