// Branches, calls of built-ins and scripts, returns, `with` blocks and break.
#include "support.h"
#include "unit/support/console_capture.h"

namespace {

// Fixture with no additions. Scripts, built-ins and instances come from the VmTest base.
class Control : public VmTest {};

TEST_F(Control, BranchesAndLoops) {
  // repeat 5 { global.n += 2 } as the compiler writes it.
  EXPECT_EQ(Eval(R"(
    push.e 0
    pop.v.i -5.$n$
    push.e 5
    dup.i 0
    push.i 0
    sle.i.i
    bt end
  body:
    push.v -5.$n$
    push.e 2
    add.i.v
    pop.v.v -5.$n$
    push.i 1
    sub.i.i
    dup.i 0
    conv.i.b
    bt body
  end:
    popz.i
    push.v -5.$n$
  )"), "10");
  // if / else with bf and b.
  EXPECT_EQ(Eval("push.e 1\npush.e 2\nsgt.i.i\nbf else\npush.s \"yes\"\nconv.s.v\nb end\nelse:\npush.s \"no\"\nconv.s.v\nend:"),
            "\"no\"");
}

TEST_F(Control, MessagePumpEvery4096thBranch) {
  // Static so that the lambdas, which have no captures, can count calls.
  static int pumps;
  pumps = 0;
  VM_SetMessagePump([] { ++pumps; });
  // 10000 iterations: one bt each.
  Eval(R"(
    push.i 10000
  loop:
    push.e 1
    sub.i.i
    dup.i 0
    conv.i.b
    bt loop
    popz.i
  )");
  VM_SetMessagePump(nullptr);
  // Whether about 10000 branches are counted, or one fewer for the final untaken bt, there are two
  // full groups of 4096, so two pumps.
  EXPECT_EQ(pumps, 2);

  // A with block over no instance that jumps back to its own start loops
  // without a branch; its jumps are counted too, so the pump can end it.
  pumps = 0;
  VM_SetMessagePump([] {
    if (++pumps == 2) VMError("stopped");
  });
  // The with target 99999 matches no instance, so pushenv jumps straight back to top. The pump's
  // second call raises the error that ends the run.
  EXPECT_EQ(Outcome(Run("top:\npush.i 99999\npushenv top")), "error: stopped");
  VM_SetMessagePump(nullptr);
  EXPECT_EQ(pumps, 2);
}

TEST_F(Control, BuiltinCallsTakeArgumentZeroFromTheTop) {
  EXPECT_EQ(Eval(R"(
    push.s "c"
    conv.s.v
    push.e 2
    conv.i.v
    push.s "a"
    conv.s.v
    call.i record(3)
  )"), "3");
  ASSERT_EQ(log.size(), 1u);
  // Argument 0 is the last Value pushed ("a"), and the first pushed ("c") becomes argument 2.
  EXPECT_EQ(log[0], "record(\"a\",2,\"c\")");
  // A handler declared with three arguments called with one sees Real 0 for the rest.
  EXPECT_EQ(Eval("push.s \"x\"\nconv.s.v\ncall.i concat3(1)"), "\"\"x\"00\"");
  // Arguments must be Values.
  EXPECT_EQ(Outcome(Run("push.e 1\ncall.i record(1)")), "error: VM :: Stack underflow in test");
  EXPECT_EQ(Outcome(Run("push.e 1\npush.e 1\npush.e 1\npush.e 1\ncall.i record(1)")),
            "error: DoCall :: Execution Engine type error");
  EXPECT_EQ(Outcome(Run("call.d record(0)")), "error: DoCall :: Execution Engine type error");
  EXPECT_EQ(Outcome(Run("call.i 99999(0)")), "error: DoCall :: call to non-existent function 99999");
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(Control, TraceLogsEntriesAndCalls) {
  ConsoleCapture output(OutputConsole);
  AddScript(0, "scr_one", "push.e 1\nconv.i.v\nret.v");
  VM_SetTrace(true);
  Eval("call.i record(0)\npopz.v\ncall.i 100000(0)");
  VM_SetTrace(false);
  // The trace prints one line on entry and one per call, in run order, with built-in and script
  // calls labelled separately.
  EXPECT_EQ(output.text, "script = test\nfunc call = record\nscript call = scr_one\n");
}

TEST_F(Control, ScriptCallsSaveAndRestoreArgumentsAndCount) {
  // The script returns argument_count * 10 + argument2.
  AddScript(3, "scr_count", R"(
    push.v -1.$argument_count$
    push.e 10
    mul.i.v
    push.v -1.$argument2$
    add.v.v
    ret.v
  )");
  // The caller runs as if inside a script called with one argument.
  Value* args = Variable_Arguments();
  // Sets the caller's own argument directly, so the test can check that the script call restores
  // it afterwards. It is freed by hand at the end.
  args[0] = Value_String("outer");
  Variable_SetArgumentCount(1);
  // Arguments are pushed 7, 0, 0, so argument2 is 7 and the script returns 3 * 10 + 7 = 37. With
  // the caller's count restored to 1, this gives 1000 + 37 = 1037. record is then called with
  // "outer", which shows argument0 was restored too.
  EXPECT_EQ(Eval(R"(
    push.e 7
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i 100003(3)
    pop.v.v -5.$r$
    push.v -1.$argument_count$
    push.e 1000
    mul.i.v
    push.v -5.$r$
    add.v.v
    push.v -1.$argument0$
    call.i record(2)
  )"), "2");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "record(\"outer\",1037)");
  EXPECT_EQ(Variable_ArgumentCount(), 1);
  Value_Free(&args[0]);
  Variable_SetArgumentCount(0);
  // Reading an argument the call did not pass is a fatal report.
  static std::vector<std::string> reports;
  reports.clear();
  // Reports arrive through the reporter instead of a message box. The fatal flag is not checked
  // here.
  CodeError_SetReporter([](const char* message, bool fatal) { reports.push_back(message); });
  AddScript(4, "scr_arg", "push.v -1.$argument2$\nret.v");
  Run("push.e 1\nconv.i.v\npush.e 1\nconv.i.v\ncall.i 100004(2)");
  CodeError_SetReporter(nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "illegal access of argument, argument is not provided to script");
}

TEST_F(Control, RecursionReturnAndExit) {
  // fact(n) = n <= 1 ? 1 : n * fact(n - 1)
  AddScript(0, "fact", R"(
    push.v -1.$argument0$
    push.e 1
    sle.i.v
    bf more
    push.e 1
    conv.i.v
    ret.v
  more:
    push.v -1.$argument0$
    push.e 1
    sub.i.v
    call.i 100000(1)
    push.v -1.$argument0$
    mul.v.v
    ret.v
  )");
  // fact(10) = 3628800. Each level keeps its own argument0 across the recursive call.
  EXPECT_EQ(Eval("push.e 10\nconv.i.v\ncall.i 100000(1)"), "3628800");
  // Deep enough to grow the stack many times.
  AddScript(1, "down", R"(
    push.v -1.$argument0$
    push.e 0
    sle.i.v
    bf more
    push.e 0
    conv.i.v
    ret.v
  more:
    push.s "pad"
    conv.s.v
    push.v -1.$argument0$
    push.e 1
    sub.i.v
    call.i 100001(1)
    push.e 1
    add.i.v
    ret.v
  )");
  // Each of the 3000 levels also keeps a padding string on the stack. This forces the stack to
  // grow beyond 24 KiB, which the next line checks.
  EXPECT_EQ(Eval("push.i 3000\nconv.i.v\ncall.i 100001(1)"), "3000");
  EXPECT_GT(VM_DeepestStack(), 24u * 1024u);  // the stack grew more than once
  // exit in a script returns 0; falling off the end does the same; locals are per call.
  AddScript(2, "quits", "push.e 5\npop.v.i -7.$l$\npush.e 9\nconv.i.v\nexit.i\npush.e 1");
  AddScript(5, "falls", "push.e 4\npush.e 4");
  // Both scripts give 0: quits through exit despite its pushed 9, and falls by reaching its end.
  // The script's own local l (set to 5) does not touch the caller's l, so the sum is 0 + 0 + 3.
  EXPECT_EQ(Eval(R"(
    push.e 3
    pop.v.i -7.$l$
    call.i 100002(0)
    call.i 100005(0)
    add.v.v
    push.v -7.$l$
    add.v.v
  )"), "3");
  // ret.i converts its entry into the call's Value.
  AddScript(6, "reti", "push.e 41\nret.i");
  EXPECT_EQ(Eval("call.i 100006(0)\npush.e 1\nadd.i.v"), "42");
  // exit at the top ends the entry.
  EXPECT_EQ(Eval("push.e 1\nconv.i.v\nexit.i\npush.e 2\nconv.i.v"), "1");
  EXPECT_EQ(Variable_LocalDepth(), 0);
}

TEST_F(Control, ScriptsWithoutCodeAndUnknownScripts) {
  AddScript(0, "empty", "");
  // A script with no code drops its argument and returns 0.
  EXPECT_EQ(Eval("push.s \"x\"\nconv.s.v\ncall.i 100000(1)"), "0");
  EXPECT_EQ(Outcome(Run("call.i 100077(0)")), "error: call to non-existent script\n");
  // Extension functions go to the installed caller.
  VM_SetExtensionCaller([](int32_t id, Value& result, CInstance*, CInstance*, int argc, Value* args) {
    result = Value_Real(id * 100 + argc + args[0].real);
  });
  EXPECT_EQ(Eval("push.e 5\nconv.i.v\ncall.i 500003(1)"), "306");
  VM_SetExtensionCaller(nullptr);
  // Without an installed caller, the call still completes and gives 0.
  EXPECT_EQ(Eval("push.e 5\nconv.i.v\ncall.i 500003(1)"), "0");
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(Control, ErrorInsideScriptsUnwindsEverything) {
  AddScript(0, "inner", "push.s \"x\"\npush.e 1\nconv.i.v\ncall.i 100001(1)");
  AddScript(1, "bad", "push.e 1\npush.e 0\ndiv.i.i");
  Value* args = Variable_Arguments();
  args[0] = Value_String("kept");
  Variable_SetArgumentCount(1);
  // The error in bad unwinds through inner and the entry. It frees the stray strings on every
  // level and puts back the caller's argument, count and call depth, all checked below.
  RunResult r = Run("push.s \"y\"\ncall.i 100000(0)");
  EXPECT_EQ(Outcome(r), "error: DoDiv :: Divide by zero");
  EXPECT_STREQ(args[0].text, "kept");
  EXPECT_EQ(Variable_ArgumentCount(), 1);
  EXPECT_EQ(Variable_LocalDepth(), 0);
  Value_Free(&args[0]);
  Variable_SetArgumentCount(0);
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(Control, FramesAreVisibleToTheErrorReport) {
  static std::vector<std::string> seen;
  seen.clear();
  Function_Register("frames", [](Value&, CInstance*, CInstance*, int, Value*) {
    VMFrameInfo f;
    for (int level = 0; VM_GetFrame(level, &f); ++level) seen.push_back(std::string(f.name) + "@" + std::to_string(f.pc));
  }, 0);
  AddScript(0, "scr_a", "push.e 0\npopz.i\ncall.i frames(0)");
  Eval("push.e 0\npopz.i\npush.e 0\npopz.i\ncall.i 100000(0)");
  // Frames are listed innermost first, each with the pc of its call instruction. The call in scr_a
  // follows two 4-byte instructions (pc 8), and the entry's call follows four (pc 16).
  EXPECT_EQ(seen, (std::vector<std::string>{"scr_a@8", "test@16"}));
  EXPECT_FALSE(VM_IsRunning());
}

// ---- with -----------------------------------------------------------------------

class With : public VmTest {
 protected:
  // with (target) visit(); with the target pushed as .i.
  std::vector<std::string> Visits(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr) {
    // The program enters the with block and visits each target. popenv then loops back to start
    // for the next one. A final visit after the block shows that self and other were restored.
    log.clear();
    RunResult r = Run("push.i " + std::to_string(target) +
                          "\npushenv end\nstart:\ncall.i visit(0)\npopz.v\nend:\npopenv start\ncall.i visit(0)\npopz.v",
                      self, other);
    EXPECT_TRUE(r.ok) << r.Error();
    return log;
  }
};

TEST_F(With, VisitOrderByInstanceCount) {
  CInstance* me = MakeInstance(100100, 9);
  const std::string after = "visit 100100 other -1";  // self and other are back
  // Only me exists, with object 9, so object 5 has no instance. The block is skipped and only the
  // closing visit is logged.
  EXPECT_EQ(Visits(5, me), (std::vector<std::string>{after}));
  MakeInstance(100001, 5);
  EXPECT_EQ(Visits(5, me), (std::vector<std::string>{"visit 100001 other 100100", after}));
  MakeInstance(100002, 5);
  EXPECT_EQ(Visits(5, me),
            (std::vector<std::string>{"visit 100001 other 100100", "visit 100002 other 100100", after}));
  MakeInstance(100003, 5);
  // With one or two instances, visits go in ascending id order. With three or more they go in
  // descending order.
  EXPECT_EQ(Visits(5, me), (std::vector<std::string>{"visit 100003 other 100100", "visit 100002 other 100100",
                                                     "visit 100001 other 100100", after}));
  // all, and an instance id.
  EXPECT_EQ(Visits(kTargetAll, me).size(), 5u);
  EXPECT_EQ(Visits(100002, me), (std::vector<std::string>{"visit 100002 other 100100", after}));
  EXPECT_EQ(Visits(100077, me), (std::vector<std::string>{after}));
  // An inactive instance is skipped even when it is named by id.
  owned[2]->active = false;
  EXPECT_EQ(Visits(100002, me), (std::vector<std::string>{after}));
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(With, SelfOtherNoone) {
  CInstance* me = MakeInstance(100100, 9);
  CInstance* you = MakeInstance(100200, 8);
  const std::string after = "visit 100100 other 100200";
  // Inside the block, other is the caller's self. Self and unqualified both visit me; other visits
  // you.
  EXPECT_EQ(Visits(kTargetSelf, me, you), (std::vector<std::string>{"visit 100100 other 100100", after}));
  EXPECT_EQ(Visits(kTargetUnqualified, me, you), (std::vector<std::string>{"visit 100100 other 100100", after}));
  EXPECT_EQ(Visits(kTargetOther, me, you), (std::vector<std::string>{"visit 100200 other 100100", after}));
  EXPECT_EQ(Visits(kTargetNoone, me, you), (std::vector<std::string>{after}));
  // noone and an unknown negative target skip the block. Global (-5) and local (-7) are rejected.
  EXPECT_EQ(Visits(-9, me, you), (std::vector<std::string>{after}));
  EXPECT_EQ(Outcome(Run("push.i -5\npushenv e\ns:\ne:\npopenv s")), "error: Cannot use global in with statement");
  EXPECT_EQ(Outcome(Run("push.i -7\npushenv e\ns:\ne:\npopenv s")), "error: Cannot use local in with statement");
}

TEST_F(With, BreakLeavesAtOnceAndNestedBlocksRestore) {
  CInstance* me = MakeInstance(100100, 9);
  for (int i = 1; i <= 4; ++i) MakeInstance(100000 + i, 5);
  // with (5) { visit(); break; } as the compiler writes a break.
  log.clear();
  // break jumps to popenv break, which drops the with record at once. Only the first instance is
  // visited: with four instances the order is descending, so that is 100004.
  RunResult r = Run(R"(
    push.i 5
    pushenv next
  start:
    call.i visit(0)
    popz.v
    b done
  next:
    popenv start
    b cleanup
  done:
    popenv break
  cleanup:
    call.i visit(0)
    popz.v
  )", me);
  EXPECT_TRUE(r.ok) << r.Error();
  EXPECT_EQ(log, (std::vector<std::string>{"visit 100004 other 100100", "visit 100100 other -1"}));
  // Nested: with (all) with (5): counts every pair.
  log.clear();
  r = Run(R"(
    push.i -3
    pushenv e1
  s1:
    push.i 5
    pushenv e2
  s2:
    call.i visit(0)
    popz.v
  e2:
    popenv s2
  e1:
    popenv s1
    call.i visit(0)
    popz.v
  )", me);
  EXPECT_TRUE(r.ok) << r.Error();
  // all has five instances (me plus four of object 5), and each visits the four of object 5. That
  // gives 20 visits plus the closing one.
  EXPECT_EQ(log.size(), 5u * 4u + 1u);
  EXPECT_EQ(log.back(), "visit 100100 other -1");
  // exit inside a with of three or more frees its table.
  EXPECT_EQ(Outcome(Run("push.i 5\npushenv e\ns:\nexit.i\ne:\npopenv s", me)), "<none>");
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(With, PopenvNeedsItsRecord) {
  // Ten plain entries contain no with record, so popenv reports a missing block instead of an
  // underflow.
  EXPECT_EQ(Outcome(Run("push.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\npush.e 1\n"
                        "s:\npopenv s")),
            "error: VM :: popenv without a with block in test");
  EXPECT_EQ(Outcome(Run("s:\npopenv s")), "error: VM :: Stack underflow in test");
  // The record is no number.
  EXPECT_EQ(Outcome(Run("push.i -1\npushenv e\ns:\npopz.i\ne:\npopenv s")),
            "error: VM :: Stack entry is not of type .i in test");
  EXPECT_EQ(NewBlocks(), 0);
}

// break.e -1 checks the index on top against 0 to 31999 and leaves it on the stack, which is why
// conv.i.v then shows 31999.
TEST_F(Control, BreakChecksArrayIndexes) {
  EXPECT_EQ(Eval("push.i 31999\nbreak.e -1\nconv.i.v"), "31999");
  EXPECT_EQ(Outcome(Run("push.i 32000\nbreak.e -1")), "error: Array index must be < 32000");
  EXPECT_EQ(Outcome(Run("push.i -1\nbreak.e -1")), "error: Array index must be +'ve");
  EXPECT_EQ(Outcome(Run("break.e -1")), "error: VM :: Stack underflow in test");
  // Other immediates do nothing; 0 without a debugger does nothing.
  EXPECT_EQ(Eval("push.e 3\nbreak.e 5\nbreak.e 0\nconv.i.v"), "3");
}

TEST_F(Control, DebuggerBreakRunsTheRestoredInstruction) {
  struct Debugger : IVMDebugger {
    VMProgram* program = nullptr;
    uint32_t at = 0, saved = 0;
    std::vector<std::string> calls;
    void RestoreBreakpoints() override {
      calls.push_back("restore");
      // Puts the saved add word back, so the VM runs the real instruction after the breakpoint.
      std::memcpy(program->bytes.data() + at, &saved, 4);
    }
    void BreakLoop() override { calls.push_back("loop"); }
    void RewriteBreakpoints() override {
      calls.push_back("rewrite");
      uint32_t brk = 0xFFFF0000u;
      // Writes the breakpoint word again once the instruction has run, so the program's bytes end
      // with the breakpoint in place.
      std::memcpy(program->bytes.data() + at, &brk, 4);
    }
    bool BreakNext() override { return false; }
  } debugger;
  VMProgram& p = Assemble("push.e 2\npush.e 40\nadd.i.i\nconv.i.v");
  debugger.program = &p;
  debugger.at = 8;
  // The word at pc 8 is add.i.i. It is saved first and then replaced by the breakpoint word.
  std::memcpy(&debugger.saved, p.bytes.data() + 8, 4);
  uint32_t brk = 0xFFFF0000u;
  std::memcpy(p.bytes.data() + 8, &brk, 4);
  VM_SetDebugger(&debugger);
  Value result{};
  EXPECT_TRUE(VM_Execute("dbg", nullptr, nullptr, p, &result, nullptr, nullptr));
  VM_SetDebugger(nullptr);
  EXPECT_EQ(Show(result), "42");
  // At the breakpoint the VM calls restore, then the break loop, then rewrite. The add still runs,
  // so 2 + 40 gives 42.
  EXPECT_EQ(debugger.calls, (std::vector<std::string>{"restore", "loop", "rewrite"}));
}

}  // namespace
