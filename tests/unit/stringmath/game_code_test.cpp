// The string and math built-ins called from game code, compiled from text and
// run both as byte code on the virtual machine and on the tree interpreter.
#include "stringmath/stringmath.h"
#include "unit/compiler/support.h"

namespace {

class MathGameCode : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    Function_RegisterAll(Math_Builtins());
    self = MakeInstance(100001, 0);
  }
  CInstance* self = nullptr;
};

struct Program {
  const char* source;
  const char* printed;
};

const Program kPrograms[] = {
    {"print(string_copy('hello', 2, 3), string_pos('lo', 'hello'), string_length('h\xC3\xA9llo'))", "\"ell\" 4 5\n"},
    {"print(round(2.5), round(3.5), floor(-0.5), ceil(0.2), sign(-3), frac(2.75))", "2 4 -1 1 -1 0.75\n"},
    {"print(point_direction(0, 0, 0, 10), point_direction(0, 0, -10, 0), lengthdir_x(10, 90))", "270 180 0\n"},
    {"print(lengthdir_x(10, 60), abs(0.1))", "4.9999995231628418 0.10000000149011612\n"},
    {"print(median(1, 2, 3, 4), max(3, 7, 5), min(3, 7, 5), mean(1, 2), clamp(5, 0, 3), lerp(0, 10, 0.25))",
     "3 7 3 1.5 3 2.5\n"},
    {"s = '' for (i = 0; i < 4; i += 1) s += string(i) print(s, string(1.5))", "\"0123\" \"1.50\"\n"},
    {"print(string_replace_all('a-b-c', '-', '+'), string_replace('a-b-c', '-', '+'), string_upper('abc'))",
     "\"a+b+c\" \"a+b-c\" \"ABC\"\n"},
    {"print(string_insert('X', 'abc', 2), string_delete('hello', 2, 10), string_repeat('ab', 3))",
     "\"aXbc\" \"h\" \"ababab\"\n"},
    {"print(string_count('aa', 'aaaa'), string_char_at('abc', 2), string_byte_at('\xC3\xA9', 1))", "3 \"b\" -61\n"},
    {"print(real('  12.5 '), string_format(3.14159, 5, 2), chr(65) + ansi_char(66), ord('A'))",
     "12.5 \"3.14\" \"AB\" 65\n"},
    {"print(string_letters('a1b2'), string_digits('a1b2'), string_lettersdigits('a_1'))", "\"ab\" \"12\" \"a1\"\n"},
    // The first draw after the game's start seed, worked out from the generator by hand.
    {"random_set_seed(2101988) print(irandom(1000000), random_get_seed())", "954768 2101988\n"},
    // Separate statements: byte code evaluates call arguments last to first, and choose draws too.
    {"random_set_seed(5) a = random(1) random_set_seed(5) b = random(1) print(a == b, choose('only'))",
     "1 \"only\"\n"},
    {"print(sqrt(-1), power(2, 10), sqr(3), sin(3.1415927410125732))", "0 1024 9 0\n"},
};

TEST_F(MathGameCode, SameOnByteCodeAndTree) {
  for (const Program& p : kPrograms) {
    Outcome vm = RunVm(p.source, self);
    EXPECT_EQ(Join(vm.log), p.printed) << "byte code: " << p.source << " " << vm.result;
    Outcome tree = RunTree(p.source, self);
    EXPECT_EQ(Join(tree.log), p.printed) << "tree: " << p.source << " " << tree.result;
  }
}

}  // namespace
