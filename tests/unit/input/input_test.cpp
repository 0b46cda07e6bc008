// The running game's input: passes, mouse mapping, record and playback,
// built-ins, virtual buttons, waits and the built-in variables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "code/constants.h"
#include "code/error_report.h"
#include "core/console.h"
#include "input/input.h"
#include "messages.h"
#include "support.h"
#include "platform/dialogs.h"
#include "unit/support/console_capture.h"
#include "value/text.h"
#include "variable/variable.h"

namespace {

using namespace input_messages;

// The process id in the name keeps test runs in separate processes from sharing a file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("mavrin_input_") + name + "_" +
                                                     std::to_string(::getpid())))
      .string();
}

// The fixture swaps the input hooks for fakes. Pumps are counted, sleeps are recorded, the mouse
// mapping comes from the context field and num lock is a plain flag. Each test can then drive the
// input code and see what it asked the platform to do.
class InputTest : public ::testing::Test {
 protected:
  int pumps = 0;
  std::vector<int64_t> sleeps;
  MouseMapContext context;
  bool numLock = false;
  std::vector<bool> numLockSets;
  ConsoleCapture debug{DebugConsole};

  void SetUp() override {
    // The hooks are reset before Input_Init so it sees no hooks left by an earlier test. Init with
    // no file kind, a room change and forgetting the mouse start every test with no record or
    // playback file, no virtual buttons and no known pointer.
    Input_Hooks() = InputHooks{};
    Input_Init(InputFileKind::None, {});
    Input_OnRoomChange();
    Input_ForgetMousePosition();
    InputHooks& h = Input_Hooks();
    h.pumpMessages = [this] { ++pumps; };
    h.sleepMilliseconds = [this](int64_t ms) { sleeps.push_back(ms); };
    h.canWaitForInput = [] { return true; };
    h.mapContext = [this] { return context; };
    h.numLock = [this] { return numLock; };
    h.setNumLock = [this](bool on) { numLockSets.push_back(on); };
    Error_ResetState();
    Error_Settings() = ErrorSettings{};
    // With dialogs off and an empty scripted provider, an error only sets the last error text that
    // Reported reads.
    Error_Settings().dialogsEnabled = false;
    Dialogs_SetProvider(std::make_unique<ScriptedDialogs>(""));
  }
  void TearDown() override {
    Dialogs_SetProvider(nullptr);
    Input_Shutdown();
    // The lambdas installed in SetUp capture this. Resetting the hooks keeps later code from
    // calling into a fixture that no longer exists.
    Input_Hooks() = InputHooks{};
  }
  void Send(std::initializer_list<InputMessage> msgs) {
    for (const InputMessage& m : msgs) Input_OnMessage(m);
  }
  // The last report names the message (the report wraps it in its headline).
  static bool Reported(const char* message) { return Error_Last().find(message) != std::string::npos; }
  // Searches the interaction built-ins, then the Korvo ones, and returns the first whose name
  // matches, or null.
  static const BuiltinDef* Find(const char* name) {
    for (auto table : {Input_InteractionBuiltins(), Input_KorvoBuiltins()})
      for (const BuiltinDef& d : table)
        if (std::string(d.name) == name) return &d;
    return nullptr;
  }
  // Runs a built-in's handler with two null pointers before the argument count and reads the
  // result as a real. It then frees the result and every argument. A missing built-in fails the
  // test and returns -999.
  double Call(const char* name, std::vector<Value> args = {}) {
    const BuiltinDef* d = Find(name);
    EXPECT_TRUE(d) << name;
    if (!d) return -999;
    Value result = Value_Zero();
    d->handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    double r = result.AsReal();
    Value_Free(&result);
    for (Value& a : args) Value_Free(&a);
    return r;
  }
};

Value R(double d) { return Value_Real(d); }

