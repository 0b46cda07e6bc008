// Compiling one piece of code, and the runtime's names.
#include "code/constants.h"
#include "code/functions.h"
#include "compiler/compiler.h"
#include "compiler/emitter.h"
#include "variable/variable.h"

bool Compiler_Compile(std::string_view source, const CompileOptions& options, ICompileNames& names,
                      CompileResult& out) {
  out.ok = false;
  out.error.clear();
  out.tree.reset();
  Value_Free(&out.constant);
  out.code = CompiledCode{};
  std::unique_ptr<CodeTree> tree;
  if (!Compiler_Parse(source, options.expression, names, tree, out.error)) return false;
  if (options.expression && tree->root->kind == kTokConstant) {
    tree->kind = CompiledKind::Constant;
    Value_Copy(&out.constant, &tree->root->constant);
  } else if (options.generateCode) {
    if (!Compiler_Emit(*tree, names, options, out.code, out.error)) return false;
  }
  out.tree = std::move(tree);
  out.ok = true;
  return true;
}

// ---- The runtime's tables ----------------------------------------------------------

int32_t RuntimeNames::FindFunction(const char* name) { return Function_Find(name); }

int32_t RuntimeNames::FunctionArgCount(int32_t id) { return Function_GetArgCount(id); }

// Names of call sites matter only for relocatable output; at run time the
// identifiers are bound already, so scripts and extension functions go by number.
std::string RuntimeNames::FunctionName(int32_t id) {
  if (const BuiltinFunction* f = Function_GetBuiltin(id)) return f->name;
  return std::to_string(id);
}

bool RuntimeNames::FindConstant(const char* name, Value* out) {
  int32_t index = -1;
  if (Asset_Find(name, &index) != AssetKind::Unknown) {
    *out = Value_Real(index);
    return true;
  }
  if (const Value* v = Constant_FindExact(name)) {
    *out = Value{};
    Value_Copy(out, v);
    return true;
  }
  return false;
}

int32_t RuntimeNames::FindVariable(const char* name) { return Variable_Find(name); }

std::string RuntimeNames::VariableName(int32_t id) { return Variable_GetName(id); }

void RuntimeNames::DeclareGlobal(int32_t id) { Variable_DeclareGlobal(id); }

bool RuntimeNames::IsGlobalVar(int32_t id) { return Variable_IsGlobalVar(id); }
