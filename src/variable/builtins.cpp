// variable_global_* and variable_local_*: variables named by text at run time.
// They read and write element 0 (or the given element), never the whole value.
#include "variable/builtins.h"

#include "value/report.h"
#include "variable/variable.h"

namespace {

enum class Scope { Global, Local };

// The identifier named by argument 0 (added when new); -1 after a report when
// the call cannot go on.
int32_t NameArgument(int argc, Value* args, int needed) {
  // The count is checked before args[0] is read.
  if (argc < needed) {
    CodeError_Report(false, "Illegal argument count");
    return -1;
  }
  const char* name = Arg_Text(args[0]);
  // When Arg_Text yields no text, the call is reported and goes no further.
  if (!name) {
    CodeError_Report(false, "Illegal argument type");
    return -1;
  }
  return Variable_Find(name);
}

// Index arguments are rounded; 32000 and above cannot name an element.
bool IndexArgument(const Value& arg, int32_t& index) {
  index = Arg_Index(arg);
  // Example: 31999 is the last column of row 0, while 32000 would spill into row 1, column 0.
  // Negative indices are not rejected here.
  if (index >= kArrayRowStride) {
    CodeError_Report(false, "Array index >= 32000");
    return false;
  }
  return true;
}

bool Read(Scope scope, CInstance* self, int32_t id, int32_t index, Value* out) {
  return scope == Scope::Global ? Variable_GetGlobal(id, index, out) : Variable_GetInstance(self, id, index, out);
}

void Write(Scope scope, CInstance* self, int32_t id, int32_t index, const Value* value) {
  if (scope == Scope::Global)
    Variable_SetGlobal(id, index, value);
  else
    Variable_SetInstance(self, id, index, value);
}

void GetInto(Value& result, Scope scope, CInstance* self, int32_t id, int32_t index) {
  // The read writes into result without releasing it, so any earlier contents are freed first.
  Value_Free(&result);
  if (!Read(scope, self, id, index, &result)) {
    // On a failed read, whatever was left is released and the result becomes Real 0.
    Value_Free(&result);
    result = Value{};
  }
}

// Whether the variable exists: a built-in always does, a user variable once it
// has been set or declared. (A trial read would report an error for a plain
// value and, with unset reads allowed, find every name.)
template <Scope kScope>
void F_variable_global_exists(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 1);
  if (id < 0) return;
  bool exists;
  if (kScope == Scope::Global) {
    exists = Variable_Globals()->Find(id) != nullptr;
  } else if (id < kBuiltinIdentifierLimit) {
    exists = Variable_GetBuiltin(id) != nullptr;
  } else {
    IInstanceAccess* access = Variable_GetInstanceAccess();
    // With no self or no instance access the variable counts as missing.
    CVariableList* list = self && access ? access->VariablesOf(self) : nullptr;
    exists = list && list->Find(id);
  }
  result = Value_Real(exists ? 1 : 0);
}

template <Scope kScope>
void F_variable_global_get(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 1);
  // Index 0 rather than kWholeValue: on an array this returns its first element.
  if (id >= 0) GetInto(result, kScope, self, id, 0);
}

template <Scope kScope>
void F_array_get(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 2);
  int32_t i;
  // Short-circuiting means i is only read after IndexArgument has set it.
  if (id >= 0 && IndexArgument(args[1], i)) GetInto(result, kScope, self, id, i);
}

template <Scope kScope>
void F_variable_global_array2_get(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 3);
  int32_t i, j;
  // Example: i = 2, j = 5 gives ArrayIndex_Make index 64005.
  if (id >= 0 && IndexArgument(args[1], i) && IndexArgument(args[2], j))
    GetInto(result, kScope, self, id, ArrayIndex_Make(i, j));
}

template <Scope kScope>
void F_variable_global_set(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 2);
  // Writes index 0 rather than the whole value.
  if (id >= 0) Write(kScope, self, id, 0, &args[1]);
}

template <Scope kScope>
void F_array_set(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 3);
  int32_t i;
  if (id >= 0 && IndexArgument(args[1], i)) Write(kScope, self, id, i, &args[2]);
}

template <Scope kScope>
void F_variable_global_array2_set(Value& result, CInstance* self, CInstance*, int argc, Value* args) {
  int32_t id = NameArgument(argc, args, 4);
  int32_t i, j;
  if (id >= 0 && IndexArgument(args[1], i) && IndexArgument(args[2], j))
    Write(kScope, self, id, ArrayIndex_Make(i, j), &args[3]);
}

// Each entry holds the script name, the function and its argument count. The local variants reuse
// the same templates with Scope::Local.
const BuiltinDef kVariableBuiltins[] = {
    {"variable_global_exists", F_variable_global_exists<Scope::Global>, 1},
    {"variable_global_get", F_variable_global_get<Scope::Global>, 1},
    {"variable_global_array_get", F_array_get<Scope::Global>, 2},
    {"variable_global_array2_get", F_variable_global_array2_get<Scope::Global>, 3},
    {"variable_global_set", F_variable_global_set<Scope::Global>, 2},
    {"variable_global_array_set", F_array_set<Scope::Global>, 3},
    {"variable_global_array2_set", F_variable_global_array2_set<Scope::Global>, 4},
    {"variable_local_exists", F_variable_global_exists<Scope::Local>, 1},
    {"variable_local_get", F_variable_global_get<Scope::Local>, 1},
    {"variable_local_array_get", F_array_get<Scope::Local>, 2},
    {"variable_local_array2_get", F_variable_global_array2_get<Scope::Local>, 3},
    {"variable_local_set", F_variable_global_set<Scope::Local>, 2},
    {"variable_local_array_set", F_array_set<Scope::Local>, 3},
    {"variable_local_array2_set", F_variable_global_array2_set<Scope::Local>, 4},
};

}  // namespace

std::span<const BuiltinDef> Variable_Builtins() { return kVariableBuiltins; }
