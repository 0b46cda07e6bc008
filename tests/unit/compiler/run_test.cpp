// Programs compiled and run on the virtual machine and on the tree interpreter:
// the same printed lines and results, apart from the listed differences.
#include "code/code.h"
#include "support.h"

namespace {

// Test class for the run tests. CompilerTest gives each test a fresh state, and four fake
// instances are added. Instance 100001 has object 0 and is the self every program runs as.
// Instances 100002 to 100004 have object 1, so obj_a (0) names only self and obj_b (1) names the
// other three.
class Run : public CompilerTest {
 protected:
  // CompilerTest::SetUp must run first: it resets the code state and installs the instance list
  // that MakeInstance fills.
  void SetUp() override {
    CompilerTest::SetUp();
    // Print adds an "[id] " prefix only when the running instance is not 100001. Lines printed by
    // self therefore carry no prefix, while "with (100003) print(other.me)" logs "[100003] 1".
    self = MakeInstance(100001, 0);
    MakeInstance(100002, 1);
    MakeInstance(100003, 1);
    MakeInstance(100004, 1);
  }
  // This pointer is borrowed. CompilerTest::TearDown deletes the instance through its owned list.
  CInstance* self = nullptr;
};

// One corpus entry. printed is the joined log, with every line ending in a newline. result is
// ShowValue of the returned value, so texts keep their quotes, as in "\"text\"".
struct Program {
  const char* source;
  const char* printed;  // the print() lines
  const char* result;   // what return gave ("0" when nothing)
};

// Both engines must agree on every entry. Worked values: "-7 mod 3" gives -1, so mod keeps the
// dividend's sign. "v = 6 v -= 1 v *= 2 v /= 4" goes 5, 10, 2.5, so /= is real division. "b = 12 b
// |= 1 b &= 7 b ^= 2" goes 13, 5, 7. "repeat 0" and "repeat -2" run nothing. A switch falls
// through into later cases until a break. "with (noone)" visits no instance.
const Program kCorpus[] = {
    {"a = 1 b = 2 print(a + b)", "3\n", "0"},
    {"if 1 = 1 print('yes') else print('no')", "\"yes\"\n", "0"},
    {"k = 3; if k > 2 then print(1) if k < 2 print(2) else print(3)", "1\n3\n", "0"},
    {"i = 0 while i < 3 { print(i) i += 1 }", "0\n1\n2\n", "0"},
    {"i = 0 do { i += 1 print(i) } until i >= 2", "1\n2\n", "0"},
    {"for (i = 0; i < 3; i += 1) print(i * 2)", "0\n2\n4\n", "0"},
    {"repeat 3 print('r')", "\"r\"\n\"r\"\n\"r\"\n", "0"},
    {"repeat 0 print('never') repeat -2 print('never')", "", "0"},
    {"for (i = 0; i < 5; i += 1) { if i == 1 continue if i == 3 break print(i) }", "0\n2\n", "0"},
    {"i = 0 while 1 { i += 1 if i > 4 break if i mod 2 continue print(i) }", "2\n4\n", "0"},
    {"i = 0 do { i += 1 if i < 3 continue print(i) } until i >= 4", "3\n4\n", "0"},
    {"n = 0 repeat 4 { n += 1 if n == 2 continue print(n) }", "1\n3\n4\n", "0"},
    {"switch 2 { case 1: print(1) case 2: print(2) case 3: print(3) break case 4: print(4) }", "2\n3\n", "0"},
    {"switch 1 { default: print('d') case 1: print(1) }", "\"d\"\n1\n", "0"},
    {"switch 9 { case 1: print(1) default: print('d') }", "\"d\"\n", "0"},
    {"switch 5 { case 1: print(1) }", "", "0"},
    {"switch 'b' { case 'a': print('A') break case 'b': print('B') break }", "\"B\"\n", "0"},
    {"k = 2 switch k + 1 { case k: print('k') break case k + 1: print('k+1') }", "\"k+1\"\n", "0"},
    {"switch 1 { case 2: print(2) case 1: }", "", "0"},
    {"for (i = 0; i < 3; i += 1) switch i { case 1: continue default: print(i) }", "0\n2\n", "0"},
    {"with (obj_a) print() with (all) c = 1 print((100004).c)", "\n1\n", "0"},
    {"me = 1 with (100003) print(other.me)", "[100003] 1\n", "0"},
    {"with (noone) print('no')", "", "0"},
    {"with (self) print()", "\n", "0"},
    {"with (obj_b) { n = 0 n += 1 if n == 1 continue print() }", "", "0"},
    {"with (100002) { q = 5 } print((100002).q)", "5\n", "0"},
    {"exit print('after')", "", "0"},
    {"return 7 print('after')", "", "7"},
    {"return 'text'", "", "\"text\""},
    {"var v; v = 3 print(v)", "3\n", "0"},
    {"w = 1 var w; w = 2 print(self.w, w)", "1 2\n", "0"},
    {"globalvar gv; gv = 4 print(global.gv)", "4\n", "0"},
    {"global.n = 2 print(global.n * 3)", "6\n", "0"},
    {"a[3] = 1 a[1] = 'x' print(a[1], a[3], a[0])", "\"x\" 1 0\n", "0"},
    {"m[1, 2] = 12 m[0, 1] = 1 print(m[1, 2], m[0, 1])", "12 1\n", "0"},
    {"i = 0 a[i] = 1 a[i] += 4 print(a[0])", "5\n", "0"},
    {"v = 6 v -= 1 v *= 2 v /= 4 print(v)", "2.5\n", "0"},
    {"b = 12 b |= 1 b &= 7 b ^= 2 print(b)", "7\n", "0"},
    {"s = 'a' s += 'b' print(s)", "\"ab\"\n", "0"},
    {"other.q = 1 other.q += 2 print(other.q)", "3\n", "0"},
    {"(100002).t = 1 (obj_b).t += 1 print((100002).t)", "2\n", "0"},
    {"print(1 + 2 < 4 | 1, 7 div 2, -7 mod 3, 1 << 4, 0.1 + 0.2 == 0.3)", "1 3 -1 16 1\n", "0"},
    {"a = 2 print(a * 3, a / 4, a - 5, -a, !a, not 0, a && 0, a || 0, a ^^ 1)", "6 0.5 -3 -2 0 1 0 1 0\n", "0"},
    {"a = 'ab' print(a + 'c', 3 * a, a == 'ab', a < 'b')", "\"abc\" \"ababab\" 1 1\n", "0"},
    {"a = 5 print(a == 5, a != 5, a >= 6, a > 4, a <= 5, a < 5)", "1 0 0 1 1 0\n", "0"},
    {"a = 12 print(a & 10, a | 3, a ^ 5, a >> 2, ~a)", "8 15 9 3 -13\n", "0"},
    {"print(inc(inc(1)), text('t'))", "3 \"t\"\n", "0"},
    {"print()", "\n", "0"},
    {"p = 1; q = 2;; z = p + q; print(z)", "3\n", "0"},
    {"v = 0 begin v = 1 end print(v)", "1\n", "0"},
    {"a = 0 if a print('no') else if !a print('yes')", "\"yes\"\n", "0"},
    {"i = 0 while i < 2 do i += 1 print(i)", "2\n", "0"},
    {"", "", "0"},
    {"// just a comment\n/* and a block */", "", "0"},
    {"a = 1\nb = 2\r\nif a < b { print('lt') }", "\"lt\"\n", "0"},
};

// Each program is compiled afresh for each engine. The failure message names the engine and the
// source, so a mismatch points at one side.
TEST_F(Run, SameOnByteCodeAndTree) {
  for (const Program& p : kCorpus) {
    // RunVm clears the log before running, so vm.log holds only this program's lines.
    Outcome vm = RunVm(p.source, self);
    EXPECT_EQ(Join(vm.log), p.printed) << "byte code: " << p.source;
    EXPECT_EQ(vm.result, p.result) << "byte code: " << p.source;
    Outcome tree = RunTree(p.source, self);
    EXPECT_EQ(Join(tree.log), p.printed) << "tree: " << p.source;
    EXPECT_EQ(tree.result, p.result) << "tree: " << p.source;
  }
}

// The sources are compiled as expressions (the last argument true), so the value itself is the
// result and no return is needed; the empty source yields "0".
TEST_F(Run, Expressions) {
  const std::pair<const char*, const char*> cases[] = {
      {"1 + 2", "3"}, {"'a' + 'b'", "\"ab\""}, {"inc(4)", "5"}, {"v", "3"}, {"v * 2 + 1", "7"}, {"", "0"}, {"v < 4", "1"},
  };
  for (auto [source, want] : cases) {
    // This sets v on self to 3 before every case. Nothing resets the variable state between RunVm
    // and RunTree inside one test, so the tree also reads v as 3 and "v * 2 + 1" gives 7.
    RunVm("v = 3", self);
    EXPECT_EQ(RunVm(source, self, nullptr, true).result, want) << source;
    EXPECT_EQ(RunTree(source, self, nullptr, true).result, want) << source;
  }
}

// Where byte code and the tree interpreter are specified to differ.
TEST_F(Run, ListedDifferences) {
  // repeat 2.7: the byte code truncates the count, the tree rounds it.
  EXPECT_EQ(Join(RunVm("repeat 2.7 print(1)", self).log), "1\n1\n");
  EXPECT_EQ(Join(RunTree("repeat 2.7 print(1)", self).log), "1\n1\n1\n");
  // A call inside an index runs twice for a compound assignment in byte code.
  EXPECT_EQ(Join(RunVm("a[print()] += 1", self).log), "\n\n");
  EXPECT_EQ(Join(RunTree("a[print()] += 1", self).log), "\n");
  // break and continue outside every loop: ignored in byte code, end the code in the tree.
  EXPECT_EQ(Join(RunVm("break print(1)", self).log), "1\n");
  EXPECT_EQ(Join(RunTree("break print(1)", self).log), "");
  EXPECT_EQ(Join(RunTree("continue print(1)", self).log), "");
  // Integer division of a comparison's .i in byte code, real division in the tree.
  EXPECT_EQ(RunVm("return (v == v) / 2", self).result, "0");
  EXPECT_EQ(RunTree("return (v == v) / 2", self).result, "0.5");
  // with over three instances: byte code visits them in reverse list order.
  EXPECT_EQ(Join(RunVm("with (obj_b) print()", self).log), "[100004] \n[100003] \n[100002] \n");
  EXPECT_EQ(Join(RunTree("with (obj_b) print()", self).log), "[100002] \n[100003] \n[100004] \n");
}

TEST_F(Run, TreeInterpreterErrors) {
  auto err = [](const char* line, int column, const char* message) {
    return std::string("error: Error in code at line 1:\n   ") + line + "\n\nat position " + std::to_string(column) +
           ": " + message;
  };
  // A text as a condition gives "Expression expected" for if, but "bool expression expected" for
  // while and until. All three are reported at column 1.
  EXPECT_EQ(RunTree("if 'a' x = 1", self).result, err("if 'a' x = 1", 1, "Expression expected"));
  EXPECT_EQ(RunTree("while 'a' x = 1", self).result, err("while 'a' x = 1", 1, "bool expression expected"));
  EXPECT_EQ(RunTree("do x = 1 until 'a'", self).result, err("do x = 1 until 'a'", 1, "bool expression expected"));
  EXPECT_EQ(RunTree("repeat 'a' x = 1", self).result, err("repeat 'a' x = 1", 1, "Repeat count must be a number"));
  EXPECT_EQ(RunTree("with ('a') x = 1", self).result, err("with ('a') x = 1", 1, "Object id expected"));
  EXPECT_EQ(RunTree("with (local) x = 1", self).result, err("with (local) x = 1", 1, "Cannot use local in with statement."));
  EXPECT_EQ(RunTree("with (global) x = 1", self).result, err("with (global) x = 1", 1, "Cannot use global in with statement."));
  // Array indexes must lie in 0 to 31999. Both -1 and 32000 are refused, and a text index is a
  // type error.
  EXPECT_EQ(RunTree("a[-1] = 1", self).result, err("a[-1] = 1", 1, "Negative array index"));
  EXPECT_EQ(RunTree("a[32000] = 1", self).result, err("a[32000] = 1", 1, "Array index >= 32000"));
  EXPECT_EQ(RunTree("a['x'] = 1", self).result, err("a['x'] = 1", 1, "Wrong type of array index"));
  // s holds a text, so it cannot pick an instance. The error is reported at the x, column 11.
  EXPECT_EQ(RunTree("s = 'i' s.x[0] = 1", self).result, err("s = 'i' s.x[0] = 1", 11, "Wrong type of variable index"));
  // noone yields no instance to assign through. The error is reported at the "=", column 9.
  EXPECT_EQ(RunTree("noone.x = 1", self).result, err("noone.x = 1", 9, "Cannot assign to the variable"));
  EXPECT_EQ(RunTree("x = local.zz", self).result, err("x = local.zz", 11, "Unknown variable zz"));
  // Only a[2] was written, so reading a[5] fails at the a of a[5], column 14.
  EXPECT_EQ(RunTree("a[2] = 1 x = a[5]", self).result,
            err("a[2] = 1 x = a[5]", 14, "Unknown variable a or array index out of bounds"));
  EXPECT_EQ(RunTree("s = 'a' x = s + 1", self).result, err("s = 'a' x = s + 1", 15, "Wrong type of arguments to +."));
  EXPECT_EQ(RunTree("s = 'a' x = -s", self).result,
            err("s = 'a' x = -s", 13, "Wrong type of arguments to unary operator."));
  // A zero divisor held in a variable fails at run time, at the "/" in column 13.
  EXPECT_EQ(RunTree("z = 0 x = 1 / z", self).result, err("z = 0 x = 1 / z", 13, "Division by 0."));
}

// The tree raises the built-in's callCount once per call. Three repeat passes must add exactly 3,
// and comparing against before allows for earlier counts.
TEST_F(Run, TreeCountsBuiltinCalls) {
  // Finds the inc that CompilerTest::SetUp registered.
  BuiltinFunction* f = Function_GetBuiltin(Function_FindBuiltin("inc"));
  int32_t before = f->callCount;
  RunTree("repeat 3 x = inc(1)", self);
  EXPECT_EQ(f->callCount, before + 3);
}

}  // namespace

