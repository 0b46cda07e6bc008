// The pre-decoded loop against the checked loop: every program gives the same
// result, errors and side effects either way, in particular where a fused
// sequence meets values it cannot take quickly (texts, arrays, missing
// variables, division by zero) and must leave them to the checked loop.
#include "unit/vm/support.h"
#include "vm/translate.h"

#include <map>
#include <set>
#include <string>

namespace {

class Fast : public VmTest {
 protected:
  // The outcome with the fast loop, after checking that the checked loop agrees.
  std::string Both(const std::string& program, CInstance* self = nullptr) {
    VM_SetFastLoop(false);
    RunResult checked = Run(program, self);
    std::vector<std::string> checkedLog = log;
    log.clear();
    VM_SetFastLoop(true);
    RunResult fast = Run(program, self);
    EXPECT_EQ(Outcome(fast), Outcome(checked)) << program;
    EXPECT_EQ(fast.errors, checked.errors) << program;
    EXPECT_EQ(log, checkedLog) << program;
    return Outcome(fast);
  }
  void TearDown() override {
    VM_SetFastLoop(true);
    VmTest::TearDown();
  }
};

// "error" stands for any error: the text is whatever the checked loop reports.
void Expect(const std::string& outcome, const char* expected, const char* program) {
  if (std::string(expected) == "error") EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << program << "\n" << outcome;
  else EXPECT_EQ(outcome, expected) << program;
}

// x op= k, read back; x starts at 5 unless the case sets it itself.
TEST_F(Fast, VariableOperatorConstant) {
  const std::string x5 = "push.e 5\nconv.i.v\npop.v.v -7.$x$\n";
  const std::string back = "push.v -7.$x$\nret.v";
  const struct {
    std::string program;
    const char* expected;
  } cases[] = {
      {x5 + "push.v -7.$x$\npush.e 3\nadd.i.v\npop.v.v -7.$x$\n" + back, "8"},
      {x5 + "push.v -7.$x$\npush.d 1.5\nsub.d.v\npop.v.v -7.$x$\n" + back, "3.5"},
      {x5 + "push.v -7.$x$\npush.i 3\nmod.i.v\npop.v.v -7.$x$\n" + back, "2"},
      {x5 + "push.v -7.$x$\npush.e 0\ndiv.i.v\npop.v.v -7.$x$\n" + back, "error"},
      {"push.v -7.$x$\npush.e 3\nadd.i.v\npop.v.v -7.$x$\n" + back, "3"},  // never set: reads 0
      {"push.s \"a\"\npop.v.s -7.$x$\npush.v -7.$x$\npush.e 3\nadd.i.v\npop.v.v -7.$x$\n" + back, "error"},
      {"push.e 2\nconv.i.v\npop.v.v -5.$x$\npush.v -5.$x$\npush.e 4\nmul.i.v\npop.v.v -5.$x$\npush.v -5.$x$\nret.v",
       "8"},
      {"push.v -2.$x$\npush.e 4\nmul.i.v\npop.v.v -2.$x$\npush.e 1\nconv.i.v\nret.v", "1"},  // no other: nowhere
  };
  for (const auto& c : cases) Expect(Both(c.program), c.expected, c.program.c_str());
}

TEST_F(Fast, ConstantOperandsAndBranches) {
  const VmCase cases[] = {
      {"push.d 1.5\npush.e 2\nmul.i.d\nconv.d.v\nret.v", "3"},
      {"push.e 7\nconv.i.v\npush.e 2\nsub.i.v\nret.v", "5"},
      {"push.s \"a\"\nconv.s.v\npush.e 2\nsub.i.v\nret.v", "error"},
      {"push.e 7\nconv.i.v\npush.e 0\nmod.i.v\nret.v", "error"},
      // Two Values: numbers, a division by zero, texts joined by the general form.
      {"push.e 7\nconv.i.v\npush.e 2\nconv.i.v\nsub.v.v\nret.v", "5"},
      {"push.e 7\nconv.i.v\npush.e 0\nconv.i.v\ndiv.v.v\nret.v", "error"},
      {"push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\nadd.v.v\nret.v", "\"ab\""},
      {"push.e 7\nconv.i.v\npush.e 2\nconv.i.v\nsgt.v.v\nconv.b.v\nret.v", "1"},
      // Comparisons into their branch, both ways, on Values and a text.
      {"push.e 1\nconv.i.v\npush.e 2\nslt.i.v\nbf no\npush.e 10\nconv.i.v\nret.v\nno:\npush.e 20\nconv.i.v\nret.v", "10"},
      {"push.e 3\nconv.i.v\npush.e 2\nslt.i.v\nbt yes\npush.e 10\nconv.i.v\nret.v\nyes:\npush.e 20\nconv.i.v\nret.v", "10"},
      {"push.s \"a\"\nconv.s.v\npush.e 2\nslt.i.v\nbf no\nno:\npush.e 1\nconv.i.v\nret.v", "error"},
      {"push.e 2\nconv.i.v\npush.d 2.5\nconv.d.v\nsge.v.v\nbt yes\npush.e 1\nconv.i.v\nret.v\nyes:\npush.e 2\nconv.i.v\nret.v", "1"},
  };
  for (const VmCase& c : cases) Expect(Both(c.program), c.expected, c.program);
}

TEST_F(Fast, LocalsInLoopsAndOperations) {
  // sum of i * 2 for i < n, with the condition against a local and a constant.
  const char* loop = R"(
    push.e 0
    conv.i.v
    pop.v.v -7.$sum$
    push.e 10
    conv.i.v
    pop.v.v -7.$n$
    push.e 0
    conv.i.v
    pop.v.v -7.$i$
  top:
    push.v -7.$i$
    push.v -7.$n$
    slt.v.v
    bf out
    push.v -7.$sum$
    push.v -7.$i$
    push.e 2
    mul.i.v
    add.v.v
    pop.v.v -7.$sum$
    push.v -7.$i$
    push.e 1
    add.i.v
    pop.v.v -7.$i$
    b top
  out:
    push.v -7.$i$
    push.e 10
    sge.i.v
    bf bad
    push.v -7.$sum$
    ret.v
  bad:
    push.e -1
    conv.i.v
    ret.v
  )";
  EXPECT_EQ(Both(loop), "90");
  // The same loop where n is a text: the comparison is the checked loop's to report.
  std::string textBound = loop;
  const std::string numericBound = "push.e 10\n    conv.i.v\n    pop.v.v -7.$n$";
  textBound.replace(textBound.find(numericBound), numericBound.size(), "push.s \"x\"\n    pop.v.s -7.$n$");
  Expect(Both(textBound), "error", "text bound");
  Expect(Both("push.s \"a\"\npop.v.s -7.$x$\npush.v -7.$x$\npush.e 2\nmul.i.v\nret.v"), "error", "text times 2");
  EXPECT_EQ(Both("push.s \"ab\"\npop.v.s -7.$x$\npush.v -7.$x$\npop.v.v -7.$y$\npush.v -7.$y$\nret.v"), "\"ab\"");
  // y = value op k: into a fresh local, over a text, and a division by zero.
  EXPECT_EQ(Both("push.e 7\nconv.i.v\npush.e 2\nmul.i.v\npop.v.v -7.$y$\npush.v -7.$y$\nret.v"), "14");
  EXPECT_EQ(Both("push.s \"a\"\npop.v.s -7.$y$\npush.e 7\nconv.i.v\npush.e 2\nmod.i.v\npop.v.v -7.$y$\npush.v "
                 "-7.$y$\nret.v"),
            "1");
  Expect(Both("push.e 7\nconv.i.v\npush.e 0\ndiv.i.v\npop.v.v -7.$y$\npush.v -7.$y$\nret.v"), "error", "y = 7 / 0");
}

