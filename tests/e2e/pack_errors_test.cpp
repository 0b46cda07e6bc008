// mavrin-pack refusing broken one-file games and project code outside scripts:
// one message naming file, line and column, exit status 1, nothing written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "programs.h"

namespace {

// A case where file is empty writes nothing and packs a path that does not exist.
struct Case {
  const char* what;
  const char* file;  // written into the work folder, then packed
  std::string text;
  std::string expected;  // the message, or its start when it ends in ": "
};

// All cases share one work folder, so files from earlier cases stay in it. Each case rewrites its
// own file and removes out.win before packing.
TEST(PackErrors, BrokenGamesGiveOneLocatedErrorAndExitOne) {
  // The process id in the name keeps parallel runs of the test binary from sharing a folder.
  const std::string dir = ::testing::TempDir() + "e2e_pack_errors_" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/proj'").c_str()), 0);
  const Case cases[] = {
      {"one file: compile error in an event", "game.zol", "x = 1;\n#object o\n#event create\ny = (;\n",
       "game.zol:4:6: zol_Object_o_Create_0: "},
      {"one file: compile error in the room code", "game.zol", "x = 1;\ny = 2 +;\n#object o\n", "game.zol:2:"},
      {"one file: unknown event", "game.zol", "#object o\n#event stepp\nx = 1;\n", "game.zol:2:8: unknown event \"stepp\"; did you mean \"step\"?"},
      {"one file: unknown parent", "game.zol", "#object o parent=ghost\n",
       "game.zol:1:1: object \"o\" has an unknown parent \"ghost\""},
      {"one file: parents in a loop", "game.zol", "#object a parent=b\n#object b parent=a\n",
       "game.zol:1:1: object \"a\" is its own ancestor"},
      {"one file: missing", "", "", "gone.zol:1:1: cannot open the source file"},
      {"one file: something missing at the end of an event", "game.zol", "#object o\n#event create\ny = 1 +\n\n#event step\n",
       "game.zol:3:8: zol_Object_o_Create_0: Unexpected symbol in expression."},
      {"one file: error in room code after #room", "game.zol", "x = 1;\n#room width=10\n\ny = 2 +;\n#object o\n",
       "game.zol:4:8: Room.room0: Unexpected symbol in expression."},
      {"one file: code between #object and its first #event", "game.zol",
       "#object o\n// a comment is no code\n\n  speed = 2;\n#event create\n",
       "game.zol:4:1: code of object \"o\" outside any event: start it with an #event line"},
      {"one file: the same object twice", "game.zol", "#object o\n#event create\nx = 1;\n#object o depth=1\n#event step\ny = (;\n",
       "game.zol:4:9: object \"o\" is already defined at line 1"},
      {"one file: the same event twice", "game.zol", "#object o\n#event step\nx = 1;\n#event step\n",
       "game.zol:4:8: object \"o\" already has this event at line 2"},
      {"one file: the same script twice", "game.zol", "#define s\nreturn 1;\n#define s\nreturn 2;\n",
       "game.zol:3:9: script \"s\" is already defined at line 1"},
      {"one file: unknown directive", "game.zol", "#objcet o\n", "game.zol:1:1: unknown directive \"#objcet\"; did you mean \"#object\"?"},
      {"one file: unknown game setting", "game.zol", "#game width=320 unsetVariableErorr=1\n",
       "game.zol:1:17: unknown game setting \"unsetVariableErorr\"; did you mean \"unsetVariableError\"?"},
      {"one file: bad game setting", "game.zol", "#game errorsFatal=yes\n",
       "game.zol:1:19: \"errorsFatal\" must be 0 or 1, not \"yes\""},
      {"one file: window size out of range", "game.zol", "#game height=0\n",
       "game.zol:1:14: \"height\" must be a whole number from 1 to 16384"},
      {"one file: unknown function", "game.zol", "x = 1;\nshow_debug_mesage(x);\n",
       "game.zol:2:1: Room.room0: Unknown function or script: show_debug_mesage; did you mean show_debug_message?"},
      {"project: compile error in room code", "proj/project.json", "{\"rooms\": {\"r\": {\n  \"code\": \"x = ;\"}}}",
       "proj/project.json:2:16: Room.r: "},
      {"project: missing event file", "proj/project.json", R"({"objects": {"o": {"events": {"step": "gone.zol"}}}})",
       "proj/project.json:1:39: cannot open the code file gone.zol"},
      {"project: unknown event", "proj/project.json", R"({"objects": {"o": {"events": {"stepp": "x = 1;"}}}})",
       "proj/project.json:1:40: unknown event \"stepp\"; did you mean \"step\"?"},
      {"project: object is its own parent", "proj/project.json", R"({"objects": {"o": {"parent": "o"}}})",
       "proj/project.json:1:19: object \"o\" is its own ancestor"},
      {"project: room instance of an unknown object", "proj/project.json",
       R"({"rooms": {"r": {"instances": [{"object": "ghost"}]}}})",
       "proj/project.json:1:43: \"object\" must name an object"},
      {"project: no project file", "", "", "nowhere/project.json:1:1: cannot open the project file"},
      {"project: inline code over several lines", "proj/project.json",
       "{\"rooms\": {\"r\": {\n  \"code\": \"var s;\\ns = \\\"a\\\\tb\\\";\\n  y = (;\"}}}",
       "proj/project.json:2:43: Room.r: Unexpected symbol in expression."},
      {"project: unknown key", "proj/project.json", "{\"rooms\": {\"r\": {\"widht\": 3}}}",
       "proj/project.json:1:27: unknown key \"widht\"; did you mean \"width\"?"},
      {"project: unknown top-level key", "proj/project.json", "{\"optoins\": {}}",
       "proj/project.json:1:13: unknown key \"optoins\"; did you mean \"options\"?"},
      {"project: unknown function in a script", "proj/project.json",
       "{\"scripts\": {\"scr_hello\": \"return 1;\", \"s\": \"scr_helo();\"}}",
       "proj/project.json:1:46: s: Unknown function or script: scr_helo; did you mean scr_hello?"},
  };
  for (const Case& c : cases) {
    // The first letter of what picks the target: 'o' from "one file" packs the lone game.zol, and
    // "project" packs the proj folder.
    std::string target = c.what[0] == 'o' ? "game.zol" : "proj";
    // With no file, the target never exists, so the message must name gone.zol or
    // nowhere/project.json. The latter shows that the packer adds project.json to a folder path.
    if (!*c.file) target = c.what[0] == 'o' ? "gone.zol" : "nowhere";
    else std::ofstream(dir + "/" + c.file) << c.text;
    // Without this, a file left by an earlier case would fail the check at the end of the loop
    // even when this run wrote nothing.
    std::remove((dir + "/out.win").c_str());
    // PACK_BIN is a string literal joined at compile time. Standard output is thrown away and only
    // standard error is checked. Input comes from /dev/null so the packer cannot wait on it.
    std::string cmd = "cd '" + dir + "' && '" PACK_BIN "' " + target + " -o out.win >/dev/null 2>err.txt </dev/null";
    int status = std::system(cmd.c_str());
    std::string err = ReadAll(dir + "/err.txt");
    // A packer killed by a signal counts as -1, which fails like any status other than 1.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << c.what;
    ASSERT_FALSE(err.empty()) << c.what;
    // Exactly one line: the first newline must be the last byte.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": more than one line:\n" << err;
    // An expected text ending in ": " or ":" is only the start of the message. For example,
    // "game.zol:2:" fixes the file and line but leaves the column and wording free.
    // rfind(expected, 0) is 0 only when err begins with it.
    if (c.expected.ends_with(": ") || c.expected.ends_with(":"))
      EXPECT_EQ(err.rfind(c.expected, 0), 0u) << c.what << ": " << err;
    else
      EXPECT_EQ(err, c.expected + "\n") << c.what;
    // access returns nonzero when out.win does not exist, so a failed pack must leave no output
    // behind.
    EXPECT_NE(access((dir + "/out.win").c_str(), F_OK), 0) << c.what << ": a file was written";
  }
}
}  // namespace
