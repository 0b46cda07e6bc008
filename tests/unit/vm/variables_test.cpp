// push.v, pop and the stack instructions that serve them (dup, popz, pop.e).
#include "support.h"

namespace {

// Gives the tests below one fixture name; all of their setup comes from VmTest.
class Vars : public VmTest {};

// As the program's own comments show, -5 addresses global, -7 local, -1 self and -2 other. Global
// g = 5 plus local 2.5 lands in self.sum as 7.5, and other.name + self.name gives "youme".
TEST_F(Vars, GlobalLocalSelfAndOther) {
  // These are two instances with distinct ids, passed to Run as self and other. Writes through -1
  // and -2 therefore land in different instances and can be told apart.
  CInstance* self = MakeInstance(100001, 0);
  CInstance* other = MakeInstance(100002, 1);
  RunResult r = Run(R"(
    push.e 5
    pop.v.i -5.$g$        ; global.g = 5
    push.d 2.5
    pop.v.d -7.$loc$      ; local
    push.s "me"
    pop.v.s -1.$name$     ; self.name
    push.s "you"
    pop.v.s -2.$name$     ; other.name
    push.v -5.$g$
    push.v -7.$loc$
    add.v.v
    pop.v.v -1.$sum$
    push.v -2.$name$
    push.v -1.$name$
    add.v.v
    ret.v
  )", self, other);
  EXPECT_EQ(Outcome(r), "\"youme\"");  // left (other) then right (self)
  Value v{};
  // Reads sum straight from the self instance after the run. kWholeValue asks for the whole
  // variable rather than one element.
  ASSERT_TRUE(Variable_GetInstance(self, Variable_Find("sum"), kWholeValue, &v));
  EXPECT_EQ(Show(v), "7.5");
  Value_Free(&v);
  // The locals of the run are gone.
  EXPECT_EQ(Variable_LocalDepth(), 0);
}

// With no prefix, pop.v.i takes its target from the stack, here instance 100005, so a.v = 7.
// Pushing 3 then reads v of object 3's first instance, which is 7 again. The 100005.$v$ immediate
// reads it a third time, and 7 + 7 = 14.
TEST_F(Vars, TargetsFromTheStackAndInstanceIds) {
  CInstance* a = MakeInstance(100005, 3);
  EXPECT_EQ(Eval(R"(
    push.e 7
    push.i 100005
    pop.v.i $v$           ; target popped from the stack
    push.e 3
    push.v $v$            ; object 3: its first instance
    pop.v.v -5.$copy$
    push.v 100005.$v$     ; instance id in the immediate
    push.v -5.$copy$
    add.v.v
  )"), "14");
  Value v{};
  // Confirms that the write targeted from the stack reached instance a itself.
  ASSERT_TRUE(Variable_GetInstance(a, Variable_Find("v"), kWholeValue, &v));
  EXPECT_EQ(Show(v), "7");
}

// Index words pack row and column as row * 32000 + column, as the a[1, 1] comment on 32001 and the
// [1,0] error for 32000 show. a[2] = 9 plus a[1, 1] = 4 reads back as 13. pop.i and pop.v take the
// value, index and target in opposite orders.
TEST_F(Vars, ArrayElementsAndIndexErrors) {
  EXPECT_EQ(Eval(R"(
    push.e -5             ; target (global)
    push.e 2              ; index
    push.e 9
    pop.i.i $a$[]         ; pop.i: value first, then index and target
    push.e 4
    push.e -5
    push.i 32001          ; a[1, 1]
    pop.v.i $a$[]         ; pop.v: index, target, then the value
    push.e -5
    push.e 2
    push.v $a$[]
    push.e -5
    push.i 32001
    push.v $a$[]
    add.v.v
  )"), "13");
  // a[7] in row 0 is out of range. The message sets the requested [0,7] against [2,3], which is
  // the row count 2 and row 0's length 3 left by the a[2] write.
  RunResult r = Run("push.e -5\npush.e 7\npush.v $a$[]");
  EXPECT_EQ(Outcome(r),
            "error: Push :: Execution Error - Variable Index [0,7] out of range [2,3] - -5.a(100000,7)");
  // pop.v pops the index, the target, then the value, so -2 is the index here. A negative index is
  // refused with the pop's own message.
  r = Run("push.e 1\npush.e -5\npush.e -2\npop.v.i $a$[]");
  EXPECT_EQ(Outcome(r), "error: Pop :: Execution Error - Variable index out of range a");
}

// Trace of the first program: a[0] = 1 creates the array, a[0] = 2 writes in place, and b = a
// shares it. b[0] = 9 copies the array for b, so a[0] stays 2, and a[1] = 5 grows a. The result is
// 2 * 9 + 5 = 23.
TEST_F(Vars, ElementWritesKeepCopyOnWriteAndReleaseWhatTheyReplace) {
  // Had b[0] = 9 written into the shared array, a[0] would read 9 and the result would be 9 * 9 +
  // 5 = 86 instead of 23.
  EXPECT_EQ(Eval(R"(
    push.e 1
    push.e -7
    push.e 0
    pop.v.i $a$[]         ; a[0] = 1: a new array owned by a
    push.e 2
    push.e -7
    push.e 0
    pop.v.i $a$[]         ; a[0] = 2: in place
    push.v -7.$a$
    pop.v.v -7.$b$        ; b = a: shared
    push.e 9
    push.e -7
    push.e 0
    pop.v.i $b$[]         ; b[0] = 9: b gets its own copy
    push.e 5
    push.e -7
    push.i 1
    pop.v.i $a$[]         ; a[1] = 5: grows a
    push.e -7
    push.e 0
    push.v $a$[]
    push.e -7
    push.e 0
    push.v $b$[]
    mul.v.v               ; 2 * 9
    push.e -7
    push.i 1
    push.v $a$[]
    add.v.v               ; + 5
  )"),
            "23");
  // The owner writes in place: a holder that shares the array sees the change.
  EXPECT_EQ(Eval(R"(
    push.e 1
    push.e -5
    push.e 0
    pop.v.i $c$[]
    push.v -5.$c$
    pop.v.v -5.$d$
    push.e 7
    push.e -5
    push.e 0
    pop.v.i $c$[]
    push.e -5
    push.e 0
    push.v $d$[]
  )"),
            "7");
  // A number written over a text element or a text variable releases the text.
  EXPECT_EQ(Eval(R"(
    push.s "t"
    conv.s.v
    push.e -7
    push.e 0
    pop.v.v $e$[]
    push.e 4
    push.e -7
    push.e 0
    pop.v.i $e$[]
    push.s "u"
    pop.v.s -7.$f$
    push.d 1.5
    pop.v.d -7.$f$
    push.e -7
    push.e 0
    push.v $e$[]
    push.v -7.$f$
    add.v.v
  )"),
            "5.5");
}

// Trace: t = "ab", then t = t + "cd" = "abcd" as a String Value over the old text. u becomes an
// array through u[1] = 3 and is then overwritten by t's text, so u + t gives "abcdabcd".
TEST_F(Vars, TextsPoppedIntoVariables) {
  EXPECT_EQ(Eval(R"(
    push.s "ab"
    pop.v.s -7.$t$        ; a text entry into a new variable
    push.v -7.$t$
    push.s "cd"
    add.s.v
    pop.v.v -7.$t$        ; a String Value over a text
    push.e 3
    push.e -7
    push.e 1
    pop.v.i $u$[]         ; u is an array
    push.v -7.$t$
    pop.v.v -7.$u$        ; a text over an array
    push.v -7.$u$
    push.v -7.$t$
    add.v.v
  )"),
            "\"abcdabcd\"");
  // A global holding a text entry from pop.v.s is replaced by a String Value from conv.s.v. The
  // read then sees only the new "y".
  EXPECT_EQ(Eval("push.s \"x\"\npop.v.s -5.$g$\npush.s \"y\"\nconv.s.v\npop.v.v -5.$g$\npush.v -5.$g$"), "\"y\"");
}

// g[0] = 1 makes one row of length 1. g[2, 3] = 2.5 (64003 = 2 * 32000 + 3) adds rows 1 and 2 and
// makes row 2 exactly four long, leaving row 1 empty. g[2, 2] reads 0, so the sum is 2.5.
TEST_F(Vars, ElementWritesGrowOwnedArraysExactly) {
  EXPECT_EQ(Eval(R"(
    push.e 1
    push.e -5
    push.e 0
    pop.v.i $g$[]         ; g[0] = 1
    push.d 2.5
    push.e -5
    push.i 64003
    pop.v.d $g$[]         ; g[2, 3] = 2.5: rows and the row grow
    push.e -5
    push.i 64003
    push.v $g$[]
    push.e -5
    push.i 64002
    push.v $g$[]          ; grown elements read as 0
    add.v.v
  )"),
            "2.5");
  Value g{};
  // Inspects the stored shape directly: 3 rows of lengths 1, 0 and 4, with no room beyond the
  // highest index written.
  ASSERT_TRUE(Variable_GetGlobal(Variable_Find("g"), kWholeValue, &g));
  ASSERT_TRUE(g.IsArray() && g.array);
  EXPECT_EQ(g.array->rowCount, 3);
  EXPECT_EQ(g.array->rows[0].length, 1);
  EXPECT_EQ(g.array->rows[1].length, 0);
  EXPECT_EQ(g.array->rows[2].length, 4);
  Value_Free(&g);
  // Row 1 exists but is empty, so g[1, 0] fails with bounds [3,0]. rfind(..., 0) == 0 checks only
  // the message prefix and leaves the text after "(" unchecked.
  EXPECT_EQ(Outcome(Run("push.e -5\npush.i 32000\npush.v $g$[]")).rfind(
                "error: Push :: Execution Error - Variable Index [1,0] out of range [3,0] - -5.g(", 0),
            0u);
}

// Fills in out yet reports failure, so the tests show that the VM goes by the return value, not by
// whether out was written.
bool FailingGetter(CInstance*, int32_t, Value* out) {
  *out = Value_Real(3);
  return false;
}

TEST_F(Vars, FailedBuiltinReadIsReported) {
  ASSERT_TRUE(Variable_BindBuiltin("score", FailingGetter, nullptr));
  // The id is looked up after binding, so the expected messages match whatever id the table
  // assigned.
  const int32_t id = Variable_FindBuiltin("score");
  // The error text carries the built-in's id and the index: -1 for a whole read, and 4 for the
  // element read through target -2.
  EXPECT_EQ(Outcome(Run("push.v -1.$score$")),
            "error: Push :: Execution Error - Variable Get -1.score(" + std::to_string(id) + ", -1)");
  EXPECT_EQ(Outcome(Run("push.e -2\npush.e 4\npush.v $score$[]")),
            "error: Push :: Execution Error - Variable Get -2.score(" + std::to_string(id) + ", 4)");
  EXPECT_EQ(NewBlocks(), 0);
}

TEST_F(Vars, FailedReadsAndWrites) {
  // No instance with that id.
  RunResult r = Run("push.v 100009.$zz$");
  // An id with no instance fails as a Get error naming the id and the variable, with index -1 for
  // a read that is not of an element.
  EXPECT_EQ(Outcome(r), "error: Push :: Execution Error - Variable Get 100009.zz(100000, -1)");
  // A read-only built-in.
  r = Run("push.e 1\npop.v.i -1.$instance_count$");
  EXPECT_EQ(Outcome(r), "error: Pop :: Execution Error - Variable set failed instance_count - read only variable?");
  // A source type of 7 gets only the bare engine error. The known type pair in pop.d.i below is
  // reported as malformed instead.
  r = Run("push.e 1\npop.v.7 -1.$x$");
  EXPECT_EQ(Outcome(r), "error: Pop :: Execution Engine");
  r = Run("push.e 1\npop.d.i -1.$x$");
  EXPECT_EQ(Outcome(r), "error: Pop :: Execution Error - Instruction malformed");
  // noone swallows writes and reads as 0.
  EXPECT_EQ(Eval("push.e 4\npop.v.i -4.$q$\npush.v -4.$q$"), "0");
}

// With the option on, reading a never-set global fails. EXPECT_EQ does not return early, so the
// option is always switched back off for the tests that follow.
TEST_F(Vars, UnsetVariableErrorsWhenTheGameAsksForThem) {
  GameData_Get().options.unsetVariableError = true;
  EXPECT_EQ(Outcome(Run("push.v -5.$never$")), "error: Push :: Execution Error - Variable Get -5.never(100000, -1)");
  GameData_Get().options.unsetVariableError = false;
}

TEST_F(Vars, DupByType) {
  // dup.i n copies n + 1 words. In these cases dup.i 3 over one Value copies exactly that Value,
  // so a Value spans four .i words, and a .d entry spans two.
  std::vector<VmCase> cases = {
      // .i with a count copies the top (n + 1) words as a block.
      {"push.e 1\npush.e 2\ndup.i 1\nadd.i.i\nconv.i.v\npopz.v\nadd.i.i\nconv.i.v", "3"},
      {"push.e 1\npush.e 2\ndup.i 1\nadd.i.i\nconv.i.v", "3"},
      {"push.d 1.5\ndup.d 0\nadd.d.d\nconv.d.v", "3"},
      // A .d block of two entries copies 16 bytes.
      {"push.d 1\npush.d 2\ndup.d 1\nadd.d.d\nadd.d.d\nadd.d.d\nconv.d.v", "6"},
      {"push.s \"ab\"\ndup.s 0\nadd.s.s\nconv.s.v", "\"abab\""},
      {"push.e 3\nconv.i.v\ndup.v 0\nadd.v.v", "6"},
      // .v with a count duplicates the top n + 1 entries as a block too.
      {"push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\ndup.v 1\nadd.v.v\nadd.v.v\nadd.v.v", "\"abab\""},
      // A .i block over a Value copies the Value as a Value.
      {"push.e 2\nconv.i.v\npush.e 5\ndup.i 4\npopz.i\npopz.v\npopz.i", "2"},
      {"push.e 2\nconv.i.v\ndup.i 3\nadd.v.v", "4"},
      {"push.e 2\ndup.i 1", "error: VM :: Stack underflow in test"},
      {"push.e 2\ndup.i -1", "error: VM :: Bad dup.i -1 in test"},
      {"push.e 2\nconv.i.v\ndup.i 0", "error: VM :: Stack entry is not of type .i in test"},
  };
  // Streaming the program into the failure message names the case that failed.
  for (const VmCase& c : cases) EXPECT_EQ(Checked(c.program), c.expected) << c.program;
}

// Each popz discards one entry of its own type. popz.v needs four words that form a Value, so one
// int or one double underflows, and four ints are the wrong type.
TEST_F(Vars, PopzReleasesWhatItDiscards) {
  EXPECT_EQ(Eval("push.s \"x\"\npopz.s\npush.s \"y\"\nconv.s.v\npopz.v\npush.e 1\npopz.i\npush.d 2\npopz.d\npush.e 7\nconv.i.v"),
            "7");
  EXPECT_EQ(Outcome(Run("push.e 1\npopz.v")), "error: VM :: Stack underflow in test");
  EXPECT_EQ(Outcome(Run("push.d 1\npopz.v")), "error: VM :: Stack underflow in test");
  EXPECT_EQ(Outcome(Run("push.e 1\npush.e 1\npush.e 1\npush.e 1\npopz.v")),
            "error: VM :: Stack entry is not of type .v in test");
  EXPECT_EQ(Outcome(Run("push.s \"a\"\npopz.i")), "error: VM :: Stack entry is not of type .i in test");
  EXPECT_EQ(NewBlocks(), 0);
}

// Trace: b[0] = 1 and b[2] = 1 are set first. dup.i 1 copies target -5 and index 2, push.v reads
// b[2] = 1, and adding 5 gives 6. pop.e.v 2 lifts the sum below the copies, so pop.v.v finds
// index, target, then value, and b[2] reads 6.
TEST_F(Vars, PopRearrangesForCompoundArrayAssignment) {
  // b[2] += 5 evaluating target and index once: the index and target are
  // duplicated, the sum is computed, and pop.e lifts it under the copies.
  EXPECT_EQ(Eval(R"(
    push.e -5
    push.e 0
    push.e 1
    pop.i.i $b$[]          ; b[0] = 1 (pop.i: value, index, target)
    push.e -5
    push.e 2
    push.e 1
    pop.i.i $b$[]          ; b[2] = 1
    push.e -5
    push.e 2
    dup.i 1
    push.v $b$[]
    push.e 5
    add.i.v
    pop.e.v 2
    pop.v.v $b$[]
    push.e -5
    push.e 2
    push.v $b$[]
  )"), "6");
  // k = 1, m = 1: the lifted word goes under one word, then one word is dropped.
  EXPECT_EQ(Eval("push.e 1\npush.e 2\npush.e 3\npop.e.i 257\nsub.i.i\nconv.i.v"), "-2");
  // m = -1 opens one zero word.
  EXPECT_EQ(Eval("push.e 7\npop.e.i -256\nconv.i.v"), "0");
  // The zero word opened by m = -1 sits on top of the 7. Discarding it with popz.i exposes the 7.
  EXPECT_EQ(Eval("push.e 7\npop.e.i -256\npopz.i\nconv.i.v"), "7");
  // A lift that would cut a Value is refused.
  EXPECT_EQ(Outcome(Run("push.e 1\nconv.i.v\npush.e 2\npop.e.i 1")),
            "error: Pop :: Execution Error - Instruction malformed");
  // A lift over three words underflows when only one word was pushed.
  EXPECT_EQ(Outcome(Run("push.e 1\npop.e.i 3")), "error: VM :: Stack underflow in test");
}

}  // namespace
