// Byte code is outside data: broken entries end with a clear report.
#include "support.h"

namespace {

// Builds programs from raw 32-bit words instead of assembly text. This covers code that the
// assembler would refuse to produce.
class BadCode : public VmTest {
 protected:
  // Runs raw words.
  RunResult RunWords(std::vector<uint32_t> words, size_t cutBytes = 0) {
    // The fixture owns the program, and its bytes start empty.
    VMProgram& p = Assemble("");
    // Each word is written low byte first.
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) p.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    // Dropping cutBytes from the end makes a final instruction word incomplete.
    p.bytes.resize(p.bytes.size() - cutBytes);
    p.Seal();
    RunResult r;
    // Only this run's reports end up in r.errors.
    errors.clear();
    Value result{};
    // The entry name "raw" is the name that appears in each report below.
    r.ok = VM_Execute("raw", nullptr, nullptr, p, &result, nullptr, nullptr);
    r.value = Show(result);
    Value_Free(&result);
    r.errors = errors;
    return r;
  }
};

// Branch targets are checked before jumping, both past the end and below address 0, where the
// target wraps to fffffffc. A branch landing exactly at the end finishes the entry and yields 0.
TEST_F(BadCode, BranchesThatLeaveTheEntry) {
  EXPECT_EQ(Outcome(RunWords({0xB7000002u})), "error: VM :: Branch from 00000000 to 00000008 leaves raw");
  EXPECT_EQ(Outcome(RunWords({0xB7FFFFFFu})), "error: VM :: Branch from 00000000 to fffffffc leaves raw");
  // Exactly to the end is the end.
  EXPECT_EQ(Outcome(RunWords({0xB7000001u})), "0");
  EXPECT_EQ(Outcome(RunWords({0xC00F0001u, 0xB8000005u})), "error: VM :: Branch from 00000004 to 00000018 leaves raw");
  EXPECT_EQ(Outcome(RunWords({0xC00F0001u, 0xBB000009u})), "error: VM :: Branch from 00000004 to 00000028 leaves raw");
  // Rejected branches leave no allocated blocks behind.
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(BadCode, OperandsPastTheEnd) {
  // push.d with 4 of its 8 bytes.
  EXPECT_EQ(Outcome(RunWords({0xC0000000u, 0})), "error: VM :: Operand at 00000004 runs past the end of raw");
  EXPECT_EQ(Outcome(RunWords({0xC0050000u})), "error: VM :: Operand at 00000004 runs past the end of raw");
  // A word cut short.
  EXPECT_EQ(Outcome(RunWords({0xC00F0001u, 0x9F020000u}, 1)),
            "error: VM :: Instruction at 00000004 runs past the end of raw");
  // A string index beyond the table.
  EXPECT_EQ(Outcome(RunWords({0xC0060000u, 7})), "error: VM :: String operand 7 at 00000000 is not in the string table of raw");
}

// The size of each entry is part of the check. neg.v on two .i entries is an underflow, but on
// four it is a type mismatch, so a .v takes more room than two .i entries. An unknown type byte in
// popz is reported by the VM, while conv and add report it through their own handlers.
TEST_F(BadCode, UnderflowsAndTypeMismatches) {
  std::vector<VmCase> cases = {
      {"add.i.i", "error: VM :: Stack underflow in test"},
      {"popz.s", "error: VM :: Stack underflow in test"},
      {"push.e 1\nadd.i.i", "error: VM :: Stack underflow in test"},
      {"push.e 1\npush.e 1\nadd.s.s", "error: VM :: Stack entry is not of type .s in test"},
      {"push.e 1\npush.e 1\nconv.i.v\nadd.v.d", "error: VM :: Stack underflow in test"},
      {"push.s \"a\"\nbf x\nx:", "error: VM :: Stack entry is not of type .b in test"},
      {"push.e 1\npush.e 2\nneg.v", "error: VM :: Stack underflow in test"},
      {"push.e 1\npush.e 2\npush.e 3\npush.e 4\nneg.v", "error: VM :: Stack entry is not of type .v in test"},
      {"push.s \"a\"\npopz.7", "error: VM :: Bad type byte 7 in test"},
      {"push.s \"a\"\nconv.9.i", "error: DoConv :: Execution Error"},
      {"push.e 1\npush.e 1\nadd.9.i", "error: DoAdd :: Execution Error"},
      {"push.v -5.$x$\npop.v.v -5.$y$\npush.v $x$", "error: VM :: Stack underflow in test"},
      {"ret.v", "error: VM :: Stack underflow in test"},
  };
  for (const VmCase& c : cases) EXPECT_EQ(Checked(c.program), c.expected) << c.program;
}

// The called script sees only its one argument. Its second popz.v cannot take the caller's
// remaining Value, and the call depth returns to zero afterwards.
TEST_F(BadCode, ScriptsCannotReachTheirCallersStack) {
  AddScript(0, "greedy", "popz.v\npopz.v");
  EXPECT_EQ(Outcome(Run("push.e 1\nconv.i.v\npush.e 2\nconv.i.v\ncall.i 100000(1)")),
            "error: VM :: Stack underflow in greedy");
  EXPECT_EQ(Variable_LocalDepth(), 0);
  EXPECT_EQ(NewBlocks(), 0);
}

// Both runs get past the skipped operand and execute what follows it. The first fails on the
// operand of its last word, and the second finishes with 0.
TEST_F(BadCode, UnknownOpcodesAreSkippedWithTheirOperands) {
  // 0x45 with t1 .d: an 8-byte operand follows, then push.e 5.
  EXPECT_EQ(Outcome(RunWords({0x45000000u, 0xC0000000u, 0xB7000000u, 0xC00F0005u, 0x07020000u | 0xC0000000u})),
            "error: VM :: Operand at 00000014 runs past the end of raw");
  EXPECT_EQ(Outcome(RunWords({0x45000000u, 0xC0000000u, 0xB7000000u, 0xC00F0005u, 0x00000000u, 0x87050000u})),
            "0");
}

TEST_F(BadCode, RunawayRecursionIsAStackOverflow) {
  // Kept static so that the lambda, which has no captures, can write to it.
  static std::string caption;
  caption.clear();
  Platform_SetMessageBox([](const char* title, const char* text) { caption = std::string(title) + "|" + text; });
  AddScript(0, "forever", "push.s \"pad\"\nconv.s.v\ncall.i 100000(1)");
  RunResult r = Run("call.i 100000(0)");
  // The handler is removed before checking, so a failed expectation cannot leave it installed for
  // later tests.
  Platform_SetMessageBox(nullptr);
  EXPECT_FALSE(r.ok);
  // The overflow report names the script that was running when the stack ran out, not the entry
  // that started it.
  EXPECT_EQ(caption, "Stack overflow...|forever");
  EXPECT_EQ(Variable_LocalDepth(), 0);
}

}  // namespace
