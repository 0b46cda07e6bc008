// The tree interpreter ("-oldexec"): runs the simplified parse tree directly.
#include <cmath>
#include <cstring>

#include "code/functions.h"
#include "compiler/compiler.h"
#include "core/containers.h"
#include "core/numeric.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {

// Hooks the host fills through Compiler_TreeHooks: extension calls, script runs and the instance
// source for with statements. When callExtension or runScript is empty, a call of that kind of
// function ends with kTreeError.
TreeHooks g_hooks;

// Nested tree executions (scripts calling scripts) recurse on the machine's own
// stack, so their depth is capped with an error instead of overflowing it.
constexpr int kMaxTreeDepth = 400;
// Counts the Compiler_RunTree activations now on the stack; the Depth guard there raises and
// lowers it, and Call checks it before running a script.
int g_treeDepth = 0;

// Each array index must lie in [0, 32000). Two indices fold into one as first * 32000 + second, so
// [2,5] becomes 64005.
constexpr int32_t kArrayLimit = 32000;

// One execution of a tree. With statements swap self and other for a while. The local variable
// list is created on the first local assignment and deleted with the run.
class TreeRun {
 public:
  TreeRun(const CodeTree& tree, CInstance* self, CInstance* other) : tree_(tree), self_(self), other_(other) {}
  ~TreeRun() { delete locals_; }

  // Only the first failure's text is kept. Later Fail calls still return kTreeError but leave it
  // unchanged.
  std::string error;
  bool failed = false;

  // A tree that is only the end token succeeds without touching result. Any other root must be a
  // block.
  int Program(const CodeNode* root, Value* result) {
    if (root->kind == kTokEnd) return kTreeOk;
    if (root->kind != kNodeBlock) return Fail(root, "This is not a program.");
    return Statement(root, result);
  }

  // Writes the value into result and returns kTreeOk or a failure status. Binary nodes evaluate
  // the left operand into result itself, then the right one. Code_BinaryOperator then combines
  // them in place, so operands run left to right.
  int Evaluate(const CodeNode* n, Value* result) {
    switch (n->kind) {
      case kTokConstant:
        Value_Copy(result, &n->constant);
        return kTreeOk;
      case kTokFunction:
        return Call(n, result);
      case kTokVariable:
      case kNodeFixedVariable:
        return Read(n, result);
      case kNodeUnary: {
        int s = Evaluate(n->children[0], result);
        if (s != kTreeOk) return s;
        std::string message;
        if (!Code_UnaryOperator(n->op, *result, message)) return Fail(n, message.c_str());
        return kTreeOk;
      }
      case kNodeBinary: {
        int s = Evaluate(n->children[0], result);
        if (s != kTreeOk) return s;
        Value right{};
        s = Evaluate(n->children[1], &right);
        if (s != kTreeOk) {
          Value_Free(&right);
          return s;
        }
        std::string message;
        bool ok = Code_BinaryOperator(n->op, *result, right, message);
        Value_Free(&right);
        return ok ? kTreeOk : Fail(n, message.c_str());
      }
      default:
        return Fail(n, "(Sub-)expression expected.");
    }
  }

 private:
  const CodeTree& tree_;
  CInstance* self_;
  CInstance* other_;
  CVariableList* locals_ = nullptr;

  // The position comes from the failing node. The flag is true for every tree that is not a
  // statement list, matching the expression flag the lexer receives.
  int Fail(const CodeNode* n, const char* message) {
    if (!failed) {
      failed = true;
      error = Compiler_ErrorText(tree_.source, tree_.kind != CompiledKind::Statements, n->position, message);
    }
    return kTreeError;
  }

  // ---- Variables ----

  struct Place {
    // An instance or object id, or one of the kTarget specials.
    int32_t target = 0;
    // -1 means no array index was given.
    int32_t index = -1;
  };

