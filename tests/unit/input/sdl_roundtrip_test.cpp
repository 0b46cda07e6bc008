// SDL events recorded through the whole input path, then played back: the
// keyboard and mouse passes see the same events in the same steps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "platform/keys.h"
#include "platform/sdl/window_sdl.h"
#include "platform/window.h"
#include "support.h"

namespace {

// mod defaults to KMOD_NUM, so keypad keys arrive with Num Lock on and keypad 8 logs as 104 in the
// last live step.
void PushKey(SDL_Keycode sym, SDL_Scancode scan, bool down, bool repeat = false, Uint16 mod = KMOD_NUM) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scan;
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushText(const char* t) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // strncpy copies at most one byte less than the buffer, and the zeroed event keeps the last byte
  // as the terminator even for long text.
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushMotion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushButton(Uint8 button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
void PushWheel(int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// What the runtime's message pump does with the window's events.
void Pump() {
  // input is cleared before each event, so one event's messages are never delivered twice. Posted
  // messages go out only after every window event of this pump.
  WindowEvents ev = Window_Pump();
  std::vector<InputMessage> input;
  for (const WindowEvent& e : ev.events) {
    input.clear();
    Keys_Translate(e, true, input);
    for (const InputMessage& m : input) Input_OnMessage(m);
  }
  Input_DeliverPosted();
}

// Each entry is one step: optional pushes, the pump, the start-of-step transition, then the
// keyboard and mouse passes. The log gets a summary line (text, last key, last character) followed
// by the dispatch entries. A null entry still runs a full step with no new events, which shows
// what carries over.
std::vector<std::string> RunSteps(const std::vector<std::function<void()>>& steps) {
  std::vector<std::string> log;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i]) steps[i]();
    Pump();
    Input_StartOfStep();
    LogDispatch d;
    Input_KeyboardPass(d);
    Input_MousePass(d);
    const StepInputState& s = Input_Model().step;
    log.push_back("step " + std::to_string(i + 1) + " text '" + Input_TextToUtf8(s.text) + "' last " +
                  std::to_string(s.keyboardLastKey) + " char " + std::to_string(s.lastChar));
    for (const std::string& e : d.log)
      if (e != "5:0" && e != "9:0" && e != "10:0" && e.rfind("6:3@", 0) != 0) log.push_back(e);
  }
  return log;
}

// The live run is recorded to a file and then replayed with no events pushed. The replay must give
// the identical log, and the file must hold exactly one block per step, five here.
TEST(InputSdlRoundTrip, RecordedEventsPlayBackToTheSameLog) {
  WindowConfig wc;
  wc.headless = true;
  wc.opengl = false;
  wc.width = 320;
  wc.height = 240;
  Window_SetBackend(&Window_SdlBackend());
  ASSERT_TRUE(Window_Create(wc));
  // Resetting the hooks keeps hooks set by another test from changing what is recorded.
  Input_Hooks() = InputHooks{};
  // The process id in the file name keeps test processes running at once from sharing a file.
  std::string path =
      (std::filesystem::temp_directory_path() / ("mavrin_roundtrip_" + std::to_string(::getpid()))).string();

  std::vector<std::function<void()>> live = {
      [] {
        PushMotion(40, 30);
        PushKey(SDLK_a, SDL_SCANCODE_A, true);
        PushText("a");
      },
      [] {
        PushKey(SDLK_a, SDL_SCANCODE_A, true, true);  // auto-repeat
        PushText("a");
        PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
      },
      [] {
        PushKey(SDLK_a, SDL_SCANCODE_A, false);
        PushKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true);
        PushButton(SDL_BUTTON_RIGHT, true, 40, 30);  // SDL's 3 is the right button
        PushMotion(100, 60);
      },
      [] {
        PushButton(SDL_BUTTON_RIGHT, false, 100, 60);
        PushButton(SDL_BUTTON_MIDDLE, true, 100, 60);
        PushButton(SDL_BUTTON_MIDDLE, false, 100, 60);
        PushWheel(-1);
        PushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
        PushKey(SDLK_KP_8, SDL_SCANCODE_KP_8, true);
        PushText("\xC3\xA9");
      },
      nullptr,
  };

  Input_Init(InputFileKind::Record, path);
  ASSERT_EQ(Input_FileKind(), InputFileKind::Record);
  std::vector<std::string> recorded = RunSteps(live);
  Input_Shutdown();
  EXPECT_EQ(std::filesystem::file_size(path), live.size() * kInputRecordBlockSize);

  Input_Init(InputFileKind::Playback, path);
  std::vector<std::function<void()>> quiet(live.size());
  std::vector<std::string> played = RunSteps(quiet);
  Input_Shutdown();
  EXPECT_EQ(played, recorded);

  // Step 2 reports last key 160 because the shift press follows the repeated a, and its text is
  // 'aa' because the repeat carries a Text event. In step 3 the backspace drops one a and sets
  // last character 8. Step 5 has no events, yet it repeats 5:8 and 5:104 for the backspace and
  // keypad 8 that were never released, and it keeps the text.
  const std::vector<std::string> expect = {
      "step 1 text 'a' last 65 char 97", "5:65", "9:65", "5:1", "9:1", "6:10@40,30",
      "step 2 text 'aa' last 160 char 97", "5:16", "9:16", "5:65", "5:1", "9:1", "6:10@40,30!40,30",
      "6:11@40,30!40,30",
      "step 3 text 'a' last 8 char 8", "5:8", "9:8", "5:16", "10:65", "5:1", "9:1", "10:1", "6:1@100,60", "6:51",
      "6:5@100,60", "6:12", "6:54", "6:10@100,60!40,30", "6:11@40,30!100,60",
      "step 4 text 'a\xC3\xA9' last 104 char 233", "5:8", "10:16", "5:104", "9:104", "5:1", "9:1", "10:1",
      "6:8@100,60", "6:13", "6:57", "6:9@100,60", "6:13", "6:58", "6:10@100,60!100,60", "6:11@100,60!100,60", "6:61",
      "step 5 text 'a\xC3\xA9' last 104 char 233", "5:8", "5:104", "5:1",
      "6:10@100,60!100,60", "6:11@100,60!100,60",
  };
  EXPECT_EQ(recorded, expect);
  // Teardown runs in reverse order of setup: file, window, then backend.
  std::filesystem::remove(path);
  Window_Destroy();
  Window_SetBackend(nullptr);
}

}  // namespace
