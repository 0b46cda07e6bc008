// Phase 3 (recursive descent over the resolved tokens) and phase 4 (post-order
// simplification: locals, fixed targets, constant folding).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "compiler/compiler.h"
#include "core/numeric.h"

// Each node owns its children and its constant, so deleting a root frees the whole subtree.
CodeNode::~CodeNode() {
  Value_Free(&constant);
  for (CodeNode* c : children) delete c;
}

namespace {

// Variable ids below this are builtin, and var refuses to declare them.
constexpr int32_t kFirstUserVariable = 100000;
// Besides -32768..32767, instance values in this range, inclusive, may become fixed targets in
// phase 4.
constexpr int32_t kFixedInstanceBase = 100000;
constexpr int32_t kFixedInstanceLast = 132767;

// Reads tokens by the cursor i_, builds an owned CodeNode tree, and stops at the first failure,
// whose formatted text stays in error. Next never moves past the last token, so loops reaching the
// end keep seeing it and stop on kTokEnd.
class Parser {
 public:
  Parser(std::string_view source, bool expression, std::vector<CodeToken>& tokens)
      : source_(source), expression_(expression), t_(tokens) {}

  std::string error;
  bool failed = false;

  // A single token means empty code and yields a kTokEnd node. Code opening with begin must be
  // exactly one block, so "{ a = 1 } b = 2" fails. Otherwise every statement up to the end is
  // collected into one block node.
  CodeNode* Program() {
    if (t_.size() <= 1) return Make(kTokEnd, t_[0].position);
    if (Kind() == kTokBegin) {
      CodeNode* block = Block();
      if (!block) return nullptr;
      if (Kind() != kTokEnd) {
        delete block;
        return Fail("Program ends before end of the code.");
      }
      return block;
    }
    CodeNode* block = Make(kNodeBlock, Pos());
    while (Kind() != kTokEnd) {
      CodeNode* s = Statement();
      if (!s || !Adopt(block, s)) {
        delete block;
        return nullptr;
      }
    }
    return block;
  }

  // An empty expression yields the constant 0.
  CodeNode* ExpressionProgram() {
    if (t_.size() <= 1) {
      CodeNode* zero = Make(kTokConstant, t_[0].position);
      zero->constant = Value_Real(0);
      return zero;
    }
    return Expression();
  }

 private:
  std::string_view source_;
  bool expression_;
  std::vector<CodeToken>& t_;
  size_t i_ = 0;
  // Parse-call recursion depth, checked by DepthGuard; tree height is tracked separately in each
  // node's depth.
  int depth_ = 0;

  int32_t Kind() const { return t_[i_].kind; }
  int32_t Pos() const { return t_[i_].position; }
  void Next() {
    if (i_ + 1 < t_.size()) ++i_;
  }

  CodeNode* Fail(const char* message) { return FailAt(Pos(), message); }
  // Only the first failure is formatted, so later cascading errors do not overwrite it. The null
  // return lets callers write return Fail(...).
  CodeNode* FailAt(int32_t position, const char* message) {
    if (!failed) {
      failed = true;
      error = Compiler_ErrorText(source_, expression_, position, message);
    }
    return nullptr;
  }

  static CodeNode* Make(int32_t kind, int32_t position) {
    CodeNode* n = new CodeNode;
    n->kind = kind;
    n->position = position;
    return n;
  }
  // Appends a child; false (child freed) when the tree grows too deep.
  bool Adopt(CodeNode* parent, CodeNode* child) {
    // The child is pushed before the check, so on failure it already belongs to parent and is
    // freed when the caller deletes the parent. depth is the subtree height, one more than the
    // tallest child.
    parent->children.push_back(child);
    parent->depth = std::max(parent->depth, child->depth + 1);
    if (parent->depth > kMaxNesting) {
      FailAt(child->position, "Code nested too deeply.");
      return false;
    }
    return true;
  }

  struct DepthGuard {
    Parser& p;
    bool ok;
    // The increment happens even when the limit is exceeded, and the destructor always undoes it,
    // so depth_ stays balanced on every path.
    explicit DepthGuard(Parser& parser) : p(parser), ok(++parser.depth_ <= kMaxNesting) {
      if (!ok) p.Fail("Code nested too deeply.");
    }
    ~DepthGuard() { --p.depth_; }
  };

  void SkipSemicolons() {
    while (Kind() == kTokSemicolon) Next();
  }

  // ---- Statements ----