  // A fixed variable carries its target directly. Otherwise child 0 is the target expression,
  // rounded to int32, and children 1 and 2 are optional indices rounded half to even. So a[2.5]
  // reads index 2, and a[1,2] reads 32002.
  int Locate(const CodeNode* n, Place& place) {
    if (n->kind == kNodeFixedVariable) {
      place.target = n->target;
      return kTreeOk;
    }
    Value v{};
    int s = Evaluate(n->children[0], &v);
    if (s != kTreeOk) return Value_Free(&v), s;
    if (!v.IsReal()) return Value_Free(&v), Fail(n, "Wrong type of variable index");
    place.target = RoundToInt32(v.real);
    int32_t index[2] = {0, 0};
    for (size_t k = 1; k < n->children.size(); ++k) {
      Value i{};
      s = Evaluate(n->children[k], &i);
      if (s != kTreeOk) return Value_Free(&i), s;
      if (!i.IsReal()) return Value_Free(&i), Fail(n, "Wrong type of array index");
      double r = RoundHalfEven(i.real);
      if (r < 0) return Fail(n, "Negative array index");
      if (!(r < kArrayLimit)) return Fail(n, "Array index >= 32000");
      index[k - 1] = static_cast<int32_t>(r);
    }
    if (n->children.size() == 2) place.index = index[0];
    if (n->children.size() == 3) place.index = index[0] * kArrayLimit + index[1];
    return kTreeOk;
  }

  // Locals are read only from this run's list, so any local read fails before the first local
  // write. The noone target has no variables.
  bool Get(const Place& p, int32_t id, Value* out) {
    if (p.target == kTargetLocal) return locals_ && locals_->Get(id, p.index, out);
    if (p.target == kTargetNoone) return false;
    return Variable_GetTarget(self_, other_, p.target, id, p.index, out);
  }

  // The bounds hint is added only when an index was given, since otherwise only the name can be
  // unknown.
  int ReadError(const CodeNode* n, const Place& p) {
    std::string message = std::string("Unknown variable ") + Variable_GetName(n->op);
    if (p.index >= 0) message += " or array index out of bounds";
    return Fail(n, message.c_str());
  }

  int Read(const CodeNode* n, Value* result) {
    Place p;
    int s = Locate(n, p);
    if (s != kTreeOk) return s;
    Value v{};
    if (!Get(p, n->op, &v)) {
      Value_Free(&v);
      return ReadError(n, p);
    }
    *result = v;
    return kTreeOk;
  }

  // The place is located before the right side is evaluated. For compound operators the current
  // value is read and combined in place with the right side, then stored. For example, x += 2 with
  // x = 3 applies kTokPlus and stores 5. Any operator not listed is taken as xor.
  int Assign(const CodeNode* n) {
    const CodeNode* target = n->children[0];
    Place p;
    int s = Locate(target, p);
    if (s != kTreeOk) return s;
    Value value{};
    s = Evaluate(n->children[1], &value);
    if (s != kTreeOk) return Value_Free(&value), s;
    if (n->op != kTokAssign) {
      Value current{};
      if (!Get(p, target->op, &current)) {
        Value_Free(&current);
        Value_Free(&value);
        return ReadError(target, p);
      }
      int32_t op = 0;
      switch (n->op) {
        case kTokAddAssign: op = kTokPlus; break;
        case kTokSubAssign: op = kTokMinus; break;
        case kTokMulAssign: op = kTokTimes; break;
        case kTokDivAssign: op = kTokDivide; break;
        case kTokOrAssign: op = kTokBitOr; break;
        case kTokAndAssign: op = kTokBitAnd; break;
        default: op = kTokBitXor; break;
      }
      std::string message;
      bool ok = Code_BinaryOperator(op, current, value, message);
      Value_Free(&value);
      if (!ok) {
        Value_Free(&current);
        return Fail(n, message.c_str());
      }
      value = current;
    }
    bool ok;
    if (p.target == kTargetLocal) {
      // Created lazily, so runs that never write a local allocate nothing.
      if (!locals_) locals_ = new CVariableList;
      ok = locals_->Set(target->op, p.index, &value);
    } else if (p.target == kTargetNoone) {
      ok = false;
    } else {
      ok = Variable_SetTarget(self_, other_, p.target, target->op, p.index, &value);
    }
    Value_Free(&value);
    return ok ? kTreeOk : Fail(n, "Cannot assign to the variable");
  }

