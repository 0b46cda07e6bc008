/*
 * Checks the path helpers: the game and program directories taken from a data file's path, where
 * the save area lies given an XDG data value and a home directory, and that loading a game hands
 * its folder and save area to the file policy that MapSavePath uses.
 */
#include <gtest/gtest.h>

#include "runner/game_files.h"
#include "runner/runner.h"

TEST(Paths, GameAndProgramDirectories) {
  struct Case {
    const char* file;
    const char* gameDir;
    const char* programDir;
  } cases[] = {
      {"/opt/games/x/data.win", "/opt/games/x/", "/opt/games/x"},
      {"rel/dir/g.win", "rel/dir/", "rel/dir"},
      {"g.win", "./", ""},  // a bare name lives in the current directory
      {"/g.win", "/", ""},
  };
  // The program directory is the game directory without its trailing slash, so a bare name gives
  // "" rather than "." and a file at the root gives "" rather than "/".
  for (auto c : cases) {
    EXPECT_EQ(GetGameDirectory(c.file), c.gameDir) << c.file;
    EXPECT_EQ(ProgramDirectory(c.file), c.programDir) << c.file;
  }
}

TEST(Paths, SaveDirectoryFollowsXdg) {
  EXPECT_EQ(SaveDirectoryFor("Hero", "/data/xdg", "/home/u"), "/data/xdg/Hero/");
  EXPECT_EQ(SaveDirectoryFor("Hero", "/data/xdg/", "/home/u"), "/data/xdg/Hero/");
  EXPECT_EQ(SaveDirectoryFor("Hero", nullptr, "/home/u"), "/home/u/.local/share/Hero/");
  // A relative XDG value is ignored and the home fallback is used, the same as when none is given.
  EXPECT_EQ(SaveDirectoryFor("Hero", "relative/not/allowed", "/home/u"), "/home/u/.local/share/Hero/");
  EXPECT_EQ(SaveDirectoryFor("Hero", nullptr, nullptr), "");  // no save area
}

TEST(Paths, TheGameGivesTheFilePolicyItsFolders) {
  GameFiles_UseGame("/opt/g/data.win", "");
  EXPECT_EQ(File_Folders().gameFolder, "/opt/g/");
  EXPECT_EQ(File_Folders().saveArea, "");  // a game without a name has no save area
  // With an empty save area, no write path is granted, so the mapped name is empty.
  EXPECT_EQ(MapSavePath("x.txt"), "");
  File_Folders() = {};
}