  CodeNode* Statement() {
    DepthGuard guard(*this);
    if (!guard.ok) return nullptr;
    CodeNode* s = StatementBody();
    // Trailing semicolons are eaten after each statement, so "a = 1;;;" is one statement.
    if (s) SkipSemicolons();
    return s;
  }

  CodeNode* Block() {
    CodeNode* block = Make(kNodeBlock, Pos());
    // The cursor must be on the opening token; the loop runs to the matching kTokEndBlock.
    Next();  // "{" or "begin"
    for (;;) {
      if (Kind() == kTokEndBlock) {
        Next();
        return block;
      }
      if (Kind() == kTokEnd) {
        delete block;
        return Fail("Symbol  } expected.");
      }
      CodeNode* s = Statement();
      if (!s || !Adopt(block, s)) {
        delete block;
        return nullptr;
      }
    }
  }

  // A node of `kind` whose children are parsed by the steps; null on failure.
  template <class... Steps>
  CodeNode* Compose(CodeNode* n, Steps... steps) {
    bool ok = true;
    ((ok = ok && steps(n)), ...);
    if (!ok) {
      delete n;
      return nullptr;
    }
    return n;
  }

  CodeNode* StatementBody() {
    const int32_t pos = Pos();
    auto expr = [this](CodeNode* n) {
      CodeNode* e = Expression();
      return e && Adopt(n, e);
    };
    auto stmt = [this](CodeNode* n) {
      CodeNode* s = Statement();
      return s && Adopt(n, s);
    };
    auto optional = [this](int32_t kind) {
      return [this, kind](CodeNode*) {
        if (Kind() == kind) Next();
        return true;
      };
    };
    auto expect = [this](int32_t kind, const char* message) {
      return [this, kind, message](CodeNode*) {
        // The comma operator records the message, then makes the step return false.
        if (Kind() != kind) return Fail(message), false;
        Next();
        return true;
      };
    };
    switch (Kind()) {
      case kTokFunction:
        return Call();
      case kTokBegin:
        return Block();
      case kTokIf: {
        Next();
        // Children are the condition, the then-statement and, if present, the else-statement;
        // "then" may be omitted. A failed else branch deletes the whole if node.
        CodeNode* n = Compose(Make(kTokIf, pos), expr, optional(kTokThen), stmt);
        if (n && Kind() == kTokElse) {
          Next();
          n = Compose(n, stmt);
        }
        return n;
      }
      case kTokWhile:
        Next();
        return Compose(Make(kTokWhile, pos), expr, optional(kTokDo), stmt);
      case kTokDo:
        Next();
        // Children are the body, then the condition after until.
        return Compose(Make(kTokDo, pos), stmt, expect(kTokUntil, "Keyword until expected."), expr);
      case kTokFor:
        Next();
        // Children are the initial statement, condition, step and body. Statement already eats the
        // semicolon after the initial statement, but the condition is a bare expression, so the
        // optional semicolon after it is needed.
        return Compose(Make(kTokFor, pos), expect(kTokOpenParen, "Symbol ( expected."), stmt,
                       optional(kTokSemicolon), expr, optional(kTokSemicolon), stmt,
                       expect(kTokCloseParen, "Symbol ) expected."), stmt);
      case kTokRepeat:
        Next();
        // Children are the count expression, then the body.
        return Compose(Make(kTokRepeat, pos), expr, stmt);
      case kTokExit:
      case kTokBreak:
      case kTokContinue: {
        CodeNode* n = Make(Kind(), pos);
        Next();
        return n;
      }
      case kTokWith:
        Next();
        return Compose(Make(kTokWith, pos), expr, optional(kTokDo), stmt);
      case kTokReturn:
        Next();
        return Compose(Make(kTokReturn, pos), expr);
      case kTokSwitch: {
        Next();
        // Labels are not nested: case and default come back as sibling statements of the body,
        // after the switch expression child.
        CodeNode* n = Compose(Make(kTokSwitch, pos), expr, expect(kTokBegin, "Symbol {  expected."));
        if (!n) return nullptr;
        for (;;) {
          if (Kind() == kTokEndBlock) {
            Next();
            return n;
          }
          if (Kind() == kTokEnd) {
            delete n;
            return Fail("Symbol  } expected.");
          }
          if (!stmt(n)) {
            delete n;
            return nullptr;
          }
        }
      }
      case kTokCase:
        Next();
        return Compose(Make(kTokCase, pos), expr, expect(kTokColon, "Symbol : expected."));
      case kTokDefault:
        Next();
        return Compose(Make(kTokDefault, pos), expect(kTokColon, "Symbol : expected."));
      case kTokVar:
      case kTokGlobalVar: {
        // Each name becomes a leaf constant holding the variable id, in both its value and
        // declared. depth is set to 2 directly because leaves cannot exceed the limit. Commas are
        // optional, and the list ends at the first token that is not a variable.
        CodeNode* n = Make(Kind(), pos);
        Next();
        while (Kind() == kTokVariable) {
          if (t_[i_].id < kFirstUserVariable) {
            delete n;
            return Fail("Cannot redeclare a builtin variable.");
          }
          CodeNode* name = Make(kTokConstant, Pos());
          name->constant = Value_Real(t_[i_].id);
          name->declared = t_[i_].id;
          n->children.push_back(name);
          n->depth = 2;
          Next();
          if (Kind() == kTokComma) Next();
        }
        return n;
      }
      case kTokSemicolon:
        // A lone semicolon becomes an empty block.
        return Make(kNodeBlock, pos);
      case kTokEnd:
        return Fail("Unexpected end of code reached.");
      default:
        return Assignment();
    }
  }

