// Phases 3 and 4: trees, folding, and the exact compile-error texts.
#include "support.h"

namespace {

// Adds nothing to CompilerTest; Tree and CompileError come from it.
class Parser : public CompilerTest {};

// Tree prints one node per line, two spaces deeper for each child level. fixed i.n is a variable
// whose instance is known at compile time, while variable n carries its instance and indices as
// children. = in an if condition parses as a comparison. || and && share a level and group left to
// right. A var declaration moves later uses of v to -7 and leaves earlier ones at -6. 200000 and
// -32769 stay as child constants, while 100001 and 2.5, as 2, become fixed.
TEST_F(Parser, TreesByTable) {
  struct Case {
    const char* source;
    const char* tree;
  } cases[] = {
      {"", "empty\n"},
      {"a = 1 b = 2", "block\n  assign =\n    fixed -6.a\n    constant 1\n  assign =\n    fixed -6.b\n    constant 2\n"},
      {"if a = 1 then b = 2 else b = 3",
       "block\n  if\n    binary =\n      fixed -6.a\n      constant 1\n    assign =\n      fixed -6.b\n      constant 2\n"
       "    assign =\n      fixed -6.b\n      constant 3\n"},
      {"{ x += 1; }", "block\n  assign +=\n    fixed -6.x\n    constant 1\n"},
      {"x = a || b && c",
       "block\n  assign =\n    fixed -6.x\n    binary &&\n      binary ||\n        fixed -6.a\n        fixed -6.b\n"
       "      fixed -6.c\n"},
      {"x = -a.b", "block\n  assign =\n    fixed -6.x\n    unary -\n      variable b\n        fixed -6.a\n"},
      {"x = a.b.c",
       "block\n  assign =\n    fixed -6.x\n    variable c\n      variable b\n        fixed -6.a\n"},
      {"other.x = global.y[2]",
       "block\n  assign =\n    fixed -2.x\n    variable y\n      constant -5\n      constant 2\n"},
      {"a[i, j] = 0", "block\n  assign =\n    variable a\n      constant -6\n      fixed -6.i\n      fixed -6.j\n    constant 0\n"},
      {"(100001).x = 1", "block\n  assign =\n    fixed 100001.x\n    constant 1\n"},
      {"(200000).x = 1", "block\n  assign =\n    variable x\n      constant 200000\n    constant 1\n"},
      {"(-32769).x = 1", "block\n  assign =\n    variable x\n      constant -32769\n    constant 1\n"},
      {"(2.5).x = 1", "block\n  assign =\n    fixed 2.x\n    constant 1\n"},
      {"v = 1 var v; v = 2 y = v",
       "block\n  assign =\n    fixed -6.v\n    constant 1\n  var\n    constant $v\n  assign =\n    fixed -7.v\n"
       "    constant 2\n  assign =\n    fixed -6.y\n    fixed -7.v\n"},
      {"globalvar g, h", "block\n  globalvar\n    constant $g\n    constant $h\n"},
      {"switch x { case 1: a = 1 case y: default: }",
       "block\n  switch\n    fixed -6.x\n    case.const\n      constant 1\n    assign =\n      fixed -6.a\n      constant 1\n"
       "    case\n      fixed -6.y\n    default\n"},
      {"do x = 1 until x", "block\n  do\n    assign =\n      fixed -6.x\n      constant 1\n    fixed -6.x\n"},
      {"for (i = 0; i < 3; i += 1) print(i)",
       "block\n  for\n    assign =\n      fixed -6.i\n      constant 0\n    binary <\n      fixed -6.i\n      constant 3\n"
       "    assign +=\n      fixed -6.i\n      constant 1\n    call print\n      fixed -6.i\n"},
      {"with (obj_a) exit", "block\n  with\n    constant 0\n    exit\n"},
      {"repeat 3 break", "block\n  repeat\n    constant 3\n    break\n"},
      {"return inc(1)", "block\n  return\n    call inc\n      constant 1\n"},
      {"{ } ;;", "error: Error in code at line 1:\n   { } ;;\n\nat position 5: Program ends before end of the code."},
      {"; { } ;", "block\n  block\n  block\n"},
      {"begin x = 1 end", "block\n  assign =\n    fixed -6.x\n    constant 1\n"},
      {"while a do continue", "block\n  while\n    fixed -6.a\n    continue\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tree(c.source), c.tree) << c.source;
}

TEST_F(Parser, FoldedConstants) {
  struct Case {
    const char* expression;
    const char* folded;
  } cases[] = {
      {"1 + 2 < 4 | 1", "constant 1\n"},
      {"0.1 + 0.2 == 0.3", "constant 1\n"},
      {"3 * 'ab'", "constant \"ababab\"\n"},
      {"0 * 'ab'", "constant \"\"\n"},
      {"'a' + 'b'", "constant \"ab\"\n"},
      {"'a' < 'b'", "constant 1\n"},
      {"'b' <= 'a'", "constant 0\n"},
      {"7 div 2", "constant 3\n"},
      {"-7 div 2", "constant -3\n"},
      {"7.9 div 2.9", "constant 3\n"},
      {"-7 mod 3", "constant -1\n"},
      {"7.5 mod 2", "constant 1.5\n"},
      {"-7.5 % 2", "constant -1.5\n"},
      {"5 & 3", "constant 1\n"},
      {"5 | 3", "constant 7\n"},
      {"5 ^ 3", "constant 6\n"},
      {"2.5 | 0", "constant 2\n"},
      {"3.5 | 0", "constant 4\n"},
      {"1 << 33", "constant 2\n"},
      {"-8 >> 1", "constant -4\n"},
      {"~0", "constant -1\n"},
      {"!0.5", "constant 0\n"},
      {"not 0.4", "constant 1\n"},
      {"-(2)", "constant -2\n"},
      {"+3", "constant 3\n"},
      {"1 && 0.5", "constant 1\n"},
      {"0 || 0.4", "constant 0\n"},
      {"1 ^^ 1", "constant 0\n"},
      {"1 xor 0", "constant 1\n"},
      {"2 = 2", "constant 1\n"},
      {"1 <> 2", "constant 1\n"},
      {"10 / 4", "constant 2.5\n"},
      {"$ff - 1", "constant 254\n"},
      {"", "constant 0\n"},
      {"x + 1 * 2", "binary +\n  fixed -6.x\n  constant 2\n"},
  };
  // Passing true parses the text as an expression, so the tree is the bare folded node with no
  // block or assign around it.
  for (const Case& c : cases) EXPECT_EQ(Tree(c.expression, true), c.folded) << c.expression;
}

// Positions are 1-based columns. They point at the operator for type and division errors and at
// the call's name for argument counts. Folding raises the division errors: a div by 0.5 counts as
// division by 0. A string times a number is refused, although a number times a string folds.
// Declaring a built-in such as direction with var is an error.
TEST_F(Parser, ErrorTexts) {
  // Builds the exact layout: a header with the line number, the line indented by three spaces, a
  // blank line, then the column and the message.
  auto at = [](const char* line, int column, const char* message) {
    return std::string("Error in code at line 1:\n   ") + line + "\n\nat position " + std::to_string(column) + ": " +
           message;
  };
  struct Case {
    const char* source;
    std::string error;
  } cases[] = {
      {"x = 1 / 0", at("x = 1 / 0", 7, "Division by 0.")},
      {"x = 1 div 0.5", at("x = 1 div 0.5", 7, "Division by 0.")},
      {"x = 1 mod 0", at("x = 1 mod 0", 7, "Modulo by 0.")},
      {"x = 'ab' * 3", at("x = 'ab' * 3", 10, "Wrong type of arguments to *.")},
      {"x = 'ab' - 'a'", at("x = 'ab' - 'a'", 10, "Wrong type of arguments to -.")},
      {"x = 1 + 'a'", at("x = 1 + 'a'", 7, "Wrong type of arguments to +.")},
      {"x = 'a' / 1", at("x = 'a' / 1", 9, "Wrong type of arguments to /.")},
      {"x = 'a' div 1", at("x = 'a' div 1", 9, "Wrong type of arguments to div.")},
      {"x = 'a' mod 1", at("x = 'a' mod 1", 9, "Wrong type of arguments to mod.")},
      {"x = 'a' && 1", at("x = 'a' && 1", 9, "Wrong type of arguments for &&.")},
      {"x = 'a' || 1", at("x = 'a' || 1", 9, "Wrong type of arguments for ||.")},
      {"x = 'a' ^^ 1", at("x = 'a' ^^ 1", 9, "Wrong type of arguments for ^^.")},
      {"x = 'a' | 1", at("x = 'a' | 1", 9, "Wrong type of arguments for |.")},
      {"x = 'a' & 1", at("x = 'a' & 1", 9, "Wrong type of arguments for &.")},
      {"x = 'a' ^ 1", at("x = 'a' ^ 1", 9, "Wrong type of arguments for ^.")},
      {"x = 'a' << 1", at("x = 'a' << 1", 9, "Wrong type of arguments for <<.")},
      {"x = 'a' >> 1", at("x = 'a' >> 1", 9, "Wrong type of arguments for >>.")},
      {"x = 'a' < 1", at("x = 'a' < 1", 9, "Cannot compare arguments.")},
      {"x = -'a'", at("x = -'a'", 5, "Wrong type of arguments to unary operator.")},
      {"'a'.x = 1", at("'a'.x = 1", 5, "Left hand side must be a real value.")},
      {"print(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)",
       at("print(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", 1, "Wrong number of arguments to function or script.")},
      {"inc(1, 2)", at("inc(1, 2)", 1, "Wrong number of arguments to function or script.")},
      {"inc(1", at("inc(1", 6, "Symbol ) expected.")},
      {"inc(1 2)", at("inc(1 2)", 7, "Symbol , or ) expected.")},
      {"a[1,2,3] = 0", at("a[1,2,3] = 0", 7, "Only 1- and 2-dimensional arrays are supported.")},
      {"a[1 2] = 0", at("a[1 2] = 0", 5, "Symbol , or ] expected.")},
      {"a[1", at("a[1", 4, "Symbol ] expected.")},
      {"x = (1", at("x = (1", 7, "Symbol ) expected.")},
      {"x == 1", at("x == 1", 3, "Assignment operator expected.")},
      {"1", at("1", 1, "Variable name expected.")},
      {"x.1 = 2", at("x.1 = 2", 2, "Assignment operator expected.")},  // .1 is a number
      {"x.'a' = 2", at("x.'a' = 2", 4, "Variable name expected.")},
      {"x = ]", at("x = ]", 5, "Unexpected symbol in expression.")},
      {"var a, direction", at("var a, direction", 8, "Cannot redeclare a builtin variable.")},
      {"case 1 x = 1", at("case 1 x = 1", 8, "Symbol : expected.")},
      {"default x = 1", at("default x = 1", 9, "Symbol : expected.")},
      {"switch x x = 1", at("switch x x = 1", 10, "Symbol {  expected.")},
      {"switch x { case 1:", at("switch x { case 1:", 19, "Symbol  } expected.")},
      {"{ x = 1", at("{ x = 1", 8, "Symbol  } expected.")},
      {"do x = 1 while 1", at("do x = 1 while 1", 10, "Keyword until expected.")},
      {"for i = 0; i < 1; i += 1) {}", at("for i = 0; i < 1; i += 1) {}", 5, "Symbol ( expected.")},
      {"for (i = 0; i < 1; i += 1 {}", at("for (i = 0; i < 1; i += 1 {}", 27, "Symbol ) expected.")},
      {"if", at("if", 3, "Unexpected symbol in expression.")},
      {"if 1", at("if 1", 5, "Unexpected end of code reached.")},
      {"{ x = 1 } y = 2", at("{ x = 1 } y = 2", 11, "Program ends before end of the code.")},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.source), c.error) << c.source;
}

// Lines are counted across \r\n pairs, and the quoted line is the one that holds the error. When
// more lines follow, it keeps its trailing \r, as "b=)\r" shows. Expression mode uses a shorter
// header and one space before position; passing false gives the statement form.
TEST_F(Parser, ErrorPositionsAcrossLines) {
  EXPECT_EQ(CompileError("a=1\r\nb=2\r\nc=+"),
            "Error in code at line 3:\n   c=+\n\nat position 4: Unexpected symbol in expression.");
  EXPECT_EQ(CompileError("a=1\r\nb=)\r\nc=2"),
            "Error in code at line 2:\n   b=)\r\n\nat position 3: Unexpected symbol in expression.");
  EXPECT_EQ(CompileError("1 +", true), "Error in expression: 1 +\n position 4: Unexpected symbol in expression.");
  EXPECT_EQ(CompileError("x y", false), "Error in code at line 1:\n   x y\n\nat position 3: Assignment operator expected.");
}

// Each construct nested 5000 deep fails with the nesting message: parentheses, braces, a chain of
// + operators, prefix minus signs and .a accesses. CompileError returns an empty string when the
// source compiles, as 100 parentheses do.
TEST_F(Parser, DeepNestingIsAnError) {
  const std::string message = "Code nested too deeply.";
  std::string parens = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_NE(CompileError(parens).find(message), std::string::npos);
  std::string blocks = std::string(5000, '{') + std::string(5000, '}');
  EXPECT_NE(CompileError(blocks).find(message), std::string::npos);
  std::string chain = "x = a";
  for (int i = 0; i < 5000; ++i) chain += " + a";
  EXPECT_NE(CompileError(chain).find(message), std::string::npos);
  std::string unary = "x = " + std::string(5000, '-') + "a";
  EXPECT_NE(CompileError(unary).find(message), std::string::npos);
  std::string dots = "x = a";
  for (int i = 0; i < 5000; ++i) dots += ".a";
  EXPECT_NE(CompileError(dots).find(message), std::string::npos);
  // Reasonable nesting compiles.
  EXPECT_EQ(CompileError("x = " + std::string(100, '(') + "1" + std::string(100, ')')), "");
}

// A single var statement accepts 10000 locals; adding the 10001st name is refused.
TEST_F(Parser, TooManyLocals) {
  std::string many = "var";
  for (int i = 0; i < 10000; ++i) many += " v" + std::to_string(i);
  EXPECT_EQ(CompileError(many), "");
  many += " w";
  EXPECT_NE(CompileError(many).find("Too many local variables."), std::string::npos);
}

// A source holding only a comment compiles to no bytes. In expression mode, an empty source gives
// a constant tree whose value is 0. The same result object is reused for both compiles.
TEST_F(Parser, EmptyCode) {
  CompileOptions o;
  CompileResult r;
  ASSERT_TRUE(Compiler_Compile("  // nothing\n", o, names, r));
  EXPECT_TRUE(r.code.bytes.empty());
  o.expression = true;
  ASSERT_TRUE(Compiler_Compile("", o, names, r));
  EXPECT_EQ(r.tree->kind, CompiledKind::Constant);
  EXPECT_EQ(ShowValue(r.constant), "0");
}

}  // namespace
