// Golden disassembly of the generated code, one case per statement kind.
#include "support.h"

namespace {

// Adds nothing to CompilerTest; Disasm and names are inherited from it.
class Emit : public CompilerTest {};

// Each case compiles one source as statements and compares the whole listing. Every line starts
// with the instruction's byte offset, so lengths can be read from the next offset: push.e takes 4
// bytes; push.v, push.i, push.s and pop.v take 8; push.d and push.l take 12. Branch operands are
// absolute offsets within the entry. In the if case, bf 0x20 lands on the else branch. b 0x2c
// lands just past the last pop, which starts at 0x24 and is 8 bytes long.
TEST_F(Emit, StatementKinds) {
  // while tests first, and its bf exits past the final back branch. do until runs the body, then
  // bf returns to offset 0 while the condition is false. for places its step just before the
  // branch back to the test. repeat keeps its counter on the stack: it is duplicated and checked
  // with sle against 0, lowered by one after each pass, and the loop goes on while the duplicated
  // count converts to true. popz.i drops the counter at the exit.
  struct Case {
    // Plain names get the instance operand -6 and names after var get -7. other gives -2, all
    // pushes -3 and obj_a pushes 0. Under the default options a globalvar name still gets -6. A
    // literal instance such as 100001 is written into the operand. 200000 is pushed instead, and
    // the pop then carries only $y$.
    const char* source;
    // Constants choose their push by size and type: 1 uses push.e, 100000 push.i, 10000000000
    // push.l, 1.5 push.d and a string push.s. The pop's second suffix follows the type left on the
    // stack. Array writes push the instance and the index after the value. a[i, j] builds its
    // index as i * 32000 + j, so a[2, 5] stores at 64005. a[1] += 2 pushes instance and index
    // twice, once for the read and once for the write.
    const char* code;
  } cases[] = {
      {"x = 1",
       "0000: push.e 1\n"
       "0004: pop.v.i -6.$x$\n"},
      {"if a x = 1 else x = 2",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: bf 0x00000020\n"
       "0010: push.e 1\n"
       "0014: pop.v.i -6.$x$\n"
       "001c: b 0x0000002c\n"
       "0020: push.e 2\n"
       "0024: pop.v.i -6.$x$\n"},
      {"while a x += 1",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: bf 0x0000002c\n"
       "0010: push.v -6.$x$\n"
       "0018: push.e 1\n"
       "001c: add.i.v\n"
       "0020: pop.v.v -6.$x$\n"
       "0028: b 0x00000000\n"},
      {"do x = 1 until a",
       "0000: push.e 1\n"
       "0004: pop.v.i -6.$x$\n"
       "000c: push.v -6.$a$\n"
       "0014: conv.v.b\n"
       "0018: bf 0x00000000\n"},
      {"for (i = 0; i < 3; i += 1) print(i)",
       "0000: push.e 0\n"
       "0004: pop.v.i -6.$i$\n"
       "000c: push.v -6.$i$\n"
       "0014: push.e 3\n"
       "0018: slt.i.v\n"
       "001c: bf 0x00000050\n"
       "0020: push.v -6.$i$\n"
       "0028: call.i print(1)\n"
       "0030: popz.v\n"
       "0034: push.v -6.$i$\n"
       "003c: push.e 1\n"
       "0040: add.i.v\n"
       "0044: pop.v.v -6.$i$\n"
       "004c: b 0x0000000c\n"},
      {"repeat 3 { if a continue; break }",
       "0000: push.e 3\n"
       "0004: dup.i 0\n"
       "0008: push.i 0\n"
       "0010: sle.i.i\n"
       "0014: bt 0x00000048\n"
       "0018: push.v -6.$a$\n"
       "0020: conv.v.b\n"
       "0024: bf 0x0000002c\n"
       "0028: b 0x00000030\n"
       "002c: b 0x00000048\n"
       "0030: push.i 1\n"
       "0038: sub.i.i\n"
       "003c: dup.i 0\n"
       "0040: conv.i.b\n"
       "0044: bt 0x00000018\n"
       "0048: popz.i\n"},
      {"switch x { case 1: a = 1 default: b = 2 break case 'z': }",
       "0000: push.v -6.$x$\n"
       "0008: dup.v 0\n"
       "000c: push.e 1\n"
       "0010: seq.i.v\n"
       "0014: bt 0x00000034\n"
       "0018: b 0x00000040\n"
       "001c: dup.v 0\n"
       "0020: push.s \"z\"\n"
       "0028: seq.s.v\n"
       "002c: bt 0x00000050\n"
       "0030: b 0x00000050\n"
       "0034: push.e 1\n"
       "0038: pop.v.i -6.$a$\n"
       "0040: push.e 2\n"
       "0044: pop.v.i -6.$b$\n"
       "004c: b 0x00000050\n"
       "0050: popz.v\n"},
      {"with (obj_a) { x = 1; break }",
       "0000: push.e 0\n"
       "0004: pushenv 0x00000018\n"
       "0008: push.e 1\n"
       "000c: pop.v.i -6.$x$\n"
       "0014: b 0x00000020\n"
       "0018: popenv 0x00000008\n"
       "001c: b 0x00000024\n"
       "0020: popenv 0xffc00020\n"},
      {"with (obj_a) continue",
       "0000: push.e 0\n"
       "0004: pushenv 0x0000000c\n"
       "0008: b 0x0000000c\n"
       "000c: popenv 0x00000008\n"},
      {"exit",
       "0000: exit.i\n"},
      {"return a",
       "0000: push.v -6.$a$\n"
       "0008: ret.v\n"},
      {"var v; v = 1",
       "0000: push.e 1\n"
       "0004: pop.v.i -7.$v$\n"},
      {"globalvar g; g = 1",
       "0000: push.e 1\n"
       "0004: pop.v.i -6.$g$\n"},
      {"a[1] = 2",
       "0000: push.e 2\n"
       "0004: push.e -6\n"
       "0008: push.e 1\n"
       "000c: pop.v.i $a$[]\n"},
      {"a[i, j] = 3",
       "0000: push.e 3\n"
       "0004: push.e -6\n"
       "0008: push.v -6.$i$\n"
       "0010: conv.v.i\n"
       "0014: push.i 32000\n"
       "001c: mul.i.i\n"
       "0020: push.v -6.$j$\n"
       "0028: conv.v.i\n"
       "002c: add.i.i\n"
       "0030: pop.v.i $a$[]\n"},
      {"a[1] += 2",
       "0000: push.e -6\n"
       "0004: push.e 1\n"
       "0008: push.v $a$[]\n"
       "0010: push.e 2\n"
       "0014: add.i.v\n"
       "0018: push.e -6\n"
       "001c: push.e 1\n"
       "0020: pop.v.v $a$[]\n"},
      {"other.x |= 3",
       "0000: push.v -2.$x$\n"
       "0008: push.e 3\n"
       "000c: or.i.v\n"
       "0010: pop.v.v -2.$x$\n"},
      {"(100001).y = 1",
       "0000: push.e 1\n"
       "0004: pop.v.i 100001.$y$\n"},
      {"(200000).y = 1",
       "0000: push.e 1\n"
       "0004: push.i 200000\n"
       "000c: pop.v.i $y$\n"},
      {"while a switch b { case 1: continue }",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: bf 0x0000003c\n"
       "0010: push.v -6.$b$\n"
       "0018: dup.v 0\n"
       "001c: push.e 1\n"
       "0020: seq.i.v\n"
       "0024: bt 0x0000002c\n"
       "0028: b 0x00000034\n"
       "002c: popz.v\n"
       "0030: b 0x00000000\n"
       "0034: popz.v\n"
       "0038: b 0x00000000\n"},
      {"x = 'str' x = 1.5 x = 100000 x = 10000000000",
       "0000: push.s \"str\"\n"
       "0008: pop.v.s -6.$x$\n"
       "0010: push.d 1.500000\n"
       "001c: pop.v.d -6.$x$\n"
       "0024: push.i 100000\n"
       "002c: pop.v.i -6.$x$\n"
       "0034: push.l 10000000000\n"
       "0040: pop.v.l -6.$x$\n"},
      {"x = !a x = -a x = ~a x = +a x = a && b x = a + (b == 1) x = a | 1",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: not.b\n"
       "0010: pop.v.b -6.$x$\n"
       "0018: push.v -6.$a$\n"
       "0020: neg.v\n"
       "0024: pop.v.v -6.$x$\n"
       "002c: push.v -6.$a$\n"
       "0034: conv.v.i\n"
       "0038: not.i\n"
       "003c: pop.v.i -6.$x$\n"
       "0044: push.v -6.$a$\n"
       "004c: pop.v.v -6.$x$\n"
       "0054: push.v -6.$a$\n"
       "005c: conv.v.b\n"
       "0060: push.v -6.$b$\n"
       "0068: conv.v.b\n"
       "006c: and.b.b\n"
       "0070: pop.v.b -6.$x$\n"
       "0078: push.v -6.$a$\n"
       "0080: push.v -6.$b$\n"
       "0088: push.e 1\n"
       "008c: seq.i.v\n"
       "0090: conv.b.i\n"
       "0094: add.i.v\n"
       "0098: pop.v.v -6.$x$\n"
       "00a0: push.v -6.$a$\n"
       "00a8: conv.v.i\n"
       "00ac: push.e 1\n"
       "00b0: or.i.i\n"
       "00b4: pop.v.i -6.$x$\n"},
      // break and continue in each loop, in with, and outside every loop (nothing).
      {"while a { if b break continue }",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: bf 0x0000002c\n"
       "0010: push.v -6.$b$\n"
       "0018: conv.v.b\n"
       "001c: bf 0x00000024\n"
       "0020: b 0x0000002c\n"
       "0024: b 0x00000000\n"
       "0028: b 0x00000000\n"},
      {"do { if a break continue } until b",
       "0000: push.v -6.$a$\n"
       "0008: conv.v.b\n"
       "000c: bf 0x00000014\n"
       "0010: b 0x00000028\n"
       "0014: b 0x00000018\n"
       "0018: push.v -6.$b$\n"
       "0020: conv.v.b\n"
       "0024: bf 0x00000000\n"},
      {"for (i = 0; i < 2; i += 1) { if a break continue }",
       "0000: push.e 0\n"
       "0004: pop.v.i -6.$i$\n"
       "000c: push.v -6.$i$\n"
       "0014: push.e 2\n"
       "0018: slt.i.v\n"
       "001c: bf 0x00000054\n"
       "0020: push.v -6.$a$\n"
       "0028: conv.v.b\n"
       "002c: bf 0x00000034\n"
       "0030: b 0x00000054\n"
       "0034: b 0x00000038\n"
       "0038: push.v -6.$i$\n"
       "0040: push.e 1\n"
       "0044: add.i.v\n"
       "0048: pop.v.v -6.$i$\n"
       "0050: b 0x0000000c\n"},
      {"with (all) { if a continue; repeat 2 break }",
       "0000: push.e -3\n"
       "0004: pushenv 0x00000054\n"
       "0008: push.v -6.$a$\n"
       "0010: conv.v.b\n"
       "0014: bf 0x0000001c\n"
       "0018: b 0x00000054\n"
       "001c: push.e 2\n"
       "0020: dup.i 0\n"
       "0024: push.i 0\n"
       "002c: sle.i.i\n"
       "0030: bt 0x00000050\n"
       "0034: b 0x00000050\n"
       "0038: push.i 1\n"
       "0040: sub.i.i\n"
       "0044: dup.i 0\n"
       "0048: conv.i.b\n"
       "004c: bt 0x00000034\n"
       "0050: popz.i\n"
       "0054: popenv 0x00000008\n"},
      {"repeat 2 with (other) break",
       "0000: push.e 2\n"
       "0004: dup.i 0\n"
       "0008: push.i 0\n"
       "0010: sle.i.i\n"
       "0014: bt 0x00000048\n"
       "0018: push.e -2\n"
       "001c: pushenv 0x00000024\n"
       "0020: b 0x0000002c\n"
       "0024: popenv 0x00000020\n"
       "0028: b 0x00000030\n"
       "002c: popenv 0xffc0002c\n"
       "0030: push.i 1\n"
       "0038: sub.i.i\n"
       "003c: dup.i 0\n"
       "0040: conv.i.b\n"
       "0044: bt 0x00000018\n"
       "0048: popz.i\n"},
      {"switch a { case 1: break } break continue",
       "0000: push.v -6.$a$\n"
       "0008: dup.v 0\n"
       "000c: push.e 1\n"
       "0010: seq.i.v\n"
       "0014: bt 0x0000001c\n"
       "0018: b 0x00000020\n"
       "001c: b 0x00000020\n"
       "0020: popz.v\n"},
  };
  // The switch value stays on the stack while each case duplicates it and tests it with seq, and
  // popz.v drops it at the exit. For that reason, continue in a switch inside while pops it before
  // branching to 0. In loops, continue goes to the test, the until condition or the for step, and
  // break goes to the exit. In with, continue reaches the closing popenv, whose operand points
  // back at the body, while break goes to a second popenv after it. Both affect only the with.
  // Outside any loop or with they emit nothing.
  for (const Case& c : cases) EXPECT_EQ(Disasm(c.source), c.code) << c.source;
}

// Expression code must leave a value of variable type. a + 1 already yields one, while a
// comparison yields a boolean and gets conv.b.v appended. A source that folds to a constant emits
// no code at all.
TEST_F(Emit, ExpressionCodeLeavesAVariable) {
  EXPECT_EQ(Disasm("a + 1", true), "0000: push.v -6.$a$\n0008: push.e 1\n000c: add.i.v\n");
  EXPECT_EQ(Disasm("a < 1", true), "0000: push.v -6.$a$\n0008: push.e 1\n000c: slt.i.v\n0010: conv.b.v\n");
  EXPECT_EQ(Disasm("1 + 2", true), "");  // constant code: nothing to run
}

// Each variable, function and string site records the byte offset of the instruction that uses the
// name. push.s 'a' is at 0, push.v b at 8, add at 16, the pop of x at 20 and push.v b again at 28.
// Call arguments are pushed last to first, so the call of inc at 36 comes before push.s 'a' at 44
// and the call of print at 56. After popz at 64, the if pushes b at 68, its string 'c' at 84 and
// pops y at 92.
TEST_F(Emit, BindingSites) {
  CompileOptions o;
  CompileResult r;
  ASSERT_TRUE(Compiler_Compile("x = 'a' + b\nprint('a', inc(b))\nif b { y = 'c' }", o, names, r));
  std::string sites;
  for (auto& v : r.code.variables) sites += "v" + std::to_string(v.at) + ":" + v.name + " ";
  for (auto& f : r.code.functions) sites += "f" + std::to_string(f.at) + ":" + f.name + " ";
  for (auto& s : r.code.strings) sites += "s" + std::to_string(s.at) + ":" + s.text + " ";
  EXPECT_EQ(sites, "v8:b v20:x v28:b v68:b v92:y f36:inc f56:print s0:a s44:a s84:c ");
  std::string debug;
  // Each debug pair maps an instruction offset to a source position. Position 2 is the = of the
  // first line, 12 is the start of print, 31 is the if and 40 is the = inside the braces.
  for (auto& d : r.code.debug) debug += std::to_string(d.offset) + "@" + std::to_string(d.position) + " ";
  EXPECT_EQ(debug, "0@2 28@12 68@31 84@40 ");
  // In memory the two "a" share one string of the program's table.
  auto p = r.code.ToProgram();
  // The count of 2 is "a", stored once, plus "c".
  EXPECT_EQ(p->table.count, 2u);
}

// With bindGlobalVars set, a name declared by globalvar is written with -5 when the code becomes a
// program. As a result, no -6. operand is left in the listing. s[2] pushes its instance
// separately, so it shows no -6. text either.
TEST_F(Emit, PackingBindsGlobalVarNamesToGlobal) {
  CompileOptions o;
  o.bindGlobalVars = true;
  CompileResult r;
  ASSERT_TRUE(Compiler_Compile("globalvar points; points = 1 s[2] = points", o, names, r));
  auto p = r.code.ToProgram();
  EXPECT_EQ(VM_Disassemble(*p).find("-6."), std::string::npos) << VM_Disassemble(*p);
  EXPECT_NE(VM_Disassemble(*p).find("-5.$points$"), std::string::npos);
}

// Under the default options, compiling registers a globalvar name as global at once.
TEST_F(Emit, RunTimeCompilationDeclaresGlobals) {
  CompileOptions o;
  CompileResult r;
  ASSERT_TRUE(Compiler_Compile("globalvar g1;", o, names, r));
  EXPECT_TRUE(Variable_IsGlobalVar(Variable_FindUser("g1")));
  o.generateCode = false;  // the tree interpreter declares when the statement runs
  ASSERT_TRUE(Compiler_Compile("globalvar g2;", o, names, r));
  EXPECT_FALSE(Variable_IsGlobalVar(Variable_FindUser("g2")));
}

}  // namespace
