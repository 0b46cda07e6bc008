// The run state and the paced frame loop: Run_Start, Run_Frame, StartGame,
// EndGame, SleepMicroseconds and PumpMessages. What a frame does beyond pacing,
// presenting and switching rooms is reached through RunnerHooks, which the
// subsystems fill in.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runner/cmdline.h"

constexpr int32_t kNewRoomNone = -1;
constexpr int32_t kNewRoomEnd = -100;
constexpr int32_t kNewRoomRestart = -200;
constexpr int32_t kNewRoomAbort = -400;

struct RunnerState {
  uint8_t running = 0;
  uint8_t paused = 0;
  int32_t newRoom = kNewRoomNone;
  int32_t currentRoom = 0;
  int32_t stepCounter = 0;
  uint8_t drawEventsEnabled = 1;
  int32_t fps = 0;
  int32_t framesThisSecond = 0;
  int64_t lastFrameTime = 0;
  int64_t fpsWindowStart = 0;
  int64_t frameCalls = 0;       // every Run_Frame call (profiler)
  int64_t framesStepped = 0;    // frames in which a step ran since Run_Start
  int32_t roomSpeed = 30;       // of the running room
  bool deviceResetRequested = false;
  double fpsReal = 0;
  uint32_t debugDisplayFlags = 0;  // value 2: the debug overlay

  // Game-wide values the run owns.
  double score = 0, lives = -1, health = 100;
  bool showScore = true, showLives = false, showHealth = false;
  std::string captionScore, captionLives, captionHealth = "Health: ";
  int32_t cursorSprite = -1;
  int32_t transitionKind = 0;
  // Set whenever show_score is assigned or the caption is set by an action; only
  // saved game states carry it.
  bool scoreCaptionSet = false;
};

RunnerState& Runner();
RunOptions& Runner_Options();
void Runner_ResetState();  // the defaults of start-up step 6
// fps, the score/lives/health captions, cursor_sprite, game_id, game_guid,
// secure_mode and the os_* facts.
void Runner_BindVariables();

struct RunnerHooks {
  std::function<void()> runStep;             // one game step with its drawing pass
  std::function<void()> updateAudio;
  std::function<void()> resetDevice;
  std::function<void()> beginFrame;
  std::function<void(bool present)> endFrame;
  std::function<void()> drawVirtualButtons;
  std::function<void()> startGameWork;       // event lists, extensions, cursor, first room
  std::function<void()> endGameWork;         // leave the room, persistent rooms, finalisers
  std::function<void(int32_t room)> changeRoom;
  std::function<void()> debuggerTraffic;
  std::function<bool()> pumpWindow;          // drains window messages; true on a quit request
  std::function<bool()> onGameEnded;         // after the loop stops (screenshot and the like); false when it failed
  std::function<void()> createParticleTextures;  // start-up, once the device exists
  std::function<void()> createScoreForm;         // start-up, once the game's folders are known
};
RunnerHooks& Runner_Hooks();

void PumpMessages();
void SleepMicroseconds(int64_t wait);
// 1,000,000 / room speed less the elapsed time, clamped to [0, 1,000,000].
int64_t Run_FrameWait(int32_t roomSpeed, int64_t elapsed);
int Run_Frame();
void Run_Start();
void StartGame();
void EndGame();
// Runs frames until running drops to 0.
void Run_MainLoop();

// Paths.
std::string GetGameDirectory(const std::string& gameFile);
std::string ProgramDirectory(const std::string& exePath);
std::string ExecutablePath();
// "<XDG data folder>/<game name>/", computed once; empty when there is no such folder.
const std::string& GetSaveDirectory(const std::string& gameName);
std::string SaveDirectoryFor(const std::string& gameName, const char* xdgDataHome, const char* home);
