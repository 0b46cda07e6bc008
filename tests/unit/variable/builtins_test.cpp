/*
 * Calls the script-facing variable_global_* and variable_local_* functions by name and checks
 * their results, the values they store and the error reports they raise. Call looks up the handler
 * in the Variable_Builtins table by exact name and invokes it with a test self and no other
 * instance. It then frees the arguments and the result and returns the result's text. The
 * name-based set forms write element 0, so a value stored this way becomes a one-element array,
 * and the get forms read element 0 back.
 */
#include <cstring>

#include "support.h"
#include "variable/builtins.h"

namespace {

class VariableBuiltins : public VariableTest {
 protected:
  void SetUp() override {
    VariableTest::SetUp();
    Variable_SetInstanceAccess(&instances);
  }
  std::string Call(const char* name, std::vector<Value> args) {
    BuiltinHandler h = nullptr;
    for (const BuiltinDef& d : Variable_Builtins())
      if (std::strcmp(d.name, name) == 0) h = d.handler;
    EXPECT_NE(h, nullptr) << name;
    Value result{};
    // The handler writes into result and receives the arguments as a pointer plus a count; Call
    // frees them afterwards, so the handler only borrows them.
    h(result, AsInstance(&self), nullptr, static_cast<int>(args.size()), args.data());
    for (Value& a : args) Value_Free(&a);
    std::string t = Text(result);
    Value_Free(&result);
    return t;
  }
  TestInstance self;
  FakeInstances instances;
};

Value R(double d) { return Value_Real(d); }

// Covers the whole global family on one name: exists before and after set, 1-D and 2-D element
// access, rounding of a fractional index, and a read past the end that quietly yields 0 without a
// report.
TEST_F(VariableBuiltins, GlobalElementsByName) {
  ReportCapture reports;
  EXPECT_EQ(Call("variable_global_exists", {Str("hp")}), "0");
  EXPECT_EQ(Call("variable_global_set", {Str("hp"), R(3)}), "0");
  EXPECT_EQ(Call("variable_global_exists", {Str("hp")}), "1");
  // Element 0, never the whole value: the global became an array.
  EXPECT_EQ(Read(*Variable_Globals(), Variable_FindUser("hp")), "{ 3 }");
  EXPECT_EQ(Call("variable_global_get", {Str("hp")}), "3");
  EXPECT_EQ(Call("variable_global_array_set", {Str("hp"), R(2), Str("s")}), "0");
  EXPECT_EQ(Call("variable_global_array_get", {Str("hp"), R(2)}), "s");
  // hp[1][1] is a cell separate from the 1-D element 2 that was written just before.
  EXPECT_EQ(Call("variable_global_array2_set", {Str("hp"), R(1), R(1), R(7)}), "0");
  EXPECT_EQ(Call("variable_global_array2_get", {Str("hp"), R(1), R(1)}), "7");
  EXPECT_EQ(Call("variable_global_array_get", {Str("hp"), R(1.5)}), "s");  // rounded to 2
  EXPECT_EQ(Call("variable_global_array_get", {Str("hp"), R(9)}), "0");   // past the end
  EXPECT_TRUE(reports.entries.empty());
}

// A global holding a plain 5 is still returned as 5 by the name-based get, but reading element 0
// of a non-array raises a fatal report.
TEST_F(VariableBuiltins, ReadingElementZeroOfAPlainGlobalIsFatal) {
  ReportCapture reports;
  Value five = R(5);
  Variable_SetGlobal(Variable_Find("plain"), kWholeValue, &five);
  EXPECT_EQ(Call("variable_global_get", {Str("plain")}), "5");
  EXPECT_EQ(reports.Only(), "trying to index variable that is not an array");
  EXPECT_TRUE(reports.entries[0].fatal);
  // Asking whether it exists is no error.
  reports.entries.clear();
  EXPECT_EQ(Call("variable_global_exists", {Str("plain")}), "1");
  EXPECT_TRUE(reports.entries.empty());
}

// An index of 32000 or more in either dimension is refused with a non-fatal report and a 0 result,
// and nothing is created: the global list stays empty even after three set attempts.
TEST_F(VariableBuiltins, IndicesFrom32000AreRefused) {
  ReportCapture reports;
  struct Case {
    const char* fn;
    std::vector<Value> args;
  } cases[] = {
      {"variable_global_array_set", {Str("g"), R(32000), R(1)}},
      {"variable_global_array2_set", {Str("g"), R(0), R(32000), R(1)}},
      {"variable_global_array2_set", {Str("g"), R(32000), R(0), R(1)}},
      {"variable_local_array_get", {Str("g"), R(40000)}},
  };
  for (Case& c : cases) {
    reports.entries.clear();
    EXPECT_EQ(Call(c.fn, c.args), "0");
    EXPECT_EQ(reports.Only(), "Array index >= 32000") << c.fn;
    EXPECT_FALSE(reports.entries[0].fatal);
  }
  EXPECT_EQ(Variable_Globals()->Count(), 0);
}

// The local forms act on the calling instance's own list and never touch the globals.
TEST_F(VariableBuiltins, LocalFormsUseTheCallingInstanceAndItsBuiltIns) {
  EXPECT_EQ(Call("variable_local_exists", {Str("mine")}), "0");
  EXPECT_EQ(Call("variable_local_set", {Str("mine"), R(4)}), "0");
  EXPECT_EQ(Read(*self.vars, Variable_FindUser("mine")), "{ 4 }");
  EXPECT_EQ(Call("variable_local_exists", {Str("mine")}), "1");
  EXPECT_EQ(Call("variable_local_get", {Str("mine")}), "4");
  // mine[1] and mine[1][0] are separate cells: after row 1, column 0 receives 6, element 1 still
  // reads 5.
  EXPECT_EQ(Call("variable_local_array_set", {Str("mine"), R(1), R(5)}), "0");
  EXPECT_EQ(Call("variable_local_array2_set", {Str("mine"), R(1), R(0), R(6)}), "0");
  EXPECT_EQ(Call("variable_local_array2_get", {Str("mine"), R(1), R(0)}), "6");
  EXPECT_EQ(Call("variable_local_array_get", {Str("mine"), R(1)}), "5");
  EXPECT_EQ(Variable_Globals()->Count(), 0);
  // Built-in variables are reached too.
  EXPECT_EQ(Call("variable_local_exists", {Str("x")}), "1");
  Variable_SetArgumentCount(1);
  Value seven = R(7);
  Value_Assign(&Variable_Arguments()[0], &seven, 0);
  EXPECT_EQ(Call("variable_local_get", {Str("argument0")}), "7");
}

// A name that is not a string fails with "Illegal argument type", and a set with only one argument
// fails with "Illegal argument count"; both return 0.
TEST_F(VariableBuiltins, ANameThatIsNoTextIsAnArgumentError) {
  ReportCapture reports;
  EXPECT_EQ(Call("variable_global_get", {R(1)}), "0");
  EXPECT_EQ(reports.Only(), "Illegal argument type");
  reports.entries.clear();
  EXPECT_EQ(Call("variable_global_set", {Str("a")}), "0");
  EXPECT_EQ(reports.Only(), "Illegal argument count");
}

}  // namespace