TEST_F(InputTest, KeyboardPassOrder) {
  LogDispatch d;
  // Log entries read kind:code.
  Send({Down(160), Down(65)});  // left shift: 16 and 160
  Input_StartOfStep();
  Input_KeyboardPass(d);
  // Left shift is logged as code 16. After the per-key entries come three entries with code 1 or
  // 0, one per kind, giving 1 when any key is in that state. In the first step a key is held and
  // pressed but none released, hence 1, 1, 0.
  EXPECT_EQ(d.log, (std::vector<std::string>{"5:16", "9:16", "5:65", "9:65", "5:1", "9:1", "10:0"}));
  d.log.clear();
  Input_StartOfStep();
  Input_KeyboardPass(d);
  // Keys still held raise only the first kind of entry, and nothing is pressed now.
  EXPECT_EQ(d.log, (std::vector<std::string>{"5:16", "5:65", "5:1", "9:0", "10:0"}));
  d.log.clear();
  Send({Up(65), Up(160)});
  Input_StartOfStep();
  Input_KeyboardPass(d);
  EXPECT_EQ(d.log, (std::vector<std::string>{"10:16", "10:65", "5:0", "9:0", "10:1"}));
}

TEST_F(InputTest, KeysAbove128RaiseNoKeyEventsButCountAsAnyKey) {
  LogDispatch d;
  Send({Down(186)});  // ';' on the US layout
  Input_StartOfStep();
  Input_KeyboardPass(d);
  // Only the any-key entries appear, with the same 1, 1, 0 as a normal key.
  EXPECT_EQ(d.log, (std::vector<std::string>{"5:1", "9:1", "10:0"}));
}

TEST_F(InputTest, MousePassOrder) {
  LogDispatch d;
  Send({Move(10, 20), Button(1, true), Button(2, true)});
  Input_StartOfStep();
  Input_MousePass(d);
  // Entries marked @ carry the pointer position at dispatch.
  EXPECT_EQ(d.log, (std::vector<std::string>{"6:0@10,20", "6:50", "6:1@10,20", "6:51", "6:4@10,20", "6:12", "6:53",
                                             "6:5@10,20", "6:12", "6:54", "6:10@10,20"}));
  d.log.clear();
  Send({Move(30, 40), Button(1, false), Button(2, false), Wheel(1), Wheel(-1)});
  Input_StartOfStep();
  Input_MousePass(d);
  // The last two positional entries carry both the new and the previous position, in opposite
  // order. The two wheel entries come last.
  EXPECT_EQ(d.log, (std::vector<std::string>{"6:3@30,40", "6:7@30,40", "6:13", "6:56", "6:8@30,40", "6:13", "6:57",
                                             "6:10@30,40!10,20", "6:11@10,20!30,40", "6:60", "6:61"}));
}

struct MapCase {
  const char* name;
  MouseMapContext context;
  int wx, wy;
  IntPoint room;
};

