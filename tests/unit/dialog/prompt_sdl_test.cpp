// The prompt window on SDL's offscreen driver, answered by events queued for it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/prompt_sdl.h"

#include "platform/sdl/driver_allocations.h"

namespace {

class PromptWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offscreen driver needs no display; it must be chosen before SDL starts the video
    // subsystem.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    DriverAllocations scope;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Window ids count up: the prompt's is the one after a window made and closed now.
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(probe, nullptr);
    next = SDL_GetWindowID(probe) + 1;
    SDL_DestroyWindow(probe);
    // Drops the events from the probe window so that only the events each test queues reach the
    // prompt.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    DriverAllocations scope;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void Type(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Events are addressed to the window id the prompt is expected to receive.
    e.text.windowID = next;
    // strncpy leaves the last byte of the zero-initialised event as the terminator.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  void Key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = next;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
  Uint32 next = 0;
};

DialogRequest Request(DialogKind kind, const char* text, const char* def) {
  DialogRequest r;
  r.kind = kind;
  r.caption = "Prompt";
  r.text = text;
  r.defaultText = def;
  return r;
}

TEST_F(PromptWindow, EnterTakesTheEditedText) {
  // All input is queued before Prompt_Run starts, and the window then consumes it in order.
  Key(SDLK_BACKSPACE);
  Type("ty");
  Type("\xC3\xA9");
  Key(SDLK_BACKSPACE);  // a whole character
  Type("ped");
  Key(SDLK_RETURN);
  DialogAnswer a = Prompt_Run(Request(DialogKind::String, "Name?\rSecond line", "dflt"));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "dfltyped");
}

TEST_F(PromptWindow, EscapeCancels) {
  Type("x");
  Key(SDLK_ESCAPE);
  DialogAnswer a = Prompt_Run(Request(DialogKind::Integer, "Count?", "7"));
  EXPECT_FALSE(a.ok);
  // Cancelling returns empty text, neither the default nor the typed x.
  EXPECT_EQ(a.text, "");
}

TEST_F(PromptWindow, LoginHasTwoFields) {
  Type("ann");
  // Tab moves from the user field to the password field, where typed text is appended to the
  // existing x.
  Key(SDLK_TAB);
  Type("pw");
  // Keypad Enter confirms the same way Return does.
  Key(SDLK_KP_ENTER);
  DialogRequest r = Request(DialogKind::Login, "", "");
  r.password = "x";
  DialogAnswer a = Prompt_Run(r);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "ann");
  EXPECT_EQ(a.password, "xpw");
}

TEST_F(PromptWindow, TheGameWindowsQuitCancelsAndStaysQueued) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  DialogRequest r = Request(DialogKind::OpenFile, "", "a.txt");
  r.filter = "Text|*.txt|All|*.*";
  EXPECT_FALSE(Prompt_Run(r).ok);
  // The quit event is left on the queue rather than consumed.
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
}

}  // namespace
