// Phase 1 and 2: source to tokens.
#include "support.h"

namespace {

// The helpers render lexer or resolver output as one comparable string, or the error text after
// "error: ".
class Lexer : public CompilerTest {
 protected:
  // "kind:text@position" per token, the end token last.
  std::string Tokens(const std::string& source) {
    // Positions are 0-based byte offsets. The end token sits at the source length plus 3, so "a=1"
    // ends at 6 and the empty source at 3.
    std::vector<CodeToken> tokens;
    std::string error;
    if (!Compiler_Lex(source, tokens, error)) return "error: " + error;
    std::string s;
    for (const CodeToken& t : tokens) s += std::to_string(t.kind) + ":" + t.text + "@" + std::to_string(t.position) + " ";
    return s;
  }
  // Each token is shown as its kind. Constants add their value and variables their name. Functions
  // add the built-in's name, or ? when the id has no built-in.
  std::string Resolved(const std::string& source) {
    std::vector<CodeToken> tokens;
    std::string error;
    // A resolve failure leaves lexed tokens behind, so the comma expression frees them before
    // returning the error text. The success path frees them after formatting.
    if (!Compiler_Lex(source, tokens, error) || !Compiler_Resolve(source, tokens, names, error))
      return Compiler_FreeTokens(tokens), "error: " + error;
    std::string s;
    for (const CodeToken& t : tokens) {
      s += std::to_string(t.kind);
      if (t.kind == kTokConstant) s += "=" + ShowValue(t.constant);
      if (t.kind == kTokVariable) s += "=" + std::string(Variable_GetName(t.id));
      if (t.kind == kTokFunction) s += "=" + std::string(Function_GetBuiltin(t.id) ? Function_GetBuiltin(t.id)->name : "?");
      s += " ";
    }
    Compiler_FreeTokens(tokens);
    return s;
  }
};

// Keywords and word operators are case-sensitive, so And and VAR stay identifiers. { and } share
// kinds 11 and 12 with begin and end, and <> shares 207 with !=. String tokens start after the
// quote. Unterminated strings and block comments run to the end without error, and \r ends a line
// comment. Token positions are 0-based while error positions are 1-based: the # at offset 2 is
// reported at position 3.
TEST_F(Lexer, TokensByTable) {
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"", "-2:@3 "},
      {"a=1", "0:a@0 101:=@1 1:1@2 -2:@6 "},
      {"x := $fF + .5", "0:x@0 101::=@2 1:$fF@5 210:+@9 1:.5@11 -2:@16 "},
      {"1.2.3", "1:1.2@0 1:.3@3 -2:@8 "},
      {"begin end if then else while do for until repeat",
       "11:begin@0 12:end@6 13:if@10 14:then@13 15:else@18 16:while@23 17:do@29 18:for@32 19:until@36 20:repeat@42 -2:@51 "},
      {"exit break continue with return switch case default var globalvar",
       "21:exit@0 22:break@5 23:continue@11 24:with@20 25:return@25 26:switch@32 27:case@39 28:default@44 29:var@52 "
       "30:globalvar@56 -2:@68 "},
      {"and or not div mod xor And VAR", "201:and@0 202:or@4 203:not@7 214:div@11 215:mod@15 216:xor@19 0:And@23 0:VAR@27 -2:@33 "},
      {"!= && &= *= += -= /= <= <> << == >= >> ^= ^^ || |=",
       "207:!=@0 201:&&@3 115:&=@6 104:*=@9 102:+=@12 103:-=@15 105:/=@18 205:<=@21 207:<>@24 221:<<@27 206:==@30 "
       "208:>=@33 222:>>@36 116:^=@39 216:^^@42 202:||@45 114:|=@48 -2:@53 "},
      {"!%&()*+,-./:;< =>[]^{|}~",
       "203:!@0 215:%@1 218:&@2 106:(@3 107:)@4 212:*@5 210:+@6 109:,@7 211:-@8 112:.@9 213:/@10 113::@11 108:;@12 "
       "204:<@13 101:=@15 209:>@16 110:[@17 111:]@18 219:^@19 11:{@20 217:|@21 12:}@22 220:~@23 -2:@27 "},
      {"'a\"b' \"c'd\"", "2:a\"b@1 2:c'd@7 -2:@14 "},
      {"\"line\nbreak\"", "2:line\nbreak@1 -2:@15 "},
      {"// comment\nx /* block */ y", "0:x@11 0:y@25 -2:@29 "},
      {"x /* never closed", "0:x@0 -2:@20 "},
      {"'open string", "2:open string@1 -2:@15 "},
      {"a//x\rb", "0:a@0 0:b@5 -2:@9 "},
      {"_a1 a_b9", "0:_a1@0 0:a_b9@4 -2:@11 "},
      {"x # y", "error: Error in code at line 1:\n   x # y\n\nat position 3: Unexpected symbol."},
      {"x = \"é\"", "0:x@0 101:=@2 2:é@5 -2:@11 "},
      {"é", "error: Error in code at line 1:\n   é\n\nat position 1: Unexpected symbol."},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.source), c.tokens) << c.source;
}

// 511 characters still lex as one identifier; 512 is the first length refused.
TEST_F(Lexer, LongIdentifiersAreRefused) {
  EXPECT_EQ(Tokens(std::string(511, 'a')).substr(0, 2), "0:");
  EXPECT_EQ(Tokens(std::string(512, 'a')),
            "error: Error in code at line 1:\n   " + std::string(512, 'a') + "\n\nat position 1: Identifier too long.");
}

// After resolving, kind 6 is a built-in function, 7 a variable and 5 a constant. self and other
// become -1 and -2. $ numbers are read as hex, and a bare $ gives 0. inc written without
// parentheses resolves as a variable. The 0.3 case pins the exact double the lexer builds. An
// unknown name followed by ( is an error.
TEST_F(Lexer, NamesNumbersAndStrings) {
  struct Case {
    const char* source;
    const char* tokens;
  } cases[] = {
      {"print(x)", "6=print 106 7=x 107 -2 "},
      {"print (x)", "6=print 106 7=x 107 -2 "},
      {"other.x = self", "5=-2 112 7=x 101 5=-1 -2 "},
      {"Self", "7=Self -2 "},  // constants are case-sensitive here
      {"0.3", "5=0.30000000000000004 -2 "},
      {"$10 $ $ff", "5=16 5=0 5=255 -2 "},
      {"12345678901234567890", "5=1.2345678901234569e+19 -2 "},
      {"'' \"x\"", "5=\"\" 5=\"x\" -2 "},
      {"inc", "7=inc -2 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolved(c.source), c.tokens) << c.source;
  EXPECT_EQ(Resolved("nothing(1)"),
            "error: Error in code at line 1:\n   nothing(1)\n\nat position 1: Unknown function or script: nothing");
}

}  // namespace
