// Relocatable output: compiled code written as CODE/VARI/FUNC/STRG, loaded
// through the game data readers (which bind names to this run's identifiers)
// and run on the virtual machine; and the debug file's pairs and sources.
#include "code/scripts.h"
#include "pack/code_writer.h"
#include "support.h"
#include "unit/gamedata/fixture.h"
#include "variable/vari.h"

namespace {

class Pack : public CompilerTest {
 protected:
  void TearDown() override {
    GameData_ClearReaders();
    GameData_Free();
    VM_ClearCodeEntries();
    CompilerTest::TearDown();
  }
};

TEST_F(Pack, WrittenCodeBindsAndRuns) {
  CInstance* self = MakeInstance(100001, 0);
  const char* sources[] = {
      "a = 'hello' b = 2 print(a, b, inc(b)) c[1] = b",
      "print('two', inc(1), a) other.b += 1 print(b, c[1])",
      "",
  };
  std::vector<std::unique_ptr<CompileResult>> results;
  std::vector<CodeEntryOut> entries;
  for (const char* s : sources) {
    results.push_back(std::make_unique<CompileResult>());
    CompileOptions o;
    ASSERT_TRUE(Compiler_Compile(s, o, names, *results.back())) << results.back()->error;
    entries.push_back({std::string("entry") + std::to_string(entries.size()), &results.back()->code, s});
  }
  GameDataWriter w;
  Gen8Fields g;
  WriteGen8(w, g);
  WriteCodeChunks(w, entries);
  std::vector<uint8_t> bytes = w.Finish();

  // A fresh run: other identifiers for the same names, other function numbers.
  Variable_Shutdown();
  Variable_InitBuiltins();
  Variable_PrepareGlobals();
  Variable_Find("shift0");
  Variable_Find("shift1");
  Function_ClearTable();
  Function_Register("padding", Print, -1);
  Function_Register("inc", One, 1);
  Function_Register("print", Print, -1);
  GameData_ClearReaders();
  GameData_RegisterReader("VARI", ChunkPass::Prepass, Vari_Load);
  VM_RegisterChunkReaders();
  Function_RegisterChunkReader();
  LogCapture quiet;
  ASSERT_TRUE(LoadBytes(bytes));
  ASSERT_EQ(VM_CodeEntryCount(), 3);
  EXPECT_STREQ(VM_GetCodeEntry(0)->name, "entry0");
  EXPECT_EQ(VM_GetCodeEntry(2)->code.length, 0u);
  log.clear();
  for (int i = 0; i < 2; ++i) {
    Value result{};
    VM_Execute("test", self, self, VM_GetCodeEntry(i)->code, &result, nullptr, nullptr);
    Value_Free(&result);
  }
  EXPECT_TRUE(vmErrors.empty()) << vmErrors[0];
  EXPECT_EQ(Join(log), "\"hello\" 2 3\n\"two\" 2 \"hello\"\n3 2\n");
  EXPECT_EQ(Variable_FindUser("a"), 100002);
}

TEST_F(Pack, DebugFileHoldsPairsAndSources) {
  CompileResult r;
  CompileOptions o;
  ASSERT_TRUE(Compiler_Compile("a = 1\nb = 2", o, names, r));
  std::vector<uint8_t> file = BuildDebugFile({{"e", &r.code, "a = 1\nb = 2"}});
  size_t dbgi = ChunkData(file, "DBGI");
  ASSERT_NE(dbgi, 0u);
  EXPECT_EQ(GetU32(file, dbgi), 1u);  // one record
  size_t record = GetU32(file, dbgi + 4);
  EXPECT_EQ(GetU32(file, record), 4u);  // two pairs
  EXPECT_EQ(GetU32(file, record + 4), 0u);
  EXPECT_EQ(GetU32(file, record + 8), 2u);  // the first "="
  EXPECT_EQ(GetU32(file, record + 12), 12u);
  EXPECT_EQ(GetU32(file, record + 16), 8u);  // the second "="
  size_t scpt = ChunkData(file, "SCPT");
  size_t text = GetU32(file, GetU32(file, scpt + 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[text])), "a = 1\nb = 2");
  // The virtual machine finds the lines through the pairs.
  VMBuffer debug(&file[record + 4], 16);
  EXPECT_EQ(VM_FindLine(&debug, "a = 1\nb = 2", 12).line, 2);
}

}  // namespace
