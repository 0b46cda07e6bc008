/*
 * Exercises reading and writing one variable through every kind of target: self, other, global,
 * noone, all, an object index, an instance id, unqualified and local, plus the script-argument
 * built-ins. The fixture places three fake instances in a list and hands it to
 * Variable_SetInstanceAccess. Instances a and c belong to object 3 and b to object 4. It also
 * resolves "v" once after the shared state has been reset. Get and Set wrap Variable_GetTarget and
 * Variable_SetTarget so each case fits on one line, and Get turns a refused read into "<fail>" so
 * it cannot be mistaken for a stored 0.
 */
#include "support.h"

namespace {

class Access : public VariableTest {
 protected:
  void SetUp() override {
    VariableTest::SetUp();
    // a and c share object 3, so an object target of 3 matches two instances while 4 matches only
    // b; ids 100001 to 100003 double as instance-id targets.
    a.id = 100001, a.object = 3;
    b.id = 100002, b.object = 4;
    c.id = 100003, c.object = 3;
    // List order matters: a read through a target that matches several instances returns the first
    // active one, which is why kTargetAll and object 3 both read a's value.
    instances.list = {&a, &b, &c};
    Variable_SetInstanceAccess(&instances);
    v = Variable_Find("v");
  }
  std::string Get(int32_t target, TestInstance* self, TestInstance* other, int32_t id, int32_t index = kWholeValue) {
    Value out;
    // index defaults to kWholeValue, so the whole value is read rather than one element; self and
    // other are only converted to instance pointers.
    bool ok = Variable_GetTarget(AsInstance(self), AsInstance(other), target, id, index, &out);
    std::string t = ok ? Text(out) : "<fail>";
    Value_Free(&out);
    return t;
  }
  bool Set(int32_t target, TestInstance* self, TestInstance* other, int32_t id, double d, int32_t index = kWholeValue) {
    Value value = Value_Real(d);
    return Variable_SetTarget(AsInstance(self), AsInstance(other), target, id, index, &value);
  }
  TestInstance a, b, c;
  FakeInstances instances;
  int32_t v = 0;
};

TEST_F(Access, ReadsThroughEveryTarget) {
  Value one = Value_Real(1), two = Value_Real(2), three = Value_Real(3), g = Value_Real(7);
  a.vars->Set(v, kWholeValue, &one);
  b.vars->Set(v, kWholeValue, &two);
  c.vars->Set(v, kWholeValue, &three);
  Variable_SetGlobal(v, kWholeValue, &g);
  struct Case {
    int32_t target;
    const char* want;
  } cases[] = {
      {kTargetSelf, "1"},   {kTargetOther, "2"}, {kTargetGlobal, "7"},   {kTargetNoone, "0"},
      {kTargetAll, "1"},    {3, "1"},            {4, "2"},               {5, "<fail>"},
      {100003, "3"},        {100009, "<fail>"},  {kTargetUnqualified, "1"}, {-8, "<fail>"},
      {kTargetLocal, "<fail>"},  // outside any execution
  };
  // Traced: 3 matches a, giving "1"; 4 matches b, giving "2"; 5 matches nothing and fails; 100003
  // is c's id, giving "3"; noone reads 0 instead of failing; local fails because no scope has been
  // pushed. Streaming the target names the failing case.
  for (const Case& k : cases) EXPECT_EQ(Get(k.target, &a, &b, v), k.want) << k.target;
  // Inactive instances are skipped.
  a.active = false;
  // With a inactive, all falls through to b ("2") and object 3 falls through to c ("3").
  EXPECT_EQ(Get(kTargetAll, &a, &b, v), "2");
  EXPECT_EQ(Get(3, &a, &b, v), "3");
}

// Writes differ from reads: an object or all target writes every matching instance, a noone write
// reports success without storing anything visible, and an unknown negative target or local
// without a scope fails.
TEST_F(Access, WritesThroughEveryTarget) {
  EXPECT_TRUE(Set(kTargetSelf, &a, &b, v, 1));
  EXPECT_TRUE(Set(kTargetOther, &a, &b, v, 2));
  EXPECT_EQ(Read(*a.vars, v), "1");
  EXPECT_EQ(Read(*b.vars, v), "2");
  EXPECT_TRUE(Set(3, &a, &b, v, 30));  // every instance of object 3
  EXPECT_EQ(Read(*a.vars, v), "30");
  EXPECT_EQ(Read(*c.vars, v), "30");
  EXPECT_EQ(Read(*b.vars, v), "2");
  EXPECT_TRUE(Set(100002, &a, &b, v, 40));
  EXPECT_EQ(Read(*b.vars, v), "40");
  EXPECT_TRUE(Set(kTargetAll, &a, &b, v, 50));
  for (TestInstance* i : {&a, &b, &c}) EXPECT_EQ(Read(*i->vars, v), "50");
  EXPECT_TRUE(Set(kTargetNoone, &a, &b, v, 60));
  EXPECT_TRUE(Set(kTargetGlobal, &a, &b, v, 70));
  EXPECT_EQ(Read(*Variable_Globals(), v), "70");
  EXPECT_FALSE(Set(-9, &a, &b, v, 1));
  EXPECT_FALSE(Set(kTargetLocal, &a, &b, v, 1));
  // A read-only built-in fails whatever the target.
  EXPECT_FALSE(Set(kTargetSelf, &a, &b, Variable_FindBuiltin("id"), 1));
  // The refusal holds for a multi-instance target too, not only for self.
  EXPECT_FALSE(Set(kTargetAll, &a, &b, Variable_FindBuiltin("id"), 1));
}

// With the instance list empty, writes through all or an object succeed as no-ops, even for the
// built-in x, while reads through the same targets fail.
TEST_F(Access, AllWithNoInstancesWritesNothingAndReadsFail) {
  instances.list.clear();
  int32_t x = Variable_FindBuiltin("x");
  EXPECT_TRUE(Set(kTargetAll, &a, &b, x, 5));
  EXPECT_TRUE(Set(kTargetAll, &a, &b, v, 5));
  EXPECT_TRUE(Set(3, &a, &b, v, 5));
  // a is passed as self, yet nothing lands in its own list, so the empty-target writes really went
  // nowhere.
  EXPECT_EQ(a.vars->Count(), 0);
  EXPECT_EQ(Get(kTargetAll, &a, &b, x), "<fail>");
  EXPECT_EQ(Get(kTargetAll, &a, &b, v), "<fail>");
  EXPECT_EQ(Get(3, &a, &b, v), "<fail>");
}

TEST_F(Access, GlobalvarRedirectsUnqualifiedAccess) {
  int32_t plain = Variable_Find("plain");
  // Declaring marks the id and creates its global entry at once, holding 0 until written.
  Variable_DeclareGlobal(v);
  EXPECT_TRUE(Variable_IsGlobalVar(v));
  EXPECT_FALSE(Variable_IsGlobalVar(plain));
  EXPECT_NE(Variable_Globals()->Find(v), nullptr);  // declared, still 0
  // Because v is marked, an unqualified write goes to the globals; plain is unmarked, so the same
  // call writes self's list.
  EXPECT_TRUE(Set(kTargetUnqualified, &a, &b, v, 8));
  EXPECT_TRUE(Set(kTargetUnqualified, &a, &b, plain, 9));
  EXPECT_EQ(Read(*Variable_Globals(), v), "8");
  EXPECT_EQ(a.vars->Find(v), nullptr);
  EXPECT_EQ(Read(*a.vars, plain), "9");
  EXPECT_EQ(Variable_Globals()->Find(plain), nullptr);
  EXPECT_EQ(Get(kTargetUnqualified, &a, &b, v), "8");
  // Built-in identifiers and names this run never made get no mark.
  Variable_DeclareGlobal(Variable_FindBuiltin("score"));
  EXPECT_FALSE(Variable_IsGlobalVar(Variable_FindBuiltin("score")));
  // An id that Variable_Find never handed out is not marked, and the mark table stays at its
  // starting size of 10000.
  Variable_DeclareGlobal(kUserVariableBase + 50000);
  EXPECT_FALSE(Variable_IsGlobalVar(kUserVariableBase + 50000));
  EXPECT_EQ(Variable_GlobalVarMarkCount(), 10000);
}

TEST_F(Access, GlobalvarMarksGrowInSteps) {
  int32_t last = 0;
  // After the reset, the first name gets 100000, so the 10501st gets 110500, which lies beyond the
  // initial 10000 marks.
  for (int i = 0; i < 10501; ++i) last = Variable_Find(("g" + std::to_string(i)).c_str());
  Variable_DeclareGlobal(last);
  // Declaring that id grows the table to 11000 rather than exactly to the id; an id beyond the
  // table, such as base + 20000, simply reads as unmarked.
  EXPECT_EQ(Variable_GlobalVarMarkCount(), 11000);
  EXPECT_TRUE(Variable_IsGlobalVar(last));
  EXPECT_FALSE(Variable_IsGlobalVar(last - 1));
  EXPECT_FALSE(Variable_IsGlobalVar(kUserVariableBase + 20000));
  // Variable_PrepareGlobals drops every mark and empties the global list.
  Variable_PrepareGlobals();
  EXPECT_FALSE(Variable_IsGlobalVar(last));
  EXPECT_EQ(Variable_Globals()->Count(), 0);
}

TEST_F(Access, LocalsComeFromThePoolByDepth) {
  EXPECT_EQ(Variable_CurrentLocals(), nullptr);
  CVariableList* outer = Variable_PushLocals();
  // kTargetLocal writes into the innermost pushed scope, here outer.
  EXPECT_TRUE(Set(kTargetLocal, &a, &b, v, 1));
  CVariableList* inner = Variable_PushLocals();
  EXPECT_NE(inner, outer);
  EXPECT_EQ(Variable_LocalDepth(), 2);
  // The new scope starts empty, so the read sees the default 0 rather than outer's 1.
  EXPECT_EQ(Get(kTargetLocal, &a, &b, v), "0");  // the inner scope does not see it
  EXPECT_TRUE(Set(kTargetLocal, &a, &b, v, 2));
  // Popping clears the inner list and makes outer current again.
  Variable_PopLocals();
  EXPECT_EQ(inner->Count(), 0);
  EXPECT_EQ(Get(kTargetLocal, &a, &b, v), "1");
  EXPECT_EQ(Variable_PushLocals(), inner);  // kept for the rest of the run
  Variable_PopLocals();
  Variable_PopLocals();
  EXPECT_EQ(outer->Count(), 0);
  // With depth already 0, the extra pop leaves the depth unchanged instead of underflowing.
  Variable_PopLocals();  // one pop too many does nothing
  EXPECT_EQ(Variable_LocalDepth(), 0);
}

TEST_F(Access, ScriptArguments) {
  ReportCapture reports;
  Value* args = Variable_Arguments();
  // A count of 2 makes only argument0 and argument1 readable; any higher argument is reported.
  Variable_SetArgumentCount(2);
  args[0] = Value_Real(10);
  Value eleven = Value_Real(11);
  // Assigning at index 2 turns args[1] into an array with 11 in element 2, which the write below
  // extends to { 6,0,11 }.
  Value_Assign(&args[1], &eleven, 2);  // argument1 holds an array
  int32_t argument = Variable_FindBuiltin("argument"), argument0 = Variable_FindBuiltin("argument0");
  // The argumentN ids are consecutive from argument0, so argument0 + k is argument k.
  int32_t argument1 = argument0 + 1, argument2 = argument0 + 2, count = Variable_FindBuiltin("argument_count");
  EXPECT_EQ(Get(kTargetSelf, &a, &b, count), "2");
  EXPECT_EQ(Get(kTargetSelf, &a, &b, argument0), "10");
  EXPECT_EQ(Get(kTargetSelf, &a, &b, argument1, 2), "11");  // indexed straight through
  // argument with index i reads argument i.
  EXPECT_EQ(Get(kTargetSelf, &a, &b, argument, 0), "10");
  EXPECT_TRUE(reports.entries.empty());
  struct Case {
    int32_t id;
    int32_t index;
  } bad[] = {{argument2, kWholeValue}, {argument, 2}, {argument, -1}, {argument0 + 15, kWholeValue}};
  for (const Case& k : bad) {
    reports.entries.clear();
    EXPECT_EQ(Get(kTargetSelf, &a, &b, k.id, k.index), "0");
    EXPECT_EQ(reports.Only(), "illegal access of argument, argument is not provided to script");
    EXPECT_TRUE(reports.entries[0].fatal);
  }
  // Writes: argument[i] outside 0-15 means argument 0; argumentN takes an index.
  EXPECT_TRUE(Set(kTargetSelf, &a, &b, argument, 5, 20));
  EXPECT_EQ(Text(args[0]), "5");
  // Unlike argument, argumentN treats its index as an element index: element 0 of argument1
  // becomes 6 and element 2 keeps 11.
  EXPECT_TRUE(Set(kTargetSelf, &a, &b, argument1, 6, 0));
  EXPECT_EQ(Text(args[1]), "{ 6,0,11 }");
  EXPECT_FALSE(Set(kTargetSelf, &a, &b, argument0 + 3, 1, -2));  // a negative index fails
  // argument_count is read-only, so the write fails and the count stays 2.
  EXPECT_FALSE(Set(kTargetSelf, &a, &b, count, 4));
  EXPECT_EQ(Variable_ArgumentCount(), 2);
}

}  // namespace