TEST_F(InputTest, MouseMappedThroughTheViews) {
  static ViewPortMapping twoViews;
  twoViews.Clear();
  twoViews.slots[0] = {1, 0, 0, 320, 240, 0, 0, 640, 480, 0, -1};
  twoViews.slots[1] = {1, 1000, 1000, 160, 120, 320, 240, 320, 240, 0, -1};
  twoViews.activeCount = 2;
  static ViewPortMapping rotated;
  rotated.Clear();
  rotated.slots[0] = {1, 0, 0, 640, 480, 0, 0, 640, 480, 180, -1};
  rotated.activeCount = 1;
  // The client area and the back buffer always get the same size here.
  auto Ctx = [](int cw, int ch, int gw, int gh, bool keep, bool running, int rw, int rh, const ViewPortMapping* v) {
    MouseMapContext c;
    c.clientWidth = c.backWidth = cw;
    c.clientHeight = c.backHeight = ch;
    c.gameWidth = gw;
    c.gameHeight = gh;
    c.keepAspect = keep;
    c.roomRunning = running;
    c.roomWidth = rw;
    c.roomHeight = rh;
    c.views = v;
    return c;
  };
  const MapCase cases[] = {
      {"no room yet: the window point", Ctx(640, 480, 640, 480, false, false, 0, 0, nullptr), 100, 50, {100, 50}},
      {"room scaled to the window", Ctx(640, 480, 640, 480, false, true, 320, 240, nullptr), 100, 50, {50, 25}},
      {"keep-aspect bars map outside the room", Ctx(1280, 720, 640, 480, true, true, 640, 480, nullptr), 100, 360,
       {-40, 240}},
      {"overlapping ports: the higher view wins", Ctx(640, 480, 640, 480, false, true, 2000, 2000, &twoViews), 400,
       300, {1040, 1030}},
      {"outside the higher view: the lower one", Ctx(640, 480, 640, 480, false, true, 2000, 2000, &twoViews), 100,
       100, {50, 50}},
      {"a view turned half round", Ctx(640, 480, 640, 480, false, true, 640, 480, &rotated), 100, 50, {540, 430}},
  };
  for (const MapCase& c : cases) {
    context = c.context;
    Send({Move(c.wx, c.wy)});
    Input_StartOfStep();
    EXPECT_EQ(Input_MouseRoom(0), c.room) << c.name;
    EXPECT_EQ(Call("device_mouse_x", {R(0)}), c.room.x) << c.name;
    EXPECT_EQ(Call("device_mouse_y", {R(0)}), c.room.y) << c.name;
    EXPECT_EQ(Call("device_mouse_raw_x", {R(0.9)}), c.wx) << c.name;  // the device is truncated
    EXPECT_EQ(Call("device_mouse_raw_y", {R(0)}), c.wy) << c.name;
  }
  // Device 5 has no pointer, so its raw x reads 0.
  EXPECT_EQ(Call("device_mouse_raw_x", {R(5)}), 0);
}

TEST_F(InputTest, RecordThenPlayBack) {
  std::string path = TempPath("record");
  Input_Init(InputFileKind::Record, path);
  ASSERT_EQ(Input_FileKind(), InputFileKind::Record);
  std::vector<std::vector<InputMessage>> script = {
      {Down(37), Move(5, 6)}, {Button(1, true)}, {Up(37), Button(1, false), Wheel(-1)}, {Down(90)}};
  std::vector<StepInputState> seen;
  for (const auto& msgs : script) {
    for (const InputMessage& m : msgs) Input_OnMessage(m);
    Input_StartOfStep();
    seen.push_back(Input_Model().step);
    // Each step adds one fixed-size block to the file.
    EXPECT_EQ(std::filesystem::file_size(path), seen.size() * kInputRecordBlockSize);  // flushed every step
  }
  Input_Shutdown();

  Input_Init(InputFileKind::Playback, path);
  ASSERT_EQ(Input_FileKind(), InputFileKind::Playback);
  // Only recorded steps reach the model, so key 65 never shows during playback.
  Send({Down(65)});  // live input does not reach the step during playback
  for (size_t i = 0; i < seen.size(); ++i) {
    Input_StartOfStep();
    EXPECT_TRUE(Input_Model().step == seen[i]) << "step " << i + 1;
  }
  EXPECT_FALSE(Input_PlaybackEnded());
  Input_StartOfStep();  // the file has ended: held states stay, transitions go
  EXPECT_TRUE(Input_PlaybackEnded());
  // Key 90, held in the last recorded step, stays held once the file has ended. Its pressed state
  // is gone.
  EXPECT_EQ(Input_Model().step.held[90], 1);
  EXPECT_EQ(Input_Model().step.pressed[90], 0);
  EXPECT_EQ(Input_Model().step.held[65], 0);
  Input_Shutdown();
  std::filesystem::remove(path);
}

TEST_F(InputTest, PartialLastBlockIsTheEnd) {
  std::string path = TempPath("partial");
  {
    StepInputState a, b;
    a.held[65] = a.pressed[65] = 1;
    b.held[66] = 1;
    uint8_t block[kInputRecordBlockSize];
    std::ofstream out(path, std::ios::binary);
    InputRecord_Encode(a, block);
    out.write(reinterpret_cast<char*>(block), sizeof block);
    InputRecord_Encode(b, block);
    // Writes only 100 bytes of the second block, so the file ends partway through a record.
    out.write(reinterpret_cast<char*>(block), 100);
  }
  Input_Init(InputFileKind::Playback, path);
  Input_StartOfStep();
  EXPECT_EQ(Input_Model().step.pressed[65], 1);
  Input_StartOfStep();
  // The partial block is not replayed. Key 66 never appears and key 65 from the whole block stays
  // held.
  EXPECT_TRUE(Input_PlaybackEnded());
  EXPECT_EQ(Input_Model().step.held[66], 0);
  EXPECT_EQ(Input_Model().step.held[65], 1);
  Input_Shutdown();
  std::filesystem::remove(path);
}

