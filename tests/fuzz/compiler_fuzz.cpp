// Arbitrary text through the whole compiler (lexer, names, parser, folding,
// byte-code generation and the in-memory program): no crash, no hang, no leak,
// nesting capped with an error. Expressions, which cannot loop, also run on the
// tree interpreter and on the virtual machine.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "code/constants.h"
#include "code/functions.h"
#include "compiler/compiler.h"
#include "core/console.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

namespace {
void Nothing(Value&, CInstance*, CInstance*, int, Value*) {}
void IgnoreVmError(const char*) {}  // returning ends the run
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OutputConsole.SetEchoToStdout(false);
  Variable_InitBuiltins();
  Function_Register("f", Nothing, -1);
  Function_Register("g", Nothing, 1);
  Function_Register("h", Nothing, 2);
  for (auto [name, v] : {std::pair{"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5},
                         {"local", -7}, {"true", 1}, {"false", 0}})
    Constant_DefineReal(name, v);
  VM_SetErrorHandler(IgnoreVmError);
  std::atexit([] {
    Constant_Clear();
    Function_ClearTable();
    Variable_Shutdown();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  CompileOptions options;
  options.expression = data[0] & 1;
  options.generateCode = !(data[0] & 2);
  options.bindGlobalVars = data[0] & 4;
  std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
  RuntimeNames names;
  CompileResult result;
  if (Compiler_Compile(source, options, names, result)) {
    if (!result.tree) std::abort();
    if (!result.code.bytes.empty()) {
      auto program = result.code.ToProgram();
      // Every generated instruction decodes.
      std::string text = VM_Disassemble(*program);
      if (text.empty()) std::abort();
    }
    Compiler_DumpTree(result.tree->root);
    // Expressions always end: run them on both engines.
    if (options.expression) {
      Value a{}, b{};
      std::string error;
      Compiler_RunTree(*result.tree, nullptr, nullptr, &a, error);
      if (!result.code.bytes.empty()) {
        auto program = result.code.ToProgram();
        VM_Execute("fuzz", nullptr, nullptr, *program, &b, nullptr, nullptr);
      }
      Value_Free(&a);
      Value_Free(&b);
    }
  } else if (result.error.empty()) {
    std::abort();
  }
  return 0;
}