namespace {

// The hooks behind CCode: text code compiled once, run on byte code or on the tree.
class CCodeHooks : public Run {
 protected:
  // Installs the hooks that Code_Compile and Code_Execute go through: the text compiler and the
  // tree runner.
  void SetUp() override {
    Run::SetUp();
    Code_SetCompiler(Compiler_CompileCCode);
    Code_SetTreeRunner(Compiler_RunCCode);
  }
  // Both switches are process-wide. Restoring them keeps later tests compiling to byte code.
  void TearDown() override {
    Code_SetUseTreeInterpreter(false);
    Compiler_SetGenerateCode(true);
    Run::TearDown();
  }
  // Returns "value | log", or "failed: " plus Code_LastError when Code_Execute fails. self acts as
  // both instances, and the log is cleared first so it holds only this run.
  std::string Execute(CCode& code) {
    log.clear();
    Value result{};
    bool ok = Code_Execute(self, self, &code, &result);
    std::string s = ok ? ShowValue(result) : "failed: " + Code_LastError();
    Value_Free(&result);
    return s + " | " + Join(log);
  }
};

TEST_F(CCodeHooks, CompiledModes) {
  // The second argument is false for the statement programs here and true for the expression ones
  // below.
  CCode code("n = 2 repeat n print(n) return 'done'", false);
  code.name = "Script.my script";
  std::string error;
  ASSERT_TRUE(Code_Compile(&code, error)) << error;
  // Compiling turns the space in the name into an underscore.
  EXPECT_EQ(code.name, "Script.my_script");
  ASSERT_NE(code.code, nullptr);
  // n is 2, so the loop prints 2 twice, and the returned text is shown quoted.
  EXPECT_EQ(Execute(code), "\"done\" | 2\n2\n");
  // A second compile of the same CCode is refused with an internal error.
  EXPECT_FALSE(Code_Compile(&code, error));
  EXPECT_EQ(error, "Internal Error: Recompiling compiled code.");

  // "3 * 'ab'" is folded while compiling, so the kind is Constant and running it prints nothing.
  CCode constant("3 * 'ab'", true);
  ASSERT_TRUE(Code_Compile(&constant, error));
  EXPECT_EQ(constant.kind, CodeKind::Constant);
  EXPECT_EQ(Execute(constant), "\"ababab\" | ");

  // The first program left n = 2 on self, so inc(n) is 3.
  CCode expression("inc(n)", true);
  ASSERT_TRUE(Code_Compile(&expression, error));
  EXPECT_EQ(Execute(expression), "3 | ");

  // Source holding only a comment compiles to no byte code and runs as 0.
  CCode empty("// nothing", false);
  ASSERT_TRUE(Code_Compile(&empty, error));
  EXPECT_EQ(empty.code, nullptr);
  EXPECT_EQ(Execute(empty), "0 | ");

  // Position 5 is one past the last character of "x = ".
  CCode bad("x = ", false);
  EXPECT_FALSE(Code_Compile(&bad, error));
  EXPECT_EQ(error, "Error in code at line 1:\n   x = \n\nat position 5: Unexpected symbol in expression.");
}

TEST_F(CCodeHooks, TreeInterpreterMode) {
  Compiler_SetGenerateCode(false);
  Code_SetUseTreeInterpreter(true);
  CCode code("n = 2.7 repeat n print(1) globalvar tg; tg = 1", false);
  std::string error;
  ASSERT_TRUE(Code_Compile(&code, error)) << error;
  EXPECT_EQ(code.code, nullptr);
  // globalvar takes effect only when the code runs: tg is not global before Execute and is global
  // after it.
  EXPECT_FALSE(Variable_IsGlobalVar(Variable_FindUser("tg")));
  EXPECT_EQ(Execute(code), "0 | 1\n1\n1\n");
  EXPECT_TRUE(Variable_IsGlobalVar(Variable_FindUser("tg")));
  CCode failing("z = 0 q = 1 / z", false);
  ASSERT_TRUE(Code_Compile(&failing, error));
  // Compiling succeeds; the division fails only when run, and the log is empty.
  EXPECT_EQ(Execute(failing), "failed: Error in code at line 1:\n   z = 0 q = 1 / z\n\nat position 13: Division by 0. | ");
  Value result{};
  // A null instance is refused before anything runs.
  EXPECT_FALSE(Code_Execute(nullptr, nullptr, &failing, &result));
  EXPECT_EQ(Code_LastError(), "Internal Error: Executing code for nil instance.");
}

}  // namespace

