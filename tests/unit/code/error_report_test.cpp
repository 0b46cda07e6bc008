/*
 * Tests how runtime errors become report text, and what follows: the game going on, ending, or the
 * process exiting. Before each test the fixture resets the error state, hooks and settings. It
 * then routes the endGame hook and the exit function into counters, so nothing really ends; only
 * the last test lets the real exit run, in a child process. Report contents depend on the event
 * context and on hooks that name events, objects and time lines and describe the running code.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "code/error_report.h"
#include "platform/dialogs.h"
#include "unit/support/console_capture.h"

namespace {
// Exit codes that would have ended the process, recorded in order.
std::vector<int> g_exits;
int g_endGames = 0;

class ErrorReport : public ::testing::Test {
 protected:
  ConsoleCapture debug{DebugConsole};
  void SetUp() override {
    Error_ResetState();
    Error_Hooks() = ErrorReportHooks{};
    Error_Settings() = ErrorSettings{};
    Error_Hooks().endGame = [] { ++g_endGames; };
    Error_SetExitFunction([](int code) { g_exits.push_back(code); });
    g_exits.clear();
    g_endGames = 0;
    OutputConsole.SetEchoToStdout(false);
    Dialogs_SetProvider(std::make_unique<ScriptedDialogs>(""));
  }
  void TearDown() override {
    OutputConsole.SetEchoToStdout(true);
    Error_SetExitFunction(nullptr);
    Error_Hooks() = ErrorReportHooks{};
    Dialogs_SetProvider(nullptr);
  }
};

// Describes a running script and its two callers, innermost first, which the report prints as the
// stack frame.
bool FakeRunning(RunningCodeInfo& info) {
  info.running = true;
  info.current = {"scr_inner", 4, "x = 1 / y;", ""};
  info.callers = {{"scr_outer", 12, "scr_inner();", ""}, {"zol_Object_oPlayer_Step_2", 7, "scr_outer();", ""}};
  return true;
}
}  // namespace

TEST_F(ErrorReport, CompleteReportWithStackTrace) {
  Error_Hooks().runningCode = FakeRunning;
  Error_Hooks().eventName = [](int32_t t, int32_t n) { return std::string(t == 3 && n == 0 ? "Step Event" : "?"); };
  Error_Hooks().objectName = [](int32_t i) -> const char* { return i == 2 ? "oPlayer" : nullptr; };
  Error_Context().eventType = 3;
  Error_Context().objectIndex = 2;
  // Action index 0 is printed as action number 1.
  Error_Context().actionIndex = 0;
  std::string hashes(92, '#'), dashes(92, '-');
  std::string expect = hashes + "\n" +
                       "ERROR in\naction number 1\nof Step Event\nfor object oPlayer:\n\n\nDivision by zero.\n" +
                       " at scr_inner (line 4) - x = 1 / y;\n" + hashes + "\n" + dashes + "\n" +
                       "stack frame is\nscr_inner (line 4)\n" +
                       "called from - scr_outer (line 12) - scr_inner();\n" +
                       "called from - zol_Object_oPlayer_Step_2 (line 7) - scr_outer();\n";
  EXPECT_EQ(Error_BuildReport("Division by zero.", false), expect);
}

TEST_F(ErrorReport, HeadlinesByContext) {
  // The time line moment follows "at time step" with no space, and a fatal report starts with
  // FATAL ERROR.
  Error_Context().eventType = kEventTimeLine;
  Error_Context().moment = 30;
  Error_Context().actionIndex = 1;
  Error_Hooks().timeLineName = [](int32_t) -> const char* { return "tl_intro"; };
  EXPECT_NE(Error_BuildReport("boom", true).find("FATAL ERROR in\naction number 2\nat time step30\nof time line "
                                                 "tl_intro:\n\n\nboom"),
            std::string::npos);
  Error_Context().eventType = kEventShaderCompile;
  // Event number 1 of a shader compile selects the Fragment Shader headline.
  Error_Context().eventNumber = 1;
  Error_Context().shaderName = "sh_blur";
  EXPECT_NE(Error_BuildReport("bad", false).find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_blur\n\n\nbad\n"),
            std::string::npos);
  Error_Context() = EventContext{};
  // An object index that no hook names prints as <undefined>.
  Error_Context().objectIndex = 99;
  std::string plain = Error_BuildReport("m", false);
  EXPECT_NE(plain.find("for object <undefined>:"), std::string::npos);
  EXPECT_EQ(plain.find(" at "), std::string::npos);  // no byte code running
}

TEST_F(ErrorReport, ActionNumberFromEventCodeName) {
  Error_Hooks().runningCode = [](RunningCodeInfo& info) {
    info.running = true;
    // With no line number (-1), the action number comes from the trailing _3 of the code name, and
    // the "at" line shows only the name.
    info.current = {"zol_Object_oDirt_Create_3", -1, "", ""};
    return true;
  };
  std::string r = Error_BuildReport("m", false);
  EXPECT_NE(r.find("action number 3\n"), std::string::npos);
  EXPECT_NE(r.find("at zol_Object_oDirt_Create_3\n"), std::string::npos);
}

TEST_F(ErrorReport, NonFatalWithoutDialogsKeepsTheGameGoing) {
  Error_Settings().dialogsEnabled = false;  // "-noerrors"
  ReportRuntimeError("Illegal argument count", false);
  EXPECT_TRUE(Error_Occurred());
  EXPECT_NE(Error_Last().find("Illegal argument count"), std::string::npos);
  // rfind from position 0 checks that the debug text begins with this prefix.
  EXPECT_EQ(debug.text.rfind("ERROR!!! :: ", 0), 0u);
  EXPECT_EQ(g_endGames, 0);
  EXPECT_FALSE(Error_Aborting());
  ReportRuntimeError("worse", true);  // a fatal one still ends the game
  EXPECT_EQ(g_endGames, 1);
  EXPECT_TRUE(Error_Aborting());
  debug.text.clear();
  ReportRuntimeError("after the abort", false);  // nothing while aborting
  EXPECT_TRUE(debug.text.empty());
}

TEST_F(ErrorReport, EveryErrorFatalSwitchEndsTheGame) {
  Error_Settings().everyErrorFatal = true;
  ReportRuntimeError("Data structure with index does not exist.", false);
  EXPECT_EQ(g_endGames, 1);
}

TEST_F(ErrorReport, ScriptedAnswersDecide) {
  std::string path = ::testing::TempDir() + "answers.txt";
  // Answers are used in order: the first error is answered with abort, the next with ignore.
  std::ofstream(path) << "# answers\nerror: abort\nerror: ignore\n";
  Dialogs_SetProvider(std::make_unique<ScriptedDialogs>(path));
  ReportRuntimeError("first", false);  // Abort makes it fatal
  EXPECT_EQ(g_endGames, 1);
  // Clears the aborting state, so the second error is handled and takes the second answer.
  Error_ResetState();
  ReportRuntimeError("second", false);
  EXPECT_EQ(g_endGames, 1);
}

TEST_F(ErrorReport, FatalVMErrorReportsThenExitsWithMinusOne) {
  Error_VMFatal("Stack underflow at 12");
  // The exit function receives -1 after the report has been stored.
  EXPECT_EQ(g_exits, std::vector<int>{-1});
  EXPECT_NE(Error_Last().find("FATAL ERROR in"), std::string::npos);
  EXPECT_NE(Error_Last().find("Stack underflow at 12"), std::string::npos);
}

TEST_F(ErrorReport, GameTextIsNeverAFormat) {
  ReportRuntimeError("100% %s %n", false);
  // The percent signs come out literally.
  EXPECT_NE(Error_Last().find("100% %s %n"), std::string::npos);
}

TEST_F(ErrorReport, WatchEvaluationOnlyMarksTheFailure) {
  Error_Hooks().evaluatingWatches = [] { return true; };
  // During watch evaluation the error only sets the occurred flag: no exit and no debug output.
  FatalCodeError("inside a %s", "watch");
  EXPECT_TRUE(g_exits.empty());
  EXPECT_TRUE(Error_Occurred());
  EXPECT_TRUE(debug.text.empty());
}

namespace {
struct ExitsWithThreeWhenDestroyed {
  // If destructors of statics ran at exit, this would change the exit status to 3.
  ~ExitsWithThreeWhenDestroyed() { std::_Exit(3); }
};
}  // namespace

TEST(ErrorReportExit, VMFatalLeavesWithMinusOneAndRunsNoDestructors) {
  // Runs in a child process with the real exit restored. -1 shows as status 255 because only its
  // low 8 bits survive, and 255 rather than 3 shows that no destructor ran.
  EXPECT_EXIT(
      {
        static ExitsWithThreeWhenDestroyed guard;
        (void)guard;
        Error_SetExitFunction(nullptr);
        Error_Settings().dialogsEnabled = false;
        DebugConsole.SetEchoToStdout(false);
        Error_VMFatal("boom");
      },
      ::testing::ExitedWithCode(255), "");
}
