/*
 * Holds the single run state, option set and hook table, and drives the paced frame loop over
 * them. Run_Start marks the run as running and resets the timing, then Run_MainLoop alternates
 * Run_Frame and PumpMessages until running is no longer 1. Each frame sleeps to match the room
 * speed, updates the frames-per-second count, calls the hooks in a fixed order and acts on any
 * newRoom request. A quit reaches the loop through PumpMessages, either from Runner_PostQuit or
 * from the window hook. The save folder is worked out once from the environment and then kept.
 */
#include "runner/runner.h"

#include <unistd.h>

#include "core/clock.h"
#include "core/console.h"
#include "core/memory.h"
#include "runner/builtins.h"

namespace {
RunnerState g_state;
RunOptions g_options;
RunnerHooks g_hooks;
}  // namespace

RunnerState& Runner() { return g_state; }
RunOptions& Runner_Options() { return g_options; }
RunnerHooks& Runner_Hooks() { return g_hooks; }

void Runner_ResetState() { g_state = RunnerState{}; }

namespace {
// Set by Runner_PostQuit; the next PumpMessages call clears it and stops the run.
bool g_quitPosted = false;
}

void Runner_PostQuit() { g_quitPosted = true; }

void PumpMessages() {
  if (g_quitPosted) {
    // A quit message ends the pump at once.
    g_quitPosted = false;
    g_state.running = 0;
    return;
  }
  // A window hook that returns true counts as a quit request.
  if (g_hooks.pumpWindow && g_hooks.pumpWindow()) g_state.running = 0;
}

// Waits are capped at 3 seconds. For waits of 2 ms or more the thread first sleeps (wait - 1000) /
// 1000 ms, then spins for the rest while pumping messages. For example, a wait of 16,667 µs sleeps
// 15 ms and spins about 1.7 ms.
void SleepMicroseconds(int64_t wait) {
  if (wait <= 0) return;
  if (wait > 3000000) wait = 3000000;
  int64_t start = GetTimeMicroseconds();
  if (wait >= 2000) Clock_Source().SleepMilliseconds((wait - 1000) / 1000);
  for (;;) {
    PumpMessages();
    int64_t t = GetTimeMicroseconds();
    // The t < start test ends the wait when the clock goes backwards.
    if (t < start || t >= start + wait) break;
  }
}

// Example: at room speed 30 with 20,000 µs already elapsed, the wait is 33,333.3 - 20,000 = 13,333
// µs. A speed of 0 or less is treated as 1, which gives a wait of up to a whole second.
int64_t Run_FrameWait(int32_t roomSpeed, int64_t elapsed) {
  if (roomSpeed <= 0) roomSpeed = 1;
  double wait = 1000000.0 / roomSpeed - static_cast<double>(elapsed);
  if (wait < 0) wait = 0;
  if (wait > 1000000) wait = 1000000;
  return static_cast<int64_t>(wait);
}

int Run_Frame() {
  RunnerState& s = g_state;
  s.frameCalls += 1;
  int64_t now = GetTimeMicroseconds();
  // If the clock has gone back since the last frame, the elapsed time starts again from now
  // instead of going negative.
  if (now < s.lastFrameTime) s.lastFrameTime = now;
  if (s.roomSpeed <= 0) s.roomSpeed = 1;
  // With noPacing set, frames run back to back with no wait.
  int64_t wait = g_options.noPacing ? 0 : Run_FrameWait(s.roomSpeed, now - s.lastFrameTime);
  SleepMicroseconds(wait);
  // A quit pumped during the sleep ends this frame before any step runs.
  if (!s.running) return s.roomSpeed;

  // The frame is timed at its planned moment, now + wait, not at the moment the sleep really
  // ended. An overslept frame therefore makes the next wait shorter, which keeps the overall
  // cadence.
  s.lastFrameTime = now + wait;
  if (s.lastFrameTime < s.fpsWindowStart) s.fpsWindowStart = s.lastFrameTime;
  // fps is published when the frame time enters a new whole second. Example: window start
  // 4,900,000 and frame time 5,010,000 give 4 < 5, so the count is published and restarts, with
  // this frame counted as 1.
  if (s.lastFrameTime / 1000000 > s.fpsWindowStart / 1000000) {
    s.fps = s.framesThisSecond;
    s.framesThisSecond = 0;
    s.fpsWindowStart = s.lastFrameTime;
  }
  s.framesThisSecond += 1;

  // Audio is updated even while the game is paused.
  if (g_hooks.updateAudio) g_hooks.updateAudio();

  // A paused frame skips the device reset, the step, the drawing and any room change. It still
  // paces itself, counts towards fps and serves the debugger.
  if (!s.paused) {
    if (s.deviceResetRequested) {
      if (g_hooks.resetDevice) g_hooks.resetDevice();
      s.deviceResetRequested = false;
    }
    if (g_hooks.beginFrame) g_hooks.beginFrame();
    if (g_hooks.runStep) g_hooks.runStep();
    else s.stepCounter += 1;
    s.framesStepped += 1;
    // "-frames N": after frame N the game ends as game_end would.
    if (g_options.frames >= 0 && s.framesStepped >= g_options.frames) s.newRoom = kNewRoomEnd;
    if (g_hooks.drawVirtualButtons) g_hooks.drawVirtualButtons();
    // A frame that has asked for a room (newRoom >= 0) is not presented. The end, restart and
    // abort codes are negative, so frames carrying them are still presented when draw events are
    // on.
    bool present = s.newRoom < 0 && s.drawEventsEnabled;
    if (g_hooks.endFrame) g_hooks.endFrame(present);

    int32_t request = s.newRoom;
    // End and abort stop the loop after this frame's drawing.
    if (request == kNewRoomEnd || request == kNewRoomAbort) {
      s.running = 0;
      return s.roomSpeed;
    }
    // The request is cleared before EndGame and StartGame, so the new game begins with no room
    // change pending.
    if (request == kNewRoomRestart) {
      s.newRoom = kNewRoomNone;
      EndGame();
      StartGame();
    } else if (request >= 0) {
      // The request is cleared before the change hook runs, so a request the hook posts itself
      // survives to the next frame.
      s.newRoom = kNewRoomNone;
      if (g_hooks.changeRoom) g_hooks.changeRoom(request);
      else s.currentRoom = request;
    }
  }
  if (g_hooks.debuggerTraffic) g_hooks.debuggerTraffic();
  // Hooks may have changed roomSpeed during the frame, so the value returned is kept at 1 or more.
  return s.roomSpeed > 0 ? s.roomSpeed : 1;
}

