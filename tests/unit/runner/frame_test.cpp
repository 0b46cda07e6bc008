// Frame pacing on a clock the test drives by hand.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "runner/runner.h"

namespace {
// Time moves only when the runtime sleeps or pumps, or when the test says so.
class FakeClock final : public IClockSource {
 public:
  // Starts far from zero so the tests can show that GetTimeMicroseconds counts from ResetTimeBase
  // and not from this raw value.
  int64_t now = 5000000;
  // Microseconds that each window pump in the Frames fixture adds to the clock.
  int64_t pumpCost = 100;
  std::vector<int64_t> sleeps;
  int pumps = 0;
  int64_t NowMicroseconds() override { return now; }
  // Advances the clock by exactly the requested milliseconds, so a sleep never overshoots and
  // waits can be checked exactly.
  void SleepMilliseconds(int64_t ms) override {
    sleeps.push_back(ms);
    now += ms * 1000;
  }
};

class Frames : public ::testing::Test {
 protected:
  FakeClock clock;
  int steps = 0;
  std::function<void()> duringStep;
  void SetUp() override {
    Clock_SetSource(&clock);
    Runner_ResetState();
    Runner_Options() = RunOptions{};
    Runner_Hooks() = RunnerHooks{};
    // Each pump costs pumpCost microseconds and never reports a quit, so the spin phase of a wait
    // always ends.
    Runner_Hooks().pumpWindow = [this] {
      clock.now += clock.pumpCost;
      clock.pumps++;
      return false;
    };
    Runner_Hooks().runStep = [this] {
      ++steps;
      if (duringStep) duringStep();
    };
    Runner().running = 1;
    // Makes the runtime clock read 0 here, so the first frame's nominal start and the fps window
    // both begin at 0.
    ResetTimeBase();
    Runner().lastFrameTime = GetTimeMicroseconds();
    Runner().fpsWindowStart = Runner().lastFrameTime;
  }
  // Puts back the default clock and empties the hooks, so the lambdas capturing this fixture are
  // not called after it is gone.
  void TearDown() override {
    Clock_SetSource(nullptr);
    Runner_Hooks() = RunnerHooks{};
  }
};
}  // namespace

TEST(FrameWait, Arithmetic) {
  struct Case {
    int32_t speed;
    int64_t elapsed, wait;
  } cases[] = {
      {30, 0, 33333}, {30, 3333, 30000}, {30, 40000, 0}, {60, 0, 16666},
      {0, 0, 1000000}, {-5, 0, 1000000}, {1, -5000000, 1000000},
  };
  // The wait is 1000000/speed minus elapsed, floored at 0. For example, (30, 3333) gives 33333 -
  // 3333 = 30000. A speed of 0 or less acts as 1, and a negative elapsed is capped at one period,
  // so (1, -5000000) gives 1000000 rather than 6000000.
  for (auto c : cases) EXPECT_EQ(Run_FrameWait(c.speed, c.elapsed), c.wait) << c.speed << " " << c.elapsed;
}

TEST_F(Frames, Speed30SleepsAllButTheLastMillisecondThenSpins) {
  Runner().roomSpeed = 30;
  Run_Frame();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], 32);  // (33333 - 1000) / 1000
  EXPECT_GE(GetTimeMicroseconds(), 33333);
  // After the 32 ms sleep the clock is at 32000, and the remaining 1333 µs are spun at 100 µs per
  // pump.
  EXPECT_GT(clock.pumps, 1);  // the last millisecond pumps messages
  EXPECT_EQ(Runner().lastFrameTime, 33333);  // nominal start, not when the sleep returned
  EXPECT_EQ(steps, 1);
}

TEST_F(Frames, NominalTimeDoesNotAccumulateRounding) {
  Runner().roomSpeed = 30;
  for (int i = 0; i < 30; ++i) Run_Frame();
  // Each frame starts one period after the previous nominal start, so 30 frames land on 999990
  // exactly.
  EXPECT_EQ(Runner().lastFrameTime, 30 * 33333);
}

TEST_F(Frames, SpeedZeroIsOneFramePerSecond) {
  Runner().roomSpeed = 0;
  EXPECT_EQ(Run_Frame(), 1);
  // The room speed itself is rewritten from 0 to 1, not only treated as 1 for this frame.
  EXPECT_EQ(Runner().roomSpeed, 1);
  EXPECT_EQ(Runner().lastFrameTime, 1000000);
}

TEST_F(Frames, LateFrameStartsTheNextAtOnce) {
  Runner().roomSpeed = 30;
  duringStep = [this] { clock.now += 50000; };  // a 50 ms step
  Run_Frame();
  clock.sleeps.clear();
  int64_t before = GetTimeMicroseconds();
  Run_Frame();
  // The 50 ms step overran the 33333 µs period, so the wait is 0 and no sleep happens.
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(Runner().lastFrameTime, before);  // wait 0: nominal = actual
}

