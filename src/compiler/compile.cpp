// Compiling one piece of code, and the runtime's names.
#include "code/constants.h"
#include "code/functions.h"
#include "compiler/compiler.h"
#include "compiler/emitter.h"
#include "variable/variable.h"

// Every field of out is reset first, so a reused CompileResult keeps nothing from an earlier
// compile. Only an expression whose parsed root is already a constant becomes Constant kind;
// statements never do. On an emit failure, out.tree stays empty and out.ok false.
bool Compiler_Compile(std::string_view source, const CompileOptions& options, ICompileNames& names,
                      CompileResult& out) {
  out.ok = false;
  out.error.clear();
  out.tree.reset();
  Value_Free(&out.constant);
  out.code = CompiledCode{};
  std::unique_ptr<CodeTree> tree;
  if (!Compiler_Parse(source, options.expression, names, tree, out.error)) return false;
  // For example, an expression the parser folded to a single constant node, such as one reading
  // 2+3, takes this branch, and no byte code is emitted for it.
  if (options.expression && tree->root->kind == kTokConstant) {
    tree->kind = CompiledKind::Constant;
    Value_Copy(&out.constant, &tree->root->constant);
  } else if (options.generateCode) {
    if (!Compiler_Emit(*tree, names, options, out.code, out.error)) return false;
  }
  // The tree is kept even when byte code was produced, because the tree interpreter and the CCode
  // hooks use it.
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
  // Any other identifier is spelled as its decimal number, so id 100003 gives "100003".
  if (const BuiltinFunction* f = Function_GetBuiltin(id)) return f->name;
  return std::to_string(id);
}

bool RuntimeNames::FindConstant(const char* name, Value* out) {
  int32_t index = -1;
  // Asset names are looked up before constants and yield the asset's index as a real.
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

// ---- The project's names -----------------------------------------------------------

BuildNames::~BuildNames() {
  // The constants hold copies made by AddConstant, and only the destructor frees them.
  for (auto& c : constants_) Value_Free(&c.second);
}

void BuildNames::AddScript(const std::string& name) {
  // try_emplace keeps the first index for a repeated name, but scripts_ still grows. Script i
  // therefore stays at position i, and the name resolves to its earliest script.
  scriptIndex_.try_emplace(name, static_cast<int32_t>(scripts_.size()));
  scripts_.push_back(name);
}

void BuildNames::AddExtensionFunction(const std::string& name, int32_t argCount) {
  // Searched in the order added; the first matching name wins.
  extensions_.emplace_back(name, argCount);
}

void BuildNames::AddResource(const std::string& name, int32_t index) { resources_.emplace_back(name, index); }

void BuildNames::AddConstant(const std::string& name, const Value& value) {
  Value copy{};
  Value_Copy(&copy, &value);
  // The copy is owned by constants_ and freed in the destructor; the caller keeps its own value.
  constants_.emplace_back(name, copy);
}

int32_t BuildNames::FindFunction(const char* name) {
  // Lookup order is scripts, then extensions, then built-ins. For example, the second script added
  // resolves to kScriptFunctionBase + 1.
  if (auto it = scriptIndex_.find(name); it != scriptIndex_.end()) return kScriptFunctionBase + it->second;
  for (size_t i = 0; i < extensions_.size(); ++i)
    if (extensions_[i].first == name) return kExtensionFunctionBase + static_cast<int32_t>(i);
  return Function_FindBuiltin(name);
}

int32_t BuildNames::FunctionArgCount(int32_t id) {
  // The ranges are tested from the extension base down to the script base, so each test needs the
  // range above it ruled out first.
  if (id >= kExtensionFunctionBase) {
    size_t i = static_cast<size_t>(id - kExtensionFunctionBase);
    // An extension id beyond the registered ones gives kUnknownArgCount rather than an argument
    // count.
    return i < extensions_.size() ? extensions_[i].second : kUnknownArgCount;
  }
  // Scripts accept any number of arguments.
  if (id >= kScriptFunctionBase) return -1;
  const BuiltinFunction* f = Function_GetBuiltin(id);
  return f ? f->argumentCount : kUnknownArgCount;
}

std::string BuildNames::FunctionName(int32_t id) {
  if (id >= kExtensionFunctionBase) {
    size_t i = static_cast<size_t>(id - kExtensionFunctionBase);
    return i < extensions_.size() ? extensions_[i].first : std::string();
  }
  if (id >= kScriptFunctionBase) {
    size_t i = static_cast<size_t>(id - kScriptFunctionBase);
    return i < scripts_.size() ? scripts_[i] : std::string();
  }
  const BuiltinFunction* f = Function_GetBuiltin(id);
  return f ? f->name : std::string();
}

bool BuildNames::FindConstant(const char* name, Value* out) {
  for (const auto& [n, index] : resources_)
    if (n == name) {
      *out = Value_Real(index);
      return true;
    }
  const Value* found = nullptr;
  // The search runs from last to first, so the latest AddConstant of a name wins. The overall
  // order is resources, then project constants, then built-in constants.
  for (size_t i = constants_.size(); i-- > 0 && !found;)
    if (constants_[i].first == name) found = &constants_[i].second;
  // Built-in constants are consulted only when the project defines no constant of that name.
  if (!found) found = Constant_FindExact(name);
  if (!found) return false;
  *out = Value{};
  Value_Copy(out, found);
  return true;
}

int32_t BuildNames::FindVariable(const char* name) {
  // Built-in variables resolve first. An unknown name is added as a new user variable on its first
  // lookup. For example, "hp" gives kUserVariableBase + 0, then "mp" gives + 1, and "hp" again
  // gives + 0.
  int32_t builtin = Variable_FindBuiltin(name);
  if (builtin >= 0) return builtin;
  if (auto it = variableIndex_.find(name); it != variableIndex_.end()) return kUserVariableBase + it->second;
  // At the limit it returns -1 and adds nothing.
  if (variables_.size() >= static_cast<size_t>(kMaxUserVariables)) return -1;
  const int32_t index = static_cast<int32_t>(variables_.size());
  variables_.emplace_back(name);
  variableIndex_.emplace(name, index);
  // Keeps globalVars_ the same length as variables_, so any user id that is in range indexes both.
  globalVars_.push_back(false);
  return kUserVariableBase + index;
}

std::string BuildNames::VariableName(int32_t id) {
  // Identifiers below the user base belong to the runtime's table.
  if (id < kUserVariableBase) return Variable_GetName(id);
  size_t i = static_cast<size_t>(id - kUserVariableBase);
  return i < variables_.size() ? variables_[i] : std::string();
}

void BuildNames::DeclareGlobal(int32_t id) {
  // The id test rejects built-in variables, so only user variables can be marked global here.
  size_t i = static_cast<size_t>(id - kUserVariableBase);
  if (id >= kUserVariableBase && i < globalVars_.size()) globalVars_[i] = true;
}

bool BuildNames::IsGlobalVar(int32_t id) {
  size_t i = static_cast<size_t>(id - kUserVariableBase);
  // The emitter consults this through BindTarget when bindGlobalVars is set.
  return id >= kUserVariableBase && i < globalVars_.size() && globalVars_[i];
}