  CodeNode* Assignment() {
    const int32_t pos = Pos();
    CodeNode* target = Postfix();
    if (!target) return nullptr;
    // Only a variable node, plain or dotted, may be assigned, so "1 = 2" and a call as target fail
    // here.
    if (target->kind != kTokVariable) {
      delete target;
      return FailAt(pos, "Variable name expected.");
    }
    const int32_t op = Kind();
    switch (op) {
      case kTokAssign:
      case kTokAddAssign:
      case kTokSubAssign:
      case kTokMulAssign:
      case kTokDivAssign:
      case kTokOrAssign:
      case kTokAndAssign:
      case kTokXorAssign:
        break;
      default:
        delete target;
        return Fail("Assignment operator expected.");
    }
    // The node kind is always kTokAssign, and op keeps which operator was written, e.g. +=.
    // Children are target, then value.
    CodeNode* n = Make(kTokAssign, Pos());
    n->op = op;
    Next();
    if (!Adopt(n, target)) {
      delete n;
      return nullptr;
    }
    CodeNode* value = Expression();
    if (!value || !Adopt(n, value)) {
      delete n;
      return nullptr;
    }
    return n;
  }

  // ---- Expressions ----

  static int Level(int32_t kind) {
    switch (kind) {
      case kTokLogicalAnd:
      case kTokLogicalOr:
      case kTokLogicalXor:
        return 1;
      case kTokAssign:
      case kTokEqual:
      case kTokLess:
      case kTokLessEqual:
      case kTokNotEqual:
      case kTokGreaterEqual:
      case kTokGreater:
        return 2;
      case kTokBitOr:
      case kTokBitAnd:
      case kTokBitXor:
        return 3;
      case kTokShiftLeft:
      case kTokShiftRight:
        return 4;
      case kTokPlus:
      case kTokMinus:
        return 5;
      case kTokTimes:
      case kTokDivide:
      case kTokDiv:
      case kTokMod:
        return 6;
      default:
        return 0;
    }
  }

  CodeNode* Expression() { return Binary(1); }

  // Each level parses the next tighter level for its operands, and the loop makes operators
  // left-associative: "a - b - c" becomes (a - b) - c. Level 6 operands are Postfix, so unary
  // operators bind tighter than any binary one.
  CodeNode* Binary(int level) {
    DepthGuard guard(*this);
    if (!guard.ok) return nullptr;
    CodeNode* left = level == 6 ? Postfix() : Binary(level + 1);
    while (left && Level(Kind()) == level) {
      CodeNode* n = Make(kNodeBinary, Pos());
      n->op = Kind();
      Next();
      CodeNode* right = level == 6 ? Postfix() : Binary(level + 1);
      if (!Adopt(n, left) || !right || !Adopt(n, right)) {
        // If adopting left fails, right is not yet owned and is deleted alone. If adopting right
        // fails, it already sits in n's two children and dies with n.
        if (right && n->children.size() < 2) delete right;
        delete n;
        return nullptr;
      }
      left = n;
    }
    return left;
  }

  // A primary followed by any number of "." variable steps.
  CodeNode* Postfix() {
    DepthGuard guard(*this);
    if (!guard.ok) return nullptr;
    CodeNode* tree = Primary();
    while (tree && Kind() == kTokDot) {
      Next();
      if (Kind() != kTokVariable) {
        delete tree;
        return Fail("Variable name expected.");
      }
      CodeNode* v = Make(kTokVariable, Pos());
      v->op = t_[i_].id;
      Next();
      if (!Adopt(v, tree) || !Indexes(v)) {
        delete v;
        return nullptr;
      }
      tree = v;
    }
    return tree;
  }

