/*
 * Packs a project.json written to a temporary folder and checks the outcome. One test loads the
 * resulting bytes through the runtime's own prepass and loader and compares the game info and
 * options with the manifest. The other checks that manifest errors carry the file, line and
 * column, and that a folder without a manifest yields one error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/console.h"
#include "gamedata/gamedata.h"
#include "pack/project.h"

namespace {
// mkdir -p keeps any files already in the folder, and only project.json is overwritten.
std::string MakeProject(const std::string& name, const std::string& json) {
  std::string dir = ::testing::TempDir() + "pack_" + name + "_" + std::to_string(::getpid());
  std::string cmd = "mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ofstream(dir + "/project.json") << json;
  return dir;
}
}  // namespace

TEST(Pack, ProjectBecomesALoadableGame) {
  std::string dir = MakeProject("ok", R"({
    "name": "packed", "displayName": "Packed Game", "gameId": 77, "debug": true,
    "window": {"width": 320, "height": 200},
    "options": {"fullScreen": true, "windowColour": 255, "errorsFatal": true},
    "constants": {"MAX_HP": 10, "GREETING": "\"hi\""}
  })");
  PackResult r = PackProject(dir);
  ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
  // Echo is turned off only while loading, so the loader's console output stays off stdout.
  OutputConsole.SetEchoToStdout(false);
  GameData_SetBlock(r.bytes.data(), r.bytes.size());
  ASSERT_TRUE(GameData_Prepass({}));
  ASSERT_TRUE(LoadGameData({}));
  OutputConsole.SetEchoToStdout(true);
  const GameData& gd = GameData_Get();
  EXPECT_EQ(gd.info.gameName, "packed");
  EXPECT_EQ(gd.info.displayName, "Packed Game");
  EXPECT_EQ(gd.info.gameId, 77u);
  EXPECT_FALSE(gd.info.debuggerDisabled);
  EXPECT_EQ(gd.info.defaultWidth, 320);
  EXPECT_EQ(gd.info.defaultHeight, 200);
  EXPECT_TRUE(gd.options.fullScreen);
  EXPECT_TRUE(gd.options.errorsFatal);
  // The colour 255 keeps its low byte, and full alpha is added in the top byte.
  EXPECT_EQ(gd.options.windowColour, 0xFF0000FFu);
  ASSERT_EQ(gd.options.constants.size(), 2u);
  EXPECT_EQ(gd.options.constants[0].first, "MAX_HP");
  // Constant values come back as their source text, so 10 is "10".
  EXPECT_EQ(gd.options.constants[0].second, "10");
  EXPECT_EQ(gd.options.constants[1].second, "\"hi\"");
  GameData_Free();
}

TEST(Pack, ErrorsNameFileLineAndColumn) {
  std::string dir = MakeProject("bad", "{\n  \"name\": \"x\",\n  \"colour\": 3,\n  \"window\": {\"width\": -4},\n"
                                       "  \"constants\": {\"2bad\": 1}\n}");
  PackResult r = PackProject(dir);
  ASSERT_EQ(r.errors.size(), 3u);
  // Column 13 is the value 3, not the key, so an unknown key is reported at its value. The width
  // error's column 23 likewise lands on -4.
  EXPECT_EQ(r.errors[0].Format(), dir + "/project.json:3:13: unknown key \"colour\"");
  EXPECT_EQ(r.errors[1].line, 4);
  EXPECT_EQ(r.errors[1].column, 23);
  EXPECT_NE(r.errors[2].message.find("not a valid identifier"), std::string::npos);

  // A folder that does not exist gives exactly one error, about the project file.
  PackResult missing = PackProject(dir + "/nowhere");
  ASSERT_EQ(missing.errors.size(), 1u);
  EXPECT_NE(missing.errors[0].Format().find("cannot open the project file"), std::string::npos);
}