  // ---- Calls ----

  int Call(const CodeNode* n, Value* result) {
    // Arguments are evaluated left to right, stopping at the first failure. All slots start empty,
    // so freeing every one at the end is valid even for unused ones. Ids at or above
    // kExtensionFunctionBase go to the extension hook and ids at or above kScriptFunctionBase go
    // to the script hook, both made relative to their base. Lower ids are builtins; an id with no
    // builtin leaves result untouched and succeeds.
    Value args[kMaxCallArguments] = {};
    const int argc = static_cast<int>(n->children.size());
    int s = kTreeOk;
    for (int i = 0; i < argc && s == kTreeOk; ++i) s = Evaluate(n->children[static_cast<size_t>(i)], &args[i]);
    if (s == kTreeOk) {
      const int32_t id = n->op;
      if (id >= kExtensionFunctionBase) {
        if (!g_hooks.callExtension ||
            !g_hooks.callExtension(id - kExtensionFunctionBase, self_, other_, argc, args, result))
          s = kTreeError;
      } else if (id >= kScriptFunctionBase) {
        std::string scriptError;
        // Depth is checked here, before the script's nested run, rather than inside that run.
        if (g_treeDepth >= kMaxTreeDepth) {
          s = Fail(n, "Script recursion too deep.");
        } else if (!g_hooks.runScript ||
            !g_hooks.runScript(id - kScriptFunctionBase, self_, other_, argc, args, result, scriptError)) {
          // The script's own error text becomes this run's error unless one is already recorded.
          if (!failed) {
            failed = true;
            error = scriptError;
          }
          s = kTreeError;
        }
      } else if (BuiltinFunction* f = Function_GetBuiltin(id)) {
        ++f->callCount;
        // Result is reset to the real 0, so a handler that sets nothing yields 0.
        Value_Free(result);
        *result = Value_Real(0);
        f->handler(*result, self_, other_, argc, args);
      }
    }
    for (Value& a : args) Value_Free(&a);
    return s;
  }

  // ---- Statements ----

  static bool Below(double v) { return static_cast<float>(v) < 0.5f; }

  // What a loop does with its body's status: true to go on.
  static bool Continues(int& s) {
    // Ok and continue resume the loop with the status reset. Break ends the loop but reports Ok.
    // Exit and errors end the loop and pass up.
    if (s == kTreeOk || s == kTreeContinue) {
      s = kTreeOk;
      return true;
    }
    if (s == kTreeBreak) s = kTreeOk;
    return false;
  }

  // Evaluates a condition that must be a number.
  int Condition(const CodeNode* n, const CodeNode* at, const char* message, double& out) {
    Value v{};
    int s = Evaluate(n, &v);
    if (s != kTreeOk) return Value_Free(&v), s;
    // The error is reported at the statement node `at`, not at the condition.
    if (!v.IsReal()) return Value_Free(&v), Fail(at, message);
    out = v.real;
    return kTreeOk;
  }