  bool Indexes(CodeNode* v) {
    if (Kind() != kTokOpenBracket) return true;
    Next();
    for (;;) {
      CodeNode* index = Expression();
      if (!index || !Adopt(v, index)) return false;
      // The instance plus two indexes makes three children, so a[1,2,3] fails with four.
      if (v->children.size() > 3) return FailAt(index->position, "Only 1- and 2-dimensional arrays are supported."), false;
      if (Kind() == kTokComma) {
        Next();
        continue;
      }
      if (Kind() == kTokCloseBracket) {
        Next();
        return true;
      }
      Fail(Kind() == kTokEnd ? "Symbol ] expected." : "Symbol , or ] expected.");
      return false;
    }
  }

  // op holds the function id and the arguments become children. When FunctionArgCount returns a
  // non-negative count the call must match it exactly; -1 accepts any count up to
  // kMaxCallArguments.
  CodeNode* Call() {
    CodeNode* n = Make(kTokFunction, Pos());
    n->op = t_[i_].id;
    Next();
    if (Kind() != kTokOpenParen) {
      delete n;
      return Fail("Symbol ( expected.");
    }
    Next();
    if (Kind() == kTokCloseParen) {
      Next();
    } else {
      for (;;) {
        CodeNode* arg = Expression();
        if (!arg || !Adopt(n, arg)) {
          delete n;
          return nullptr;
        }
        if (Kind() == kTokComma) {
          Next();
          continue;
        }
        if (Kind() == kTokCloseParen) {
          Next();
          break;
        }
        delete n;
        return Fail(Kind() == kTokEnd ? "Symbol ) expected." : "Symbol , or ) expected.");
      }
    }
    const int32_t count = static_cast<int32_t>(n->children.size());
    const int32_t wanted = names_ ? names_->FunctionArgCount(n->op) : -1;
    if (count > kMaxCallArguments || (wanted >= 0 && wanted != count)) {
      int32_t at = n->position;
      delete n;
      return FailAt(at, "Wrong number of arguments to function or script.");
    }
    return n;
  }

  CodeNode* Primary() {
    const int32_t pos = Pos();
    switch (Kind()) {
      case kTokConstant: {
        CodeNode* n = Make(kTokConstant, pos);
        // The node needs its own constant because the token list is freed right after parsing.
        Value_Copy(&n->constant, &t_[i_].constant);
        Next();
        return n;
      }
      case kTokFunction:
        return Call();
      case kTokVariable: {
        CodeNode* v = Make(kTokVariable, pos);
        v->op = t_[i_].id;
        CodeNode* self = Make(kTokConstant, pos);
        // An undotted name gets the instance constant -6; phase 4 may turn it into -7 and then
        // into a fixed target.
        self->constant = Value_Real(-6);
        Adopt(v, self);
        Next();
        if (!Indexes(v)) {
          delete v;
          return nullptr;
        }
        return v;
      }
      // Parentheses only group and leave no node of their own.
      case kTokOpenParen: {
        Next();
        CodeNode* e = Expression();
        if (!e) return nullptr;
        if (Kind() != kTokCloseParen) {
          delete e;
          return Fail("Symbol ) expected.");
        }
        Next();
        return e;
      }
      case kTokNot:
      case kTokMinus:
      case kTokPlus:
      case kTokBitNot: {
        CodeNode* n = Make(kNodeUnary, pos);
        n->op = Kind();
        Next();
        // The operand is a Postfix, so "-a.b" negates a.b and "-a * b" is (-a) * b.
        CodeNode* operand = Postfix();
        if (!operand || !Adopt(n, operand)) {
          delete n;
          return nullptr;
        }
        return n;
      }
      default:
        return Fail("Unexpected symbol in expression.");
    }
  }

 public:
  // Set by Compiler_Parse before parsing; read only by Call.
  ICompileNames* names_ = nullptr;
};

// ---- Phase 4 ------------------------------------------------------------------------

class Simplifier {
 public:
  Simplifier(std::string_view source, bool expression) : source_(source), expression_(expression) {}
  std::string error;
  bool failed = false;

