// Scripts, code objects and the binding of call sites, on small game data files
// whose byte code is written in assembly.
#include <gtest/gtest.h>

#include "code/code.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "code/scripts.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "pack/writer.h"
#include "unit/support/console_capture.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/opcodes.h"

namespace {
// Returns twice the first argument, or 0 with no arguments. The fixture registers it as both
// "choose" (index 0) and "twice" (index 1).
void F_twice(Value& r, CInstance*, CInstance*, int argc, Value* args) { r = Value_Real(argc ? 2 * args[0].AsReal() : 0); }

struct Entry {
  std::string name;
  std::string assembly;
};
struct FuncUse {
  std::string name;
  // FUNC chains are only built inside entry 0, so these offsets are relative to the start of that
  // entry's byte code.
  std::vector<uint32_t> callOffsets;  // offsets of call instructions inside entry 0's code
};

// Builds GEN8, OPTN, SCPT, CODE and FUNC; the calls a FUNC record names are
// chained inside entry 0.
std::vector<uint8_t> BuildGame(const std::vector<Entry>& entries, const std::vector<ScriptOut>& scripts,
                               const std::vector<FuncUse>& funcs, std::vector<size_t>* codeAt = nullptr) {
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  WriteScripts(w, scripts, false);
  ChunkBuilder& code = w.AddChunk("CODE");
  code.BeginList(static_cast<uint32_t>(entries.size()));
  std::vector<size_t> at;
  for (size_t i = 0; i < entries.size(); ++i) {
    VMProgram p;
    std::string error;
    EXPECT_TRUE(VM_Assemble(entries[i].assembly, p, error)) << error;
    code.BeginRecord(static_cast<uint32_t>(i));
    code.StringRef(entries[i].name);
    code.Out().U32(static_cast<uint32_t>(p.bytes.size()));
    // at[i] is the offset inside the CODE chunk where entry i's byte code starts, just after its
    // length word. FUNC references and operand patches are placed from it.
    at.push_back(code.Pos());
    code.Out().Raw(p.bytes.data(), p.bytes.size());
  }
  ChunkBuilder& func = w.AddChunk("FUNC");
  for (const FuncUse& f : funcs) {
    func.StringRef(f.name);
    func.Out().U32(static_cast<uint32_t>(f.callOffsets.size()));
    // A record without calls still writes a zero word where the first call's reference would go.
    if (f.callOffsets.empty()) func.Out().U32(0);
    else func.RefTo(code, at[0] + f.callOffsets[0]);
    // Each call's operand holds the distance in bytes to the next one.
    for (size_t k = 0; k + 1 < f.callOffsets.size(); ++k)
      code.Out().PatchU32(at[0] + f.callOffsets[k] + 4, f.callOffsets[k + 1] - f.callOffsets[k]);
  }
  auto bytes = w.Finish();
  if (codeAt) {
    // Skips the first 8 bytes of the block, then walks the chunk headers (4-byte tag, 32-bit
    // length) until it reaches CODE. Each entry offset becomes a file offset by adding CODE's
    // 8-byte header.
    size_t pos = 8;
    while (pos + 8 <= bytes.size()) {
      uint32_t len = ByteView(bytes.data(), bytes.size()).U32(pos + 4);
      if (std::string(reinterpret_cast<char*>(&bytes[pos]), 4) == "CODE") break;
      pos += 8 + len;
    }
    codeAt->clear();
    for (size_t a : at) codeAt->push_back(pos + 8 + a);
  }
  return bytes;
}

class Scripts : public ::testing::Test {
 protected:
  // Captures OutputConsole so a failed load can print what was logged.
  ConsoleCapture log{OutputConsole};
  void SetUp() override {
    DebugConsole.SetEchoToStdout(false);
    Function_ClearTable();
    // Registered before the chunk readers, so "choose" is builtin 0 and "twice" builtin 1, as the
    // binding tests expect.
    Function_Register("choose", F_twice, -1);
    Function_Register("twice", F_twice, 1);
    GameData_ClearReaders();
    Variable_Init();
    VM_RegisterChunkReaders();
    Script_RegisterChunkReader();
    Function_RegisterChunkReader();
    Error_ResetState();
    Error_Settings().dialogsEnabled = false;
  }
  void TearDown() override {
    DebugConsole.SetEchoToStdout(true);
    // Scripts and code entries are cleared before the readers and the data block are freed.
    Script_Clear();
    VM_ClearCodeEntries();
    GameData_ClearReaders();
    GameData_Free();
    Function_ClearTable();
    Function_SetScriptLookup(nullptr);
    Variable_Shutdown();
  }
  bool Load(const std::vector<uint8_t>& bytes) {
    GameData_SetBlock(bytes.data(), bytes.size());
    // Both steps must succeed: the prepass over the chunks, then the full load that binds the FUNC
    // calls.
    return GameData_Prepass({}) && LoadGameData({});
  }
};

// The arguments are freed here after the call, and the caller owns the returned value.
Value RunScript(int32_t script, std::vector<Value> args) {
  Value r = Value_Zero();
  Script_Execute(script, nullptr, nullptr, static_cast<int>(args.size()), &r, args.data());
  for (Value& v : args) Value_Free(&v);
  return r;
}
}  // namespace

