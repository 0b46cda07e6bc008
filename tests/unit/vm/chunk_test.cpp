// The CODE chunk, the entry table and the debug line mapping.
#include "../gamedata/fixture.h"
#include "support.h"

namespace {

class Chunk : public VmTest {
 protected:
  // Chunk readers are registered after the base setup, and TearDown undoes the steps in reverse
  // order: code entries, readers, game data, then the base.
  void SetUp() override {
    VmTest::SetUp();
    VM_RegisterChunkReaders();
  }
  void TearDown() override {
    VM_ClearCodeEntries();
    GameData_ClearReaders();
    GameData_Free();
    VmTest::TearDown();
  }

  // A form whose CODE chunk holds the given entries; string operands of push.s
  // name STRG indexes through "@text" placeholders resolved by the writer.
  std::vector<uint8_t> Form(const std::vector<std::pair<std::string, std::string>>& entries) {
    GameDataWriter w;
    ChunkBuilder& code = w.AddChunk("CODE");
    code.BeginList(static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Strings of the program become STRG entries.
      VMProgram& p = Assemble(entries[i].second);
      std::vector<uint8_t> bytes = p.bytes;
      for (uint32_t pc = 0; pc + 4 <= bytes.size();) {
        uint32_t word;
        std::memcpy(&word, &bytes[pc], 4);
        // Only instruction words that carry a string-table index as their operand are rewritten.
        // Other operands are copied unchanged.
        if ((word >> 24) == 0xC0 && ((word >> 16) & 0xF) == 6) {
          uint32_t index;
          std::memcpy(&index, &bytes[pc + 4], 4);
          uint32_t strg = w.InternString(p.table.Text(index));
          std::memcpy(&bytes[pc + 4], &strg, 4);
        }
        // Advancing by the operand size keeps the walk on instruction words, so operand data is
        // never mistaken for an instruction.
        pc += 4 + VM_OperandSize(word);
      }
      // Each record holds a name reference, a 32-bit code length, then the code bytes. This layout
      // is what BadEntriesAreLoadErrors patches by offset.
      code.BeginRecord(static_cast<uint32_t>(i));
      code.StringRef(entries[i].first);
      code.Out().U32(static_cast<uint32_t>(bytes.size()));
      code.Out().Raw(bytes.data(), bytes.size());
    }
    return w.Finish();
  }
};

TEST_F(Chunk, EntriesAreNamedAndRunWithTheirStrings) {
  LogCapture log;
  std::vector<uint8_t> form = Form({{"zol_Object_oDirt_Create_0", "push.s \"hello\"\npush.s \" world\"\nadd.s.s\nconv.s.v"},
                                    {"scr_two", "push.e 2\nconv.i.v"}});
  // The load as a whole reports failure, but the CODE reader has already registered both entries.
  // That is why the checks below still find them.
  LoadBytes(form);  // no GEN8: the chunk pass itself fails, its readers ran
  EXPECT_TRUE(log.Has("Code_Load()\n"));
  ASSERT_EQ(VM_CodeEntryCount(), 2);
  const VMCodeEntry* e = VM_GetCodeEntry(0);
  EXPECT_STREQ(e->name, "zol_Object_oDirt_Create_0");
  Value result{};
  EXPECT_TRUE(VM_Execute(e->name, nullptr, nullptr, e->code, &result, nullptr, nullptr));
  EXPECT_EQ(Show(result), "\"hello world\"");
  Value_Free(&result);
  // Index 2 is past the two entries, so a null pointer comes back.
  EXPECT_EQ(VM_GetCodeEntry(2), nullptr);
  EXPECT_NE(VM_Disassemble(e->code).find("push.s    \"hello\""), std::string::npos);
}

TEST_F(Chunk, BadEntriesAreLoadErrors) {
  std::vector<uint8_t> form = Form({{"a", "push.s \"x\"\npopz.s"}, {"b", "push.e 1\npopz.i"}});
  // code is where the chunk data starts. The list count comes first, then the record offsets at
  // code + 4 and code + 8.
  const size_t code = ChunkData(form, "CODE");
  const uint32_t first = GetU32(form, code + 4), second = GetU32(form, code + 8);
  {
    // A string operand beyond STRG.
    std::vector<uint8_t> bad = form;
    // In a record, first + 4 is the length, first + 8 is the first code word, and first + 12 is
    // that push.s operand, hence "at offset 0" in the report.
    PutU32(bad, first + 12, 999);
    LogCapture log;
    EXPECT_FALSE(LoadBytes(bad));
    EXPECT_TRUE(log.Has("Corrupt game data in chunk CODE: CODE: entry 0 (a): string operand 999 at offset 0"))
        << log.text;
  }
  {
    // Overlapping entries: the first runs into the second.
    std::vector<uint8_t> bad = form;
    // Gives the first entry a length ending at second + 12. That is four bytes into the second
    // entry's code, which starts at second + 8.
    PutU32(bad, first + 4, second + 12 - (first + 8));
    LogCapture log;
    EXPECT_FALSE(LoadBytes(bad));
    EXPECT_TRUE(log.Has("overlaps the entry before it")) << log.text;
  }
  {
    // Code longer than the chunk.
    std::vector<uint8_t> bad = form;
    PutU32(bad, second + 4, 1000);
    LogCapture log;
    EXPECT_FALSE(LoadBytes(bad));
    EXPECT_TRUE(log.Has("CODE: entry 1 (1000 bytes of code) runs past the end of the chunk")) << log.text;
  }
  {
    // The same entry listed twice is fine.
    std::vector<uint8_t> twice = form;
    // Both list slots now point at the first record. A duplicate is accepted, and the entry count
    // stays 2.
    PutU32(twice, code + 8, first);
    LogCapture log;
    LoadBytes(twice);
    EXPECT_FALSE(log.Has("Corrupt game data in chunk")) << log.text;
    EXPECT_EQ(VM_CodeEntryCount(), 2);
  }
}

TEST_F(Chunk, DebugInformationGivesLines) {
  const char* source = "a = 1;\nb = 2;\r\n#line zol_Object_oDirt_Create_0 10\nc = 3;\nd = 4;";
  // {offset, position}: offset 0 -> "a", 8 -> "b", 16 -> "c", 24 -> "d"
  const char* text = source;
  // Pairs of code offset and character position in source. The positions are found by searching,
  // so the \r\n and #line text do not have to be counted by hand.
  uint32_t pairs[] = {0, 0, 8, static_cast<uint32_t>(std::strstr(text, "b =") - text), 16,
                      static_cast<uint32_t>(std::strstr(text, "c =") - text), 24,
                      static_cast<uint32_t>(std::strstr(text, "d =") - text)};
  VMBuffer debug(reinterpret_cast<const uint8_t*>(pairs), sizeof pairs);
  VMSourceLine l = VM_FindLine(&debug, source, 4);
  EXPECT_EQ(l.line, 1);
  EXPECT_EQ(l.text, "a = 1;");
  EXPECT_EQ(l.codeName, "");
  l = VM_FindLine(&debug, source, 12);
  EXPECT_EQ(l.line, 2);
  EXPECT_EQ(l.text, "b = 2;");
  l = VM_FindLine(&debug, source, 16);
  EXPECT_EQ(l.line, 10);
  EXPECT_EQ(l.text, "c = 3;");
  EXPECT_EQ(l.codeName, "zol_Object_oDirt_Create_0");
  l = VM_FindLine(&debug, source, 400);
  EXPECT_EQ(l.line, 11);
  EXPECT_EQ(l.text, "d = 4;");
  // Without debug data, the result is line -1 with a fixed placeholder text.
  l = VM_FindLine(nullptr, source, 4);
  EXPECT_EQ(l.line, -1);
  EXPECT_EQ(l.text, "<unknown source line>");
}

}  // namespace