namespace {

// Leaving from inside constructs that keep entries on the machine's stack.
TEST_F(Run, ExitAndReturnFromInsideLoopsSwitchesAndWith) {
  // Each case leaves from inside a repeat, switch or with. The logs must match exactly only where
  // printed is non-empty. The with case prints different first lines per engine because of the
  // visiting order shown in ListedDifferences.
  const std::pair<const char*, const char*> cases[] = {
      {"repeat 3 { print(1) exit }", "1\n"},
      {"switch 1 { case 1: print(1) exit }", "1\n"},
      {"with (obj_b) { print() exit }", ""},
      {"repeat 3 { return 5 }", ""},
      {"switch 'a' { case 'a': return 6 }", ""},
  };
  for (auto [source, printed] : cases) {
    Outcome vm = RunVm(source, self);
    Outcome tree = RunTree(source, self);
    // rfind with position 0 tests for a prefix: npos means the result does not start with "error".
    EXPECT_EQ(vm.result.rfind("error", 0), std::string::npos) << source << ": " << vm.result;
    EXPECT_EQ(tree.result.rfind("error", 0), std::string::npos) << source << ": " << tree.result;
    if (*printed) EXPECT_EQ(Join(vm.log), printed) << source;
    // Where the exact text is not fixed, both engines must either print something or print
    // nothing.
    EXPECT_EQ(Join(vm.log).size() > 0, Join(tree.log).size() > 0) << source;
  }
  // The returned values are checked here because the loop compares only logs and error prefixes.
  EXPECT_EQ(RunVm("repeat 3 { return 5 }", self).result, "5");
  EXPECT_EQ(RunTree("repeat 3 { return 5 }", self).result, "5");
  EXPECT_EQ(RunVm("switch 'a' { case 'a': return 6 }", self).result, "6");
  EXPECT_EQ(RunTree("switch 'a' { case 'a': return 6 }", self).result, "6");
}

}  // namespace