TEST_F(Scripts, ScriptNamedLikeABuiltinWins) {
  auto game = BuildGame({{"choose", "push.e 7\nconv.i.v\nret.v"}}, {{"choose", 0}}, {});
  ASSERT_TRUE(Load(game)) << log.text;
  ASSERT_TRUE(Script_Prepare());
  EXPECT_EQ(Code_GetMode(), CodeMode::ByteCode);
  EXPECT_EQ(Function_Find("choose"), kScriptFunctionBase + 0);
  EXPECT_EQ(Function_Find("twice"), 1);
  // Script 0 runs entry 0, which pushes 7.
  EXPECT_EQ(RunScript(0, {}).AsReal(), 7);
  EXPECT_STREQ(Script_GetName(0), "choose");
  // An index with no script gives the "<undefined>" name.
  EXPECT_STREQ(Script_GetName(5), "<undefined>");
}

TEST_F(Scripts, ArgumentsAreSavedAroundTheCall) {
  auto game = BuildGame({{"scr_count", "push.v -1.$argument_count$\nret.v"}}, {{"scr_count", 0}}, {});
  ASSERT_TRUE(Load(game)) << log.text;
  ASSERT_TRUE(Script_Prepare());
  Variable_SetArgumentCount(2);
  // Inside the call, argument_count is the 3 passed arguments.
  EXPECT_EQ(RunScript(0, {Value_Real(1), Value_Real(2), Value_Real(3)}).AsReal(), 3);
  EXPECT_EQ(Variable_ArgumentCount(), 2);  // the caller's count came back

  // script_execute passes at most 15 arguments.
  BuiltinHandler exec = nullptr;
  for (const BuiltinDef& d : Script_ResourceBuiltins())
    if (std::string(d.name) == "script_execute") exec = d.handler;
  // Argument 0 is the script index. The 20 arguments after it are cut to 15, which the script then
  // reports as its argument_count.
  std::vector<Value> args{Value_Real(0)};
  for (int i = 0; i < 20; ++i) args.push_back(Value_Real(i));
  Value r = Value_Zero();
  exec(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  EXPECT_EQ(r.AsReal(), 15);
  r = Value_Zero();
  // Index 9 has no script, so an error is reported rather than a call made.
  Value bad[] = {Value_Real(9)};
  exec(r, nullptr, nullptr, 1, bad);
  EXPECT_NE(Error_Last().find("Trying to execute non-existing script."), std::string::npos);
}

TEST_F(Scripts, CallSitesAreBoundAlongTheirChain) {
  // Three calls in entry 0; "twice" is called at the first and the third.
  const char* body = "push.e 1\nconv.i.v\ncall.i 0(1)\npopz.v\npush.e 2\nconv.i.v\ncall.i 0(1)\npopz.v\n"
                     "push.e 3\nconv.i.v\ncall.i 0(1)\nret.v";
  VMProgram p;
  std::string error;
  ASSERT_TRUE(VM_Assemble(body, p, error)) << error;
  std::vector<uint32_t> calls;
  // Each instruction is a 32-bit word followed by an operand whose size depends on the opcode.
  // Stepping by 4 plus that size visits only instruction starts, and the offsets of the three
  // calls are kept.
  for (uint32_t pc = 0; pc + 4 <= p.bytes.size(); pc += 4 + VM_OperandSize(ByteView::Load32(&p.bytes[pc])))
    if (VM_Opcode(ByteView::Load32(&p.bytes[pc])) == kOpCall) calls.push_back(pc);
  ASSERT_EQ(calls.size(), 3u);
  std::vector<size_t> codeAt;
  // After loading, each call operand holds the index of the builtin it was bound to: "twice" = 1
  // at calls 0 and 2, "choose" = 0 at call 1. The chain distances written by BuildGame are gone.
  auto game = BuildGame({{"main", body}}, {}, {{"twice", {calls[0], calls[2]}}, {"choose", {calls[1]}}}, &codeAt);
  ASSERT_TRUE(Load(game)) << log.text;
  const GameData& gd = GameData_Get();
  auto operand = [&](uint32_t call) { return ByteView(gd.block, gd.size).U32(codeAt[0] + call + 4); };
  EXPECT_EQ(operand(calls[0]), 1u);
  EXPECT_EQ(operand(calls[1]), 0u);
  EXPECT_EQ(operand(calls[2]), 1u);
}

TEST_F(Scripts, BrokenBindingsAreLoadErrors) {
  const char* body = "push.e 1\nconv.i.v\ncall.i 0(1)\nret.v";
  VMProgram p;
  std::string error;
  ASSERT_TRUE(VM_Assemble(body, p, error));
  // The chains in the cases below start from this offset. call + 4 points into the call's own
  // operand, and call + 400 lies past the end of the entry.
  uint32_t call = 8;  // push.e, conv, then the call
  struct Case {
    const char* what;
    std::vector<FuncUse> funcs;
    const char* logged;
  } cases[] = {
      {"unknown name", {{"no_such_function", {call}}}, "Error on load\nUnable to find function no_such_function\n"},
      {"chain into the middle of an instruction", {{"twice", {call + 4}}}, "is not an unbound call instruction"},
      {"chain past the code", {{"twice", {call, call + 400}}}, "is not an unbound call instruction"},
      {"two records binding the same call", {{"twice", {call}}, {"choose", {call}}}, "is not an unbound call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.text.clear();
    // Stderr is captured and discarded to keep the run quiet, and the data block is freed before
    // the next case.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(BuildGame({{"main", body}}, {}, c.funcs)));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(log.text.find(c.logged), std::string::npos) << log.text;
    GameData_Free();
  }
}

TEST_F(Scripts, ScriptReferringToAMissingEntryFailsPreparation) {
  // The script names code entry 7, but only entry 0 exists.
  auto game = BuildGame({{"e0", "push.e 1\nconv.i.v\nret.v"}}, {{"scr_far", 7}}, {});
  ASSERT_TRUE(Load(game));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Script_Prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("refers to code entry 7"), std::string::npos);
}

TEST_F(Scripts, CodeObjectsOfEntriesAndConstants) {
  auto game = BuildGame({{"e0", "push.e 4\nconv.i.v\nret.v"}}, {}, {});
  ASSERT_TRUE(Load(game));
  Code_SetMode(CodeMode::ByteCode);
  int before = Code_GlobalCount();
  {
    // A code object built from entry 0 takes its name from that entry, and it counts in
    // Code_GlobalCount only while it is alive.
    CCode code(0, false);
    EXPECT_EQ(code.name, "e0");
    EXPECT_EQ(Code_GlobalCount(), before + 1);
    Value r = Value_Zero();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &r));
    EXPECT_EQ(r.AsReal(), 4);
    // Entry 99 does not exist: the object is empty, and executing it still returns true.
    CCode outside(99, false);
    EXPECT_TRUE(outside.Empty());
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &outside, &r));
  }
  EXPECT_EQ(Code_GlobalCount(), before);
  // A constant code object returns its stored value without running byte code.
  CCode constant("", true);
  constant.kind = CodeKind::Constant;
  constant.constant = Value_String("k");
  Value r = Value_Zero();
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &constant, &r));
  EXPECT_STREQ(r.AsText(), "k");
  Value_Free(&r);
}

