/*
 * Calls the runtime's built-ins straight from their table entries and checks the text of each
 * result, following the virtual machine's calling contract. Call names the function for error
 * reports, runs the handler on a zeroed result and frees the arguments afterwards, so each
 * argument Value in a case table is consumed by exactly one call. Most tests run under NoLeaks, so
 * every Copy handed to a built-in must be released again by Call. The epsilon tests change global
 * state and put the default back before they end.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "support.h"
#include "value/builtin.h"

namespace {

// Linear search by name through the built-in table; an unknown name marks the test failed with
// ADD_FAILURE, which lets the test go on, and yields a null handler.
BuiltinHandler Handler(const char* name) {
  for (const BuiltinDef& d : Value_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

// Calls a built-in the way the virtual machine does: a zeroed result, arguments
// owned by the caller and released after the call. The result is returned as text.
std::string Call(const char* name, std::vector<Value> args, Value* keep = nullptr) {
  // A zeroed Value reads as real 0, so a built-in that leaves the result alone shows as "0", which
  // is what the wrong-count and non-array cases expect.
  Value result{};
  CodeError_SetCallingBuiltin(name);
  Handler(name)(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  // The arguments belong to the caller, so they are released here; a Copy of an array drops its
  // extra reference again.
  for (Value& a : args) Value_Free(&a);
  // Texts are quoted so that a returned string "0.5" is told apart from the real 0.5.
  std::string text = result.IsString() ? "\"" + Text(result) + "\"" : Text(result);
  // With keep the caller takes over the result and must free it.
  if (keep)
    *keep = result;
  else
    Value_Free(&result);
  return text;
}

// Value_Copy duplicates a text and shares an array with one more reference, so the original Held
// stays intact when Call frees the copy.
Value Copy(const Value& v) {
  Value c;
  Value_Copy(&c, &v);
  return c;
}
Value R(double d) { return Value_Real(d); }

TEST(ValueBuiltins, KindTests) {
  NoLeaks check;
  Held arr;
  AssignReal(arr.v, 1, 0);
  Value marked = R(3);
  // The nested-list mark makes is_real answer 0 for this real.
  marked.kind |= kValueMarkNestedList;
  struct Case {
    const char* fn;
    Value arg;
    const char* want;
  } cases[] = {
      {"is_real", R(1), "1"},       {"is_real", Str("a"), "0"},          {"is_real", marked, "0"},
      {"is_string", Str("a"), "1"}, {"is_string", R(1), "0"},            {"is_array", Copy(arr.v), "1"},
      {"is_array", R(1), "0"},      {"is_real", Value_Undefined(), "0"},
  };
  for (Case& c : cases) EXPECT_EQ(Call(c.fn, {c.arg}), c.want) << c.fn;
}

TEST(ValueBuiltins, LengthsAndHeights) {
  NoLeaks check;
  Held a;  // rows of 2, 0 and 4 elements
  AssignReal(a.v, 1, 1);
  // Index 2 * kArrayRowStride + 3 is row 2, column 3, so row 2 gets four elements and row 1 stays
  // empty.
  AssignReal(a.v, 1, 2 * kArrayRowStride + 3);
  Held bare;
  // An array kind over a zeroed value, so its array pointer is null; both counts read 0.
  bare.v.kind = static_cast<uint32_t>(ValueKind::Array);
  struct Case {
    const char* fn;
    std::vector<Value> args;
    const char* want;
  } cases[] = {
      {"array_length_1d", {Copy(a.v)}, "2"},
      {"array_length_1d", {R(5)}, "0"},
      {"array_length_1d", {Copy(bare.v)}, "0"},
      {"array_height_2d", {Copy(a.v)}, "3"},
      {"array_height_2d", {Copy(bare.v)}, "0"},
      {"array_height_2d", {Copy(a.v), R(0)}, "0"},  // wrong argument count
      {"array_length_2d", {Copy(a.v), R(2)}, "4"},
      {"array_length_2d", {Copy(a.v), R(1)}, "0"},
      {"array_length_2d", {Copy(a.v), R(3)}, "0"},
      {"array_length_2d", {Copy(a.v), R(-1)}, "0"},
      {"array_length_2d", {Copy(a.v), R(1.5)}, "4"},  // rounded half to even
  };
  for (Case& c : cases) EXPECT_EQ(Call(c.fn, c.args), c.want) << c.fn;
}

TEST(ValueBuiltins, GetReadsAnyKindAndFailsSoftly) {
  NoLeaks check;
  Held a;
  Held s(Str("s"));
  Assign(a.v, s.v, 1);
  AssignReal(a.v, 7, kArrayRowStride);  // [1, 0]
  EXPECT_EQ(Call("array_get", {Copy(a.v), R(1)}), "\"s\"");
  EXPECT_EQ(Call("array_get", {Copy(a.v), R(1.9)}), "\"s\"");  // truncated
  EXPECT_EQ(Call("array_get_2D", {Copy(a.v), R(1), R(0)}), "7");
  ArrayIndexError = {};
  // Row 0 holds two elements, so index 9 fails, sets the flag and leaves the result real 0.
  EXPECT_EQ(Call("array_get", {Copy(a.v), R(9)}), "0");
  EXPECT_TRUE(ArrayIndexError.failed);
  EXPECT_EQ(Call("array_get", {R(1), R(0)}), "0");  // not an array: nothing
}

TEST(ValueBuiltins, SetWritesIntoTheSharedArrayWithoutCopyOnWrite) {
  NoLeaks check;
  Held a, b;
  AssignReal(a.v, 1, 0);
  Assign(b.v, a.v);  // b shares a's array and does not own it
  // array_set writes through b's reference into the array a owns, with no copy-on-write clone, and
  // returns nothing.
  EXPECT_EQ(Call("array_set", {Copy(b.v), R(0), R(9)}), "0");
  EXPECT_EQ(ElementText(a.v, 0, 0), "9");
  EXPECT_EQ(Call("array_set_pre", {Copy(b.v), R(3), Str("new")}), "\"new\"");
  EXPECT_EQ(Text(a.v), "{ 9,0,0,new }");
  // The pre form returns the value written, the post form the value that was there before.
  EXPECT_EQ(Call("array_set_post", {Copy(b.v), R(3), R(4)}), "\"new\"");
  EXPECT_EQ(Call("array_set_post", {Copy(b.v), R(5), R(5)}), "0");  // a new element was 0
  EXPECT_EQ(Call("array_set_2D", {Copy(b.v), R(1), R(1), R(2)}), "0");
  EXPECT_EQ(Call("array_set_2D_pre", {Copy(b.v), R(1), R(0), R(3)}), "3");
  EXPECT_EQ(Call("array_set_2D_post", {Copy(b.v), R(1), R(0), R(8)}), "3");
  // Row 0 is 9,0,0,4,0,5 and row 1 is 8,2; the text form lists the rows one after the other.
  EXPECT_EQ(Text(a.v), "{ 9,0,0,4,0,5,8,2 }");
  EXPECT_EQ(a.v.array, b.v.array);
  // A negative index writes nothing.
  ArrayIndexError = {};
  EXPECT_EQ(Call("array_set_pre", {Copy(b.v), R(-2), R(1)}), "0");
  EXPECT_TRUE(ArrayIndexError.failed);
  // Wrong counts or a non-array do nothing.
  EXPECT_EQ(Call("array_set", {Copy(b.v), R(0)}), "0");
  EXPECT_EQ(Call("array_set", {R(1), R(0), R(1)}), "0");
  EXPECT_EQ(ElementText(a.v, 0, 0), "9");
}

TEST(ValueBuiltins, IndexOfTheWrongKindIsAFatalReportNamingTheFunction) {
  NoLeaks check;
  ReportCapture reports;
  Held a;
  AssignReal(a.v, 1, 0);
  // The text index is reported and then used as 0, so element 0, which is 1, comes back.
  EXPECT_EQ(Call("array_get", {Copy(a.v), Str("0")}), "1");  // gives 0
  EXPECT_EQ(reports.Only(), "array_get argument 1 incorrect type expecting a Number or Pointer");
  EXPECT_TRUE(reports.entries[0].fatal);
}

TEST(ValueBuiltins, MathSetEpsilon) {
  NoLeaks check;
  ReportCapture reports;
  // 1 lies outside the accepted range: it is reported, the epsilon keeps its default, and the
  // result echoes the argument.
  EXPECT_EQ(Call("math_set_epsilon", {R(1)}), "1");
  EXPECT_EQ(reports.Only(), "math_set_epsilon :: value should be between 0 and 1");
  EXPECT_EQ(Math_GetEpsilon(), kDefaultMathEpsilon);
  reports.entries.clear();
  EXPECT_EQ(Call("math_set_epsilon", {Str("0.5")}), "\"0.5\"");  // ignored
  EXPECT_EQ(Call("math_set_epsilon", {R(0)}), "0");
  EXPECT_TRUE(reports.entries.empty());
  EXPECT_EQ(Math_GetEpsilon(), 0.0);
  EXPECT_FALSE(Math_Compare(CompareRelation::Equal, 0.1 + 0.2, 0.3));
  // A negative epsilon is refused with one report; its echo prints in two-decimal form.
  EXPECT_EQ(Call("math_set_epsilon", {R(-0.1)}), "-0.10");
  EXPECT_EQ(reports.entries.size(), 1u);
  EXPECT_EQ(Call("math_set_epsilon", {R(0.001)}), "0.00");
  EXPECT_EQ(Math_GetEpsilon(), 0.001);
  Math_SetEpsilon(kDefaultMathEpsilon);
}

TEST(ValueBuiltins, ArgumentHelpers) {
  ReportCapture reports;
  CodeError_SetCallingBuiltin("f");
  // Arg_Index rounds half to even, 2.5 to 2 and 3.5 to 4, and clamps 1e20 to INT32_MAX; Arg_Trunc
  // cuts toward zero and reads NaN as 0.
  EXPECT_EQ(Arg_Index(R(2.5)), 2);
  EXPECT_EQ(Arg_Index(R(3.5)), 4);
  EXPECT_EQ(Arg_Index(R(1e20)), 2147483647);
  EXPECT_EQ(Arg_Trunc(R(-2.7), 0), -2);
  EXPECT_EQ(Arg_Trunc(R(std::nan("")), 0), 0);
  EXPECT_TRUE(reports.entries.empty());
  Held s(Str("9"));
  // Arg_Real on a text and Arg_Text on a real give 0 and null without a report; only Arg_Trunc
  // reports, and its 2 becomes "argument 2" in the message.
  EXPECT_EQ(Arg_Real(s.v), 0.0);
  EXPECT_EQ(Arg_Text(R(1)), nullptr);
  EXPECT_EQ(Arg_Trunc(s.v, 2), 0);
  EXPECT_EQ(reports.Only(), "f argument 2 incorrect type expecting a Number or Pointer");
}

}  // namespace
