// Built-in functions on values and arrays.
#include <cmath>
#include <cstring>

#include "core/memory.h"

#include "core/numeric.h"
#include "value/builtin.h"
#include "value/report.h"

// Rounds half to even and saturates to 32 bits, so 2.5 gives 2 and 3.5 gives 4. A String argument
// reads as Real 0 and gives 0.
int32_t Arg_Index(const Value& arg) { return RoundToInt32(arg.AsReal()); }

int32_t Arg_Trunc(const Value& arg, int argumentNumber) {
  // Only a Real passes. A String, Array or Undefined argument reports a fatal error and yields
  // index 0, in case the reporter returns.
  if (!arg.IsReal()) {
    CodeError_Report(true, "%s argument %d incorrect type expecting a Number or Pointer", CodeError_CallingBuiltin(),
                     argumentNumber);
    return 0;
  }
  return TruncToInt32(arg.real);
}

void Result_Real(Value& result, double d) {
  // Freed first so that a String or Array the result held is released and not leaked when it is
  // overwritten.
  Value_Free(&result);
  result = Value_Real(d);
}

void Result_Text(Value& result, std::string_view text) {
  Value_Free(&result);
  // Always allocates size + 1 bytes, so an empty view still gets its own one-byte text.
  char* owned = static_cast<char*>(MEM_ALLOC(text.size() + 1));
  if (!owned) {
    result = Value_String("");
    return;
  }
  // Guarded because an empty view may carry a null data pointer, which memcpy must not receive.
  if (!text.empty()) std::memcpy(owned, text.data(), text.size());
  owned[text.size()] = '\0';
  result = Value_TakeString(owned);
}

void Result_OwnedText(Value& result, char* owned) {
  Value_Free(&result);
  result = owned ? Value_TakeString(owned) : Value_String("");
}

void Result_Copy(Value& result, const Value& v) {
  // Without this guard, Value_Free would release the source before Value_Copy reads it.
  if (&result == &v) return;
  Value_Free(&result);
  Value_Copy(&result, &v);
}

namespace {

void F_is_real(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // The kind is compared directly, so the answer reflects only the stored kind and not the
  // content. A call with no arguments gives 0.
  Result_Real(result, argc >= 1 && args[0].kind == static_cast<uint32_t>(ValueKind::Real) ? 1 : 0);
}
void F_is_string(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, argc >= 1 && args[0].kind == static_cast<uint32_t>(ValueKind::String) ? 1 : 0);
}
void F_is_array(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, argc >= 1 && args[0].kind == static_cast<uint32_t>(ValueKind::Array) ? 1 : 0);
}

// The array argument 0 shares, when the call has the listed count and the
// argument is an Array with storage; otherwise the call does nothing.
ValueArray* ArrayArgument(int argc, Value* args, int expected) {
  // The count must match exactly, so array_height_2d called with two arguments returns its Real 0
  // result untouched.
  if (argc != expected) return nullptr;
  return args[0].AsArray();
}

void F_array_length_1d(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const ValueArray* a = argc >= 1 ? args[0].AsArray() : nullptr;
  // Only row 0 is measured. Rows of lengths 5, 2 and 7 give 5, and an array with no rows gives 0.
  Result_Real(result, a && a->rowCount > 0 ? a->rows[0].length : 0);
}

void F_array_height_2d(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const ValueArray* a = ArrayArgument(argc, args, 1);
  Result_Real(result, a ? a->rowCount : 0);
}

void F_array_length_2d(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  const ValueArray* a = ArrayArgument(argc, args, 2);
  if (!a) return;
  int32_t row = Arg_Index(args[1]);
  // An out-of-range row gives 0 rather than an error. A row of 1.5 rounds to 2.
  Result_Real(result, row >= 0 && row < a->rowCount ? a->rows[row].length : 0);
}

void GetAt(Value& result, Value* args, int32_t index) {
  // The old result is freed first because Value_GetElement writes into result without releasing
  // what it held.
  Value_Free(&result);
  Value_GetElement(&result, &args[0], index);
}

