// Relocatable output: compiled code written as CODE/VARI/FUNC/STRG, loaded
// through the game data readers (which bind names to this run's identifiers)
// and run on the virtual machine; and the debug file's pairs and sources.
#include "code/scripts.h"
#include "pack/code_writer.h"
#include "support.h"
#include "unit/gamedata/fixture.h"
#include "variable/vari.h"

namespace {

// Removes the game data readers, the loaded data and the code entries each test installs, then
// runs the base fixture's cleanup.
class Pack : public CompilerTest {
 protected:
  // Cleanup runs in reverse of setup: first the readers, then the data they loaded, then the code
  // entries built from it.
  void TearDown() override {
    GameData_ClearReaders();
    GameData_Free();
    VM_ClearCodeEntries();
    CompilerTest::TearDown();
  }
};

// Compiles three entries with the test's names, one of them empty, and writes GEN8 plus the code
// chunks. It then rebuilds the runtime tables so names and functions get other numbers, reloads
// the bytes and runs the first two entries.
TEST_F(Pack, WrittenCodeBindsAndRuns) {
  CInstance* self = MakeInstance(100001, 0);
  const char* sources[] = {
      "a = 'hello' b = 2 print(a, b, inc(b)) c[1] = b",
      "print('two', inc(1), a) other.b += 1 print(b, c[1])",
      "",
  };
  // Each entry keeps a pointer to its result's code. Holding the results through unique_ptr keeps
  // those pointers valid as the vector grows.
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
  // shift0 and shift1 take user ids ahead of the loaded names, which is why a ends up as 100002.
  // Registering padding before inc and print changes their function numbers, so the readers must
  // bind calls by name.
  Variable_InitBuiltins();
  Variable_PrepareGlobals();
  Variable_Find("shift0");
  Variable_Find("shift1");
  Function_ClearTable();
  Function_Register("padding", Print, -1);
  Function_Register("inc", One, 1);
  Function_Register("print", Print, -1);
  GameData_ClearReaders();
  // The VARI reader runs in the prepass so names are bound before the code is read.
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
  // Both entries run with self passed as both instances. Entry 1's other.b += 1 therefore raises b
  // from 2 to 3 before print(b, c[1]) shows 3 2, and a still holds 'hello' from entry 0.
  EXPECT_EQ(Join(log), "\"hello\" 2 3\n\"two\" 2 \"hello\"\n3 2\n");
  EXPECT_EQ(Variable_FindUser("a"), 100002);
}

// The debug file's DBGI list holds one record per entry: a count of words followed by offset and
// position pairs. In its SCPT chunk, the first record's first word leads to the source text.
TEST_F(Pack, DebugFileHoldsPairsAndSources) {
  CompileResult r;
  CompileOptions o;
  ASSERT_TRUE(Compiler_Compile("a = 1\nb = 2", o, names, r));
  std::vector<uint8_t> file = BuildDebugFile({{"e", &r.code, "a = 1\nb = 2"}});
  size_t dbgi = ChunkData(file, "DBGI");
  ASSERT_NE(dbgi, 0u);
  EXPECT_EQ(GetU32(file, dbgi), 1u);  // one record
  size_t record = GetU32(file, dbgi + 4);
  // The record is 4 words, two pairs: offset 0 at position 2, and offset 12 at position 8.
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

namespace {

// A project compiled with its own names (nothing registered in the runtime's
// variable table), packed with scripts in byte-code mode, then loaded and run.
class PackProject : public Pack {
 protected:
  // Removes the script resolver, the loaded scripts and the function table's script lookup before
  // the Pack cleanup.
  void TearDown() override {
    VM_SetScriptResolver(nullptr);
    Script_Clear();
    Function_SetScriptLookup(nullptr);
    Pack::TearDown();
  }
};

// Compiles two scripts against BuildNames, which resolves SPEED to 4 and obj_player to 3 without
// touching the runtime's tables. The scripts are packed with an SCPT list that pairs each script
// name with its code entry index. They are then loaded into a runtime that holds an extra
// variable, and main is run.
TEST_F(PackProject, ScriptsCompiledWithTheProjectsNamesRun) {
  CInstance* self = MakeInstance(100001, 0);
  BuildNames project;
  project.AddScript("twice");
  project.AddScript("main");
  project.AddResource("obj_player", 3);
  Value speed = Value_Real(4);
  project.AddConstant("SPEED", speed);
  struct Unit {
    const char* name;
    const char* source;
  } units[] = {
      {"twice", "return argument0 + argument0"},
      {"main", "globalvar hearts; hearts = twice(SPEED) + obj_player\nprint(hearts, global.hearts, twice('a'))\n"
               "points[1] = 5 print(points[1])"},
  };
  std::vector<std::unique_ptr<CompileResult>> results;
  std::vector<CodeEntryOut> entries;
  CompileOptions o;
  o.bindGlobalVars = true;
  for (const Unit& u : units) {
    results.push_back(std::make_unique<CompileResult>());
    ASSERT_TRUE(Compiler_Compile(u.source, o, project, *results.back())) << results.back()->error;
    entries.push_back({std::string("Script.") + u.name, &results.back()->code, u.source});
  }
  EXPECT_EQ(Variable_FindUser("hearts"), -1);  // the runtime's table was never touched
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  ChunkBuilder& scpt = w.AddChunk("SCPT");
  scpt.BeginList(2);
  for (uint32_t i = 0; i < 2; ++i) {
    scpt.BeginRecord(i);
    scpt.StringRef(units[i].name);
    scpt.Out().U32(i);  // code entry i
  }
  WriteCodeChunks(w, entries);
  std::vector<uint8_t> bytes = w.Finish();

  // Takes a user id in the runtime first, so the loaded names cannot keep the numbers BuildNames
  // gave them.
  Variable_Find("someone_elses_variable");
  GameData_ClearReaders();
  GameData_RegisterReader("VARI", ChunkPass::Prepass, Vari_Load);
  VM_RegisterChunkReaders();
  Script_RegisterChunkReader();
  Function_RegisterChunkReader();
  VM_SetScriptResolver(Script_VMResolve);
  LogCapture quiet;
  GameData_SetBlock(bytes.data(), bytes.size());
  ASSERT_TRUE(GameData_Prepass({}) && LoadGameData({}) && Script_Prepare());
  EXPECT_EQ(Code_GetMode(), CodeMode::ByteCode);
  log.clear();
  Value result{};
  EXPECT_TRUE(Script_Execute(Script_Find("main"), self, self, 0, &result, nullptr));
  Value_Free(&result);
  EXPECT_TRUE(vmErrors.empty()) << vmErrors[0];
  // twice(SPEED) is 8, and adding obj_player gives 11. global.hearts reads the same value because
  // hearts was bound to global. twice('a') gives "aa", and points[1] prints 5.
  EXPECT_EQ(Join(log), "11 11 \"aa\"\n5\n");
  // Bound to global when packed, though no declaration ran in this game.
  EXPECT_FALSE(Variable_IsGlobalVar(Variable_FindUser("hearts")));
}

// BuildNames numbers project scripts from 100000, hiding a built-in of the same name. Extension
// functions are numbered from 500000 with their argument counts, while scripts report -1. Built-in
// variables keep the runtime's ids, and new names take ids from 100000 in order of first lookup,
// with the same id on repeat. Constants fall back to the runtime's built-ins and are
// case-sensitive. ext_fn was added with 2 arguments, so calling it with 1 fails.
TEST_F(PackProject, ProjectNames) {
  BuildNames project;
  project.AddScript("inc");  // hides the built-in
  project.AddExtensionFunction("ext_fn", 2);
  EXPECT_EQ(project.FindFunction("inc"), 100000);
  EXPECT_EQ(project.FindFunction("ext_fn"), 500000);
  EXPECT_EQ(project.FunctionArgCount(500000), 2);
  EXPECT_EQ(project.FunctionArgCount(100000), -1);
  EXPECT_EQ(project.FunctionName(project.FindFunction("print")), "print");
  EXPECT_EQ(project.FindVariable("direction"), Variable_FindBuiltin("direction"));
  EXPECT_EQ(project.FindVariable("mine"), 100000);
  EXPECT_EQ(project.FindVariable("yours"), 100001);
  EXPECT_EQ(project.FindVariable("mine"), 100000);
  EXPECT_EQ(project.VariableName(100001), "yours");
  Value v{};
  EXPECT_TRUE(project.FindConstant("noone", &v));  // built-in constants of the runtime
  EXPECT_EQ(v.real, -4);
  EXPECT_FALSE(project.FindConstant("NOONE", &v));
  CompileResult r;
  CompileOptions o;
  EXPECT_FALSE(Compiler_Compile("x = ext_fn(1)", o, project, r));
  EXPECT_NE(r.error.find("Wrong number of arguments"), std::string::npos);
}

}  // namespace