TEST_F(InputTest, FilesThatCannotBeOpenedTurnTheFeatureOff) {
  Input_Init(InputFileKind::Record, "/nonexistent-dir/x/record.bin");
  // When the file cannot be opened, the kind falls back to None and live input is used.
  EXPECT_EQ(Input_FileKind(), InputFileKind::None);
  Input_Init(InputFileKind::Playback, TempPath("missing"));
  EXPECT_EQ(Input_FileKind(), InputFileKind::None);
  Send({Down(65)});
  Input_StartOfStep();  // live input as usual
  EXPECT_EQ(Input_Model().step.pressed[65], 1);
}

struct CheckCase {
  const char* call;
  double arg;
  double expect;
};

TEST_F(InputTest, KeyboardAndMouseChecks) {
  const CheckCase idle[] = {
      {"keyboard_check", 0, 1},          {"keyboard_check", 1, 0},           {"keyboard_check", 65, 0},
      {"keyboard_check_pressed", 0, 1},  {"keyboard_check_released", 0, 1},  {"mouse_check_button", 0, 1},
      {"mouse_check_button", -1, 0},     {"mouse_check_button_pressed", 0, 1}, {"mouse_wheel_up", 0, 0},
  };
  // With nothing held, code 0 ("no key" or "no button") checks true and code 1 or -1 ("any")
  // checks false.
  for (const CheckCase& c : idle) EXPECT_EQ(Call(c.call, {R(c.arg)}), c.expect) << c.call << "(" << c.arg << ")";
  Send({Down(65), Button(2, true), Wheel(1)});
  Input_StartOfStep();
  // The key code is truncated (65.4 counts as 65). Codes out of range, such as 256, -3 or mouse
  // button 4, check false.
  const CheckCase busy[] = {
      {"keyboard_check", 0, 0},           {"keyboard_check", 1, 1},         {"keyboard_check", 65, 1},
      {"keyboard_check", 65.4, 1},        {"keyboard_check", 66, 0},        {"keyboard_check", 256, 0},
      {"keyboard_check", -3, 0},          {"keyboard_check_pressed", 65, 1}, {"keyboard_check_pressed", 1, 1},
      {"keyboard_check_released", 1, 0},  {"mouse_check_button", 0, 0},     {"mouse_check_button", -1, 1},
      {"mouse_check_button", 2, 1},       {"mouse_check_button", 1, 0},     {"mouse_check_button", 4, 0},
      {"mouse_check_button_pressed", 2, 1}, {"mouse_check_button_released", -1, 0}, {"mouse_wheel_up", 0, 1},
      {"mouse_wheel_down", 0, 0},
  };
  for (const CheckCase& c : busy) EXPECT_EQ(Call(c.call, {R(c.arg)}), c.expect) << c.call << "(" << c.arg << ")";
  EXPECT_EQ(Call("device_mouse_check_button", {R(0), R(2)}), 1);
  EXPECT_EQ(Call("Korvo_MouseCheckButton", {R(0), R(2)}), 1);
  // Device 1 has no buttons down, so its "no button" check is true. An unknown device such as 5
  // checks false.
  EXPECT_EQ(Call("device_mouse_check_button", {R(1), R(0)}), 1);  // touch devices stay empty
  EXPECT_EQ(Call("device_mouse_check_button", {R(5), R(0)}), 0);
}

