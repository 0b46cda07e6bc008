// Byte-code generation: one pass over the simplified tree, forward branches
// patched when their labels are placed. The output keeps every binding site so
// it can become in-memory code or relocatable CODE/VARI/FUNC/STRG data.
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "compiler/emitter.h"
#include "vm/disasm.h"
#include "vm/opcodes.h"

namespace {

// Top returns this when the type stack is empty, so a conversion from an empty stack still emits a
// type code instead of indexing past the vector.
constexpr uint8_t kTypeNone = 15;  // asked for when the type stack is empty
// A fixed target at or above this is an instance id. VariableOperand subtracts it and sets
// kVarTargetInstance, so target 100007 is emitted as immediate 7.
constexpr int32_t kFirstInstanceId = 100000;
// Branch offsets are 24-bit word counts.
constexpr size_t kMaxCodeBytes = (size_t{1} << 23) * 4 - 4;

// The stack width of each type, used to pick the result type of a binary operator. For example,
// int (4) and double (8) give double; var (16) outranks every other type.
uint32_t EntryWidth(uint8_t type) {
  switch (type) {
    case kTypeVar: return 16;
    case kTypeDouble:
    case kTypeLong: return 8;
    default: return 4;
  }
}

// position stays -1 until the label is placed. pending holds the offsets of branch words emitted
// before that. Only break counts uses.
struct Label {
  int64_t position = -1;
  std::vector<uint32_t> pending;
  int uses = 0;
};

// One loop, with or switch around the code being generated.
struct Scope {
  Label* breakTarget;
  // Null marks a switch scope, which continue skips.
  Label* continueTarget;  // null for a switch
  // Lets continue pop the value of each switch it leaves, keeping the machine stack balanced.
  uint8_t switchType;     // the switch value's type
};

// Walks the simplified tree once. types_ mirrors the types the machine stack will hold, so each
// instruction can carry its operand types and conversions are emitted only where the types differ.
class Emitter {
 public:
  Emitter(ICompileNames& names, const CompileOptions& options, CompiledCode& out)
      : names_(names), options_(options), out_(out) {}

  // Only the first failure is kept; later failures leave it unchanged.
  std::string message;  // internal failure (code too large)
  int32_t failPosition = 0;

  // For an expression, the value is converted to var. Its type entry is dropped, but no
  // instruction pops it, so the value stays on the machine stack.
  bool Program(const CodeNode* root, bool expression) {
    if (expression) {
      Expr(root);
      ToType(kTypeVar);
      Pop();
    } else {
      Statement(root);
    }
    // Size is checked once, at the end. The limit is 2^23 words minus one word, or 33554428 bytes.
    if (out_.bytes.size() > kMaxCodeBytes && message.empty()) message = "Code too large.";
    return message.empty();
  }

 private:
  ICompileNames& names_;
  const CompileOptions& options_;
  CompiledCode& out_;
  std::vector<uint8_t> types_;
  std::vector<Scope> scopes_;

  // ---- Output ----

  uint32_t Here() const { return static_cast<uint32_t>(out_.bytes.size()); }
  // Little-endian: 0x11223344 is written as 44 33 22 11.
  void Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) out_.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  // The low word is written first.
  void Word64(uint64_t w) {
    Word(static_cast<uint32_t>(w));
    Word(static_cast<uint32_t>(w >> 32));
  }
  void Op(uint8_t op, uint8_t t1, uint8_t t2 = 0, int32_t imm = 0) { Word(VM_MakeWord(op, t1, t2, imm)); }

  // ---- Type stack ----

  void Push(uint8_t t) { types_.push_back(t); }
  uint8_t Top() const { return types_.empty() ? kTypeNone : types_.back(); }
  uint8_t Pop() {
    uint8_t t = Top();
    if (!types_.empty()) types_.pop_back();
    return t;
  }
  // Emits a conversion only when the top type differs, then replaces the top entry with the new
  // type.
  void ToType(uint8_t to) {
    uint8_t t = Top();
    if (t == to) return;
    Op(kOpConv, t, to);
    Pop();
    Push(to);
  }