  // Post-order, so folding works bottom-up: (1 + 2) * 3 first turns + into 3, then * into 9.
  // locals_ fills as var nodes are reached in walk order over the whole tree, so only variables
  // visited after a declaration see it.
  bool Walk(CodeNode* n) {
    for (CodeNode* c : n->children)
      if (!Walk(c)) return false;
    switch (n->kind) {
      case kTokVar:
        for (CodeNode* c : n->children) {
          // A repeated declaration is skipped and does not count toward kMaxDeclaredLocals.
          if (locals_.count(c->declared)) continue;
          if (locals_.size() >= static_cast<size_t>(kMaxDeclaredLocals))
            return Fail(c->position, "Too many local variables.");
          locals_.insert(c->declared);
        }
        return true;
      case kTokVariable: {
        CodeNode* instance = n->children[0];
        if (instance->kind == kTokConstant && instance->constant.IsReal() && instance->constant.real == -6 &&
            locals_.count(n->op))
          instance->constant.real = -7;
        // Only an instance with no indexes that is already constant becomes fixed. The rounded
        // value must lie in one of the two ranges: "5.x" gets target 5, while "200000.x" stays
        // dynamic. A string instance fails.
        if (n->children.size() == 1 && instance->kind == kTokConstant) {
          if (!instance->constant.IsReal()) return Fail(n->position, "Left hand side must be a real value.");
          double t = RoundHalfEven(instance->constant.real);
          bool fits = (t >= -32768 && t <= 32767) || (t >= kFixedInstanceBase && t <= kFixedInstanceLast);
          if (fits) {
            n->kind = kNodeFixedVariable;
            n->target = static_cast<int32_t>(t);
            delete instance;
            n->children.clear();
            n->depth = 1;
          }
        }
        return true;
      }
      case kNodeUnary: {
        CodeNode* operand = n->children[0];
        // Fold only constant operands. A type or range error becomes a compile error at the
        // operator, e.g. -"a".
        if (operand->kind != kTokConstant) return true;
        std::string message;
        if (!Code_UnaryOperator(n->op, operand->constant, message)) return Fail(n->position, message.c_str());
        Collapse(n, operand);
        return true;
      }
      case kNodeBinary: {
        CodeNode* l = n->children[0];
        CodeNode* r = n->children[1];
        // Both sides must be constant, so 1 / 0 is refused at compile time with "Division by 0.".
        if (l->kind != kTokConstant || r->kind != kTokConstant) return true;
        std::string message;
        if (!Code_BinaryOperator(n->op, l->constant, r->constant, message)) return Fail(n->position, message.c_str());
        // The result sits in l's constant, which Collapse moves into n.
        Collapse(n, l);
        return true;
      }
      case kTokCase:
        if (n->children[0]->kind == kTokConstant) n->kind = kNodeConstantCase;
        return true;
      default:
        return true;
    }
  }

 private:
  std::string_view source_;
  bool expression_;
  std::unordered_set<int32_t> locals_;