namespace {
int g_nativeCalls = 0;
void NativeEvent(CInstance*, CInstance*) { ++g_nativeCalls; }
void NativeScript(CInstance*, CInstance*, Value* result, int count, Value** args) {
  *result = Value_Real(count * 100 + args[1]->AsReal());
}
const NativeCodeEntry kEntries[] = {{"gml_Event", reinterpret_cast<void*>(NativeEvent)},
                                    {"gml_Script", reinterpret_cast<void*>(NativeScript)}};
}  // namespace

TEST_F(Scripts, NativeEntriesRunInNativeMode) {
  NativeGameImage image;
  image.codeEntries = kEntries;
  image.codeEntryCount = 2;
  GameData_SetNativeImage(&image);
  GameDataWriter w;
  WriteGen8(w, Gen8Fields{});
  WriteOptn(w, OptnFields{});
  ChunkBuilder& scpt = w.AddChunk("SCPT");
  scpt.BeginList(1);
  scpt.BeginRecord(0);
  scpt.StringRef("scr_native");
  // Points the script at native entry 1, NativeScript. Entry 0, NativeEvent, is reached through
  // CCode below.
  scpt.Out().U32(1);
  ASSERT_TRUE(Load(w.Finish()));
  ASSERT_TRUE(Script_Prepare());
  // Installing a native image switches preparation to native mode.
  EXPECT_EQ(Code_GetMode(), CodeMode::Native);
  EXPECT_EQ(RunScript(0, {Value_Real(5), Value_Real(6)}).AsReal(), 206);
  CCode event(0, false);
  EXPECT_EQ(event.name, "gml_Event");
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &event, nullptr));
  EXPECT_EQ(g_nativeCalls, 1);
  // Removes the image and returns to byte-code mode so later tests are unaffected.
  GameData_SetNativeImage(nullptr);
  Code_SetMode(CodeMode::ByteCode);
}