void F_array_get(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!ArrayArgument(argc, args, 2)) return;
  GetAt(result, args, Arg_Trunc(args[1], 1));
}

void F_ArrayGet2D(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (!ArrayArgument(argc, args, 3)) return;
  int32_t row = Arg_Trunc(args[1], 1);
  int32_t column = Arg_Trunc(args[2], 2);
  // Row and column are packed into one index, which Value_GetElement and ValueArray_SetElement
  // take for both forms.
  GetAt(result, args, ArrayIndex_Make(row, column));
}

// What the set call returns: Nothing leaves Real 0, Stored gives a copy of the stored value (the
// _pre forms), and Previous gives the element as it was before (the _post forms).
enum class SetResult { Nothing, Stored, Previous };

// Stores straight into the shared array: every holder sees the change.
void SetAt(Value& result, ValueArray* a, int32_t index, const Value* value, SetResult want) {
  Value previous{};
  // The old element is copied before the set overwrites it. A cell outside the current rows leaves
  // previous as Real 0.
  if (want == SetResult::Previous) {
    int32_t row = ArrayIndex_Row(index), column = ArrayIndex_Column(index);
    if (row >= 0 && row < a->rowCount && column >= 0 && column < a->rows[row].length)
      Value_Copy(&previous, &a->rows[row].items[column]);
  }
  bool stored = ValueArray_SetElement(a, index, value);
  Value_Free(&result);
  if (stored && want == SetResult::Stored) Value_Copy(&result, value);
  if (stored && want == SetResult::Previous) {
    // Moves the copy into result and empties previous, so the Value_Free below does not release
    // what result now holds.
    result = previous;
    previous = Value{};
  }
  // Releases the copy when the set failed or the caller did not want it.
  Value_Free(&previous);
}

template <SetResult kWant>
void F_array_set(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  ValueArray* a = ArrayArgument(argc, args, 3);
  if (!a) return;
  SetAt(result, a, Arg_Trunc(args[1], 1), &args[2], kWant);
}

template <SetResult kWant>
void F_ArraySet2D(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  ValueArray* a = ArrayArgument(argc, args, 4);
  if (!a) return;
  int32_t row = Arg_Trunc(args[1], 1);
  int32_t column = Arg_Trunc(args[2], 2);
  SetAt(result, a, ArrayIndex_Make(row, column), &args[3], kWant);
}

void F_math_set_epsilon(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // A non-Real argument leaves epsilon unchanged and reports nothing. A Real outside [0, 1), such
  // as 1, gets a fatal report. Every call with an argument returns that argument.
  if (argc < 1) return;
  if (args[0].IsReal()) {
    double x = args[0].real;
    if (x >= 0 && x < 1)
      Math_SetEpsilon(x);
    else
      CodeError_Report(true, "math_set_epsilon :: value should be between 0 and 1");
  }
  Value_Free(&result);
  Value_Copy(&result, &args[0]);
}

// Each argc here equals the count its handler passes to ArrayArgument. If the two differ, the
// handler silently does nothing.
const BuiltinDef kValueBuiltins[] = {
    {"is_real", F_is_real, 1},
    {"is_string", F_is_string, 1},
    {"is_array", F_is_array, 1},
    {"array_length_1d", F_array_length_1d, 1},
    {"array_height_2d", F_array_height_2d, 1},
    {"array_length_2d", F_array_length_2d, 2},
    {"array_get", F_array_get, 2},
    {"array_set", F_array_set<SetResult::Nothing>, 3},
    {"array_set_pre", F_array_set<SetResult::Stored>, 3},
    {"array_set_post", F_array_set<SetResult::Previous>, 3},
    {"array_get_2D", F_ArrayGet2D, 3},
    {"array_set_2D", F_ArraySet2D<SetResult::Nothing>, 4},
    {"array_set_2D_pre", F_ArraySet2D<SetResult::Stored>, 4},
    {"array_set_2D_post", F_ArraySet2D<SetResult::Previous>, 4},
    {"math_set_epsilon", F_math_set_epsilon, 1},
};

}  // namespace

std::span<const BuiltinDef> Value_Builtins() { return kValueBuiltins; }
