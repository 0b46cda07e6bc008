// Small games for the object and instance tests: objects and time lines written
// with the packer's OBJT/TMLN writer, their code as assembled byte code in a CODE
// chunk, loaded and prepared the way start-up does it.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "code/code.h"
#include "code/error_report.h"
#include "code/functions.h"
#include "code/scripts.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"
#include "pack/objects_writer.h"
#include "pack/writer.h"
#include "runner/runner.h"
#include "unit/support/console_capture.h"
#include "unit/support/log_builtin.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

struct GameSpec {
  std::vector<std::string> code;  // assembly of each code entry
  std::vector<ObjectDef> objects;
  std::vector<TimeLineDef> timeLines;
  std::vector<ScriptOut> scripts;  // name, code entry
  uint32_t lastInstanceId = 100000;
  int version = 13;
};

// An event whose code is entry `entry`.
inline EventDef Ev(int32_t type, int32_t subtype, int32_t entry) {
  EventDef e;
  e.type = type;
  e.subtype = subtype;
  e.codeIndex = entry;
  return e;
}

inline ObjectDef Obj(const std::string& name, std::vector<EventDef> events = {}, int32_t parent = -100,
                     int32_t depth = 0) {
  ObjectDef o;
  o.name = name;
  o.events = std::move(events);
  o.parent = parent;
  o.depth = depth;
  return o;
}

class GameTest : public ::testing::Test {
 public:
  // What the test built-in log() saw, one text per call ("1", "2 100001", ...).
  static inline std::vector<std::string>& trace = LogBuiltin::lines;
  std::vector<std::string> errors;  // "ERROR!!! :: " lines of the debug console
  ConsoleCapture outputCapture{OutputConsole};
  std::string& output = outputCapture.text;  // the output console
  int dbgSink = 0;

  void SetUp() override {
    DebugConsole.SetEchoToStdout(false);
    dbgSink = DebugConsole.AddSink([this](const char* t) {
      std::string s = t;
      if (s.rfind("ERROR!!! :: ", 0) == 0) errors.push_back(s.substr(12));
    });
    Runner_ResetState();
    Runner().newRoom = kNewRoomNone;
    Error_ResetState();
    Error_Settings() = ErrorSettings{};
    Error_Settings().dialogsEnabled = false;
    Error_SetExitFunction([](int) {});
    Function_ClearTable();
    Function_RegisterAll(Instance_Builtins());
    Function_RegisterAll(Event_Builtins());
    Function_RegisterAll(Object_Builtins());
    Function_RegisterAll(TimeLine_Builtins());
    LogBuiltin::Register();
    GameData_ClearReaders();
    Variable_ClearBuiltinBinders();
    Variable_AddBuiltinBinder(Instance_BindVariables);
    Variable_AddBuiltinBinder(Object_BindVariables);
    Variable_Init();
    Variable_PrepareGlobals();
    VM_RegisterChunkReaders();
    Script_RegisterChunkReader();
    Function_RegisterChunkReader();
    Object_RegisterChunkReaders();
    Object_InstallErrorHooks();
    Instance_InstallInterfaces();
    VM_SetScriptResolver(Script_VMResolve);
    VM_SetErrorHandler([](const char* m) { ReportRuntimeError(m, true); });
    Event_ResetStamp();
  }

  void TearDown() override {
    Instance_Shutdown();
    Object_Clear();
    Script_Clear();
    VM_ClearCodeEntries();
    GameData_ClearReaders();
    GameData_Free();
    Function_ClearTable();
    Function_SetScriptLookup(nullptr);
    VM_SetErrorHandler(nullptr);
    VM_SetScriptResolver(nullptr);
    VM_SetInstances(nullptr);
    Variable_SetInstanceAccess(nullptr);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Error_SetExitFunction(nullptr);
    Error_Hooks() = ErrorReportHooks{};
    DebugConsole.RemoveSink(dbgSink);
    DebugConsole.SetEchoToStdout(true);
  }

  static std::vector<uint8_t> Build(const GameSpec& g) {
    GameDataWriter w;
    Gen8Fields gen;
    gen.lastInstanceId = g.lastInstanceId;
    gen.version = g.version;
    // Before version 8 the room order starts at word 9, and the reader still reads
    // the fields after it: a longer room order keeps them inside the chunk.
    if (g.version < 8) gen.roomOrder.assign(20, 0);
    WriteGen8(w, gen);
    WriteOptn(w, OptnFields{});
    WriteScripts(w, g.scripts, false);
    WriteCodeAndObjects(w, g);
    return w.Finish();
  }

  // The chunks after the game's own header ones: the assembled code entries, the
  // time lines and the objects.
  static void WriteCodeAndObjects(GameDataWriter& w, const GameSpec& g) {
    if (!g.code.empty()) {
      ChunkBuilder& code = w.AddChunk("CODE");
      code.BeginList(static_cast<uint32_t>(g.code.size()));
      for (size_t i = 0; i < g.code.size(); ++i) {
        VMProgram p;
        std::string error;
        EXPECT_TRUE(VM_Assemble(g.code[i], p, error)) << error << "\n" << g.code[i];
        code.BeginRecord(static_cast<uint32_t>(i));
        code.StringRef("entry" + std::to_string(i));
        code.Out().U32(static_cast<uint32_t>(p.bytes.size()));
        code.Out().Raw(p.bytes.data(), p.bytes.size());
      }
    }
    WriteTimeLines(w, g.timeLines);
    WriteObjects(w, g.objects, g.version);
  }

  // Loads the file and runs the preparation steps of scripts, time lines and objects.
  bool LoadBytes(const std::vector<uint8_t>& bytes) {
    GameData_SetBlock(bytes.data(), bytes.size());
    if (!GameData_Prepass({}) || !LoadGameData({})) return false;
    Instance_ResetIds(GameData_Get().info.lastInstanceId);
    return Script_Prepare() && TimeLine_Prepare() && Object_Prepare();
  }
  bool Load(const GameSpec& g) { return LoadBytes(Build(g)); }

  static std::string Trace() {
    std::string s;
    for (const std::string& t : trace) s += (s.empty() ? "" : ",") + t;
    return s;
  }

  // Built-in variables by name.
  static double Get(CInstance* i, const char* name, int32_t index = -1) {
    Value v{};
    EXPECT_TRUE(Variable_GetInstance(i, Variable_Find(name), index, &v)) << name;
    double d = v.AsReal();
    Value_Free(&v);
    return d;
  }
  static bool Set(CInstance* i, const char* name, double value, int32_t index = -1) {
    Value v = Value_Real(value);
    return Variable_SetInstance(i, Variable_Find(name), index, &v);
  }

  // The ids of the active list, in order.
  static std::vector<int32_t> ActiveIds() {
    std::vector<int32_t> ids;
    for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next) ids.push_back(i->id);
    return ids;
  }
};

// Assembly helpers: log(n) and log(n, value of a self variable).
inline std::string LogNumber(int n) {
  return "push.e " + std::to_string(n) + "\nconv.i.v\ncall.i log(1)\npopz.v\n";
}
inline std::string Call(const std::string& fn, std::vector<int> args) {
  std::string s;
  for (auto it = args.rbegin(); it != args.rend(); ++it) s += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
  return s + "call.i " + fn + "(" + std::to_string(args.size()) + ")\npopz.v\n";
}