namespace {

// Sound behaviour where the plain reading would misbehave.
TEST_F(Run, ReadingAnUnsetVariableIsAnErrorWhenTheGameAsksForIt) {
  // This option lives in the global game data, so the test switches it back off at its end. In
  // "never_set += 1" the read comes first, so the error is reported at column 1.
  GameData_Get().options.unsetVariableError = true;
  EXPECT_EQ(RunTree("q = never_set", self).result,
            "error: Error in code at line 1:\n   q = never_set\n\nat position 5: Unknown variable never_set");
  EXPECT_EQ(RunTree("never_set += 1", self).result,
            "error: Error in code at line 1:\n   never_set += 1\n\nat position 1: Unknown variable never_set");
  // A result of 0 means the byte-code error text starts with the given prefix.
  EXPECT_EQ(RunVm("q = never_set", self).result.rfind("error: Push :: Execution Error - Variable Get", 0), 0u);
  GameData_Get().options.unsetVariableError = false;
  // With the option off, reading an unset variable yields 0.
  EXPECT_EQ(RunTree("q = never_set return q", self).result, "0");
}

TEST_F(Run, SwitchOnEmptyTexts) {
  // A folded empty text has storage, a written '' has none: both are empty.
  const char* source = "s = 0 * 'a' switch s { case '': print('empty') break default: print('other') }";
  // Both engines must take case '' rather than default.
  EXPECT_EQ(Join(RunTree(source, self).log), "\"empty\"\n");
  EXPECT_EQ(Join(RunVm(source, self).log), "\"empty\"\n");
}

TEST_F(Run, NumbersAtTheEdges) {
  // 1e23 has no exact double, so the pushed constant is the nearest one, 99999999999999991611392.
  EXPECT_EQ(Disasm("q = 100000000000000000000000"), "0000: push.d 99999999999999991611392.000000\n000c: pop.v.d -6.$q$\n");
  // The bitwise operator works on 32-bit integers, so $FFFFFFFF becomes -1.
  EXPECT_EQ(RunTree("return $FFFFFFFF | 0", self).result, "-1");
  // 2147483648 shifted left by one leaves no bits within 32, giving 0.
  EXPECT_EQ(RunTree("return 2147483648 << 1", self).result, "0");
  // Dividing the smallest 32-bit value by -1 returns the same value and does not fail.
  EXPECT_EQ(RunTree("return -2147483648 div -1", self).result, "-2147483648");
  // Folding 'ab' repeated 100000000 times goes past the text limit, so compiling fails.
  EXPECT_NE(CompileError("q = 100000000 * 'ab'").find("Text too long."), std::string::npos);
}

}  // namespace