TEST_F(Fast, ElementsIndexedByLocals) {
  // a[i] = i * 3 for i < 4, then a[2] + a[3]; reads past the end and a text index.
  const char* fill = R"(
    push.e 0
    conv.i.v
    pop.v.v -7.$i$
  top:
    push.v -7.$i$
    push.e 4
    slt.i.v
    bf out
    push.v -7.$i$
    push.e 3
    mul.i.v
    push.e -7
    push.v -7.$i$
    conv.v.i
    pop.v.v $a$[]
    push.v -7.$i$
    push.e 1
    add.i.v
    pop.v.v -7.$i$
    b top
  out:
    push.e 2
    conv.i.v
    pop.v.v -7.$i$
    push.e -7
    push.v -7.$i$
    conv.v.i
    push.v $a$[]
    push.e 3
    conv.i.v
    pop.v.v -7.$i$
    push.e -7
    push.v -7.$i$
    conv.v.i
    push.v $a$[]
    add.v.v
    ret.v
  )";
  EXPECT_EQ(Both(fill), "15");
  // s += a[i] in place: 100 + a[2].
  const std::string sum = std::string(fill).replace(std::string(fill).find("    push.e 2\n    conv.i.v\n    pop.v.v -7.$i$"), 0,
      "    push.e 100\n    conv.i.v\n    pop.v.v -7.$s$\n    push.e 2\n    conv.i.v\n    pop.v.v -7.$i$\n"
      "    push.v -7.$s$\n    push.e -7\n    push.v -7.$i$\n    conv.v.i\n    push.v $a$[]\n    add.v.v\n"
      "    pop.v.v -7.$s$\n    push.v -7.$s$\n    ret.v\n");
  EXPECT_EQ(Both(sum), "106");
  const std::string set = "push.e 1\nconv.i.v\npush.e -7\npush.e 0\npop.v.v $a$[]\n";
  Expect(Both(set + "push.e 5\nconv.i.v\npop.v.v -7.$i$\npush.e -7\npush.v -7.$i$\nconv.v.i\npush.v $a$[]\nret.v"), "error",
         "read past the end");
  Expect(Both(set + "push.s \"0\"\npop.v.s -7.$i$\npush.e -7\npush.v -7.$i$\nconv.v.i\npush.v $a$[]\nret.v"), "1",
         "text index");
  Expect(Both(set + "push.e -3\nconv.i.v\npop.v.v -7.$i$\npush.e 9\nconv.i.v\npush.e -7\npush.v -7.$i$\nconv.v.i\npop.v.v "
                    "$a$[]\npush.e -7\npush.e 0\npush.v $a$[]\nret.v"),
         "error", "negative index");
  // A text stored into an element goes through the general store.
  EXPECT_EQ(Both(set + "push.e 0\nconv.i.v\npop.v.v -7.$i$\npush.s \"t\"\nconv.s.v\npush.e -7\npush.v -7.$i$\nconv.v.i\npop.v.v "
                       "$a$[]\npush.e -7\npush.e 0\npush.v $a$[]\nret.v"),
            "\"t\"");
}

