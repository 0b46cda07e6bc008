/*
 * Runs the built runtime, packer and dumper as child processes in a fresh work folder and checks
 * their exit status, their logs and the files they leave. Most games are built in memory with
 * GameDataWriter from a GEN8 and a default OPTN chunk, then written as .win files. The runtime is
 * started headless. The tests cover start-up log order, the -output copy, frame pacing, corrupt
 * and missing games, the debugger line, which game file gets loaded, unpacking of names with @,
 * the -builtins listing and a pack-then-dump round trip.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "pack/writer.h"
#include "programs.h"

namespace {
class Runtime : public ProgramTest {
 protected:
  // SetUp runs before each test, so every test starts in an emptied folder that holds save.
  void SetUp() override { MakeWorkFolder("save"); }
  // The save area lies inside the work folder.
  RunResult Exec(const std::string& program, const std::string& args) {
    // The NAME='value' prefix sets XDG_DATA_HOME for this one shell command only.
    return Run("XDG_DATA_HOME='" + dir + "/save' ", program, args);
  }
  // Writes a minimal game with the given GEN8 version, name e2e, room order {0} and a default
  // OPTN, and returns its full path. It uses EXPECT because gtest's ASSERT macros only work in
  // functions that return void.
  std::string WriteGame(const std::string& name, int version = 13) {
    GameDataWriter w;
    Gen8Fields g;
    g.version = version;
    g.gameName = "e2e";
    g.roomOrder = {0};
    WriteGen8(w, g);
    WriteOptn(w, OptnFields{});
    std::string path = dir + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, w.Finish()));
    return path;
  }
  // Each entry must end a line and come after the previous match, because the search resumes at
  // that match's newline. So the two star rows need two separate log lines. A needle may still
  // match the tail of a longer line. A failed ASSERT leaves only this helper.
  static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t pos = 0;
    for (const std::string& l : lines) {
      size_t at = text.find(l + "\n", pos);
      ASSERT_NE(at, std::string::npos) << "missing in order: " << l << "\n--- log\n" << text;
      pos = at + l.size();
    }
  }
};
}  // namespace

TEST_F(Runtime, RunsThreeFramesAndLogsStartUpInOrder) {
  std::string game = WriteGame("x.win");
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 3 -game x.win");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectInOrder(r.out, {"RunnerLoadGame: x.win", "RunnerLoadGame() - x.win", "Reading File x.win", "Loaded File x.win",
                        "IFF wad found", "Get Resolution", "Get Header Information", "InitZOLFunctions", "HighScore..",
                        "Korvo..", "Fini", "ID_STRG", "Create Window", "Init Graphics", "GR_D3D_Init()",
                        "Background_InitTextures()", "Sprite_InitTextures()", "Font_InitTextures()", "IO Init",
                        "Process Messages", "Splash!", "Start Frame", "Part Create Textures",
                        "Debug Init Remote Interface", "VM Init", "Create Score Form", "Create Load Form",
                        "Create Error Form", "Do The Work", "LoadGameData()", "initialise everything!",
                        "Process Chunk: GEN8   132", "PrepareGame()", "Extension_Prepare() ",
                        "Code_Constant_Prepare() ", "Script_Prepare() ", "TimeLine_Prepare() ", "Object_Prepare() ",
                        "Room_Prepare() ", "Sound_Prepare() ", "InitGraphics() ", "Finished PrepareGame() ",
                        "Run_Start", "StartGame()", "StartGame() - DONE", std::string(34, '*') + ".",
                        "Entering main loop.", std::string(34, '*') + "."});
  EXPECT_EQ(r.out.find("Start Server"), std::string::npos);  // the game is not debuggable
}

TEST_F(Runtime, OutputFileGetsEveryLine) {
  WriteGame("x.win");
  // -output must copy every line to log.txt while standard output still gets them, so the two are
  // compared byte for byte.
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 -output log.txt -game x.win");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadAll(dir + "/log.txt"), r.out);
}

TEST_F(Runtime, PacedFramesTakeTheirTime) {
  // 15 frames at room speed 30 need about half a second; unpaced they do not.
  WriteGame("x.win");
  // steady_clock cannot jump with the wall clock, and only a lower bound is checked. 15 frames at
  // 30 per second is 500 ms, which leaves 100 ms of slack. The game is a bare argument here, not
  // after -game.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Exec(MAVRIN_BIN, "-headless -frames 15 x.win").exitCode, 0);
  auto paced = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(paced).count(), 400);
}

TEST_F(Runtime, CorruptFileFailsToLoad) {
  std::string game = WriteGame("bad.win");
  std::string bytes = ReadAll(game);
  // Dropping the last 7 bytes leaves the file shorter than its form length says. The loader's
  // complaint goes to standard output.
  bytes.resize(bytes.size() - 7);
  std::ofstream(game, std::ios::binary | std::ios::trunc) << bytes;
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 3 -game bad.win");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Corrupt game data: the form length"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failed to load the game\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Entering main loop."), std::string::npos);
}

TEST_F(Runtime, MissingGameExitsWithOne) {
  // First with no game at all, then with a file that does not exist; both must end with status 1.
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1");
  EXPECT_EQ(r.exitCode, 1);
  r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 -game nowhere.win");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("FAILED to load File nowhere.win"), std::string::npos);
  EXPECT_NE(r.out.find("Failed to load the game"), std::string::npos);
}

TEST_F(Runtime, DebuggableGameAnnouncesTheServer) {
  GameDataWriter w;
  Gen8Fields g;
  // Only the debugger flag differs from the defaults, which the first test shows give no "Start
  // Server" line.
  g.debuggerDisabled = false;
  WriteGen8(w, g);
  WriteOptn(w, OptnFields{});
  ASSERT_TRUE(WriteFileBytes(dir + "/d.win", w.Finish()));
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 d.win");
  ASSERT_EQ(r.exitCode, 0);
  ExpectInOrder(r.out, {"VM Init", "Start Server", "Create Score Form"});
}

TEST_F(Runtime, DataWinBesideTheExecutableWins) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/bin' && cp '" MAVRIN_BIN "' '" + dir + "/bin/mavrin'").c_str()), 0);
  std::string beside = WriteGame("bin/data.win");
  WriteGame("other.win");
  // -game other.win is given, yet the data.win beside the copied executable must be loaded and
  // other.win must not appear in the log at all. beside is the full path that WriteGame returned.
  RunResult r = Exec(dir + "/bin/mavrin", "-headless -nopacing -frames 1 -game other.win -debug");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("RunnerLoadGame: " + beside + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("other.win"), std::string::npos);
}

TEST_F(Runtime, AtFileNamesAreUnpackedInTheGameFolder) {
  WriteGame("x.win");
  std::ofstream(dir + "/x@y.dat") << "payload";
  std::ofstream(dir + "/..@escape.dat") << "stay";
  ASSERT_EQ(::mkdir((dir + "/k").c_str(), 0777), 0);
  std::ofstream(dir + "/k/kept.dat") << "old";
  std::ofstream(dir + "/k@kept.dat") << "new";
  RunResult r = Exec(MAVRIN_BIN, "-headless -nopacing -frames 1 x.win");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadAll(dir + "/x/y.dat"), "payload");
  struct stat st{};
  EXPECT_NE(::stat((dir + "/x@y.dat").c_str(), &st), 0);
  EXPECT_EQ(ReadAll(dir + "/..@escape.dat"), "stay");  // would leave the folder: left alone
  EXPECT_EQ(ReadAll(dir + "/k/kept.dat"), "old");       // an existing file is never replaced
  EXPECT_EQ(ReadAll(dir + "/k@kept.dat"), "new");
}

TEST_F(Runtime, BuiltinsListingExitsZero) {
  RunResult r = Exec(MAVRIN_BIN, "-builtins");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {"function show_debug_message 1\n", "function is_real 1\n", "variable x\n",
                           "variable argument_count\n", "constant pi 3.1415927410125732\n", "constant c_red 255\n",
                           "constant ds_type_queue 4\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  // Functions, then variables, then constants, each in registration order.
  EXPECT_LT(r.out.find("function "), r.out.find("variable "));
  // The last variable line comes before the first constant line, so together with the check above
  // the three kinds form separate blocks.
  EXPECT_LT(r.out.rfind("variable "), r.out.find("constant "));
  // Name order would put ds_type_map before self, so this checks that registration order is kept.
  EXPECT_LT(r.out.find("constant self -1\n"), r.out.find("constant ds_type_map 1\n"));
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("function ", 0) == 0 || line.rfind("variable ", 0) == 0 || line.rfind("constant ", 0) == 0)
        << line;
  }
}

TEST_F(Runtime, PackAndDumpRoundTrip) {
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/proj'").c_str()), 0);
  std::ofstream(dir + "/proj/project.json") << R"({"name": "roundtrip", "constants": {"LIVES": 3}})";
  RunResult p = Exec(PACK_BIN, "proj -o rt.win");
  ASSERT_EQ(p.exitCode, 0) << p.err;
  RunResult d = Exec(DUMP_BIN, "rt.win");
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find("GEN8 "), std::string::npos);
  EXPECT_NE(d.out.find("game name \"roundtrip\""), std::string::npos);
  EXPECT_NE(d.out.find("\"LIVES\" = \"3\""), std::string::npos);

  struct stat st{};
  // std::ofstream truncates by default, so this replaces the whole project file.
  std::ofstream(dir + "/proj/project.json") << R"({"name": "dbg", "scripts": {"s": "x = 1;"}})";
  ASSERT_EQ(Exec(PACK_BIN, "proj -o dbg.win").exitCode, 0);
  // The debug file is named after the output: dbg.win gives dbg.korvodebug.
  EXPECT_EQ(::stat((dir + "/dbg.korvodebug").c_str(), &st), 0);  // written by default

  std::ofstream(dir + "/proj/project.json") << "{\n  \"name\": 5\n}";
  RunResult bad = Exec(PACK_BIN, "proj -o rt2.win");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("proj/project.json:2:11: \"name\" must be a string"), std::string::npos) << bad.err;
}
