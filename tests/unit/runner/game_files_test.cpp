#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runner/game_files.h"

namespace {

class GameFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mavrin-gamefiles-XXXXXX";
    root_ = mkdtemp(tmpl);
    for (const char* f : {"game/a.png", "game/b.png", "save/b.png", "game/sub/c.txt", "save/only.txt", "gamex/a.png"})
      Touch(f);
    GameFiles_Folders() = {root_ + "/save/", root_ + "/game/"};
  }
  void TearDown() override {
    GameFiles_Folders() = {};
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void Touch(const std::string& rel) {
    const std::string p = root_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p) << "x";
  }
  // "" stays "", anything else is taken below the test's folder.
  std::string Under(const char* rel) const { return *rel ? root_ + "/" + rel : std::string(); }

  std::string root_;
};

struct Case {
  const char* name;  // with '@' for the test's folder
  const char* path;  // relative to the test's folder; "" refused or missing
};

std::string Expand(const char* name, const std::string& root) {
  std::string n = name;
  if (size_t at = n.find('@'); at != std::string::npos) n.replace(at, 1, root);
  return n;
}

TEST_F(GameFiles, ReadsTheSaveAreaFirstThenTheGameFolder) {
  const Case cases[] = {
      {"a.png", "game/a.png"},
      {"b.png", "save/b.png"},  // a written file shadows the shipped one
      {"./sub/../a.png", "game/a.png"},
      {"sub\\c.txt", "game/sub/c.txt"},
      {"only.txt", "save/only.txt"},
      {"@/game/a.png", "game/a.png"},
      {"@/game/b.png", "save/b.png"},  // a game-folder name is shadowed as well
      {"@/game/../save/only.txt", "save/only.txt"},
      {"@/save/only.txt", "save/only.txt"},
      {"@/save/a.png", ""},  // a save-area name looks nowhere else
      {"..\\game\\a.png", ""},  // climbing out of the folders
      {"../save/b.png", ""},
      {"@/gamex/a.png", ""},  // a folder is matched by whole components
      {"/etc/passwd", ""},
      {"missing.png", ""},
      {"sub", ""},  // not a file
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string name = Expand(c.name, root_);
    EXPECT_EQ(GameFiles_ReadPath(name), Under(c.path)) << name;
  }
}

TEST_F(GameFiles, WritesOnlyIntoTheSaveArea) {
  const Case cases[] = {
      {"x.png", "save/x.png"},
      {"out\\deep/x.png", "save/out/deep/x.png"},
      {"@/game/sub/y.png", "save/sub/y.png"},  // a game-folder name lands in the save area
      {"@/save/y.png", "save/y.png"},
      {"../outside.png", ""},
      {"@/gamex/a.png", ""},
      {"/tmp/x.png", ""},
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string name = Expand(c.name, root_);
    EXPECT_EQ(GameFiles_SavePath(name), Under(c.path)) << name;
  }
  GameFiles_Folders().saveArea.clear();  // no save area: nothing is written
  EXPECT_EQ(GameFiles_SavePath("x.png"), "");
  EXPECT_EQ(GameFiles_ReadPath("a.png"), root_ + "/game/a.png");
}

TEST_F(GameFiles, ParentFoldersAreMade) {
  const std::string path = GameFiles_SavePath("one/two/f.png");
  ASSERT_TRUE(GameFiles_MakeParentFolders(path));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/save/one/two"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(GameFiles, TheGameGivesItsFolders) {
  GameFiles_UseGame("/opt/g/data.win", "");
  EXPECT_EQ(GameFiles_Folders().gameFolder, "/opt/g/");
  EXPECT_EQ(GameFiles_Folders().saveArea, "");  // a game without a name has no save area
}

}  // namespace