  // ---- Labels ----

  void Branch(uint8_t op, Label& l) {
    // A placed label gives a backward word offset at once: a label at 8 and a branch at 20 give
    // (8-20)/4 = -3. Otherwise a zero offset is written and patched by Place.
    uint32_t at = Here();
    if (l.position >= 0) {
      Word(VM_MakeBranch(op, static_cast<int32_t>((l.position - at) / 4)));
    } else {
      Word(VM_MakeBranch(op, 0));
      l.pending.push_back(at);
    }
  }
  void Place(Label& l) {
    l.position = Here();
    for (uint32_t at : l.pending) {
      uint32_t w;
      std::memcpy(&w, &out_.bytes[at], 4);
      // Keeps the opcode byte and writes a 24-bit word offset below it. A branch at 12 to a label
      // at 40 gets 7. Branches emitted after placement take the backward path instead.
      w = (w & 0xFF000000u) | (static_cast<uint32_t>((l.position - at) / 4) & 0xFFFFFFu);
      std::memcpy(&out_.bytes[at], &w, 4);
    }
    l.pending.clear();
  }

  // ---- Expressions ----

  void Constant(const Value& v) {
    // Records the offset of the push.s instruction and emits a zero operand word. ToProgram, or
    // the packer, fills that word with a string index.
    if (v.IsString()) {
      out_.strings.push_back({Here(), v.text ? v.text : ""});
      Op(kOpPush, kTypeString);
      Word(0);
      Push(kTypeString);
      return;
    }
    const double d = v.AsReal();
    // Whole finite numbers below 2^63 in magnitude are pushed as integers. 100 fits the 16-bit
    // immediate, 70000 takes one extra word, and 5e9 becomes a two-word long. 1.5 and 1e19 go out
    // as double bits.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9223372036854775808.0) {
      if (d >= -32768 && d <= 32767) {
        Op(kOpPush, kTypeImm, 0, static_cast<int32_t>(d));
        Push(kTypeInt);
      } else if (d >= -2147483648.0 && d <= 2147483647.0) {
        Op(kOpPush, kTypeInt);
        Word(static_cast<uint32_t>(static_cast<int32_t>(d)));
        Push(kTypeInt);
      } else {
        Op(kOpPush, kTypeLong);
        Word64(static_cast<uint64_t>(static_cast<int64_t>(d)));
        Push(kTypeLong);
      }
      return;
    }
    // Not an integer, or one beyond 64 bits: the double itself.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Op(kOpPush, kTypeDouble);
    Word64(bits);
    Push(kTypeDouble);
  }

  // The instance target of an unqualified name, bound to global when packing a
  // name that globalvar declared.
  int32_t BindTarget(int32_t target, int32_t id) {
    // Target -6 becomes -5 only when packing with bindGlobalVars and the id was declared by
    // globalvar; every other target is returned unchanged.
    if (target == -6 && options_.bindGlobalVars && names_.IsGlobalVar(id)) return -5;
    return target;
  }

  void VariableOperand(uint8_t op, uint8_t t1, uint8_t t2, const CodeNode* n, bool fixed) {
    uint32_t operand = static_cast<uint32_t>(n->op) & kVarIdMask;
    int32_t imm = 0;
    if (fixed) {
      // A fixed variable carries its target in the immediate field and has no index on the stack.
      operand |= kVarTargetImmediate | kVarNoIndex;
      int32_t target = BindTarget(n->target, n->op);
      if (target >= kFirstInstanceId) {
        operand |= kVarTargetInstance;
        target -= kFirstInstanceId;
      }
      imm = target;
    } else if (n->children.size() == 1) {
      operand |= kVarNoIndex;
    }
    // The binding site is recorded before the instruction is emitted, so its offset points at the
    // instruction and the operand word follows it.
    out_.variables.push_back({Here(), n->op, names_.VariableName(n->op)});
    Op(op, t1, t2, imm);
    Word(operand);
  }

  // Instance expression and indexes of a general variable.
  void Reference(const CodeNode* n) {
    // Pushes the instance as an int, then any index. Two indices combine as i*32000 + j, so [2,5]
    // becomes 64005.
    const CodeNode* instance = n->children[0];
    // Only a constant -6 instance that BindTarget rebinds is replaced by an immediate -5. Every
    // other instance expression is generated as written.
    if (instance->kind == kTokConstant && instance->constant.IsReal() && instance->constant.real == -6 &&
        BindTarget(-6, n->op) == -5) {
      Op(kOpPush, kTypeImm, 0, -5);
      Push(kTypeInt);
    } else {
      Expr(instance);
    }
    ToType(kTypeInt);
    if (n->children.size() >= 2) {
      Expr(n->children[1]);
      ToType(kTypeInt);
      if (n->children.size() == 3) {
        Op(kOpPush, kTypeInt);
        Word(32000);
        Push(kTypeInt);
        Op(kOpMul, kTypeInt, kTypeInt);
        Pop();
        Expr(n->children[2]);
        ToType(kTypeInt);
        Op(kOpAdd, kTypeInt, kTypeInt);
        Pop();
      }
    }
  }

  // For a general variable, the instance entry and any index entry are popped from the type stack,
  // since the instruction consumes them. The variable's value then goes on as var.
  void PushVariable(const CodeNode* n) {
    if (n->kind == kNodeFixedVariable) {
      VariableOperand(kOpPush, kTypeVar, 0, n, true);
    } else {
      Reference(n);
      VariableOperand(kOpPush, kTypeVar, 0, n, false);
      Pop();
      if (n->children.size() >= 2) Pop();
    }
    Push(kTypeVar);
  }

  // Stores the value of type `type` on top into the variable.
  void Store(const CodeNode* n, uint8_t type) {
    if (n->kind == kNodeFixedVariable) {
      VariableOperand(kOpPop, kTypeVar, type, n, true);
    } else {
      Reference(n);
      VariableOperand(kOpPop, kTypeVar, type, n, false);
      Pop();
      if (n->children.size() >= 2) Pop();
    }
    Pop();
  }

  void Call(const CodeNode* n) {
    // Arguments are generated last to first, each converted to var, so f(a,b) pushes b and then a.
    // The immediate holds the argument count and the operand word holds the function id.
    for (size_t i = n->children.size(); i-- > 0;) {
      Expr(n->children[i]);
      ToType(kTypeVar);
    }
    out_.functions.push_back({Here(), n->op, names_.FunctionName(n->op)});
    Op(kOpCall, kTypeInt, 0, static_cast<int32_t>(n->children.size()));
    Word(static_cast<uint32_t>(n->op));
    for (size_t i = 0; i < n->children.size(); ++i) Pop();
    Push(kTypeVar);
  }

  static bool IsLogical(int32_t op) { return op == kTokLogicalAnd || op == kTokLogicalOr || op == kTokLogicalXor; }
  static bool IsArithmetic(int32_t op) {
    return op == kTokPlus || op == kTokMinus || op == kTokTimes || op == kTokDivide || op == kTokDiv ||
           op == kTokMod;
  }
  static bool IsBitwise(int32_t op) {
    return op == kTokBitOr || op == kTokBitAnd || op == kTokBitXor || op == kTokShiftLeft || op == kTokShiftRight;
  }
  static bool IsComparison(int32_t op) {
    // kTokAssign counts as a comparison because inside an expression it maps to the equality test
    // kOpSeq.
    return op == kTokAssign || op == kTokEqual || op == kTokLess || op == kTokLessEqual || op == kTokNotEqual ||
           op == kTokGreaterEqual || op == kTokGreater;
  }
  static uint8_t Instruction(int32_t op) {
    switch (op) {
      case kTokAssign:
      case kTokEqual: return kOpSeq;
      case kTokLess: return kOpSlt;
      case kTokLessEqual: return kOpSle;
      case kTokNotEqual: return kOpSne;
      case kTokGreaterEqual: return kOpSge;
      case kTokGreater: return kOpSgt;
      // Logical and bitwise operators share the and/or/xor instructions. Adjust makes them differ
      // by giving bool or int operands.
      case kTokLogicalAnd:
      case kTokBitAnd: return kOpAnd;
      case kTokLogicalOr:
      case kTokBitOr: return kOpOr;
      case kTokLogicalXor:
      case kTokBitXor: return kOpXor;
      case kTokPlus: return kOpAdd;
      case kTokMinus: return kOpSub;
      case kTokTimes: return kOpMul;
      case kTokDivide: return kOpDiv;
      case kTokDiv: return kOpRem;
      case kTokMod: return kOpMod;
      case kTokShiftLeft: return kOpShl;
      case kTokShiftRight: return kOpShr;
      // 0 is returned for any operator not listed above.
      default: return 0;
    }
  }

  // Applied after each operand, so each converts before the next is generated. Logical operators
  // get bool, bitwise operators get int, and arithmetic converts only bool, to int.
  void Adjust(int32_t op) {
    if (IsLogical(op)) {
      ToType(kTypeBool);
    } else if (IsArithmetic(op)) {
      if (Top() == kTypeBool) ToType(kTypeInt);
    } else if (IsBitwise(op)) {
      ToType(kTypeInt);
    }
  }

  void Expr(const CodeNode* n) {
    switch (n->kind) {
      case kTokConstant:
        Constant(n->constant);
        return;
      case kTokFunction:
        Call(n);
        return;
      case kTokVariable:
      case kNodeFixedVariable:
        PushVariable(n);
        return;
      case kNodeUnary: {
        Expr(n->children[0]);
        uint8_t t = Top();
        switch (n->op) {
          case kTokNot:
            // Numeric and var operands become bool first, making ! logical. A bool or string
            // operand is negated as it is.
            if (t == kTypeDouble || t == kTypeFloat || t == kTypeInt || t == kTypeLong || t == kTypeVar)
              ToType(kTypeBool);
            Op(kOpNot, Top());
            return;
          case kTokMinus:
            Op(kOpNeg, t);
            return;
          case kTokBitNot:
            // Real and var operands become int, so the same not instruction acts bitwise on an
            // int.
            if (t == kTypeDouble || t == kTypeFloat || t == kTypeVar) ToType(kTypeInt);
            Op(kOpNot, Top());
            return;
          default:
            // Unary plus emits nothing and leaves the operand's type.
            return;  // unary plus
        }
      }
      case kNodeBinary: {
        Expr(n->children[0]);
        Adjust(n->op);
        Expr(n->children[1]);
        Adjust(n->op);
        // The right operand's type is popped first and passed as the first type. The wider type is
        // the result, and equal widths keep the left type.
        uint8_t right = Pop(), left = Pop();
        Op(Instruction(n->op), right, left);
        if (IsComparison(n->op)) {
          Push(kTypeBool);
        } else {
          Push(EntryWidth(right) > EntryWidth(left) ? right : left);
        }
        return;
      }
      default:
        // Not an expression; the parser never puts one here.
        if (message.empty()) {
          message = "(Sub-)expression expected.";
          failPosition = n->position;
        }
        return;
    }
  }

  // ---- Statements ----

  void Debug(const CodeNode* n) {
    // One pair is kept per offset. A statement that emitted nothing is overwritten by the next one
    // at the same offset, and a repeat of the last position is skipped.
    const uint32_t at = Here();
    const uint32_t position = static_cast<uint32_t>(n->position);
    if (!out_.debug.empty() && out_.debug.back().offset == at) {
      out_.debug.back().position = position;
      return;
    }
    if (!out_.debug.empty() && out_.debug.back().position == position) return;
    out_.debug.push_back({at, position});
  }

  // The scope lets break and continue inside the body find this construct's labels.
  void Body(const CodeNode* n, Label* breakTarget, Label* continueTarget, uint8_t switchType = 0) {
    scopes_.push_back({breakTarget, continueTarget, switchType});
    Statement(n);
    scopes_.pop_back();
  }

  void Statement(const CodeNode* n) {
    // Every statement except blocks and empty programs gets a debug pair.
    if (n->kind != kNodeBlock && n->kind != kTokEnd) Debug(n);
    switch (n->kind) {
      case kTokEnd:
        return;
      case kNodeBlock:
        for (const CodeNode* c : n->children) Statement(c);
        return;
      case kTokFunction:
        Call(n);
        // The call's result is discarded.
        Op(kOpPopz, Pop());
        return;
      case kTokAssign:
        Assignment(n);
        return;
      case kTokIf: {
        // The condition's false branch goes to else. With an else part, the then part jumps over
        // it to end.
        Label elseLabel, end;
        Expr(n->children[0]);
        ToType(kTypeBool);
        Pop();
        Branch(kOpBf, elseLabel);
        Statement(n->children[1]);
        if (n->children.size() > 2) {
          Branch(kOpB, end);
          Place(elseLabel);
          Statement(n->children[2]);
          Place(end);
        } else {
          Place(elseLabel);
        }
        return;
      }
      case kTokWhile: {
        Label start, end;
        // The condition is tested at the top. continue jumps back to start, and break jumps to
        // end.
        Place(start);
        Expr(n->children[0]);
        ToType(kTypeBool);
        Pop();
        Branch(kOpBf, end);
        Body(n->children[1], &end, &start);
        Branch(kOpB, start);
        Place(end);
        return;
      }
      case kTokDo: {
        // continue goes to next, where the condition is tested. The loop repeats while the
        // condition is false.
        Label start, next, end;
        Place(start);
        Body(n->children[0], &end, &next);
        Place(next);
        Expr(n->children[1]);
        ToType(kTypeBool);
        Pop();
        Branch(kOpBf, start);
        Place(end);
        return;
      }
      case kTokFor: {
        Label start, next, end;
        // The initializer runs once, before start. continue jumps to next, which runs the step
        // statement before retesting.
        Statement(n->children[0]);
        Place(start);
        Expr(n->children[1]);
        ToType(kTypeBool);
        Pop();
        Branch(kOpBf, end);
        Body(n->children[3], &end, &next);
        Place(next);
        Statement(n->children[2]);
        Branch(kOpB, start);
        Place(end);
        return;
      }
      case kTokRepeat: {
        // The count, converted to int, stays on the stack for the whole loop, with one type entry.
        // A count of 0 or less skips the body. Each pass subtracts 1 and loops while the result is
        // nonzero, so 3 runs the body three times.
        Label body, next, end;
        Expr(n->children[0]);
        ToType(kTypeInt);
        Op(kOpDup, kTypeInt, 0, 0);
        Op(kOpPush, kTypeInt);
        Word(0);
        Op(kOpSle, kTypeInt, kTypeInt);
        Branch(kOpBt, end);
        Place(body);
        Body(n->children[1], &end, &next);
        Place(next);
        Op(kOpPush, kTypeInt);
        Word(1);
        Op(kOpSub, kTypeInt, kTypeInt);
        Op(kOpDup, kTypeInt, 0, 0);
        Op(kOpConv, kTypeInt, kTypeBool);
        Branch(kOpBt, body);
        Place(end);
        // break jumps to end, so the counter is popped on that path too.
        Op(kOpPopz, kTypeInt);
        Pop();
        return;
      }
      case kTokWith: {
        // pushenv carries the forward offset to the popenv, and popenv carries the backward offset
        // to the body start. continue targets the popenv.
        Label start, popEnv, end, cleanUpEnd;
        Expr(n->children[0]);
        ToType(kTypeInt);
        Pop();
        Branch(kOpPushEnv, popEnv);
        Place(start);
        Body(n->children[1], &end, &popEnv);
        Place(popEnv);
        Branch(kOpPopEnv, start);
        // The extra path exists only if some break used end. It is a popenv word with
        // kPopEnvBreakByte in the second byte and no offset, reached only by the break branches.
        if (end.uses > 0) {
          Branch(kOpB, cleanUpEnd);
          Place(end);
          Word(static_cast<uint32_t>(kOpPopEnv) << 24 | static_cast<uint32_t>(kPopEnvBreakByte) << 16);
          Place(cleanUpEnd);
        } else {
          Place(end);
        }
        return;
      }
      case kTokExit:
        Op(kOpExit, kTypeInt);
        return;
      case kTokReturn:
        // The returned value is converted to var.
        Expr(n->children[0]);
        ToType(kTypeVar);
        Op(kOpRet, Pop());
        return;
      case kTokBreak:
        // A break outside any loop, with or switch emits nothing. Counting uses tells with whether
        // it needs its break path.
        if (!scopes_.empty()) {
          ++scopes_.back().breakTarget->uses;
          Branch(kOpB, *scopes_.back().breakTarget);
        }
        return;
      case kTokContinue: {
        // Finds the innermost scope with a continue target. Every scope above it is a switch, and
        // its value is popped first; a continue in a switch inside a while emits one popz and then
        // the branch.
        size_t k = scopes_.size();
        while (k > 0 && !scopes_[k - 1].continueTarget) --k;
        if (k == 0) return;
        for (size_t j = scopes_.size(); j > k; --j) Op(kOpPopz, scopes_[j - 1].switchType);
        Branch(kOpB, *scopes_[k - 1].continueTarget);
        return;
      }
      case kTokSwitch:
        Switch(n);
        return;
      case kTokGlobalVar:
        // Declares during emission. Only uses generated after this point, in this unit or later
        // ones, are bound by BindTarget.
        for (const CodeNode* c : n->children) names_.DeclareGlobal(c->declared);
        return;
      default:
        // var declarations emit no code.
        return;  // var, clauses outside a switch
    }
  }

  void Assignment(const CodeNode* n) {
    const CodeNode* target = n->children[0];
    const CodeNode* value = n->children[1];
    switch (n->op) {
      case kTokAssign:
        // The value is stored with its own type.
        Expr(value);
        Store(target, Top());
        return;
      case kTokAddAssign:
      case kTokSubAssign:
      case kTokMulAssign:
      case kTokDivAssign: {
        // Pushes the current value, converts a bool right side to int, applies the operator with a
        // var result and stores that var. The instance and index expressions are generated twice,
        // once for the read and once for the store.
        PushVariable(target);
        Expr(value);
        if (Top() == kTypeBool) ToType(kTypeInt);
        uint8_t op = n->op == kTokAddAssign   ? kOpAdd
                     : n->op == kTokSubAssign ? kOpSub
                     : n->op == kTokMulAssign ? kOpMul
                                              : kOpDiv;
        Op(op, Pop(), kTypeVar);
        Store(target, kTypeVar);
        return;
      }
      default: {
        PushVariable(target);
        Expr(value);
        // Bitwise compound assignments need an int or long right side.
        if (Top() != kTypeInt && Top() != kTypeLong) ToType(kTypeInt);
        // The remaining operators are or, and and xor assignments.
        uint8_t op = n->op == kTokOrAssign ? kOpOr : n->op == kTokAndAssign ? kOpAnd : kOpXor;
        Op(op, Pop(), kTypeVar);
        Store(target, kTypeVar);
        return;
      }
    }
  }

  static bool IsClause(const CodeNode* c) {
    return c->kind == kTokCase || c->kind == kNodeConstantCase || c->kind == kTokDefault;
  }

  // The switch value stays on the stack throughout. Clauses are tested in source order, each by
  // dup, compare and branch if true. A default branches at once, so testing stops at its position.
  void Switch(const CodeNode* n) {
    Expr(n->children[0]);
    const uint8_t type = Top();
    Label end;
    const size_t count = n->children.size();
    std::vector<Label> labels(count);
    for (size_t i = 1; i < count; ++i) {
      const CodeNode* c = n->children[i];
      if (c->kind == kTokDefault) {
        Branch(kOpB, labels[i]);
      } else if (IsClause(c)) {
        Op(kOpDup, type, 0, 0);
        Push(type);
        Expr(c->children[0]);
        uint8_t label = Pop();
        Pop();
        Op(kOpSeq, label, type);
        Branch(kOpBt, labels[i]);
      }
    }
    // With no match and no default, control jumps to end.
    Branch(kOpB, end);
    // break jumps to end. continue pops the value recorded here as this switch's type.
    scopes_.push_back({&end, nullptr, type});
    for (size_t i = 1; i < count; ++i) {
      const CodeNode* c = n->children[i];
      if (IsClause(c)) continue;
      // Each clause label is placed just before the first statement after it. Consecutive clauses
      // share one place, and no branch separates the bodies, so control runs on from one body into
      // the next.
      for (size_t j = 1; j < i; ++j)
        if (IsClause(n->children[j]) && labels[j].position < 0) Place(labels[j]);
      Statement(c);
    }
    scopes_.pop_back();
    Place(end);
    // Clauses with no statement after them land at end.
    for (size_t j = 1; j < count; ++j)
      if (IsClause(n->children[j]) && labels[j].position < 0) Place(labels[j]);
    // Both break and the normal end path arrive here, where the switch value is popped.
    Op(kOpPopz, type);
    Pop();
  }
};

}  // namespace