  int Statement(const CodeNode* n, Value* result) {
    switch (n->kind) {
      case kTokEnd:
        return kTreeOk;
      case kNodeBlock:
        // Result is freed before each child, so after the block it holds only what the last
        // statement left there.
        for (const CodeNode* c : n->children) {
          Value_Free(result);
          int s = Statement(c, result);
          if (s != kTreeOk) return s;
        }
        return kTreeOk;
      case kTokFunction: {
        // The value of a call statement is discarded, as in byte code.
        Value v{};
        int s = Call(n, &v);
        Value_Free(&v);
        return s;
      }
      case kTokAssign:
        return Assign(n);
      case kTokIf: {
        double c;
        int s = Condition(n->children[0], n, "Expression expected", c);
        if (s != kTreeOk) return s;
        if (c > 0.5) return Statement(n->children[1], result);
        if (n->children.size() > 2) return Statement(n->children[2], result);
        return kTreeOk;
      }
      case kTokWhile:
        for (;;) {
          double c;
          int s = Condition(n->children[0], n, "bool expression expected", c);
          if (s != kTreeOk) return s;
          if (Below(c)) return kTreeOk;
          s = Statement(n->children[1], result);
          if (!Continues(s)) return s;
        }
      case kTokDo:
        for (;;) {
          int s = Statement(n->children[0], result);
          if (!Continues(s)) return s;
          double c;
          s = Condition(n->children[1], n, "bool expression expected", c);
          if (s != kTreeOk) return s;
          if (!Below(c)) return kTreeOk;
        }
      case kTokFor: {
        // Children are init, condition, step and body. The step also runs after a continue,
        // because Continues lets the loop go on.
        int s = Statement(n->children[0], result);
        if (s != kTreeOk) return s;
        for (;;) {
          double c;
          s = Condition(n->children[1], n, "Expression expected", c);
          if (s != kTreeOk) return s;
          if (Below(c)) return kTreeOk;
          s = Statement(n->children[3], result);
          if (!Continues(s)) return s;
          s = Statement(n->children[2], result);
          if (s != kTreeOk) return s;
        }
      }
      case kTokRepeat: {
        double c;
        int s = Condition(n->children[0], n, "Repeat count must be a number", c);
        if (s != kTreeOk) return s;
        // The count is rounded to int64. Zero or a negative count runs the body no times.
        const int64_t count = RoundToInt64(c);
        for (int64_t i = 0; i < count; ++i) {
          s = Statement(n->children[1], result);
          if (!Continues(s)) return s;
        }
        return kTreeOk;
      }
      case kTokWith:
        return With(n, result);
      case kTokExit:
        return kTreeExit;
      case kTokReturn: {
        Value_Free(result);
        int s = Evaluate(n->children[0], result);
        // kTreeExit carries the value in result up through blocks and loops. Compiler_RunTree
        // counts it as success.
        return s == kTreeOk ? kTreeExit : s;
      }
      case kTokBreak:
        return kTreeBreak;
      case kTokContinue:
        return kTreeContinue;
      case kTokSwitch:
        return Switch(n, result);
      case kTokVar:
        // Local declarations do nothing at run time; locals come into being on their first
        // assignment.
        return kTreeOk;
      case kTokGlobalVar:
        for (const CodeNode* c : n->children) Variable_DeclareGlobal(c->declared);
        return kTreeOk;
      case kTokCase:
      case kNodeConstantCase:
        return Fail(n, "Case statement only allowed inside switch statement.");
      case kTokDefault:
        return Fail(n, "Default statement only allowed inside switch statement.");
      default:
        return Fail(n, "Statement expected.");
    }
  }

  // Runs the body once with `instance` as self and the previous self as other.
  int WithOnce(const CodeNode* body, CInstance* instance, Value* result) {
    // Saved values are restored after any status, so the caller's self and other stay intact even
    // when the body fails or exits.
    CInstance* savedSelf = self_;
    CInstance* savedOther = other_;
    other_ = self_;
    self_ = instance;
    int s = Statement(body, result);
    self_ = savedSelf;
    other_ = savedOther;
    return s;
  }

