// Runs assembly on the virtual machine with a fresh variable state, fake
// instances, a few test built-ins and a table of test scripts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "code/functions.h"
#include "core/console.h"
#include "core/memory.h"
#include "platform/message.h"
#include "unit/support/code_state.h"
#include "unit/support/show_value.h"
#include "gamedata/gamedata.h"
#include "value/report.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

// What one run left behind.
struct RunResult {
  bool ok = false;
  std::string value;  // the result: a number as %.15g, a text in quotes, "<none>" when not set
  std::vector<std::string> errors;
  std::string Error() const { return errors.empty() ? "" : errors[0]; }
};

// A case of a table: the program and what it gives ("error: ..." for a report).
struct VmCase {
  const char* program;
  const char* expected;
};
inline std::string Outcome(const RunResult& r) { return r.ok ? r.value : "error: " + r.Error(); }

class VmTest : public ::testing::Test {
 public:
  static inline std::vector<std::string> errors;
  static inline std::vector<std::string> log;  // what the test built-ins saw
  static inline std::map<int32_t, VMProgram*> scripts;
  static inline std::map<int32_t, std::string> scriptNames;

  static void RecordError(const char* message) { errors.push_back(message); }

  static bool ResolveScript(int32_t index, const VMBuffer** code, const char** name, const VMBuffer** debugInfo,
                            const char** source) {
    auto it = scripts.find(index);
    if (it == scripts.end()) return false;
    *code = it->second;
    *name = scriptNames[index].c_str();
    *debugInfo = nullptr;
    *source = nullptr;
    return true;
  }

  // Built-ins: record their arguments, or report self.
  static std::string Show(const Value& v) { return ShowValue(v, 15); }
  static void Record(Value& result, CInstance* self, CInstance* other, int argc, Value* args) {
    std::string s = "record(";
    for (int i = 0; i < argc; ++i) s += (i ? "," : "") + Show(args[i]);
    log.push_back(s + ")");
    result = Value_Real(argc);
  }
  static void Visit(Value& result, CInstance* self, CInstance* other, int argc, Value* args) {
    log.push_back("visit " + std::to_string(self ? AsTestInstance(self)->id : -1) + " other " +
                  std::to_string(other ? AsTestInstance(other)->id : -1));
  }
  static void Concat3(Value& result, CInstance*, CInstance*, int argc, Value* args) {
    // Declared with three arguments: reads them all whatever the call passed.
    result = Value_String((Show(args[0]) + Show(args[1]) + Show(args[2])).c_str());
  }

 protected:
  void SetUp() override {
    ResetCodeState();
    recordId = Function_Register("record", Record, -1);
    visitId = Function_Register("visit", Visit, 0);
    concatId = Function_Register("concat3", Concat3, 3);
    errors.clear();
    log.clear();
    scripts.clear();
    scriptNames.clear();
    VM_SetErrorHandler(RecordError);
    VM_SetScriptResolver(ResolveScript);
    Variable_SetInstanceAccess(&instances);
    VM_SetInstances(&instances);
    VM_Init();
    // Warm the local-list pool: its lists live for the whole run.
    for (int i = 0; i < 4; ++i) Variable_PushLocals();
    for (int i = 0; i < 4; ++i) Variable_PopLocals();
    VM_ReleaseStackPool();
    blocks = Mem_GetStats().blocksInUse;
  }
  void TearDown() override {
    programs.clear();
    for (TestInstance* i : owned) delete i;
    owned.clear();
    VM_SetErrorHandler(nullptr);
    VM_SetScriptResolver(nullptr);
    VM_SetInstances(nullptr);
    Variable_SetInstanceAccess(nullptr);
    Variable_SetArgumentCount(0);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Function_ClearTable();
  }

  VMProgram& Assemble(const std::string& text) {
    programs.push_back(std::make_unique<VMProgram>());
    std::string error;
    EXPECT_TRUE(VM_Assemble(text, *programs.back(), error)) << error << "\n" << text;
    return *programs.back();
  }
  void AddScript(int32_t index, const std::string& name, const std::string& text) {
    scripts[index] = &Assemble(text);
    scriptNames[index] = name;
  }
  CInstance* MakeInstance(int32_t id, int32_t object) { return instances.Make(id, object, owned); }

  RunResult Run(const std::string& text, CInstance* self = nullptr, CInstance* other = nullptr) {
    VMProgram& p = Assemble(text);
    RunResult r;
    errors.clear();
    Value result = Value_Undefined();
    r.ok = VM_Execute("test", self, other, p, &result, nullptr, nullptr);
    r.value = result.IsUndefined() ? "<none>" : Show(result);
    Value_Free(&result);
    r.errors = errors;
    return r;
  }
  // The result of a program that must run without error.
  std::string Eval(const std::string& text, CInstance* self = nullptr) {
    RunResult r = Run(text, self);
    EXPECT_TRUE(r.ok) << text << "\nerror: " << r.Error();
    return r.value;
  }
  // Each test instance holds one variable-list block of its own.
  int64_t NewBlocks() const {
    VM_ReleaseStackPool();  // stacks kept for reuse are not leaks
    return Mem_GetStats().blocksInUse - blocks - static_cast<int64_t>(owned.size());
  }
  // Runs a program twice and gives the first outcome; the second run, with every
  // pool warm and every variable made, must not leave a block behind.
  std::string Checked(const std::string& program) {
    std::string first = Outcome(Run(program));
    int64_t before = Mem_GetStats().blocksInUse;
    std::string second = Outcome(Run(program));
    EXPECT_EQ(Mem_GetStats().blocksInUse - before, 0) << "leaked blocks: " << program;
    EXPECT_EQ(first, second) << program;
    return first;
  }

  FakeInstances instances;
  std::vector<TestInstance*> owned;
  std::vector<std::unique_ptr<VMProgram>> programs;
  int32_t recordId = 0, visitId = 0, concatId = 0;
  int64_t blocks = 0;
};