TEST_F(Fast, ArgumentsAcrossCalls) {
  // s1 is called with 8 arguments; s2, called with none, writes argument7 and
  // argument9 (a text): s1 still reads its own argument7, and nothing leaks.
  AddScript(1, "s1", R"(
    call.i 100002(0)
    popz.v
    push.v -1.$argument7$
    push.v -1.$argument0$
    add.v.v
    ret.v
  )");
  AddScript(2, "s2", R"(
    push.e 99
    conv.i.v
    pop.v.v -1.$argument7$
    push.s "left behind"
    conv.s.v
    pop.v.v -1.$argument9$
    push.e 0
    conv.i.v
    ret.v
  )");
  std::string call;
  for (int i = 1; i <= 8; ++i) call += "push.e " + std::to_string(i * 10) + "\nconv.i.v\n";
  call += "call.i 100001(8)\nret.v";
  EXPECT_EQ(Both(call), "90");  // argument7 (10) + argument0 (80): pushed last is argument0
  EXPECT_EQ(Checked(call), "90");
  // Reading an argument that was not passed is the accessor's report (which
  // returns here), made once either way.
  static std::vector<std::string> reports;
  reports.clear();
  CodeError_SetReporter([](const char* message, bool) { reports.push_back(message); });
  AddScript(3, "s3", "push.v -1.$argument1$\nret.v");
  EXPECT_EQ(Both("push.e 1\nconv.i.v\ncall.i 100003(1)\nret.v"), "0");
  CodeError_SetReporter(nullptr);
  EXPECT_EQ(reports.size(), 2u);
  AddScript(4, "s4", "push.v -1.$argument0$\nret.v");
  EXPECT_EQ(Both("push.s \"t\"\nconv.s.v\ncall.i 100004(1)\nret.v"), "\"t\"");
  // An argument as the left operand of a comparison and of an operation.
  AddScript(5, "s5", R"(
    push.v -1.$argument0$
    push.e 2
    slt.i.v
    bf big
    push.e -1
    conv.i.v
    ret.v
  big:
    push.v -1.$argument0$
    push.e 1
    sub.i.v
    ret.v
  )");
  EXPECT_EQ(Both("push.e 1\nconv.i.v\ncall.i 100005(1)\nret.v"), "-1");
  EXPECT_EQ(Both("push.e 9\nconv.i.v\ncall.i 100005(1)\nret.v"), "8");
  Expect(Both("push.s \"t\"\nconv.s.v\ncall.i 100005(1)\nret.v"), "error", "a text against 2");
}