TEST_F(InputTest, KeyMapAndClears) {
  Call("keyboard_set_map", {R(37), R(65)});
  EXPECT_EQ(Call("keyboard_get_map", {R(37)}), 65);
  EXPECT_EQ(Call("keyboard_get_map", {R(38)}), 38);
  Send({Down(37)});
  Input_StartOfStep();
  // Once 37 is mapped to 65, a held 37 reads as 65 and no longer as itself.
  EXPECT_EQ(Call("keyboard_check", {R(65)}), 1);
  EXPECT_EQ(Call("keyboard_check", {R(37)}), 0);
  Call("keyboard_unset_map");
  EXPECT_EQ(Call("keyboard_get_map", {R(37)}), 37);

  int before = pumps;
  Call("keyboard_clear", {R(65)});
  // keyboard_clear pumps messages once. It clears the raw held state as well as the step, so the
  // key does not come back on the next step.
  EXPECT_EQ(pumps, before + 1);
  EXPECT_EQ(Call("keyboard_check", {R(65)}), 0);
  EXPECT_EQ(Call("keyboard_check_pressed", {R(65)}), 0);
  EXPECT_EQ(Input_Model().raw.held[65], 0);

  Send({Button(1, true), Button(3, true)});
  Input_StartOfStep();
  Call("mouse_clear", {R(1)});
  EXPECT_EQ(Call("mouse_check_button", {R(1)}), 0);
  EXPECT_EQ(Call("mouse_check_button", {R(3)}), 1);
  // Button -1 clears every button, which makes the "no button" check true. The raw state is
  // cleared too.
  Call("mouse_clear", {R(-1)});
  EXPECT_EQ(Call("mouse_check_button", {R(0)}), 1);
  EXPECT_EQ(Input_Model().raw.mouseHeld[2], 0);

  Send({Down(70)});
  Input_StartOfStep();
  before = pumps;
  Call("io_clear");
  EXPECT_EQ(pumps, before + 1);
  // io_clear pumps once and drops the held keys. io_handle pumps once more.
  EXPECT_EQ(Call("keyboard_check", {R(1)}), 0);
  Call("io_handle");
  EXPECT_EQ(pumps, before + 2);
}

TEST_F(InputTest, PostedKeysArriveWithTheNextPump) {
  Call("keyboard_key_press", {R(65)});
  Input_StartOfStep();
  // Posted keys wait until Input_DeliverPosted runs.
  EXPECT_EQ(Call("keyboard_check", {R(65)}), 0);  // not yet pumped
  Input_DeliverPosted();
  Input_StartOfStep();
  EXPECT_EQ(Call("keyboard_check_pressed", {R(65)}), 1);
  EXPECT_EQ(Input_TextToUtf8(Input_Model().step.text), "a");
  Call("keyboard_key_press", {R(16)});
  Call("keyboard_key_press", {R(66)});
  Call("keyboard_key_release", {R(65)});
  Input_DeliverPosted();
  Input_StartOfStep();
  // Key 16 pressed through the built-in also holds 160. With shift held, key 66 types an
  // upper-case "B".
  EXPECT_EQ(Call("keyboard_check", {R(160)}), 1);  // a generic shift comes with its left side
  EXPECT_EQ(Call("keyboard_check_released", {R(65)}), 1);
  EXPECT_EQ(Input_TextToUtf8(Input_Model().step.text), "aB");
}

TEST_F(InputTest, NumLock) {
  EXPECT_EQ(Call("keyboard_get_numlock"), 0);
  // Setting the state it already has calls no hook.
  Call("keyboard_set_numlock", {R(0)});  // already off: nothing
  EXPECT_TRUE(numLockSets.empty());
  Call("keyboard_set_numlock", {R(1)});
  EXPECT_EQ(numLockSets, std::vector<bool>{true});
  Input_DeliverPosted();
  Input_StartOfStep();
  // Switching num lock on also posts key 144, which reads as released once delivered.
  EXPECT_EQ(Call("keyboard_check_released", {R(144)}), 1);
}