// out is reset first. A failure is reported at the emitter's failure position within the tree's
// own source.
bool Compiler_Emit(const CodeTree& tree, ICompileNames& names, const CompileOptions& options, CompiledCode& out,
                   std::string& error) {
  out = CompiledCode{};
  Emitter e(names, options, out);
  if (!e.Program(tree.root, tree.kind == CompiledKind::Expression)) {
    error = Compiler_ErrorText(tree.source, tree.kind == CompiledKind::Expression, e.failPosition,
                               e.message.c_str());
    return false;
  }
  return true;
}

// Eight bytes per pair, offset then position, as native-endian 32-bit values; three pairs take 24
// bytes.
std::unique_ptr<VMProgram> CompiledCode::DebugProgram() const {
  if (debug.empty()) return nullptr;
  auto p = std::make_unique<VMProgram>();
  p->bytes.resize(debug.size() * 8);
  for (size_t i = 0; i < debug.size(); ++i) {
    std::memcpy(&p->bytes[i * 8], &debug[i].offset, 4);
    std::memcpy(&p->bytes[i * 8 + 4], &debug[i].position, 4);
  }
  p->Seal();
  return p;
}

// Each distinct text is added once, and the operand word after each push.s (at + 4) gets its
// index. For "a", "b", "a", AddString runs twice and the third use takes the first index.
std::unique_ptr<VMProgram> CompiledCode::ToProgram() const {
  auto p = std::make_unique<VMProgram>();
  p->bytes = bytes;
  std::unordered_map<std::string_view, uint32_t> seen;
  for (const StringUse& s : strings) {
    auto [it, added] = seen.try_emplace(s.text, 0);
    if (added) it->second = p->AddString(s.text.data(), s.text.size());
    std::memcpy(&p->bytes[s.at + 4], &it->second, 4);
  }
  p->Seal();
  return p;
}
