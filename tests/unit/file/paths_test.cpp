/*
 * Checks how file names from scripts map to real paths under root_: writes go to save/, reads try
 * save/ and then game/, and shipped files map into game/. The fixture lays out files in game/,
 * save/ and gamex/, plus symlinks that lead out of both folders, dangle, or stay inside. Each Case
 * pairs a name, with '@' replaced by root_ through Expand, with the expected path below root_, or
 * with "" for a refusal. Further tests cover names allowed through dialogs, whole-file reads and
 * writes, and purely lexical path normalisation.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/memory.h"
#include "file/paths.h"
#include "file_fixture.h"

namespace {

using filetest::FileFixture;

class Paths : public FileFixture {
 protected:
  // b.txt exists in both folders to test shadowing, and Data/Level.TXT tests loose letter-case
  // matching. gamex/ sits beside game/ to show that prefixes must match whole components.
  void SetUp() override {
    FileFixture::SetUp();
    Put("game/a.txt", "shipped a");
    Put("game/b.txt", "shipped b");
    Put("save/b.txt", "written b");
    Put("game/sub/c.txt", "c");
    Put("game/Data/Level.TXT", "mixed case");
    Put("gamex/a.txt", "beside");
    // The links in save/ and game/ point out of both folders, and one of them to a missing target.
    // inner points to game/sub and is the only link that stays inside.
    ASSERT_EQ(::symlink((root_ + "/outside").c_str(), (root_ + "/save/linkout").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/outside").c_str(), (root_ + "/game/linkout").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/outside/sentinel.txt").c_str(), (root_ + "/save/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/outside/none").c_str(), (root_ + "/save/dangling").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/game/sub").c_str(), (root_ + "/game/inner").c_str()), 0);
  }
  // Turns an expected relative path into an absolute one, and keeps "" unchanged so that refusals
  // compare equal.
  std::string Under(const std::string& rel) const { return rel.empty() ? rel : root_ + "/" + rel; }
};

struct Case {
  std::string name;  // '@' stands for the root
  const char* path;  // below the root; "" refused
};

// Write names are resolved against save/ after backslashes become slashes and '.', '..' and
// repeated separators are removed. Names under game/ are redirected into save/. A result leaving
// save/, including through a symlink, is refused with "", and so are names with control characters
// or of 3000 characters. "" maps to the folder itself with a trailing slash.
TEST_F(Paths, WritingMapsIntoTheSaveArea) {
  const Case cases[] = {
      {"x.txt", "save/x.txt"},
      {"data\\s.txt", "save/data/s.txt"},
      {"./a/./b/../c.txt", "save/a/c.txt"},
      {"a//b.txt", "save/a/b.txt"},
      {"@/game/sub/y.txt", "save/sub/y.txt"},  // a name in the game's folder lands in the save area
      {"@\\game\\sub\\y.txt", "save/sub/y.txt"},
      {"@/save/y.txt", "save/y.txt"},
      {"../save/y.txt", "save/y.txt"},  // the save area named from the current directory
      {"", "save/"},
      {"odd name ü €[1];'%s'.txt", "save/odd name ü €[1];'%s'.txt"},
      {"*?<>|\".txt", "save/*?<>|\".txt"},
      {"../x", ""},
      {"..\\x", ""},
      {"a/../../x", ""},
      {"../../../../../../../../../../../../etc/passwd", ""},
      {"/etc/passwd", ""},
      {"/x", ""},
      {"@/gamex/a.txt", ""},  // folders match by whole components
      {"@/savex/a.txt", ""},
      {"@/outside/sentinel.txt", ""},
      {"@/save/../outside/x", ""},
      {"C:\\Windows\\x.txt", ""},
      {"\\\\server\\share\\x", ""},
      {"linkout/x.txt", ""},  // a link inside the save area leading out
      {"linkout", ""},
      {"filelink", ""},
      {"dangling", ""},
      {"x\ny", ""},
      {"esc\x1b[31m", ""},
      {"del\x7f", ""},
      {std::string(3000, 'a'), ""},
  };
  for (const Case& c : cases) {
    const std::string name = Expand(c.name);
    EXPECT_EQ(MapSavePath(name.c_str()), Under(c.path)) << name;
  }
  EXPECT_EQ(MapSavePath(nullptr), "");
  // With the save folder path cleared there is nowhere to write, so even a plain name is refused.
  File_Folders().saveArea.clear();  // no save area: nothing is written
  EXPECT_EQ(MapSavePath("x.txt"), "");
}

// A read resolves in save/ first, then in game/, where letter case may differ. Paths leading
// outside both folders, directories and missing files give "".
TEST_F(Paths, ReadingLooksInTheSaveAreaThenTheGameFolder) {
  const Case cases[] = {
      {"a.txt", "game/a.txt"},
      {"b.txt", "save/b.txt"},  // a written file shadows the shipped one
      {"./sub/../a.txt", "game/a.txt"},
      {"sub\\c.txt", "game/sub/c.txt"},
      {"inner/c.txt", "game/inner/c.txt"},  // a link that stays inside is followed
      {"@/game/a.txt", "game/a.txt"},
      {"@/game/b.txt", "save/b.txt"},
      {"@/save/b.txt", "save/b.txt"},
      {"data/level.txt", "game/Data/Level.TXT"},  // letter case differs in the game folder
      {"DATA\\LEVEL.txt", "game/Data/Level.TXT"},
      {"../gamex/a.txt", ""},
      {"@/gamex/a.txt", ""},
      {"../outside/sentinel.txt", ""},
      {"linkout/sentinel.txt", ""},
      {"filelink", ""},
      {"/etc/passwd", ""},
      {"missing.txt", ""},
      {"sub", ""},  // not a file
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string name = Expand(c.name);
    EXPECT_EQ(File_ReadPath(name.c_str()), Under(c.path)) << name;
  }
}

// Only names inside game/ are accepted, and the target need not exist. A name under save/ is
// refused even though that file exists.
TEST_F(Paths, ShippedFilesMapIntoTheGameFolder) {
  const Case cases[] = {
      {"a.txt", "game/a.txt"},
      {"sub/none.txt", "game/sub/none.txt"},
      {"@/game/a.txt", "game/a.txt"},
      {"@/save/b.txt", ""},
      {"../a.txt", ""},
      {"linkout/x", ""},
  };
  for (const Case& c : cases) {
    const std::string name = Expand(c.name);
    EXPECT_EQ(MapGamePath(name.c_str()), Under(c.path)) << name;
  }
}

// A refused save logs an error to out_. File_AllowSaveName then permits that exact name outside
// the tree, compared ignoring letter case. An allowed name inside game/ is still redirected into
// save/, with a warning.
TEST_F(Paths, ARefusedSaveIsLoggedAndADialogNameIsAllowed) {
  const std::string outside = root_ + "/outside/picked.txt";
  EXPECT_EQ(MapSavePath(outside.c_str()), "");
  EXPECT_NE(out_.text.find("Error! not allowing save with filename '" + outside + "'\n"), std::string::npos);
  File_AllowSaveName(root_ + "/OUTSIDE/Picked.txt");  // compared ignoring letter case
  EXPECT_EQ(MapSavePath(outside.c_str()), outside);
  // Clearing out_ leaves only the redirect warning for the check below.
  out_.text.clear();
  const std::string inside = root_ + "/game/in.txt";
  File_AllowSaveName(inside);
  EXPECT_EQ(MapSavePath(inside.c_str()), root_ + "/save/in.txt");
  EXPECT_EQ(out_.text, "Warning! Save location - redirected to: '" + root_ + "/save/in.txt'\n");

  // Allowing a save name does not allow opening it; opening needs its own File_AllowOpenName call.
  EXPECT_EQ(MapGamePath(outside.c_str()), "");
  File_AllowOpenName(outside);
  EXPECT_EQ(MapGamePath(outside.c_str()), outside);
}

// WriteWholeFile creates missing folders and keeps embedded zero bytes. Blocks returned by the
// whole-file reads are released with MemFree.
TEST_F(Paths, WholeFilesAreWrittenAndRead) {
  ASSERT_TRUE(WriteWholeFile("deep/er/w.bin", "a\0b", 3));
  EXPECT_EQ(Get("save/deep/er/w.bin"), std::string("a\0b", 3));
  size_t n = 0;
  uint8_t* p = ReadWholeFileFromSaveArea("deep/er/w.bin", n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), std::string("a\0b", 3));
  MemFree(p);
  Put("game/empty.txt", "");
  p = ReadWholeFileFromGame("empty.txt", n);
  ASSERT_NE(p, nullptr);  // an empty file is a one-byte block of length 0
  EXPECT_EQ(n, 0u);
  MemFree(p);
  EXPECT_EQ(ReadWholeFileFromGame("missing", n), nullptr);
  // A name that escapes the save area is refused, and nothing appears at root_.
  EXPECT_FALSE(WriteWholeFile("../escape.bin", "x", 1));
  EXPECT_FALSE(Exists("escape.bin"));
  EXPECT_TRUE(CreateDirectories(root_ + "/save/one/two/"));
  EXPECT_TRUE(File_IsDirectory(root_ + "/save/one/two"));
  EXPECT_TRUE(CreateDirectories("C:"));  // drive roots count as existing
}

// File_NormaliseAbsolute works on the text alone. Backslashes become slashes, '.' and trailing
// slashes are dropped, and '..' removes one component. A '..' above the root makes the call fail.
// File_RelativeTo strips the base only at a component boundary, so /a/bc is not under /a/b.
TEST_F(Paths, LexicalNormalisation) {
  struct N {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const N cases[] = {{"/", "/"},       {"/a/b", "/a/b"},     {"/a/./b/", "/a/b"}, {"/a/../b", "/b"},
                     {"\\a\\b", "/a/b"}, {"/a/b/../..", "/"}, {"/..", nullptr},    {"/a/../../b", nullptr}};
  for (const N& c : cases) {
    std::string out;
    const bool ok = File_NormaliseAbsolute(c.in, out);
    EXPECT_EQ(ok, c.out != nullptr) << c.in;
    if (ok && c.out) EXPECT_EQ(out, c.out) << c.in;
  }
  std::string rest;
  EXPECT_TRUE(File_RelativeTo("/a/b/c", "/a/b", rest));
  EXPECT_EQ(rest, "c");
  EXPECT_FALSE(File_RelativeTo("/a/bc", "/a/b", rest));
  EXPECT_TRUE(File_RelativeTo("/a", "/", rest));
  EXPECT_EQ(rest, "a");
}

}  // namespace
