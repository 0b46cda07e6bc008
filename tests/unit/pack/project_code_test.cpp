// Projects with code: compiled against the runtime's names, events mapped to
// their types, errors pointing at the file and place.
#include <gtest/gtest.h>

#include "gamedata/gamedata.h"
#include "pack/project.h"
#include "project_folder.h"

namespace {
// MakeFolder in the shared base fixture empties and recreates a folder for each test, named from
// this prefix, the test's name and the process id.
class ProjectCodeTest : public ProjectFolderTest {
 protected:
  void SetUp() override { MakeFolder("pcode_"); }
};
}  // namespace

TEST_F(ProjectCodeTest, ScriptsObjectsAndTimeLinesAreWritten) {
  Write("hello.zol", "show_debug_message(\"hi\");\n");
  // Two scripts are given, one as inline source and one by file name. oChild inherits from oBase
  // and has six events, and the timeline has two moments, so CODE holds 2 + 1 + 6 + 2 entries.
  Write("project.json", R"({
    "name": "p",
    "scripts": { "scr_add": "return argument0 + argument1;", "scr_hello": "hello.zol" },
    "objects": {
      "oBase": { "events": { "create": "x = scr_add(1, 2);" } },
      "oChild": { "parent": "oBase", "depth": -3, "events": {
        "alarm3": "y = 1;", "keypress_space": "y = 2;", "other_user2": "scr_hello();",
        "collision_oBase": "y = 3;", "mouse_left_press": "y = 4;", "step_end": "y = 5;" } }
    },
    "timeLines": { "tl": { "0": "x = 0;", "5": "x = 5;" } }
  })");
  PackResult r = PackProject(dir);
  ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
  EXPECT_FALSE(r.debugFile.empty());
  // This loads the packed bytes as the global game data, so each test that does so must call
  // GameData_Free at its end.
  GameData_SetBlock(r.bytes.data(), r.bytes.size());
  std::string error;
  std::vector<GameDataChunk> chunks;
  ASSERT_TRUE(GameData_WalkChunks(GameData_Get().View(), chunks, error));
  std::string order;
  for (const GameDataChunk& c : chunks) order += std::string(c.tag) + " ";
  EXPECT_EQ(order, "GEN8 OPTN SPRT BGND SCPT TMLN OBJT ROOM TPAG CODE VARI FUNC STRG TXTR ");
  for (const GameDataChunk& c : chunks)
    if (c.Is("CODE")) {
      c.ValidateList();
      EXPECT_EQ(c.ListCount(), 11u);  // 2 scripts, 7 events, 2 moments
      // Entries follow the manifest: scripts at 0 and 1, oBase's create at 2, then oChild's events
      // from 3 in the order written. The space key appears as 32, its character code.
      EXPECT_EQ(c.file.String(c.file.U32(c.ListEntry(3))), "zol_Object_oChild_Alarm3_0");
      EXPECT_EQ(c.file.String(c.file.U32(c.ListEntry(4))), "zol_Object_oChild_KeyPress32_0");
      EXPECT_EQ(c.file.String(c.file.U32(c.ListEntry(6))), "zol_Object_oChild_Collision_oBase_0");
    }
  GameData_Free();
}

TEST_F(ProjectCodeTest, TextModeKeepsSourcesAndWritesNoCode) {
  // With textCode on, the sources travel as text, so no CODE chunk or debug file is produced.
  Write("project.json", R"({"name": "t", "textCode": true, "scripts": {"s": "return 1;"}})");
  PackResult r = PackProject(dir);
  ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
  EXPECT_TRUE(r.debugFile.empty());
  std::string bytes(r.bytes.begin(), r.bytes.end());
  // The raw bytes are searched for the chunk tag and for the script's source text.
  EXPECT_EQ(bytes.find("CODE"), std::string::npos);
  EXPECT_NE(bytes.find("return 1;"), std::string::npos);
}

TEST_F(ProjectCodeTest, ErrorsPointAtTheirPlace) {
  Write("bad.zol", "x = 1;\ny = (2 + ;\n");
  Write("project.json", "{\n  \"name\": \"e\",\n  \"scripts\": { \"s\": \"bad.zol\", \"t\": \"missing.zol\" },\n"
                        "  \"objects\": { \"o\": { \"parent\": \"nobody\", \"events\": { \"stepp\": \"x = 1;\" } } }\n}\n");
  // All problems are gathered in one run rather than stopping at the first, hence at least three
  // errors.
  PackResult r = PackProject(dir);
  ASSERT_GE(r.errors.size(), 3u);
  std::string all;
  for (const PackError& e : r.errors) all += e.Format() + "\n";
  EXPECT_NE(all.find("project.json:3:37: cannot open the code file missing.zol"), std::string::npos) << all;
  EXPECT_NE(all.find("unknown event \"stepp\""), std::string::npos) << all;
  EXPECT_NE(all.find("unknown parent \"nobody\""), std::string::npos) << all;

  Write("project.json", "{\"name\": \"e\", \"scripts\": {\"s\": \"bad.zol\"}}");
  r = PackProject(dir);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].file, dir + "/bad.zol");
  EXPECT_EQ(r.errors[0].line, 2);
  EXPECT_NE(r.errors[0].message.find("s: "), std::string::npos);
}

TEST_F(ProjectCodeTest, TimeLineMomentsAreWrittenInStepOrder) {
  // The keys are given out of order, so their code entries are 0 for "10", 1 for "2" and 2 for
  // "7".
  Write("project.json", R"({"name": "m", "timeLines": {"tl": {"10": "x = 10;", "2": "x = 2;", "7": "x = 7;"}}})");
  PackResult r = PackProject(dir);
  ASSERT_TRUE(r.Ok()) << r.errors[0].Format();
  GameData_SetBlock(r.bytes.data(), r.bytes.size());
  std::string error;
  std::vector<GameDataChunk> chunks;
  ASSERT_TRUE(GameData_WalkChunks(GameData_Get().View(), chunks, error));
  for (const GameDataChunk& c : chunks)
    if (c.Is("TMLN")) {
      c.ValidateList();
      uint32_t at = c.ListEntry(0);
      // The word after the name is the moment count.
      ASSERT_EQ(c.file.U32(at + 4), 3u);
      // Each moment's code stays the entry of its own text (entries follow the manifest).
      std::vector<std::pair<int32_t, int32_t>> moments;
      for (uint32_t k = 0; k < 3; ++k) {
        // Each moment takes 8 bytes from at + 8: its step, then the offset of its action list.
        // Word 32 of the list's first action holds the code entry index.
        uint32_t actions = c.file.U32(at + 12 + 8 * k);
        moments.emplace_back(c.file.I32(at + 8 + 8 * k), c.file.I32(c.file.U32(actions + 4) + 32));
      }
      // Moments are sorted by step while each keeps its manifest-order code entry: step 2 uses
      // entry 1 and step 10 uses entry 0.
      EXPECT_EQ(moments, (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {7, 2}, {10, 0}}));
    }
  GameData_Free();
}
