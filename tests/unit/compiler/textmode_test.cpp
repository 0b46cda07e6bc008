// Text code mode end to end: a data file without CODE whose scripts arrive as
// source text is compiled during preparation, and a script that does not
// compile fails preparation with its caller's headline.
#include "code/code.h"
#include "code/constants.h"
#include "code/error_report.h"
#include "code/scripts.h"
#include "pack/writer.h"
#include "support.h"
#include "unit/gamedata/fixture.h"

namespace {

// Silences both consoles and registers only the script and function chunk readers. It also turns
// off error dialogs and installs the compiler hooks and the script resolver. TearDown undoes each
// of these before CompilerTest::TearDown.
class TextMode : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    OutputConsole.SetEchoToStdout(false);
    DebugConsole.SetEchoToStdout(false);
    GameData_ClearReaders();
    Script_RegisterChunkReader();
    Function_RegisterChunkReader();
    Error_ResetState();
    Error_Settings().dialogsEnabled = false;
    Code_SetCompiler(Compiler_CompileCCode);
    Code_SetTreeRunner(Compiler_RunCCode);
    VM_SetScriptResolver(Script_VMResolve);
    self = MakeInstance(100001, 0);
  }
  void TearDown() override {
    VM_SetScriptResolver(nullptr);
    Script_Clear();
    GameData_ClearReaders();
    GameData_Free();
    Function_SetScriptLookup(nullptr);
    Asset_SetLookup(AssetList::Script, nullptr);
    Code_SetUseTreeInterpreter(false);
    Compiler_SetGenerateCode(true);
    OutputConsole.SetEchoToStdout(true);
    DebugConsole.SetEchoToStdout(true);
    CompilerTest::TearDown();
  }
  // Builds a data block with default GEN8 and OPTN fields. Each script is stored as source text.
  std::vector<uint8_t> Game(const std::vector<std::pair<std::string, std::string>>& scripts) {
    GameDataWriter w;
    WriteGen8(w, Gen8Fields{});
    WriteOptn(w, OptnFields{});
    std::vector<ScriptOut> records;
    for (const auto& [name, source] : scripts) records.push_back({name, 0, source});
    WriteScripts(w, records, true);
    return w.Finish();
  }
  // The three steps short-circuit, so a failed pre-pass skips loading and preparation. LogCapture
  // keeps their output quiet.
  bool Prepare(const std::vector<uint8_t>& bytes) {
    LogCapture quiet;
    GameData_SetBlock(bytes.data(), bytes.size());
    return GameData_Prepass({}) && LoadGameData({}) && Script_Prepare();
  }
  // Runs the named script with one real argument and self as both instances. Any recorded VM
  // errors follow the log.
  std::string Call(const char* name, double argument) {
    log.clear();
    Value arg = Value_Real(argument);
    Value result{};
    bool ok = Script_Execute(Script_Find(name), self, self, 1, &result, &arg);
    std::string s = (ok ? ShowValue(result) : "failed: " + Code_LastError()) + " | " + Join(log);
    for (const std::string& e : vmErrors) s += "vm error: " + e + "\n";
    Value_Free(&result);
    return s;
  }
  CInstance* self = nullptr;
};

// show(4) prints fact(1) to fact(4), that is 1, 2, 6, 24, and returns 'shown'. fact calls itself
// by name.
const std::vector<std::pair<std::string, std::string>> kScripts = {
    {"fact", "if argument0 <= 1 return 1 return argument0 * fact(argument0 - 1)"},
    {"show", "var i; for (i = 0; i < argument0; i += 1) print(fact(i + 1)) return 'shown'"},
};

TEST_F(TextMode, ScriptsCompileDuringPreparationAndRunOnByteCode) {
  auto bytes = Game(kScripts);
  ASSERT_TRUE(Prepare(bytes));
  // The data has no CODE chunk, so the mode becomes Text.
  EXPECT_EQ(Code_GetMode(), CodeMode::Text);
  ASSERT_NE(Script_Get(0)->code->code, nullptr);  // byte code
  EXPECT_EQ(Script_Get(0)->code->name, "Script.fact");
  EXPECT_EQ(Call("show", 4), "\"shown\" | 1\n2\n6\n24\n");
}

TEST_F(TextMode, ScriptsRunOnTheTreeWithOldExec) {
  Compiler_SetGenerateCode(false);
  Code_SetUseTreeInterpreter(true);
  auto bytes = Game(kScripts);
  ASSERT_TRUE(Prepare(bytes));
  EXPECT_EQ(Script_Get(0)->code->code, nullptr);  // no byte code
  EXPECT_EQ(Call("show", 4), "\"shown\" | 1\n2\n6\n24\n");
}

// second is index 1 and third is index 2, so second * 10 + third gives 1 * 10 + 2 = 12.
TEST_F(TextMode, ResourceNamesAreTheirIndexes) {
  // A script named as a value is its index, as in byte code packed by the tool.
  auto bytes = Game({{"first", "return 0"}, {"second", "return second * 10 + third"},
                     {"third", "return 0"}});
  ASSERT_TRUE(Prepare(bytes)) << Error_Last();
  EXPECT_EQ(Call("second", 0), "12 | ");
}

TEST_F(TextMode, CompileErrorFailsPreparationWithTheHeadline) {
  auto bytes = Game({{"good", "return 1"}, {"broken", "x = 1\nif x ="}});
  EXPECT_FALSE(Prepare(bytes));
  EXPECT_EQ(Error_Last(),
            "COMPILATION ERROR in Script: broken\nError in code at line 2:\n   if x =\n\nat position 7: "
            "Unexpected symbol in expression.");
}

}  // namespace

namespace {

// down(300) recurses 300 deep and returns normally. down(100000) goes past the tree's depth limit
// and fails with the recursion message.
TEST_F(TextMode, TreeRecursionIsCappedWithAnError) {
  Compiler_SetGenerateCode(false);
  Code_SetUseTreeInterpreter(true);
  auto bytes = Game({{"down", "if argument0 <= 0 return 0 return 1 + down(argument0 - 1)"}});
  ASSERT_TRUE(Prepare(bytes));
  EXPECT_EQ(Call("down", 300), "300 | ");
  std::string deep = Call("down", 100000);
  EXPECT_EQ(deep.rfind("failed: ", 0), 0u) << deep;
  // substr only bounds the length of the failure message.
  EXPECT_NE(deep.find("Script recursion too deep."), std::string::npos) << deep.substr(0, 300);
}

}  // namespace
