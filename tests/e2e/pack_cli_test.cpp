// The toolchain's command lines: usage and version, the summary of a packed
// game, the debug file beside it, every error of a broken game in file order,
// and the game settings of a one-file game as the game data file holds them.
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "programs.h"

namespace {

// One file to create for a test. path is relative to the work folder, and text is written byte for
// byte.
struct File {
  const char* path;  // in the work folder
  std::string text;
};

// Creates each file's parent folders through the shell, then writes the file in binary mode. An
// ASSERT failure here returns only from WriteFiles, so the calling test goes on to run the tools.
void WriteFiles(const std::string& dir, const std::vector<File>& files) {
  for (const File& f : files) {
    std::string path = dir + "/" + f.path;
    // The dirname result is double-quoted, so a folder name with spaces stays one argument to
    // mkdir.
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
    std::ofstream(path, std::ios::binary) << f.text;
  }
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Returns -1 when the file is missing. The summary check in PackSummaryAndDebugFile then expects
// "-1 bytes", which a real summary never matches.
long SizeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class Tools : public ProgramTest {
 protected:
  void SetUp() override { MakeWorkFolder("proj"); }
};

// Each case gives the exit status and the expected start of stdout and of stderr. An empty
// expectation means that stream must be empty. Help text goes to stdout with status 0, and misuse
// goes to stderr with status 2.
TEST_F(Tools, UsageAndVersion) {
  // The version line must be the program name, one space, the build's version and a newline, with
  // nothing after it.
  const std::string version = std::string(" ") + EXPECTED_VERSION + "\n";
  const struct {
    const char* program;
    const char* args;
    int exitCode;
    std::string out, err;  // the start of each; empty: nothing at all
  } cases[] = {
      {PACK_BIN, "--help", 0, "usage: mavrin-pack PROJECT|GAME.zol", ""},
      {PACK_BIN, "-h", 0, "usage: mavrin-pack PROJECT|GAME.zol", ""},
      {PACK_BIN, "", 2, "", "usage: mavrin-pack PROJECT|GAME.zol"},
      {PACK_BIN, "--version", 0, "mavrin-pack" + version, ""},
      {PACK_BIN, "proj --strp", 2, "", "mavrin-pack: unknown option '--strp'; did you mean --strip?\n"},
      {PACK_BIN, "proj -o", 2, "", "mavrin-pack: -o needs a file name\n"},
      {PACK_BIN, "proj other", 2, "", "mavrin-pack: unexpected argument 'other'\n"},
      {PACK_BIN, "proj --text --native", 2, "", "mavrin-pack: --text and --native exclude each other\n"},
      {DUMP_BIN, "--help", 0, "usage: mavrin-dump GAME.win", ""},
      {DUMP_BIN, "-h", 0, "usage: mavrin-dump GAME.win", ""},
      {DUMP_BIN, "--version", 0, "mavrin-dump" + version, ""},
      {DUMP_BIN, "", 2, "", "usage: mavrin-dump GAME.win"},
      {PLAYBACK_BIN, "--help", 0, "usage: mavrin-playback SCRIPT -o FILE", ""},
      {PLAYBACK_BIN, "-h", 0, "usage: mavrin-playback SCRIPT -o FILE", ""},
      {PLAYBACK_BIN, "--version", 0, "mavrin-playback" + version, ""},
      {PLAYBACK_BIN, "script.txt", 2, "", "usage: mavrin-playback SCRIPT -o FILE"},
  };
  for (const auto& c : cases) {
    RunResult r = Run("", c.program, c.args);
    std::string what = std::string(c.program) + " " + c.args;
    EXPECT_EQ(r.exitCode, c.exitCode) << what << "\n" << r.err;
    // Pairs each captured stream with its expectation, through pointers, so one loop checks both
    // stdout and stderr.
    for (auto [got, want] : {std::pair{&r.out, &c.out}, std::pair{&r.err, &c.err}}) {
      if (want->empty()) EXPECT_EQ(*got, "") << what;
      else EXPECT_EQ(got->rfind(*want, 0), 0u) << what << ": " << *got;
    }
  }
  // The whole usage text names every option of mavrin-pack.
  RunResult help = Run("", PACK_BIN, "--help");
  // The usage text is only checked by its start in the table above, so each option name is looked
  // for separately.
  for (const char* option : {"-o, --output", "--text", "--native", "--strip", "--debug-info", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A packed game is announced in one line on standard output; the debug file is
// written beside it unless --strip is given, and a stale one goes.
TEST_F(Tools, PackSummaryAndDebugFile) {
  // proj has three objects and two rooms. one.zol makes a single room with no objects, which the
  // summary reports in the singular. empty has no rooms, so it is packed with a warning.
  WriteFiles(dir, {{"proj/project.json", R"({
  "objects": { "a": {}, "b": {}, "c": { "events": { "create": "x = 1;" } } },
  "rooms": { "r1": { "instances": [ { "object": "c" } ] }, "r2": {} }
})"},
                   {"one.zol", "x = 1;\n"},
                   {"empty/project.json", R"({"name": "empty"})"}});
  const struct {
    const char* args;
    const char* written;  // the game data file, in the work folder
    const char* summary;  // before " N bytes)"
    bool debugFile;
    const char* warning;  // on standard error, or empty
  } cases[] = {
      {"proj -o out.win", "out.win", "mavrin-pack: wrote out.win (2 rooms, 3 objects,", true, ""},
      {"proj/project.json", "proj/data.win", "mavrin-pack: wrote proj/data.win (2 rooms, 3 objects,", true, ""},
      {"proj/ -o out.win --debug-info", "out.win", "mavrin-pack: wrote out.win (2 rooms, 3 objects,", true, ""},
      {"proj -o out.win --strip", "out.win", "mavrin-pack: wrote out.win (2 rooms, 3 objects,", false, ""},
      {"one.zol", "one.win", "mavrin-pack: wrote one.win (1 room, 0 objects,", true, ""},
      {"empty -o empty.win", "empty.win", "mavrin-pack: wrote empty.win (0 rooms, 0 objects,", true,
       "warning: empty/project.json: the game has no rooms: add one under \"rooms\"\n"},
  };
  // Every case writes out.win or a file beside its input, so the debug file is worked out from the
  // game file's path.
  for (const auto& c : cases) {
    std::string game = dir + "/" + c.written;
    // Replaces the last four characters (".win") with ".korvodebug". For example, dir/out.win
    // becomes dir/out.korvodebug.
    std::string debug = game.substr(0, game.size() - 4) + ".korvodebug";
    // A stale debug file is planted before every run. If it still reads "stale", it was not
    // rewritten. With --strip, it must be deleted.
    std::ofstream(debug) << "stale";
    RunResult r = Run("", PACK_BIN, c.args);
    ASSERT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
    // stdout must be exactly the summary line, whose byte count is the size stat reports for the
    // file just written.
    EXPECT_EQ(r.out, std::string(c.summary) + " " + std::to_string(SizeOf(game)) + " bytes)\n") << c.args;
    EXPECT_EQ(r.err, c.warning) << c.args;
    if (c.debugFile) EXPECT_NE(ReadAll(debug), "stale") << c.args;
    else EXPECT_FALSE(Exists(debug)) << c.args << ": a debug file is left";
  }
}

// Every error of a game, in the order of its files and lines, whichever phase
// found it: the manifest's keys, images, one-file directives and compiled code.
TEST_F(Tools, AllErrorsInFileOrder) {
  const struct {
    const char* what;
    std::vector<File> files;
    const char* target;
    std::string err;
  } cases[] = {
      {"manifest, code file and inline code",
       {{"proj/project.json", R"({
  "objects": { "o": { "events": { "step": "ev2.zol", "create": "y = (;" }, "sprite": "sBal" } },
  "sprites": { "sBall": { "frames": ["missing.png"] } },
  "rooms": { "r": { "speeed": 60, "code": "show_debug_mesage(1);" } }
})"},
        {"proj/ev2.zol", "// the step\nvar a;\na = 1 +\n"}},
       "proj",
       "proj/ev2.zol:3:8: zol_Object_o_Step_0: Unexpected symbol in expression.\n"
       "proj/project.json:2:70: zol_Object_o_Create_0: Unexpected symbol in expression.\n"
       "proj/project.json:2:86: unknown sprite \"sBal\"; did you mean \"sBall\"?\n"
       "proj/project.json:3:38: cannot open the image file missing.png\n"
       "proj/project.json:4:31: unknown key \"speeed\"; did you mean \"speed\"?\n"
       "proj/project.json:4:44: Room.r: Unknown function or script: show_debug_mesage; did you mean "
       "show_debug_message?\n"},
      {"one-file directives and code",
       {{"game.zol", "x = (;\n#object o\ny = 1;\n#event craete\nz = 1;\n#event step\nw = 2 +;\n#object o\n"}},
       "game.zol",
       "game.zol:1:6: Room.room0: Unexpected symbol in expression.\n"
       "game.zol:3:1: code of object \"o\" outside any event: start it with an #event line\n"
       "game.zol:4:8: unknown event \"craete\"; did you mean \"create\"?\n"
       "game.zol:7:8: zol_Object_o_Step_0: Unexpected symbol in expression.\n"
       "game.zol:8:9: object \"o\" is already defined at line 2\n"},
  };
  for (const auto& c : cases) {
    MakeWorkFolder("proj");
    WriteFiles(dir, c.files);
    RunResult r = Run("", PACK_BIN, std::string(c.target) + " -o out.win");
    // A broken game gives status 1, prints nothing on stdout and leaves no game data file behind.
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_FALSE(Exists(dir + "/out.win")) << c.what;
  }
}

// The window size and game options reach GEN8 and OPTN; without a size the
// window takes the first room's.
TEST_F(Tools, GameSettings) {
  // Each shown entry must start a line of mavrin-dump's output, because it is searched for after a
  // "\n". The rest of that line, such as the flags, is not checked.
  const struct {
    const char* what;
    File file;
    const char* target;
    std::vector<std::string> shown;  // lines of mavrin-dump's output
  } cases[] = {
      {"one file with #game",
       {"game.zol", "#game width=200 height=150 unsetVariableError=1 errorsFatal=true windowColour=0x00FF00\n"
                    "#room width=64 height=48\n"},
       "game.zol",
       {"  window 200x150, flags", "  errors fatal 1, unset variable error 1, freeze when inactive 0",
        "  full screen 0, new audio 0, show cursor 1, window colour 0xff00ff00"}},
      {"one file without #game", {"game.zol", "#room width=64 height=48\n"}, "game.zol",
       {"  window 64x48, flags", "  errors fatal 0, unset variable error 0, freeze when inactive 0"}},
      {"one file, no #room", {"game.zol", "x = 1;\n"}, "game.zol", {"  window 640x480, flags"}},
      {"project without a window",
       {"proj/project.json", R"({"rooms": {"a": {"width": 300, "height": 200}, "b": {"width": 10, "height": 10}}})"},
       "proj",
       {"  window 300x200, flags"}},
      {"project with a window",
       {"proj/project.json", R"({"window": {"width": 320, "height": 240}, "rooms": {"a": {"width": 300}}})"}, "proj",
       {"  window 320x240, flags"}},
  };
  // Packs each case into out.win, dumps it and looks for the expected lines. Without #game the
  // window takes the #room size, 64x48. With no room at all it is 640x480. A project uses its
  // first room's size, 300x200, not room b's 10x10.
  for (const auto& c : cases) {
    MakeWorkFolder("proj");
    WriteFiles(dir, {c.file});
    RunResult p = Run("", PACK_BIN, std::string(c.target) + " -o out.win");
    ASSERT_EQ(p.exitCode, 0) << c.what << "\n" << p.err;
    RunResult d = Run("", DUMP_BIN, "out.win");
    ASSERT_EQ(d.exitCode, 0) << c.what << "\n" << d.err;
    for (const std::string& line : c.shown)
      EXPECT_NE(d.out.find("\n" + line), std::string::npos) << c.what << ": " << line << "\n" << d.out;
  }
}

// mavrin-playback reports every bad line of its script and writes nothing.
TEST_F(Tools, PlaybackReportsEveryBadLine) {
  WriteFiles(dir, {{"script.txt", "1 tap space\n2 keydown nosuchkey\n# fine\n3 move 1\n4 tap a\nx click left\n"}});
  RunResult r = Run("", PLAYBACK_BIN, "script.txt -o input.rec");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "script.txt:2: unknown key 'nosuchkey'\n"
            "script.txt:4: move needs x and y\n"
            "script.txt:6: expected a step number, got 'x'\n");
  // Even with only some lines bad, the recording must not be written at all.
  EXPECT_FALSE(Exists(dir + "/input.rec"));
}

}  // namespace
