// Arithmetic, comparison, conversion and unary instructions, by table.
#include "support.h"

namespace {

// Fixture that only adds a table runner. Each case's program is run through Checked, and the
// resulting display string is compared, so values and "error: " reports are checked the same way.
class Arith : public VmTest {
 protected:
  // Cases run in list order and do not depend on each other. A failing row is identified by its
  // program text, which is streamed into the failure message, so no index is needed.
  void Table(const std::vector<VmCase>& cases) {
    for (const VmCase& c : cases) EXPECT_EQ(Checked(c.program), c.expected) << c.program;
  }
};

// The first type suffix names the top entry and the second names the entry beneath it. For
// example, push.e 7 then push.d 0.5 is added with add.d.i, and push.e leaves a .i entry. A .i sum
// wraps on overflow (2147483647 + 1 gives -2147483648). Adding a number to a string inside Values
// fails in either order. Booleans and .f cannot be added to .i.
TEST_F(Arith, AddAndSub) {
  Table({
      {"push.e 2\npush.e 3\nadd.i.i\nconv.i.v", "5"},
      {"push.d 1.5\npush.d 2.25\nadd.d.d\nconv.d.v", "3.75"},
      {"push.e 7\npush.d 0.5\nadd.d.i\nconv.d.v", "7.5"},
      {"push.l 10000000000\npush.e 1\nadd.i.l\nconv.l.v", "10000000001"},
      {"push.i 2147483647\npush.e 1\nadd.i.i\nconv.i.v", "-2147483648"},
      {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v", "\"abcd\""},
      {"push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v", "\"abcd\""},
      {"push.e 1\nconv.i.v\npush.s \"x\"\nconv.s.v\nadd.v.v", "error: DoAdd :: Execution Error"},
      {"push.s \"x\"\nconv.s.v\npush.e 1\nconv.i.v\nadd.v.v", "error: DoAdd :: Execution Error"},
      {"push.e 9\npush.e 4\nsub.i.i\nconv.i.v", "5"},
      {"push.e 9\nconv.i.v\npush.e 4\nsub.i.v\n", "5"},
      {"push.s \"a\"\npush.s \"b\"\nsub.s.s", "error: DoSub:: Execution Error"},
      {"push.s \"a\"\nconv.s.v\npush.e 1\nsub.i.v", "error: DoSub :: Execution Engine - Cannot operate on string type"},
      {"push.e 1\npush.e 1\nconv.i.b\nadd.b.i", "error: DoAdd :: Execution Error"},
      {"push.e 1\npush.f 1.5\nadd.f.i", "error: DoAdd :: Execution Error"},
  });
}

// String repetition needs the string on top and the count beneath it. mul.s.i with 3 gives three
// copies. A .d count of 2.9 gives two copies, and a negative count gives "". The reverse order
// (mul.i.s) is an error. Integer division truncates toward zero (-7/2 gives -3), and INT_MIN / -1
// gives INT_MIN without failing. Divisors of magnitude 1e-11 count as zero, but 1e-9 does not. rem
// yields the truncated quotient (7.9 rem 2.5 gives 3), while mod keeps the dividend's sign (-7 mod
// 3 gives -1).
TEST_F(Arith, MulDivRemMod) {
  Table({
      {"push.e 6\npush.e 7\nmul.i.i\nconv.i.v", "42"},
      {"push.e 3\npush.s \"ab\"\nmul.s.i\nconv.s.v", "\"ababab\""},
      {"push.d 2.9\npush.s \"ab\"\nmul.s.d\nconv.s.v", "\"abab\""},
      {"push.e -2\npush.s \"ab\"\nmul.s.i\nconv.s.v", "\"\""},
      {"push.e 2\nconv.i.v\npush.s \"xy\"\nconv.s.v\nmul.v.v", "\"xyxy\""},
      {"push.s \"xy\"\npush.e 2\nmul.i.s", "error: DoMul :: Execution Error"},
      {"push.e 1\nconv.i.v\npush.e 2\nconv.i.v\nmul.v.v", "2"},
      // div.i.i 7/2 leaves the .i 3: one word, then the marker below is intact.
      {"push.e 99\npush.e 7\npush.e 2\ndiv.i.i\nconv.i.v\npopz.v\nconv.i.v", "99"},
      {"push.e 7\npush.e 2\ndiv.i.i\nconv.i.v", "3"},
      {"push.e -7\npush.e 2\ndiv.i.i\nconv.i.v", "-3"},
      {"push.d 7\npush.d 2\ndiv.d.d\nconv.d.v", "3.5"},
      {"push.e 7\npush.d 2\ndiv.d.i\nconv.d.v", "3.5"},
      {"push.d 1\npush.d 1e-11\ndiv.d.d", "error: DoDiv :: Divide by zero"},
      {"push.d 1\npush.d -1e-11\ndiv.d.d", "error: DoDiv :: Divide by zero"},
      {"push.d 1\npush.d 1e-9\ndiv.d.d\nconv.d.v", "1000000000"},
      {"push.e 1\npush.e 0\ndiv.i.i", "error: DoDiv :: Divide by zero"},
      {"push.i -2147483648\npush.e -1\ndiv.i.i\nconv.i.v", "-2147483648"},
      {"push.d -7\npush.d 2\nrem.d.d\nconv.d.v", "-3"},
      {"push.d 7.9\npush.d 2.5\nrem.d.d\nconv.d.v", "3"},
      {"push.e 7\npush.e -2\nrem.i.i\nconv.i.v", "-3"},
      {"push.d 7\npush.d 0.5\nrem.d.d", "error: DoRem :: Divide by zero"},
      {"push.d -7\npush.d 3\nmod.d.d\nconv.d.v", "-1"},
      {"push.d 7.5\npush.d 2\nmod.d.d\nconv.d.v", "1.5"},
      {"push.e -7\npush.e 3\nmod.i.i\nconv.i.v", "-1"},
      {"push.e 7\npush.e 0\nmod.i.i", "error: DoMod :: Divide by zero"},
      {"push.d 7\npush.d 1e-11\nmod.d.d", "error: DoMod :: Divide by zero"},
      {"push.s \"a\"\nconv.s.v\npush.e 1\ndiv.i.v", "error: DoDiv :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\nconv.s.v\npush.e 1\nmod.i.v", "error: DoMod :: Execution Engine - Cannot operate on string type"},
  });
}

// Once a Value is involved, the arithmetic is done on reals. For example, Value 7 div.i.v 2 gives
// 3.5 rather than 3, and Value 7.5 mod 2 keeps the .5. Large .d operands still give the exact
// remainder: 1e17 mod 7 is 5 and 5e15 mod 7 is 2. A zero remainder keeps the dividend's sign, so
// -9 mod -1 shows "-0" and 9 mod -1 shows "0". Values compare with a tolerance: 0.1 + 0.2 equals
// 0.3.
TEST_F(Arith, NumbersMixedWithRealValues) {
  Table({
      // mod of whole numbers keeps the sign of a zero result, as fmod does.
      {"push.e -6\nconv.i.v\npush.e 3\nmod.i.v\nconv.v.s\nconv.s.v", "\"-0\""},
      {"push.d 6\npush.d -4\nmod.d.d\nconv.d.v", "2"},
      {"push.d 1e17\npush.d 7\nmod.d.d\nconv.d.v", "5"},
      {"push.d 5e15\npush.d 7\nmod.d.d\nconv.d.v", "2"},
      {"push.d -5e15\npush.d 7\nmod.d.d\nconv.d.v", "-2"},
      {"push.d 9\npush.d -1\nmod.d.d\nconv.d.s\nconv.s.v", "\"0\""},
      {"push.d -9\npush.d -1\nmod.d.d\nconv.d.s\nconv.s.v", "\"-0\""},
      {"push.d 7.5\nconv.d.v\npush.e 2\nmod.i.v", "1.5"},
      {"push.e 7\nconv.i.v\npush.e 2\ndiv.i.v", "3.5"},
      {"push.e 7\nconv.i.v\npush.e 0\ndiv.i.v", "error: DoDiv :: Divide by zero"},
      {"push.e 7\nconv.i.v\npush.e 0\nmod.i.v", "error: DoMod :: Divide by zero"},
      {"push.e 7\npush.d 1e-11\nconv.d.v\nmod.v.i", "error: DoMod :: Divide by zero"},
      {"push.e 2\nconv.i.v\npush.e 3\nslt.i.v\nconv.b.v", "1"},
      {"push.d 0.3\nconv.d.v\npush.d 0.1\nconv.d.v\npush.d 0.2\nadd.d.v\nseq.v.v\nconv.b.v", "1"},
      {"push.d 2.5\nconv.d.v\npush.e 1\nsub.i.v\nconv.v.i\nconv.i.v", "1"},
      // A Real Value to an index truncates toward zero and saturates.
      {"push.d -2.7\nconv.d.v\nconv.v.i\nconv.i.v", "-2"},
      {"push.d 2147483647.9\nconv.d.v\nconv.v.i\nconv.i.v", "2147483647"},
      {"push.d -2147483648.5\nconv.d.v\nconv.v.i\nconv.i.v", "-2147483648"},
      {"push.d 1e30\nconv.d.v\nconv.v.i\nconv.i.v", "2147483647"},
      {"push.d -1e30\nconv.d.v\nconv.v.i\nconv.i.v", "-2147483648"},
  });
}

TEST_F(Arith, Bitwise) {
  Table({
      {"push.e 12\npush.e 10\nand.i.i\nconv.i.v", "8"},
      {"push.e 12\npush.e 10\nor.i.i\nconv.i.v", "14"},
      {"push.e 12\npush.e 10\nxor.i.i\nconv.i.v", "6"},
      {"push.d 12.9\npush.d 10.2\nand.d.d\nconv.d.v", "8"},
      {"push.l 4294967296\npush.e 1\nor.i.l\nconv.l.v", "4294967297"},
      {"push.e 1\nconv.i.b\npush.e 0\nconv.i.b\nand.b.b\nconv.b.v", "0"},
      {"push.e 1\nconv.i.b\npush.e 0\nconv.i.b\nor.b.b\nconv.b.v", "1"},
      {"push.e 1\npush.e 4\nshl.i.i\nconv.i.v", "16"},
      {"push.e 1\npush.e 33\nshl.i.i\nconv.i.v", "2"},
      {"push.e -16\npush.e 2\nshr.i.i\nconv.i.v", "-4"},
      {"push.d 1\npush.d 40\nshl.d.d\nconv.d.v", "1099511627776"},
      {"push.s \"a\"\nconv.s.v\npush.e 1\nand.i.v", "error: DoAnd :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\nconv.s.v\npush.e 1\nshl.i.v", "error: DoShl :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\npush.s \"b\"\nxor.s.s", "error: DoXor :: Execution Error"},
      {"push.s \"a\"\npush.s \"b\"\nshr.s.s", "error: DoShr :: Execution Error"},
      {"push.s \"a\"\npush.s \"b\"\nor.s.s", "error: DoOr :: Execution Error"},
      {"push.s \"a\"\npush.s \"b\"\nrem.s.s", "error: DoRem :: Execution Error"},
  });
}

// Stores a one-element array (element 0 is Real 1) as global arr. This lets each operator show how
// it reacts to a variable that holds an array: add and slt report illegal array use, while mul
// reports a malformed variable.
TEST_F(Arith, VariableOperandsUnwrapByKind) {
  // A global holding an array.
  Value array{};
  Value one = Value_Real(1);
  Value_Assign(&array, &one, 0);
  Variable_SetGlobal(Variable_Find("arr"), kWholeValue, &array);
  Value_Free(&array);
  Table({
      {"push.v -5.$arr$\npush.e 1\nadd.i.v", "error: illegal array use"},
      {"push.v -5.$arr$\npush.e 1\nmul.i.v", "error: Variable is malformed"},
      {"push.v -5.$arr$\npush.e 1\nslt.i.v", "error: illegal array use"},
  });
}

// Operands are compared as (entry beneath) op (top). For example, 1 then 2 with slt.i.i gives
// true. seq.d.d treats 0.1 + 0.2 and 0.3 as equal, so sne gives false. seq.i.l is accepted, but
// seq.l.l is rejected. Strings compare character by character ("abc" < "abd"). A string against a
// number is an invalid comparison, whether raw or inside Values.
TEST_F(Arith, Comparisons) {
  Table({
      {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nseq.d.d\nconv.b.v", "1"},
      {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nsne.d.d\nconv.b.v", "0"},
      {"push.e 1\npush.e 2\nslt.i.i\nconv.b.v", "1"},
      {"push.e 2\npush.e 2\nsle.i.i\nconv.b.v", "1"},
      {"push.e 3\npush.e 2\nsgt.i.i\nconv.b.v", "1"},
      {"push.e 2\npush.e 3\nsge.i.i\nconv.b.v", "0"},
      {"push.e 3\npush.d 2.5\nsgt.d.i\nconv.b.v", "1"},
      {"push.l 5\npush.e 5\nseq.i.l\nconv.b.v", "1"},
      {"push.l 5\npush.l 5\nseq.l.l\nconv.b.v", "error: DoSet :: Invalid comparison type"},
      {"push.s \"abc\"\npush.s \"abd\"\nslt.s.s\nconv.b.v", "1"},
      {"push.s \"abc\"\npush.s \"abc\"\nseq.s.s\nconv.b.v", "1"},
      {"push.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\nsgt.v.v\nconv.b.v", "1"},
      {"push.s \"1\"\npush.e 1\nseq.i.s", "error: DoSet :: Invalid comparison type"},
      {"push.e 1\nconv.i.v\npush.s \"1\"\nconv.s.v\nseq.v.v", "error: DoSet :: Invalid comparison type"},
      // .d with .b: the difference is truncated to an integer.
      {"push.d 1.4\npush.e 1\nconv.i.b\nseq.b.d\nconv.b.v", "1"},
      {"push.e 1\nconv.i.b\npush.e 1\nseq.i.b\nconv.b.v", "1"},
  });
}

// Parsing a string skips leading spaces and stops at the first character that is not part of a
// number: "  -3.5e1x" gives -35. Only lowercase "true" becomes true. A .d becomes true only above
// 0.5, so 0.5 and -0.6 are false. However, -0.6 passed through a Value is true. conv.l.i keeps the
// low 32 bits (4294967297 gives 1). A .f round trip of 0.1 is off by about 1.5e-9, which the
// tolerance of seq.d.d does not absorb. The same-type conversions conv.d.d and conv.s.s are
// errors, but conv.v.v is allowed.
TEST_F(Arith, Conversions) {
  Table({
      {"push.s \"12abc\"\nconv.s.d\nconv.d.v", "12"},
      {"push.s \"  -3.5e1x\"\nconv.s.d\nconv.d.v", "-35"},
      {"push.s \"True\"\nconv.s.b\nconv.b.v", "0"},
      {"push.s \"true\"\nconv.s.b\nconv.b.v", "1"},
      {"push.d 0.1\nconv.d.s\nconv.s.v", "\"0.1\""},
      {"push.d 1e20\nconv.d.s\nconv.s.v", "\"1e+20\""},
      {"push.e -42\nconv.i.s\nconv.s.v", "\"-42\""},
      {"push.l 10000000000\nconv.l.s\nconv.s.v", "\"10000000000\""},
      {"push.e 1\nconv.i.b\nconv.b.s\nconv.s.v", "\"true\""},
      {"push.e 0\nconv.i.b\nconv.b.s\nconv.s.v", "\"false\""},
      {"push.d -2.7\nconv.d.i\nconv.i.v", "-2"},
      {"push.d 1e30\nconv.d.i\nconv.i.v", "2147483647"},
      {"push.d 0.6\nconv.d.b\nconv.b.v", "1"},
      {"push.d 0.5\nconv.d.b\nconv.b.v", "0"},
      {"push.d -0.6\nconv.d.b\nconv.b.v", "0"},
      {"push.d -0.6\nconv.d.v\nconv.v.b\nconv.b.v", "1"},
      {"push.l 4294967297\nconv.l.i\nconv.i.v", "1"},
      {"push.e -1\nconv.i.l\nconv.l.v", "-1"},
      {"push.s \"77x\"\nconv.s.i\nconv.i.v", "77"},
      {"push.s \"-5\"\nconv.s.l\nconv.l.v", "-5"},
      {"push.d 0.1\nconv.d.f\nconv.f.d\npush.d 0.1\nseq.d.d\nconv.b.v", "0"},
      {"push.s \"x\"\nconv.s.v\nconv.v.s\nconv.s.v", "\"x\""},
      {"push.d 2.5\nconv.d.v\nconv.v.s\nconv.s.v", "\"2.5\""},
      {"push.e 3\nconv.i.v\nconv.v.v", "3"},
      {"push.d 1\nconv.d.d", "error: DoConv :: Execution Error"},
      {"push.s \"a\"\nconv.s.s", "error: DoConv :: Execution Error"},
  });
}

// neg.b leaves a .i, since true negated is read back with conv.i.v as -1. not is bitwise on
// numbers: 0 gives -1, and 5.7 is truncated to 5 and then becomes -6, for .d, .f and Values alike.
// On a boolean, not is logical, so true gives false.
TEST_F(Arith, NegAndNot) {
  Table({
      {"push.d 2.5\nneg.d\nconv.d.v", "-2.5"},
      {"push.e 5\nneg.i\nconv.i.v", "-5"},
      {"push.l 5\nneg.l\nconv.l.v", "-5"},
      {"push.e 1\nconv.i.b\nneg.b\nconv.i.v", "-1"},
      {"push.e 4\nconv.i.v\nneg.v", "-4"},
      {"push.s \"a\"\nneg.s", "error: DoNeg :: Execution Engine - Cannot operate on string type"},
      {"push.s \"a\"\nconv.s.v\nneg.v", "error: DoNeg :: Execution Engine - Cannot operate on string type"},
      {"push.e 1\nconv.i.b\nnot.b\nconv.b.v", "0"},
      {"push.e 0\nnot.i\nconv.i.v", "-1"},
      {"push.l 0\nnot.l\nconv.l.v", "-1"},
      {"push.d 5.7\nnot.d\nconv.d.v", "-6"},
      {"push.f 5.7\nnot.f\nconv.f.v", "-6"},
      {"push.d 5.7\nconv.d.v\nnot.v", "-6"},
      {"push.s \"a\"\nnot.s", "error: DoNot :: Execution Engine - Cannot operate on string type"},
  });
}

}  // namespace