  // Noone runs nothing, and so does any negative target below kTargetAll. Other ids are first
  // collected into a list, then the body runs once per listed instance. Continue moves to the next
  // instance and break stops the loop; both are reported as Ok.
  int With(const CodeNode* n, Value* result) {
    double v;
    int s = Condition(n->children[0], n, "Object id expected", v);
    if (s != kTreeOk) return s;
    const int32_t target = RoundToInt32(v);
    const CodeNode* body = n->children[1];
    switch (target) {
      case kTargetLocal: return Fail(n, "Cannot use local in with statement.");
      case kTargetGlobal: return Fail(n, "Cannot use global in with statement.");
      case kTargetNoone: return kTreeOk;
      case kTargetOther:
        s = WithOnce(body, other_, result);
        break;
      case kTargetSelf:
      case kTargetUnqualified:
        s = WithOnce(body, self_, result);
        break;
      default: {
        IVMInstances* instances = g_hooks.instances ? g_hooks.instances : VM_GetInstances();
        if (target < kTargetAll || !instances) return kTreeOk;
        CArray<CInstance*> list;
        instances->CollectWith(target, list);
        for (CInstance* instance : list) {
          s = WithOnce(body, instance, result);
          if (s == kTreeContinue) s = kTreeOk;
          if (s != kTreeOk) break;
        }
        break;
      }
    }
    if (s == kTreeContinue || s == kTreeBreak) s = kTreeOk;
    return s;
  }

  // Kinds must agree, so the real 1 never matches the string "1". Reals compare exactly, and null
  // text counts as the empty string; other kinds never match.
  static bool Matches(const Value& a, const Value& b) {
    if (a.Kind() != b.Kind()) return false;
    if (a.IsReal()) return a.real == b.real;
    if (a.IsString()) return std::strcmp(a.text ? a.text : "", b.text ? b.text : "") == 0;
    return false;
  }

  // The scan stops at the first default or matching case in child order. So a default placed
  // before a matching case wins, and case labels are evaluated only until then. Execution then
  // falls through every later statement, skipping labels, and runs nothing when nothing matched.
  // Break ends the switch, while continue passes to an enclosing loop.
  int Switch(const CodeNode* n, Value* result) {
    Value value{};
    int s = Evaluate(n->children[0], &value);
    if (s != kTreeOk) return Value_Free(&value), s;
    size_t start = n->children.size();
    for (size_t i = 1; i < n->children.size() && start == n->children.size(); ++i) {
      const CodeNode* c = n->children[i];
      if (c->kind == kTokDefault) {
        start = i;
      } else if (c->kind == kNodeConstantCase) {
        if (Matches(value, c->children[0]->constant)) start = i;
      } else if (c->kind == kTokCase) {
        Value label{};
        s = Evaluate(c->children[0], &label);
        bool match = s == kTreeOk && Matches(value, label);
        Value_Free(&label);
        if (s != kTreeOk) return Value_Free(&value), s;
        if (match) start = i;
      }
    }
    Value_Free(&value);
    for (size_t i = start + 1; i < n->children.size(); ++i) {
      const CodeNode* c = n->children[i];
      if (c->kind == kTokCase || c->kind == kNodeConstantCase || c->kind == kTokDefault) continue;
      s = Statement(c, result);
      if (s == kTreeBreak) return kTreeOk;
      if (s != kTreeOk) return s;
    }
    return kTreeOk;
  }
};

}  // namespace

TreeHooks& Compiler_TreeHooks() { return g_hooks; }

// A null result is replaced by a scratch value that is freed afterwards. Constant trees copy their
// constant without running anything. Only kTreeError is a failure, so break, continue or exit at
// the top level still return true.
bool Compiler_RunTree(const CodeTree& tree, CInstance* self, CInstance* other, Value* result, std::string& error) {
  Value scratch{};
  Value* out = result ? result : &scratch;
  if (tree.kind == CompiledKind::Constant) {
    if (result && tree.root) Value_Copy(result, &tree.root->constant);
    return true;
  }
  TreeRun run(tree, self, other);
  struct Depth {
    Depth() { ++g_treeDepth; }
    ~Depth() { --g_treeDepth; }
  } depth;
  int s;
  if (tree.kind == CompiledKind::Expression) {
    Value_Free(out);
    s = run.Evaluate(tree.root, out);
  } else {
    s = run.Program(tree.root, out);
  }
  Value_Free(&scratch);
  if (s == kTreeError) {
    error = run.error;
    return false;
  }
  return true;
}