namespace {
std::vector<int> g_exitCodes;
}

TEST_F(Scripts, FatalErrorInsideAScriptCallReportsTheStack) {
  // e0 calls scr_inner (entry 1), which divides by zero.
  auto game = BuildGame({{"zol_Object_oPlayer_Step_1", "call.i 100000(0)\npopz.v"},
                         {"scr_inner", "push.e 1\nconv.i.v\npush.e 0\nconv.i.v\ndiv.v.v\nret.v"}},
                        {{"scr_inner", 1}}, {});
  ASSERT_TRUE(Load(game)) << log.text;
  ASSERT_TRUE(Script_Prepare());
  // The resolver, VM error handler and error hooks turn the division by zero into a fatal report.
  // The exit function records the exit code instead of ending the process.
  VM_SetScriptResolver(Script_VMResolve);
  VM_SetErrorHandler(Error_VMFatal);
  Code_InstallErrorHooks();
  Error_SetExitFunction([](int code) { g_exitCodes.push_back(code); });
  CCode event(0, false);
  Value r = Value_Zero();
  Code_Execute(nullptr, nullptr, &event, &r);
  Value_Free(&r);
  // A single exit with code -1.
  EXPECT_EQ(g_exitCodes, std::vector<int>{-1});
  const std::string& report = Error_Last();
  EXPECT_NE(report.find("FATAL ERROR in\naction number 1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stack frame is\nscr_inner (line -1)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("zol_Object_oPlayer_Step_1\n"), std::string::npos) << report;
  // Every hook installed above is reset so later tests start without them.
  Error_SetExitFunction(nullptr);
  Error_Hooks() = ErrorReportHooks{};
  VM_SetErrorHandler(nullptr);
  VM_SetScriptResolver(nullptr);
}