TEST_F(Frames, ClockGoingBackResetsTheNominalTime) {
  Runner().roomSpeed = 30;
  Run_Frame();
  clock.now -= 2000000;  // two seconds back
  clock.sleeps.clear();
  int64_t now = GetTimeMicroseconds();
  Run_Frame();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  // The negative elapsed time is capped at one period, so the sleep stays short instead of lasting
  // the two lost seconds.
  EXPECT_LE(clock.sleeps[0], 1000);
  EXPECT_EQ(Runner().lastFrameTime, now + 33333);
}

TEST_F(Frames, FpsChangesOnlyAtWholeSecondBoundaries) {
  Runner().roomSpeed = 30;
  for (int i = 0; i < 30; ++i) Run_Frame();  // nominal times up to 0.99999 s
  EXPECT_EQ(Runner().fps, 0);
  // The 31st frame's nominal start, 1033323 µs, is the first to pass one second, and that closes
  // the window with 30 frames.
  Run_Frame();  // 1.03 s: the first window closes with its 30 frames
  EXPECT_EQ(Runner().fps, 30);
  Runner().roomSpeed = 10;
  for (int i = 0; i < 9; ++i) Run_Frame();  // up to 1.93 s
  EXPECT_EQ(Runner().fps, 30);  // unchanged until the next whole second
  Run_Frame();  // 2.03 s: one frame at speed 30 and nine at speed 10
  EXPECT_EQ(Runner().fps, 10);
}

TEST_F(Frames, RoomChangeIsNotPresentedAndLaterRequestWins) {
  std::vector<bool> presented;
  std::vector<int32_t> changes;
  Runner_Hooks().endFrame = [&](bool p) { presented.push_back(p); };
  Runner_Hooks().changeRoom = [&](int32_t r) { changes.push_back(r); };
  duringStep = [] { Runner().newRoom = 2; };
  Run_Frame();
  EXPECT_EQ(presented, std::vector<bool>{false});
  EXPECT_EQ(changes, std::vector<int32_t>{2});
  // A room change suppresses presenting the frame, as the false passed to endFrame shows, and the
  // request is cleared once handled.
  EXPECT_EQ(Runner().newRoom, kNewRoomNone);

  duringStep = [] {
    Runner().newRoom = 3;     // room_goto
    // newRoom holds one request, so game_end overwrites the room_goto, the game stops and
    // changeRoom is not called again.
    Runner().newRoom = kNewRoomEnd;  // then game_end
  };
  Run_Frame();
  EXPECT_EQ(Runner().running, 0);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(Frames, RestartEndsAndStartsTheGameInTheSameFrame) {
  std::vector<std::string> calls;
  Runner_Hooks().endGameWork = [&] { calls.push_back("end"); };
  Runner_Hooks().startGameWork = [&] { calls.push_back("start"); };
  Runner().score = 50;
  duringStep = [] { Runner().newRoom = kNewRoomRestart; };
  Run_Frame();
  // Restart runs end work before start work within one frame, resets score to 0 and lives to -1,
  // and keeps running set.
  EXPECT_EQ(calls, (std::vector<std::string>{"end", "start"}));
  EXPECT_EQ(Runner().score, 0);
  EXPECT_EQ(Runner().lives, -1);
  EXPECT_EQ(Runner().running, 1);
}

TEST_F(Frames, PausedFramesPaceButDoNotStep) {
  Runner().paused = 1;
  Run_Frame();
  EXPECT_EQ(steps, 0);
  // A paused frame skips runStep but still waits out its period.
  EXPECT_FALSE(clock.sleeps.empty());
}

TEST_F(Frames, FrameLimitEndsTheGameAfterFrameN) {
  Runner_Options().frames = 3;
  Runner_Options().noPacing = true;
  Run_MainLoop();
  EXPECT_EQ(steps, 3);
  // With noPacing no frame sleeps, and the loop stops after exactly three steps.
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(Frames, QuitMessageStopsTheLoop) {
  int frames = 0;
  // Returning true from the pump is treated as a quit, and it happens on the fifth pump here.
  Runner_Hooks().pumpWindow = [&] { return ++frames >= 5; };
  Runner_Options().noPacing = true;
  Run_MainLoop();
  EXPECT_EQ(Runner().running, 0);
}

TEST(SleepMicroseconds, ClampsToThreeSeconds) {
  FakeClock clock;
  Clock_SetSource(&clock);
  Runner_Hooks() = RunnerHooks{};
  ResetTimeBase();
  Runner_Hooks().pumpWindow = [&] {
    clock.now += 10;
    return false;
  };
  SleepMicroseconds(10000000);
  // 10 s is clamped to 3 s, and all but the last millisecond is slept, 2999 ms. The rest is spun
  // in 10 µs pumps, ending between 3000000 and 3000100.
  EXPECT_EQ(clock.sleeps, std::vector<int64_t>{2999});
  EXPECT_GE(GetTimeMicroseconds(), 3000000);
  EXPECT_LT(GetTimeMicroseconds(), 3000100);
  clock.sleeps.clear();
  // Below 2000 µs nothing is slept and the whole wait is spun.
  SleepMicroseconds(1500);  // below 2000: spin only
  EXPECT_TRUE(clock.sleeps.empty());
  SleepMicroseconds(0);
  Clock_SetSource(nullptr);
  Runner_Hooks() = RunnerHooks{};
}
