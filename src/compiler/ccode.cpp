// The compiler behind CCode: compiling text code and running it on the tree
// interpreter ("-oldexec").
#include <cctype>

#include "code/code.h"
#include "code/scripts.h"
#include "compiler/compiler.h"
#include "vm/disasm.h"

namespace {

// Starts true, and only Compiler_SetGenerateCode changes it. Each Compiler_CompileCCode call reads
// it, so a change affects only code compiled afterwards. When it is false, only the tree is kept
// and code->code is left as it was.
bool g_generateCode = true;

void FreeTree(void* tree) { delete static_cast<CodeTree*>(tree); }

// Adapts Script_Execute to the TreeHooks::runScript signature. Script_Execute takes result before
// args. On failure, the runtime's last error text is copied into error.
bool RunScript(int32_t index, CInstance* self, CInstance* other, int argc, Value* args, Value* result,
               std::string& error) {
  if (Script_Execute(index, self, other, argc, result, args)) return true;
  error = Code_LastError();
  return false;
}

}  // namespace

void Compiler_SetGenerateCode(bool on) {
  g_generateCode = on;
  // Installs the script hook on every call, whichever way the flag is set.
  Compiler_TreeHooks().runScript = RunScript;
}

bool Compiler_CompileCCode(CCode* code, std::string& error) {
  // Whitespace in the name becomes underscores before the recompile check, so even a call that
  // fails renames the code.
  for (char& c : code->name)
    if (std::isspace(static_cast<unsigned char>(c))) c = '_';
  if (code->compiled) {
    error = "Internal Error: Recompiling compiled code.";
    return false;
  }
  // Installs the hook only when none is set, so a hook installed earlier stays.
  if (!Compiler_TreeHooks().runScript) Compiler_TreeHooks().runScript = RunScript;
  CompileOptions options;
  options.expression = code->kind == CodeKind::Expression;
  options.generateCode = g_generateCode;
  RuntimeNames names;
  CompileResult result;
  if (!Compiler_Compile(code->source, options, names, result)) {
    error = result.error;
    return false;
  }
  // Only an expression that folded to a constant gets here. Switching the kind makes
  // Compiler_RunCCode copy the constant instead of running the tree.
  if (result.tree->kind == CompiledKind::Constant) {
    code->kind = CodeKind::Constant;
    Value_Free(&code->constant);
    Value_Copy(&code->constant, &result.constant);
  }
  // The tree's ownership passes to code. freeTree lets code delete it as a CodeTree later.
  CodeTree* tree = result.tree.release();
  code->tree = tree;
  code->freeTree = FreeTree;
  if (g_generateCode) {
    // Points into tree->source, so it stays valid only while the tree lives.
    code->debugSource = tree->source.c_str();
    // The bytes are empty for constant code or an empty program. In that case any earlier program
    // and debug information are kept.
    if (!result.code.bytes.empty()) {
      // A previous program is deleted only when code owns it.
      if (code->ownsCode) delete code->code;
      code->code = result.code.ToProgram().release();
      code->ownsCode = true;
      // Text the packer marked with "#line" directives reports its lines as packed
      // byte code does; other text keeps no debug information.
      if (!code->debugInfo && code->source.find("#line ") != std::string::npos)
        code->debugInfo = result.code.DebugProgram().release();
    }
  }
  return true;
}

bool Compiler_RunCCode(CCode* code, CInstance* self, CInstance* other, Value* result) {
  if (!code->compiled || !code->tree) {
    Code_SetLastError("Internal Error: Executing non-compiled code->");
    return false;
  }
  // Constant code needs no instances, and result may be null.
  if (code->kind == CodeKind::Constant) {
    if (result) {
      Value_Free(result);
      Value_Copy(result, &code->constant);
    }
    return true;
  }
  // Statement and expression trees need both instances.
  if (!self || !other) {
    Code_SetLastError("Internal Error: Executing code for nil instance.");
    return false;
  }
  std::string error;
  // The tree interpreter's error text becomes the runtime's last error.
  if (!Compiler_RunTree(*static_cast<CodeTree*>(code->tree), self, other, result, error)) {
    Code_SetLastError(error);
    return false;
  }
  return true;
}