// A script calling itself keeps its own locals at every depth: the fast loop's
// slots for the code's locals follow the list of the level that runs.
TEST_F(Fast, LocalsOfRecursiveCalls) {
  AddScript(6, "s6", R"(
    push.v -1.$argument0$
    pop.v.v -7.$k$
    push.v -7.$k$
    push.e 0
    sgt.i.v
    bf done
    push.v -7.$k$
    push.e 1
    sub.i.v
    call.i 100006(1)
    push.v -7.$k$
    add.v.v
    ret.v
  done:
    push.v -7.$k$
    ret.v
  )");
  EXPECT_EQ(Both("push.e 5\nconv.i.v\ncall.i 100006(1)\nret.v"), "15");
  // A local array indexed by a local, written before and read after the call.
  AddScript(7, "s7", R"(
    push.e 0
    conv.i.v
    pop.v.v -7.$i$
    push.v -1.$argument0$
    push.e -7
    push.v -7.$i$
    conv.v.i
    pop.v.v $a$[]
    push.v -1.$argument0$
    push.e 0
    sgt.i.v
    bf done
    push.v -1.$argument0$
    push.e 1
    sub.i.v
    call.i 100007(1)
    push.e -7
    push.v -7.$i$
    conv.v.i
    push.v $a$[]
    add.v.v
    ret.v
  done:
    push.e -7
    push.v -7.$i$
    conv.v.i
    push.v $a$[]
    ret.v
  )");
  EXPECT_EQ(Both("push.e 4\nconv.i.v\ncall.i 100007(1)\nret.v"), "10");
  // The caller's own local of the same name is untouched by the calls.
  EXPECT_EQ(Both("push.e 7\nconv.i.v\npop.v.v -7.$k$\npush.e 3\nconv.i.v\ncall.i 100006(1)\n"
                 "push.v -7.$k$\nadd.v.v\nret.v"),
            "13");
}

}  // namespace

