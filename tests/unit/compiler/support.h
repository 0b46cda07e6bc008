// Compiles source text with the runtime's names and runs it on the virtual
// machine and on the tree interpreter, with a fresh variable state, fake
// instances and a few test built-ins.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "code/constants.h"
#include "code/functions.h"
#include "compiler/compiler.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "unit/support/code_state.h"
#include "unit/support/show_value.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

// log and vmErrors are static because the registered callbacks are plain functions with no access
// to the test object. SetUp and each run clear them.
class CompilerTest : public ::testing::Test {
 public:
  static inline std::vector<std::string> log;
  static inline std::vector<std::string> vmErrors;

  // Joins the shown arguments with single spaces, adds the "[id] " prefix for any instance other
  // than 100001, and returns the argument count. For example, print(a, b) evaluates to 2.
  static void Print(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
    std::string s;
    for (int i = 0; i < argc; ++i) s += (i ? " " : "") + ShowValue(args[i]);
    // A null self counts as the main instance, so its line gets no prefix.
    int32_t id = self ? AsTestInstance(self)->id : 100001;
    if (id != 100001) s = "[" + std::to_string(id) + "] " + s;  // not the main self
    log.push_back(s);
    result = Value_Real(argc);
  }
  // Backs inc. It reads only args[0], matching its registration with one argument.
  static void One(Value& result, CInstance*, CInstance*, int, Value* args) {
    result = Value_Real(args[0].AsReal() + 1);
  }
  static void Text(Value& result, CInstance*, CInstance*, int, Value* args) {
    result = Value_String(args[0].AsText());
  }
  // Installed as the VM error handler. RunVm reports only the first recorded message.
  static void RecordVmError(const char* message) { vmErrors.push_back(message); }

 protected:
  // The code state is reset before the built-ins are registered and the constants redefined. The
  // instance list is handed to both the variables and the VM before VM_Init.
  void SetUp() override {
    ResetCodeState();
    // print is registered with -1, while inc and text take 1. The tests call print with any number
    // of arguments, including none.
    Function_Register("print", Print, -1);
    Function_Register("inc", One, 1);
    Function_Register("text", Text, 1);
    Constant_Clear();
    for (auto [name, v] : {std::pair{"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5},
                           {"local", -7}, {"true", 1}, {"false", 0}, {"obj_a", 0}, {"obj_b", 1}})
      Constant_DefineReal(name, v);
    log.clear();
    vmErrors.clear();
    VM_SetErrorHandler(RecordVmError);
    Variable_SetInstanceAccess(&instances);
    VM_SetInstances(&instances);
    VM_Init();
  }
  // Deletes the fake instances and detaches the handler and instance access before shutting down
  // the variable and function tables.
  void TearDown() override {
    for (TestInstance* i : owned) delete i;
    owned.clear();
    VM_SetErrorHandler(nullptr);
    VM_SetInstances(nullptr);
    Variable_SetInstanceAccess(nullptr);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Function_ClearTable();
    Constant_Clear();
  }

  // Make records the new instance in owned, so TearDown deletes it.
  CInstance* MakeInstance(int32_t id, int32_t object) { return instances.Make(id, object, owned); }

  // The compile-error text, or "" when it compiles.
  std::string CompileError(const std::string& source, bool expression = false) {
    CompileOptions o;
    o.expression = expression;
    CompileResult r;
    Compiler_Compile(source, o, names, r);
    return r.ok ? "" : r.error;
  }

  // The tree after phase 4, or "error: ..." text.
  std::string Tree(const std::string& source, bool expression = false) {
    std::unique_ptr<CodeTree> tree;
    std::string error;
    // A parse failure returns the message with an "error: " prefix instead of a tree.
    if (!Compiler_Parse(source, expression, names, tree, error)) return "error: " + error;
    return Compiler_DumpTree(tree->root, &names);
  }

  // Mnemonics and operands of the generated code, one per line after the byte
  // offset (branch targets are byte offsets too).
  std::string Disasm(const std::string& source, bool expression = false) {
    CompileOptions o;
    o.expression = expression;
    CompileResult r;
    if (!Compiler_Compile(source, o, names, r)) return "error: " + r.error;
    auto p = r.code.ToProgram();
    std::string out;
    // Each step advances pc by the instruction's size. A size of 0 ends the walk so it cannot loop
    // forever.
    for (uint32_t pc = 0; pc < p->length;) {
      std::string line;
      // This call supplies only the size; the text comes from VM_DisassembleInstruction.
      uint32_t size = VM_DisassembleLine(*p, pc, line);
      if (!size) break;
      char at[16];
      // The offset is printed as four lowercase hex digits, so 12 becomes "000c".
      std::snprintf(at, sizeof at, "%04x: ", pc);
      out += at + Strip(VM_DisassembleInstruction(*p, pc)) + "\n";
      pc += size;
    }
    return out;
  }

  struct Outcome {
    std::string result;  // returned value, or "error: ..."
    std::vector<std::string> log;
  };

  // Compile errors return "compile error: ..." with an empty log. A constant is copied without
  // running. Empty byte code leaves the default result, which shows as "0". Any recorded VM error
  // replaces the result with "error: " and the first message.
  Outcome RunVm(const std::string& source, CInstance* self, CInstance* other = nullptr, bool expression = false) {
    Outcome o;
    CompileOptions opt;
    opt.expression = expression;
    CompileResult r;
    if (!Compiler_Compile(source, opt, names, r)) {
      o.result = "compile error: " + r.error;
      return o;
    }
    log.clear();
    vmErrors.clear();
    Value result{};
    if (r.tree->kind == CompiledKind::Constant) {
      Value_Copy(&result, &r.constant);
    } else if (!r.code.bytes.empty()) {
      auto p = r.code.ToProgram();
      // other defaults to self when not given.
      VM_Execute("test", self, other ? other : self, *p, &result, nullptr, nullptr);
    }
    o.result = vmErrors.empty() ? ShowValue(result) : "error: " + vmErrors[0];
    Value_Free(&result);
    o.log = log;
    return o;
  }

  // Compiles with generateCode off, so only the tree is kept. Compiler_RunTree reports failures
  // through error. vmErrors is not touched here.
  Outcome RunTree(const std::string& source, CInstance* self, CInstance* other = nullptr, bool expression = false) {
    Outcome o;
    CompileOptions opt;
    opt.expression = expression;
    opt.generateCode = false;
    CompileResult r;
    if (!Compiler_Compile(source, opt, names, r)) {
      o.result = "compile error: " + r.error;
      return o;
    }
    log.clear();
    Value result{};
    std::string error;
    bool ok = Compiler_RunTree(*r.tree, self, other ? other : self, &result, error);
    o.result = ok ? ShowValue(result) : "error: " + error;
    Value_Free(&result);
    o.log = log;
    return o;
  }

  // Turns each run of spaces into one space and drops leading and trailing spaces, since a space
  // is added only before a following character. For example, "push.d   1 " becomes "push.d 1".
  static std::string Strip(std::string s) {
    // "mnemonic   operand" -> "mnemonic operand"
    std::string out;
    bool space = false;
    for (char c : s) {
      if (c == ' ') {
        space = true;
        continue;
      }
      if (space && !out.empty()) out += ' ';
      space = false;
      out += c;
    }
    return out;
  }

  RuntimeNames names;
  FakeInstances instances;
  std::vector<TestInstance*> owned;
};

// Every line gets a trailing newline, so an empty log joins to "" and a print() with no arguments
// joins to "\n".
inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}