TEST_F(InputTest, WaitsEndWithInputAndNeverHang) {
  // A key arrives with the third pump.
  Input_Hooks().pumpMessages = [this] {
    if (++pumps == 3) Input_OnMessage(Down(32));
  };
  // Starting lastKey at 99 shows that the wait stores the key that ended it.
  Input_Model().raw.lastKey = 99;
  Call("keyboard_wait");
  EXPECT_EQ(pumps, 3);
  // The wait sleeps 50 ms between pumps: three pumps take two sleeps.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{50, 50}));
  EXPECT_EQ(Input_Model().raw.lastKey, 32);

  pumps = 0;
  sleeps.clear();
  Input_Hooks().pumpMessages = [this] {
    if (++pumps == 2) Input_OnMessage(Button(3, true));
  };
  Call("mouse_wait");
  EXPECT_EQ(pumps, 2);

  // A closed window: the wait ends at once.
  int allowed = 4;
  Input_Hooks().pumpMessages = [this] { ++pumps; };
  // canWaitForInput returns true three times and then false from the fourth call on. Together the
  // two waits pump at most twice.
  Input_Hooks().canWaitForInput = [&allowed] { return --allowed > 0; };
  pumps = 0;
  Call("keyboard_wait");
  Call("mouse_wait");
  EXPECT_LE(pumps, 2);

  // Playback: the file decides, the wait does not block.
  Input_Hooks().canWaitForInput = [] { return true; };
  std::string path = TempPath("wait");
  { std::ofstream(path, std::ios::binary) << ""; }
  Input_Init(InputFileKind::Playback, path);
  pumps = 0;
  // In playback with an empty file neither wait pumps at all.
  Call("keyboard_wait");
  Call("mouse_wait");
  EXPECT_EQ(pumps, 0);
  Input_Shutdown();
  std::filesystem::remove(path);
}