namespace {

// A code entry too large to translate runs through the checked loop, with the
// same result.
TEST_F(Fast, OversizedCodeRunsChecked) {
  VMProgram p;
  auto word = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) p.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  };
  for (uint32_t i = 0; i <= kMaxTranslatedCode / 8; ++i) {
    word(VM_MakeWord(kOpPush, kTypeImm, 0, 1));
    word(VM_MakeWord(kOpPopz, kTypeImm, 0, 0));
  }
  word(VM_MakeWord(kOpPush, kTypeImm, 0, 7));
  word(VM_MakeWord(kOpConv, kTypeInt, kTypeVar, 0));
  word(VM_MakeWord(kOpRet, kTypeVar, 0, 0));
  p.Seal();
  ASSERT_GT(p.length, kMaxTranslatedCode);
  Value result{};
  ASSERT_TRUE(VM_Execute("big", nullptr, nullptr, p, &result, nullptr, nullptr));
  EXPECT_EQ(Show(result), "7");
  EXPECT_EQ(p.translation, nullptr);
}

}  // namespace

namespace {

// Every kind of the pre-decoded form has a distinct name and a meaning, for
// traces and disassemblies; nothing beyond the list has either.
TEST(FastKinds, NamedAndDescribed) {
  std::set<std::string> names;
  for (int kind = 0; kind < kFastKindCount; ++kind) {
    ASSERT_NE(VM_FastKindName(kind), nullptr) << kind;
    ASSERT_NE(VM_FastKindMeaning(kind), nullptr) << kind;
    EXPECT_NE(VM_FastKindMeaning(kind)[0], 0) << kind;
    EXPECT_TRUE(names.insert(VM_FastKindName(kind)).second) << VM_FastKindName(kind);
  }
  EXPECT_STREQ(VM_FastKindName(kFastLocalCmpBranch), "LocalCmpBranch");
  EXPECT_EQ(VM_FastKindName(kFastKindCount), nullptr);
  EXPECT_EQ(VM_FastKindMeaning(kFastKindCount), nullptr);
}

}  // namespace

namespace {

std::map<const CInstance*, double> g_xs;
bool GetX(CInstance* self, int32_t, Value* out) {
  *out = Value_Real(g_xs[self]);
  return true;
}
// Refuses values past 3, as a built-in with a range would.
bool SetX(CInstance* self, int32_t, const Value* v) {
  if (v->AsReal() > 3) return false;
  g_xs[self] = v->AsReal();
  return true;
}

// A `with` loop over instances changing a built-in variable of each through its
// accessors, then one write the accessor refuses: the same visits, values and
// report either way.
TEST_F(Fast, WithLoopOverBuiltinVariable) {
  ASSERT_TRUE(Variable_BindBuiltin("x", GetX, SetX));
  CInstance* me = MakeInstance(100100, 9);
  std::vector<CInstance*> them;
  for (int i = 1; i <= 3; ++i) them.push_back(MakeInstance(100000 + i, 5));
  const std::string loop = R"(
    push.e 0
    conv.i.v
    pop.v.v -7.$r$
  again:
    push.i 5
    pushenv next
  start:
    push.v -1.$x$
    push.e 1
    add.i.v
    pop.v.v -1.$x$
  next:
    popenv start
    push.v -7.$r$
    push.e 1
    add.i.v
    pop.v.v -7.$r$
    push.v -7.$r$
    push.e LIMIT
    slt.i.v
    bt again
    push.v -7.$r$
    ret.v
  )";
  auto with = [&](int limit) {
    std::string text = loop;
    text.replace(text.find("LIMIT"), 5, std::to_string(limit));
    return text;
  };
  g_xs.clear();
  VM_SetFastLoop(false);
  const RunResult checked = Run(with(3), me);
  const auto checkedXs = g_xs;
  g_xs.clear();
  VM_SetFastLoop(true);
  const RunResult fast = Run(with(3), me);
  EXPECT_EQ(Outcome(fast), Outcome(checked));
  EXPECT_EQ(g_xs, checkedXs);
  EXPECT_EQ(g_xs[me], 0);
  for (CInstance* i : them) EXPECT_EQ(g_xs[i], 3);
  // A fourth round: the accessor refuses 4 at the first instance.
  g_xs.clear();
  EXPECT_EQ(Both(with(4), me),
            "error: Pop :: Execution Error - Variable set failed x - read only variable?");
}

}  // namespace