  bool Fail(int32_t position, const char* message) {
    if (!failed) {
      failed = true;
      error = Compiler_ErrorText(source_, expression_, position, message);
    }
    return false;
  }
  // n becomes the constant held by `from` (one of its children).
  static void Collapse(CodeNode* n, CodeNode* from) {
    // The value is moved: emptying from->constant keeps the child's destructor from freeing what n
    // now holds.
    Value v = from->constant;
    from->constant = Value{};
    for (CodeNode* c : n->children) delete c;
    n->children.clear();
    n->kind = kTokConstant;
    n->op = 0;
    n->constant = v;
    n->depth = 1;
  }
};

const char* KindName(int32_t kind) {
  switch (kind) {
    case kTokEnd: return "empty";
    case kTokConstant: return "constant";
    case kTokFunction: return "call";
    case kTokVariable: return "variable";
    case kNodeFixedVariable: return "fixed";
    case kTokIf: return "if";
    case kTokWhile: return "while";
    case kTokDo: return "do";
    case kTokFor: return "for";
    case kTokRepeat: return "repeat";
    case kTokExit: return "exit";
    case kTokBreak: return "break";
    case kTokContinue: return "continue";
    case kTokWith: return "with";
    case kTokReturn: return "return";
    case kTokSwitch: return "switch";
    case kTokCase: return "case";
    case kTokDefault: return "default";
    case kTokVar: return "var";
    case kTokGlobalVar: return "globalvar";
    case kNodeConstantCase: return "case.const";
    case kTokAssign: return "assign";
    case kNodeBlock: return "block";
    case kNodeUnary: return "unary";
    case kNodeBinary: return "binary";
    default: return "?";
  }
}

const char* OperatorText(int32_t op) {
  switch (op) {
    case kTokAssign: return "=";
    case kTokAddAssign: return "+=";
    case kTokSubAssign: return "-=";
    case kTokMulAssign: return "*=";
    case kTokDivAssign: return "/=";
    case kTokOrAssign: return "|=";
    case kTokAndAssign: return "&=";
    case kTokXorAssign: return "^=";
    case kTokLogicalAnd: return "&&";
    case kTokLogicalOr: return "||";
    case kTokNot: return "!";
    case kTokLess: return "<";
    case kTokLessEqual: return "<=";
    case kTokEqual: return "==";
    case kTokNotEqual: return "!=";
    case kTokGreaterEqual: return ">=";
    case kTokGreater: return ">";
    case kTokPlus: return "+";
    case kTokMinus: return "-";
    case kTokTimes: return "*";
    case kTokDivide: return "/";
    case kTokDiv: return "div";
    case kTokMod: return "mod";
    case kTokLogicalXor: return "^^";
    case kTokBitOr: return "|";
    case kTokBitAnd: return "&";
    case kTokBitXor: return "^";
    case kTokBitNot: return "~";
    case kTokShiftLeft: return "<<";
    case kTokShiftRight: return ">>";
    default: return "?";
  }
}

std::string ConstantText(const Value& v) {
  if (v.IsString()) return std::string("\"") + (v.text ? v.text : "") + "\"";
  char b[64];
  // %.17g prints enough digits to reproduce any double, e.g. 0.1 prints as 0.10000000000000001.
  std::snprintf(b, sizeof b, "%.17g", v.AsReal());
  return b;
}

// Pre-order, one line per node, two spaces per depth level. Declared names print with "$", and
// without names ids print as numbers.
void Dump(const CodeNode* n, ICompileNames* names, int indent, std::string& out) {
  out.append(static_cast<size_t>(indent) * 2, ' ');
  out += KindName(n->kind);
  switch (n->kind) {
    case kTokConstant:
      if (n->declared)
        out += " $" + (names ? names->VariableName(n->declared) : std::to_string(n->declared));
      else
        out += " " + ConstantText(n->constant);
      break;
    case kTokFunction:
      out += " " + (names ? names->FunctionName(n->op) : std::to_string(n->op));
      break;
    case kTokVariable:
      out += " " + (names ? names->VariableName(n->op) : std::to_string(n->op));
      break;
    case kNodeFixedVariable:
      out += " " + std::to_string(n->target) + "." + (names ? names->VariableName(n->op) : std::to_string(n->op));
      break;
    case kTokAssign:
    case kNodeUnary:
    case kNodeBinary:
      out += std::string(" ") + OperatorText(n->op);
      break;
    default:
      break;
  }
  out += "\n";
  for (const CodeNode* c : n->children) Dump(c, names, indent + 1, out);
}

}  // namespace

std::string Compiler_DumpTree(const CodeNode* node, ICompileNames* names) {
  std::string out;
  if (node) Dump(node, names, 0, out);
  return out;
}

// Runs lexing, name resolution, parsing and phase-4 simplification in order. Tokens are freed on
// every path past lexing. On failure tree stays null and error holds the first message; on success
// tree owns the root and a copy of the source.
bool Compiler_Parse(std::string_view source, bool expression, ICompileNames& names, std::unique_ptr<CodeTree>& tree,
                    std::string& error) {
  // The token list is kept between compilations (cleared, not freed).
  static thread_local std::vector<CodeToken> tokens;
  // Reset first, so any failure leaves the caller with no tree.
  tree.reset();
  if (!Compiler_Lex(source, tokens, error, expression) ||
      !Compiler_Resolve(source, tokens, names, error, expression)) {
    Compiler_FreeTokens(tokens);
    return false;
  }
  Parser parser(source, expression, tokens);
  parser.names_ = &names;
  CodeNode* root = expression ? parser.ExpressionProgram() : parser.Program();
  // Tokens are freed before the result is checked; the tree no longer refers to them.
  Compiler_FreeTokens(tokens);
  if (!root) {
    error = parser.error;
    return false;
  }
  Simplifier simplifier(source, expression);
  if (!simplifier.Walk(root)) {
    // The partly simplified tree is discarded whole.
    delete root;
    error = simplifier.error;
    return false;
  }
  tree = std::make_unique<CodeTree>();
  tree->kind = expression ? CompiledKind::Expression : CompiledKind::Statements;
  tree->source.assign(source);
  tree->root = root;
  return true;
}