TEST_F(InputTest, VirtualKeys) {
  EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(100), R(100), R(65)}), 1);
  // Handles run from 1 to 128. The 129th add returns 0.
  for (int i = 2; i <= 128; ++i) ASSERT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), i);
  EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), 0);
  Call("virtual_key_delete", {R(2)});
  // The deleted handle 2 is the one handed out next, and the Korvo name adds the same kind of key.
  EXPECT_EQ(Call("Korvo_AddVirtualKey", {R(0), R(0), R(1), R(1), R(66)}), 2);

  // A bad argument count or type returns 0 and reports the error.
  EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1)}), 0);
  EXPECT_TRUE(Reported("Illegal argument count"));
  EXPECT_EQ(Call("virtual_key_add", {R(0), Value_String("0"), R(1), R(1), R(2)}), 0);
  EXPECT_TRUE(Reported("Illegal argument type"));
  for (double h : {0.0, 129.0, -1.0}) {
    // Clearing the last error makes each report in the loop count for its own handle only.
    Error_SetLast("");
    Call("virtual_key_show", {R(h)});
    EXPECT_TRUE(Reported("Illegal virtual key handle")) << h;
  }
  Call("virtual_key_show", {R(1)});
  // Handle 1 is button index 0.
  EXPECT_EQ(Input_VirtualButton(0).flags, kVirtualButtonInUse | kVirtualButtonVisible);
  Call("virtual_key_hide", {R(1)});
  EXPECT_EQ(Input_VirtualButton(0).flags, kVirtualButtonInUse);
  Input_OnRoomChange();
  // A room change removes every virtual button, so the next add starts again at handle 1.
  EXPECT_EQ(Input_VirtualButton(0).flags, 0u);
  EXPECT_EQ(Call("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), 1);
}

TEST_F(InputTest, VirtualKeyTouchedByThePointer) {
  // GUI 320x240 in a 640x480 window: the pointer is halved before the test.
  Input_Hooks().guiAndClientSize = [](int32_t& gw, int32_t& gh, int32_t& cw, int32_t& ch) {
    gw = 320;
    gh = 240;
    cw = 640;
    ch = 480;
  };
  // Arguments are x, y, width, height and key: a 50x50 square at (50, 50) in GUI units.
  ASSERT_EQ(Call("virtual_key_add", {R(50), R(50), R(50), R(50), R(65)}), 1);
  struct StepCase {
    std::vector<InputMessage> msgs;
    const char* expect;  // key 65: held, pressed, released
  };
  const StepCase steps[] = {
      {{Move(150, 150)}, "---"},           // no button held: no pointer
      {{Button(1, true)}, "HP-"},             // touched
      {{Move(198, 198)}, "H--"},           // still inside (99, 99)
      {{Move(200, 150)}, "--R"},           // right edge excluded
      {{Move(100, 100)}, "HP-"},           // the left/top edge is inside
      {{Button(1, false)}, "--R"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    for (const InputMessage& m : steps[i].msgs) Input_OnMessage(m);
    Input_StartOfStep();
    const StepInputState& s = Input_Model().step;
    std::string f = {s.held[65] ? 'H' : '-', s.pressed[65] ? 'P' : '-', s.released[65] ? 'R' : '-'};
    EXPECT_EQ(f, steps[i].expect) << "step " << i + 1;
  }
  std::vector<FloatRect> rects = Input_VisibleVirtualButtonRects();
  EXPECT_TRUE(rects.empty());
  Call("virtual_key_show", {R(1)});
  rects = Input_VisibleVirtualButtonRects();
  ASSERT_EQ(rects.size(), 1u);
  // Rectangles are given in window units: the GUI square doubled, starting at 100 and 100 wide.
  EXPECT_EQ(rects[0].x, 100);
  EXPECT_EQ(rects[0].w, 100);
}

TEST_F(InputTest, VirtualButtonsFromOptions) {
  std::map<std::string, std::string> ini = {
      {"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "3"}, {"IO_VIRTUAL_BUTTONS/TEXTURE", "buttons.png"},
      {"IO_BUTTON_0/X", "10"},  {"IO_BUTTON_0/W", "20"}, {"IO_BUTTON_0/H", "30"}, {"IO_BUTTON_0/KEY", "VK_LEFT"},
      {"IO_BUTTON_1/KEY", "z"}, {"IO_BUTTON_2/KEY", "MB_LEFT"}, {"IO_BUTTON_2/BUTTON", "MB_RIGHT"},
  };
  auto get = [&ini](const char* section, const char* key, std::string& out) {
    auto it = ini.find(std::string(section) + "/" + key);
    if (it == ini.end()) return false;
    out = it->second;
    return true;
  };
  // Key and button names resolve through the built-in constants, so those are defined only for the
  // load.
  Constant_DefineBuiltins();  // key and button names are the built-in constants
  EXPECT_EQ(Input_LoadVirtualButtons(get), 3);
  Constant_Clear();
  EXPECT_EQ(Input_VirtualButtonTexture(), "buttons.png");
  EXPECT_EQ(Input_VirtualButton(0).left, 10);
  // With no Y given, bottom equals H and right is X + W = 30.
  EXPECT_EQ(Input_VirtualButton(0).right, 30);
  EXPECT_EQ(Input_VirtualButton(0).bottom, 30);
  EXPECT_EQ(Input_VirtualButton(0).key, 37);
  // A single-character key gives that character's code.
  EXPECT_EQ(Input_VirtualButton(1).key, 'z');
  // MB_LEFT is not taken as a key (key stays 0), while BUTTON MB_RIGHT sets button 2.
  EXPECT_EQ(Input_VirtualButton(2).key, 0);
  EXPECT_EQ(Input_VirtualButton(2).button, 2);
}

TEST_F(InputTest, DoubleClickSwitch) {
  Call("device_mouse_dbclick_enable", {R(1)});
  EXPECT_TRUE(Input_DoubleClickEnabled());
  Call("device_mouse_dbclick_enable", {Value_String("0")});  // not a number: nothing
  EXPECT_TRUE(Input_DoubleClickEnabled());
  Call("device_mouse_dbclick_enable", {R(0.5)});
  // A string argument is ignored. 0.5 turns double-click off.
  EXPECT_FALSE(Input_DoubleClickEnabled());
}

// Rebuilds the built-in variables with only the input binder, so the names below resolve to
// input's variables. TearDown removes them before the base fixture shuts input down.
class InputVariables : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Variable_AddBuiltinBinder(Input_BindVariables);
    Variable_InitBuiltins();
  }
  void TearDown() override {
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    InputTest::TearDown();
  }
  std::string Get(const char* name) {
    Value v = Value_Zero();
    EXPECT_TRUE(Variable_GetInstance(nullptr, Variable_FindBuiltin(name), -1, &v)) << name;
    // Strings come back as their text and other values through Value_ToStdString.
    std::string s = v.IsString() ? std::string(v.AsText() ? v.AsText() : "") : Value_ToStdString(&v);
    Value_Free(&v);
    return s;
  }
  bool Set(const char* name, Value v) {
    bool ok = Variable_SetInstance(nullptr, Variable_FindBuiltin(name), -1, &v);
    Value_Free(&v);
    return ok;
  }
};

TEST_F(InputVariables, ReadAndWrite) {
  Send({Down(65), Up(65), Down(66), Button(3, true), Move(7, 8)});
  Input_OnMessage(Char('q'));
  Input_StartOfStep();
  // Key 65 went down and back up, so only 66 is still held and was last.
  EXPECT_EQ(Get("keyboard_key"), "66");
  EXPECT_EQ(Get("keyboard_lastkey"), "66");
  EXPECT_EQ(Get("keyboard_lastchar"), "q");
  EXPECT_EQ(Get("keyboard_string"), "q");
  EXPECT_EQ(Get("mouse_button"), "3");
  EXPECT_EQ(Get("mouse_lastbutton"), "3");
  EXPECT_EQ(Get("mouse_x"), "7");
  EXPECT_EQ(Get("mouse_y"), "8");

  EXPECT_TRUE(Set("keyboard_string", Value_String("h\xC3\xA9llo")));
  EXPECT_EQ(Get("keyboard_string"), "h\xC3\xA9llo");
  Input_Character(Input_Model(), 'x');  // typing goes on from the text set
  Input_StartOfStep();
  EXPECT_EQ(Get("keyboard_string"), "h\xC3\xA9llox");
  EXPECT_TRUE(Set("keyboard_string", Value_String(std::string(2000, 'w').c_str())));
  // A longer text is cut to 1024 bytes.
  EXPECT_EQ(Get("keyboard_string").size(), 1024u);

  EXPECT_TRUE(Set("keyboard_lastchar", Value_String("A")));
  EXPECT_EQ(Get("keyboard_lastchar"), "A");
  EXPECT_TRUE(Set("keyboard_lastchar", Value_String("")));  // nothing changes
  EXPECT_EQ(Get("keyboard_lastchar"), "A");
  EXPECT_TRUE(Set("keyboard_lastchar", Value_String("\xC3\xA9")));  // the first byte, sign-extended
  // The first byte 0xC3 is sign-extended into a 16-bit value, in both the step and the raw state.
  EXPECT_EQ(Input_Model().step.lastChar, 0xFFC3);
  EXPECT_EQ(Input_Model().raw.lastChar, 0xFFC3);

  EXPECT_TRUE(Set("keyboard_lastkey", Value_Real(50)));
  EXPECT_EQ(Input_Model().raw.lastKey, 50);
  // Setting the last key also clears the raw current key.
  EXPECT_EQ(Input_Model().raw.currentKey, 0);
  EXPECT_EQ(Get("keyboard_lastkey"), "50");

  const struct {
    const char* name;
    double value;
    const char* expect;
  } ranges[] = {
      {"keyboard_key", 70, "70"}, {"keyboard_key", 300, "70"}, {"mouse_button", 0, "3"},
      {"mouse_button", 1, "1"},   {"mouse_lastbutton", 4, "3"}, {"mouse_lastbutton", 2, "2"},
  };
  for (const auto& r : ranges) {
    Set(r.name, Value_Real(r.value));
    EXPECT_EQ(Get(r.name), r.expect) << r.name << " := " << r.value;
  }
  // Writing the variables changed only the step's values. The raw current button is still 3.
  EXPECT_EQ(Input_Model().raw.currentButton, 3);  // only the step's value changed
  EXPECT_FALSE(Set("mouse_x", Value_Real(5)));    // read-only
}

}  // namespace
