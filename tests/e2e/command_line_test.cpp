// The runtime's command line as a newcomer meets it: usage, version, bad option
// values, missing and broken games, games run from their source, exit statuses,
// and run-time errors that name the user's file and line.
#include <fstream>

#include "programs.h"

namespace {
// Fixture for the runtime's command line. Mavrin runs the runtime with XDG_DATA_HOME set to the
// work folder's "save" subfolder, so anything the runtime keeps under the user's data folder stays
// inside the test's folder. The single quotes keep a path with spaces as one shell word. Pack runs
// the packer with no such setting.
class CommandLine : public ProgramTest {
 protected:
  void SetUp() override { MakeWorkFolder("save"); }
  RunResult Mavrin(const std::string& args) { return Run("XDG_DATA_HOME='" + dir + "/save' ", MAVRIN_BIN, args); }
  RunResult Pack(const std::string& args) { return Run("", PACK_BIN, args); }
  // Binary mode writes each "\n" exactly as given, so line numbers in error messages count the
  // same on every platform. The temporary stream closes at the end of the statement, so the file
  // is complete before the next Run reads it.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
};

// The trailing space lets each test append its own arguments straight after these options.
constexpr const char* kAutomation = "-headless -nopacing -frames 2 ";

// A game whose step event fails on line 10 of its file.
constexpr const char* kFailingGame =
    "// a game with an error in a step event\n"
    "instance_create(0, 0, o_bad);\n"
    "#object o_bad\n"
    "#event create\n"
    "x = 1;\n"
    "show_debug_message(\"created\");\n"
    "#event step\n"
    "var a;\n"
    "a = \"text\";\n"
    "b = a + 1;\n"
    "show_debug_message(b);\n";
}  // namespace

// Both help spellings must exit 0 and print the usage first on stdout. rfind(text, 0) == 0 is a
// starts-with check. If "RunnerLoadGame" is absent, no game loading began.
TEST_F(CommandLine, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    RunResult r = Mavrin(flag);
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: mavrin", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("-frames N"), std::string::npos);
    EXPECT_EQ(r.out.find("RunnerLoadGame"), std::string::npos);
  }
  RunResult v = Mavrin("--version");
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.out.rfind("mavrin ", 0), 0u) << v.out;

  // No game at all: the usage on stderr and the exit status of a missing game.
  RunResult none = Mavrin("-headless");
  // Running with no game gives status 1, the same status as a game that cannot be loaded. Bad
  // option values give 2 instead.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no game to run"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("usage: mavrin"), std::string::npos);
}

// Every malformed option stops the runtime with status 2 before any game is loaded. The screenshot
// case shows that the output folder is checked at parse time, not when the shot is taken.
TEST_F(CommandLine, BadOptionValuesStopWithStatusTwo) {
  Write("g.zol", "show_debug_message(\"hi\");\n");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"-frames abc g.zol", "mavrin: -frames needs a whole number of frames, not 'abc'"},
      {"-frames -3 g.zol", "mavrin: -frames needs a whole number of frames, not '-3'"},
      {"-frames 2.5 g.zol", "mavrin: -frames needs a whole number of frames, not '2.5'"},
      {"g.zol -frames", "mavrin: -frames needs a value"},
      {"-screenshot nowhere/shot.png g.zol", "mavrin: -screenshot nowhere/shot.png: the folder nowhere does not exist"},
  };
  for (const Case& c : cases) {
    RunResult r = Mavrin(std::string("-headless ") + c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // No load line may appear: the option error has to stop the run before loading starts.
    EXPECT_EQ(r.out.find("RunnerLoadGame"), std::string::npos) << c.args;
  }
}

// A near-miss option is only warned about. The warning names the closest known option, and the
// game still runs to a 0 exit.
TEST_F(CommandLine, UnknownOptionWarnsAndTheGameStillRuns) {
  Write("g.zol", "show_debug_message(\"ran\");\n");
  RunResult r = Mavrin(std::string(kAutomation) + "-frame 3 g.zol");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("mavrin: warning: unknown option -frame (did you mean -frames?)"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("ran\n"), std::string::npos);
}