// Resets the time base and the run values a new game starts from, then lets the start hook build
// the game. Values not set here, such as health and the captions, keep whatever they held before.
void StartGame() {
  RunnerState& s = g_state;
  OutputConsole.Output("StartGame()\n");
  ResetTimeBase();
  s.score = 0;
  s.lives = -1;
  s.cursorSprite = -1;
  s.stepCounter = 0;
  s.transitionKind = 0;
  s.newRoom = kNewRoomNone;
  if (g_hooks.startGameWork) g_hooks.startGameWork();
  OutputConsole.Output("StartGame() - DONE\n");
  Mem_LogTotal();
}

void EndGame() {
  if (g_hooks.endGameWork) g_hooks.endGameWork();
}

// StartGame runs only when the run is not already going. The pacing and fps counters are reset
// every time, so the first frame waits from now and the frame limit counts from here.
void Run_Start() {
  RunnerState& s = g_state;
  if (!s.running) {
    s.running = 1;
    StartGame();
  }
  s.running = 1;
  s.paused = 0;
  ResetTimeBase();
  s.lastFrameTime = GetTimeMicroseconds();
  s.fpsWindowStart = s.lastFrameTime;
  s.fps = 0;
  s.framesThisSecond = 0;
  s.framesStepped = 0;
  // Draining messages once here lets a quit posted earlier end the run before the loop starts.
  PumpMessages();
  std::string stars(34, '*');
  OutputConsole.Output("%s.\n", stars.c_str());
  OutputConsole.Output("Entering main loop.\n");
  OutputConsole.Output("%s.\n", stars.c_str());
}

void Run_MainLoop() {
  // A frame limit of 0 runs no frame at all; a negative limit never ends the run (Run_Frame tests
  // frames >= 0).
  if (g_options.frames == 0) g_state.running = 0;
  while (g_state.running == 1) {
    Run_Frame();
    // Pumping after each frame lets a quit raised during the frame stop the loop before the next
    // sleep.
    PumpMessages();
  }
}

// Looks for '/' first and falls back to '\\' only when there is none; the folder keeps a trailing
// '/'. For example, "games/x.win" gives "games/" and "C:\\g\\x.win" gives "C:\\g/".
std::string GetGameDirectory(const std::string& gameFile) {
  size_t cut = gameFile.find_last_of('/');
  if (cut == std::string::npos) cut = gameFile.find_last_of('\\');
  // A bare file name lives in the current directory, not at the root.
  if (cut == std::string::npos) return "./";
  return gameFile.substr(0, cut) + "/";
}

// Searches in the other order, '\\' first, and adds no trailing separator. The result is empty
// when the path has neither separator.
std::string ProgramDirectory(const std::string& exePath) {
  size_t cut = exePath.find_last_of('\\');
  if (cut == std::string::npos) cut = exePath.find_last_of('/');
  return cut == std::string::npos ? std::string() : exePath.substr(0, cut);
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminator, so the string length is taken from its return value.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Trailing slashes are trimmed before the name is joined on. Example: with XDG_DATA_HOME unset and
// HOME set to "/home/u", the result is "/home/u/.local/share/Game/". When neither variable is
// usable, the result is empty.
std::string SaveDirectoryFor(const std::string& gameName, const char* xdgDataHome, const char* home) {
  std::string folder;
  // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
  if (xdgDataHome && xdgDataHome[0] == '/') folder = xdgDataHome;
  else if (home && home[0]) folder = std::string(home) + "/.local/share";
  else return {};
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + gameName + "/";
}

// The folder is computed on the first call only. Later calls return it whatever gameName they
// pass, and the reference stays valid for the rest of the program.
const std::string& GetSaveDirectory(const std::string& gameName) {
  static bool computed = false;
  static std::string dir;
  if (!computed) {
    dir = SaveDirectoryFor(gameName, getenv("XDG_DATA_HOME"), getenv("HOME"));
    computed = true;
  }
  return dir;
}