// The bare name and the -game form must report a missing file the same way. The expected messages
// for missing files end in "\n", so nothing may follow "no such file". The garbage case leaves
// room for more text after its message.
TEST_F(CommandLine, AGameThatCannotBeLoadedIsNamedOnStderr) {
  Write("garbage.win", "this is not game data at all");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"missing.win", "mavrin: cannot load missing.win: no such file\n"},
      {"-game missing.win", "mavrin: cannot load missing.win: no such file\n"},
      {"missing.zol", "mavrin: cannot load missing.zol: no such file\n"},
      {"garbage.win", "mavrin: cannot load garbage.win: not a game data file"},
  };
  for (const Case& c : cases) {
    RunResult r = Mavrin(std::string(kAutomation) + c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

// A .zol source is built before it runs. The load log names hello.win, the game file made from
// hello.zol. A project is accepted as its folder, the folder with a slash, or its project.json.
TEST_F(CommandLine, RunsAOneFileGameAndAProjectFromSource) {
  Write("hello.zol", "show_debug_message(\"hello from source\");\n");
  RunResult r = Mavrin(std::string(kAutomation) + "hello.zol");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("hello from source\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RunnerLoadGame() - hello.win"), std::string::npos);

  // Write does not create folders, so the project folder is made through the shell first.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/proj'").c_str()), 0);
  Write("proj/project.json",
        "{\"name\": \"proj\", \"rooms\": {\"r\": {\"width\": 64, \"height\": 48, \"code\": "
        "\"show_debug_message(\\\"project room\\\");\"}}}\n");
  for (const char* name : {"proj", "proj/", "proj/project.json"}) {
    RunResult p = Mavrin(std::string(kAutomation) + name);
    EXPECT_EQ(p.exitCode, 0) << name << "\n" << p.err;
    EXPECT_NE(p.out.find("project room\n"), std::string::npos) << name << "\n" << p.out;
  }

  // A source with mistakes: the packer's messages, nothing run.
  Write("broken.zol", "x = ;\n");
  // A build failure gives status 1. The packer's located error (file:line:) comes first, followed
  // by the runtime's own "cannot build" line.
  RunResult b = Mavrin(std::string(kAutomation) + "broken.zol");
  EXPECT_EQ(b.exitCode, 1);
  EXPECT_NE(b.err.find("broken.zol:1:"), std::string::npos) << b.err;
  EXPECT_NE(b.err.find("mavrin: cannot build broken.zol"), std::string::npos);
}

// -quiet removes the runtime's own log lines, such as the load line and the main-loop notice, but
// keeps what the game prints.
TEST_F(CommandLine, QuietKeepsTheGamesMessagesOnly) {
  Write("q.zol", "show_debug_message(\"still here\");\n");
  RunResult r = Mavrin(std::string(kAutomation) + "-quiet q.zol");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("RunnerLoadGame"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Entering main loop."), std::string::npos);
  EXPECT_NE(r.out.find("still here\n"), std::string::npos);
}

TEST_F(CommandLine, FatalErrorsEndWithANonZeroStatus) {
  // A game that makes every error fatal ends through its end events.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/fatal'").c_str()), 0);
  Write("fatal/project.json",
        "{\"name\": \"fatal\", \"options\": {\"errorsFatal\": true}, \"rooms\": {\"r\": {\"code\": "
        "\"ds_list_add(99, 1);\"}}}\n");
  RunResult a = Mavrin(std::string(kAutomation) + "fatal");
  // Status 3 marks a game that ended through its fatal-error option. A virtual-machine execution
  // error (bad.zol) gives 255 instead.
  EXPECT_EQ(a.exitCode, 3) << a.err;
  EXPECT_NE(a.err.find("Data structure with index does not exist"), std::string::npos) << a.err;
  // An execution error of the virtual machine ends the process at once.
  Write("bad.zol", kFailingGame);
  RunResult b = Mavrin(std::string(kAutomation) + "bad.zol");
  EXPECT_EQ(b.exitCode, 255);
}

TEST_F(CommandLine, RunTimeErrorsNameTheFileAndLineInEveryCodeMode) {
  Write("game.zol", kFailingGame);
  struct Case {
    const char* pack;  // empty: run from source
    const char* run;
    const char* where;
  } cases[] = {
      {"", "", " at game.zol (line 10) - b = a + 1;"},
      {"game.zol -o code.win", "code.win", " at game.zol (line 10) - b = a + 1;"},
      {"game.zol --text -o text.win", "text.win", " at game.zol (line 10) - b = a + 1;"},
      {"game.zol --text -o tree.win", "-oldexec tree.win", "Error in code at line 10 of game.zol:\n   b = a + 1;"},
  };
  for (const Case& c : cases) {
    // An empty pack string means the source runs directly. ASSERT ends the test if packing fails,
    // because running a missing file would only repeat that failure.
    if (*c.pack) ASSERT_EQ(Pack(c.pack).exitCode, 0) << c.pack;
    RunResult r = Mavrin(std::string(kAutomation) + (*c.run ? c.run : "game.zol"));
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.pack << " | " << c.run << "\n" << r.err;
  }
}
