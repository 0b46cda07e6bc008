// The fast loop. Walks the translation of the running code (vm/translate.h), one threaded jump
// per entry. An entry first checks that the entries on the stack allow its quick
// form; otherwise, and for every instruction without one, the checked loop runs
// that one instruction (reporting whatever it reports) and the walk goes on from
// where it left the state. Tracing and debugging use the checked loop throughout.
#include "vm/checked_loop.h"

#include <algorithm>

#include "vm/fast_paths.h"
#include "vm/translate.h"

namespace vm_internal {
namespace {

// list->Find(id) through the entry's cache: a local is found by its id on every
// access, and the hash walk is a chain of dependent loads.
[[gnu::always_inline]] inline VariableNode* CachedFind(const CVariableList* list, int32_t id, VMNodeCache& c) {
  if (c.list == list && c.stamp == list->Stamp()) return c.node;
  VariableNode* n = list->Find(id);
  if (n) c = {list, list->Stamp(), n};
  return n;
}

// The locals of the running code by slot (VMFastCode::localNodes): the slots
// start empty whenever the code runs on another list, or on its list after a
// clearing, and each is looked up the first time it is used.
[[gnu::always_inline]] inline VariableNode** BindLocals(VMFastCode& fc, const CVariableList* locals) {
  const uint64_t stamp = locals ? locals->Stamp() : 0;
  if (__builtin_expect(fc.localsList != locals || fc.localsStamp != stamp, 0)) {
    std::fill(fc.localNodes.begin(), fc.localNodes.end(), nullptr);
    fc.localsList = locals;
    fc.localsStamp = stamp;
  }
  return fc.localNodes.data();
}

// The node of the local `id` in `slot`; null while it is not declared.
[[gnu::always_inline]] inline VariableNode* SlotNode(VariableNode** nodes, const CVariableList* locals, int32_t slot,
                                                     int32_t id) {
  VariableNode* n = nodes[slot];
  if (__builtin_expect(!n && locals, 0)) nodes[slot] = n = locals->Find(id);
  return n;
}

// The index local of an element entry as an index; false when it is not a Real.
[[gnu::always_inline]] inline bool FastIndex(VMExecState& st, VariableNode** nodes, const VMFastInstr* ip,
                                             int32_t& index) {
  const VariableNode* in = SlotNode(nodes, st.locals, ip->indexSlot, ip->indexId);
  if (!in || in->value.Kind() != ValueKind::Real) return false;
  index = TruncToInt32(in->value.real);
  return true;
}

// The array variable of an element entry, found as the general read finds it
// (never a built-in accessor); null when the quick form does not apply.
[[gnu::always_inline]] inline Value* FastArrayHolder(VMExecState& st, VariableNode** nodes, const VMFastInstr* ip,
                                                     int32_t index) {
  if (index == kWholeValue || (ip->id < kBuiltinIdentifierLimit && ip->imm != kTargetLocal && ip->imm != kTargetGlobal))
    return nullptr;
  VariableNode* node;
  if (ip->idSlot >= 0) {
    node = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  } else {
    CVariableList* list = FastList(st, ip->imm, ip->id);
    node = list ? CachedFind(list, ip->id, ip->cache) : nullptr;
  }
  return node && node->value.IsArray() ? &node->value : nullptr;
}

// The Real element a[i] of an element entry, or null.
[[gnu::always_inline]] inline const Value* FastRealElement(Value* holder, int32_t index) {
  const Value* element = holder ? FindElement(holder, index) : nullptr;
  return element && element->Kind() == ValueKind::Real ? element : nullptr;
}

// The left operand of a fused local operation: the local `id`, or argumentN when
// the argument was passed (else null: the checked loop reports the read).
[[gnu::always_inline]] inline const Value* FastLeftOperand(VMExecState& st, VariableNode** nodes,
                                                           const VMFastInstr* ip) {
  if (ip->leftArgument >= 0)
    return ip->leftArgument < Variable_ArgumentCount() ? &Variable_Arguments()[ip->leftArgument] : nullptr;
  const VariableNode* n = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  return n ? &n->value : nullptr;
}

// The Real Value entry at sp as a store writes it: the number with the marks its
// kind word may carry.
[[gnu::always_inline]] inline Value TopReal(const uint8_t* sp) {
  Value v = Value_Real(ReadF64(sp + 8));
  v.kind = ReadU32(sp);
  return v;
}

}  // namespace

void RunFast(VMExecState& st) {
  // The label of each kind, in the order of the list.
  static const void* const kHandlers[kFastKindCount] = {
#define VM_FAST_KIND_LABEL(name, label, meaning) &&label,
      VM_FAST_KINDS(VM_FAST_KIND_LABEL)
#undef VM_FAST_KIND_LABEL
  };
  const VMFastInstr* ip;
  VMFastCode* fcode;
  VariableNode** nodes;  // the locals by slot
  uint8_t* sp;
  uint8_t* tp;
  const uint8_t* floor;
  const uint8_t* limit;

// Handlers that push check the headroom the checked loop keeps; st.instrPc is set
// where code outside the loop may read it.
#define FAST_DISPATCH() goto* ip->handler
#define FAST_NEXT()         \
  do {                      \
    ip = ip->nextEntry;     \
    FAST_DISPATCH();        \
  } while (0)
#define FAST_NEEDS_ROOM() \
  if (__builtin_expect(sp < limit, 0)) goto slow
// Code the pump runs may have bound the slots of this code to its own locals.
#define FAST_COUNT_BRANCH()                                      \
  do {                                                           \
    if (__builtin_expect(((g_branchCount + 1) & 4095) == 0, 0)) { \
      if (!CountBranch(st, sp, tp, ip->pc)) return;              \
      nodes = BindLocals(*fcode, st.locals);                     \
    } else {                                                     \
      ++g_branchCount;                                           \
    }                                                            \
  } while (0)
#define FAST_BRANCH(taken)                        \
  do {                                            \
    FAST_COUNT_BRANCH();                          \
    ip = (taken) ? ip->jumpEntry : ip->nextEntry; \
    FAST_DISPATCH();                              \
  } while (0)
// A failure the quick form found itself, reported as the checked loop would.
// The state as the checked loop leaves it after the entry's instructions, `at`
// being the one running.
#define FAST_SYNC(at) (st.sp = sp, st.tp = tp, st.pc = 4 * ip->next, st.instrPc = (at))
#define FAST_FAIL_WITH(expr) \
  do {                       \
    FAST_SYNC(ip->lastPc);   \
    (void)(expr);            \
    return;                  \
  } while (0)

// Pushes the Value a variable read gave, as every read does clearing the index
// error, and goes on.
#define FAST_PUSH_READ(value)         \
  do {                                \
    ArrayIndexError.failed = false;   \
    MoveStack(sp, tp, -16);           \
    PutValue(sp, tp, value);          \
    FAST_NEXT();                      \
  } while (0)

// Stores the Real Value on top into *dst, as every write does clearing the index
// error, pops it and goes on.
#define FAST_STORE_TOP(dst)          \
  do {                               \
    *(dst) = TopReal(sp);            \
    ArrayIndexError.failed = false;  \
    MoveStack(sp, tp, 16);           \
    FAST_NEXT();                     \
  } while (0)

// Runs a quick helper that moves sp and tp (through `s` and `t`) on copies of
// them, so that the loop's own stay in registers.
#define FAST_ON_COPIES(result, call) \
  FastResult result;                 \
  {                                  \
    uint8_t* s = sp;                 \
    uint8_t* t = tp;                 \
    result = (call);                 \
    sp = s;                          \
    tp = t;                          \
  }

reload:
  if (g_debugger || g_traceInstructions || !g_fastLoop) {
    Run(st, false);
    return;
  }
  {
    if (st.buffer->length > kMaxTranslatedCode) {
      if (Run(st, true)) return;
      goto reload;
    }
    VMFastCode& fc = const_cast<VMFastCode&>(VM_FastCode(*st.buffer));
    if ((st.pc & 3) || (st.pc >> 2) >= fc.at.size()) {
      if (Run(st, true)) return;
      goto reload;
    }
    if (!fc.bound) {
      for (VMFastInstr& e : fc.at) e.handler = kHandlers[e.kind];
      fc.bound = true;
    }
    ip = fc.at.data() + (st.pc >> 2);
    fcode = &fc;
    nodes = BindLocals(fc, st.locals);
  }
  sp = st.sp;
  tp = st.tp;
  floor = st.floor;
  limit = st.area + kStackHeadroom;
  FAST_NEEDS_ROOM();
  FAST_DISPATCH();

slow:
  st.sp = sp;
  st.tp = tp;
  st.pc = ip->pc;
  if (Run(st, true)) return;
  goto reload;

push4:
  FAST_NEEDS_ROOM();
  MoveStack(sp, tp, -4);
  *tp = kTagNumber;
  std::memcpy(sp, &ip->bits, 4);
  FAST_NEXT();

push8:
  FAST_NEEDS_ROOM();
  MoveStack(sp, tp, -8);
  tp[0] = tp[1] = kTagNumber;
  std::memcpy(sp, &ip->k, 8);
  FAST_NEXT();

pushVar: {
  FAST_NEEDS_ROOM();
  FastReference r;
  st.instrPc = ip->pc;  // a getter may report
  FAST_ON_COPIES(f, FastPushVariable(st, s, t, floor, ip->ref, ip->imm, r));
  nodes = BindLocals(*fcode, st.locals);  // an accessor may have run code
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastReadFailed) FAST_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
  goto slow;
}

pushLocal: {
  FAST_NEEDS_ROOM();
  VariableNode* node = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  Value v;
  if (!node || !CopyRealOrText(&node->value, v)) goto slow;
  FAST_PUSH_READ(v);
}

popVar: {
  int32_t failedId;
  st.instrPc = ip->pc;  // an accessor may report
  FAST_ON_COPIES(f, FastPopVariable(st, s, t, floor, ip->t2, ip->ref, ip->imm, failedId));
  nodes = BindLocals(*fcode, st.locals);  // an accessor may have run code
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastWriteFailed) FAST_FAIL_WITH(ReportPopFailure(st, failedId));
  goto slow;
}

binDD: {
  if (floor - sp < 16) goto slow;
  uint32_t tags;
  std::memcpy(&tags, tp, 4);
  if (tags != 0) goto slow;
  const double r = ReadF64(sp), l = ReadF64(sp + 8);
  const double v = ip->op == kOpAdd ? l + r : ip->op == kOpSub ? l - r : l * r;
  MoveStack(sp, tp, 8);
  std::memcpy(sp, &v, 8);
  FAST_NEXT();
}

binII: {
  if (floor - sp < 8 || (tp[0] | tp[1]) != 0) goto slow;
  const uint32_t r = ReadU32(sp), l = ReadU32(sp + 4);
  const uint32_t v = ip->op == kOpAdd ? l + r : ip->op == kOpSub ? l - r : l * r;
  MoveStack(sp, tp, 4);
  std::memcpy(sp, &v, 4);
  FAST_NEXT();
}

bin:
  FAST_NEEDS_ROOM();  // a Value result may be wider than the operands
  if (FastBinary(sp, tp, floor, ip->op, ip->t1, ip->t2)) FAST_NEXT();
  goto slow;

binK: {
  FAST_NEEDS_ROOM();
  // The constant is never pushed: the operation takes it from the entry.
  const uint32_t w = FastWidth(ip->t2);
  FastNum l;
  if (static_cast<size_t>(floor - sp) < w || !PeekNum(sp, tp, ip->t2, l)) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  if (!FastApply(sp, tp, sp + w, tp + w / 4, ip->op, l, r)) goto slow;
  FAST_NEXT();
}

cmpKBranch: {
  const uint32_t w = FastWidth(ip->t2);
  FastNum l;
  if (static_cast<size_t>(floor - sp) < w || !PeekNum(sp, tp, ip->t2, l)) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  const bool b = FastCompare(ip->op, l, r);
  MoveStack(sp, tp, w);
  FAST_BRANCH(b == ip->branchIfTrue);
}

cmpBranch: {
  const uint32_t w1 = FastWidth(ip->t1), w2 = FastWidth(ip->t2);
  if (!w1 || !w2 || static_cast<size_t>(floor - sp) < w1 + w2) goto slow;
  FastNum r, l;
  if (!PeekNum(sp, tp, ip->t1, r) || !PeekNum(sp + w1, tp + w1 / 4, ip->t2, l)) goto slow;
  if (!r.isDouble && !l.isDouble) goto slow;
  const bool b = FastCompare(ip->op, l, r);
  MoveStack(sp, tp, w1 + w2);
  FAST_BRANCH(b == ip->branchIfTrue);
}

varOpK: {
  // x op= k on a Real in a list the target names: read, compute and store in place.
  VariableNode* node;
  if (ip->idSlot >= 0) {
    node = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  } else {
    CVariableList* list = Variable_TargetList(st.self, st.other, ip->imm, ip->id);
    node = list ? CachedFind(list, ip->id, ip->cache) : nullptr;
  }
  if (!node || node->value.Kind() != ValueKind::Real) goto slow;
  const FastNum l{node->value.real, 0, true, true};
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, l, r, v)) goto slow;
  ArrayIndexError.failed = false;
  node->value = Value_Real(v);
  FAST_NEXT();
}

branch:
  FAST_BRANCH(true);

branchTrue:
branchFalse: {
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const uint32_t b = ReadU32(sp);
  MoveStack(sp, tp, 4);
  FAST_BRANCH((b != 0) == (ip->kind == kFastBt));
}

convIB: {
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const uint32_t b = ReadU32(sp) != 0 ? 1 : 0;
  std::memcpy(sp, &b, 4);
  FAST_NEXT();
}

convVI: {
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0) goto slow;
  const int32_t i = TruncToInt32(ReadF64(sp + 8));
  MoveStack(sp, tp, 12);
  *tp = kTagNumber;
  std::memcpy(sp, &i, 4);
  FAST_NEXT();
}

convIV: {
  FAST_NEEDS_ROOM();
  if (floor - sp < 4 || *tp != kTagNumber) goto slow;
  const Value v = Value_Real(static_cast<int32_t>(ReadU32(sp)));
  MoveStack(sp, tp, -12);
  PutValue(sp, tp, v);
  FAST_NEXT();
}

popzNum: {
  const uint32_t w = ip->bits;
  if (static_cast<uint32_t>(floor - sp) < w || tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) goto slow;
  MoveStack(sp, tp, w);
  FAST_NEXT();
}

popzV:
  // A Real owns nothing: dropping it is all popz does.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0) goto slow;
  MoveStack(sp, tp, 16);
  FAST_NEXT();

dupNum: {
  FAST_NEEDS_ROOM();
  const uint32_t w = ip->bits;
  if (static_cast<uint32_t>(floor - sp) < w || tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) goto slow;
  MoveStack(sp, tp, -static_cast<int32_t>(w));
  std::memcpy(sp, sp + w, w);
  std::memset(tp, kTagNumber, w / 4);
  FAST_NEXT();
}
popLocal: {
  // A number into a whole local; texts and the rest take the general form.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto popVar;
  VariableNode* node = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  if (!node) nodes[ip->idSlot] = node = st.locals->Declare(ip->id);
  Value* dst = &node->value;
  if (dst->IsString() || dst->IsArray()) goto popVar;
  FAST_STORE_TOP(dst);
}

binVV: {
  // Two Real Values: the general quick form without decoding the operand types.
  if (floor - sp < 32 || tp[0] != kTagValueStart || tp[4] != kTagValueStart ||
      ((ReadU32(sp) | ReadU32(sp + 16)) & kValueKindMask) != 0)
    goto bin;
  const FastNum r{ReadF64(sp + 8), 0, true, true}, l{ReadF64(sp + 24), 0, true, true};
  if (!FastApply(sp, tp, sp + 32, tp + 8, ip->op, l, r)) goto slow;
  FAST_NEXT();
}

opKStoreLocal: {
  // The Value on top op K, stored into a whole local that holds neither a text
  // nor an array.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true};
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, l, r, v)) goto slow;
  VariableNode* node = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  if (!node) nodes[ip->idSlot] = node = st.locals->Declare(ip->id);
  Value* dst = &node->value;
  if (dst->IsString() || dst->IsArray()) goto slow;
  ArrayIndexError.failed = false;
  *dst = Value_Real(v);
  MoveStack(sp, tp, 16);
  FAST_NEXT();
}

opLocal: {
  // The Value on top op a local, the local never pushed.
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !st.locals) goto slow;
  const VariableNode* right = SlotNode(nodes, st.locals, ip->idSlot, ip->id);
  if (!right || right->value.Kind() != ValueKind::Real) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true}, r{right->value.real, 0, true, true};
  if (!FastApply(sp, tp, sp + 16, tp + 4, ip->op, l, r)) goto slow;
  ArrayIndexError.failed = false;
  FAST_NEXT();
}

localOpElement: {
  // s op= a[i] on Reals: read, compute and store in place, nothing pushed.
  VariableNode* store = SlotNode(nodes, st.locals, ip->storeSlot, ip->storeId);
  int32_t index;
  if (!store || store->value.Kind() != ValueKind::Real || !FastIndex(st, nodes, ip, index)) goto slow;
  Value* holder = FastArrayHolder(st, nodes, ip, index);
  const Value* element = FastRealElement(holder, index);
  double v;
  if (!element ||
      !FastArithmetic(ip->op, FastNum{store->value.real, 0, true, true}, FastNum{element->real, 0, true, true}, v))
    goto slow;
  if (!holder->array->owner) holder->array->owner = holder;
  ArrayIndexError.failed = false;
  store->value = Value_Real(v);
  FAST_NEXT();
}

elementPushOp: {
  // The Value on top op a Real element indexed by a local, the element never pushed.
  int32_t index;
  if (floor - sp < 16 || *tp != kTagValueStart || (ReadU32(sp) & kValueKindMask) != 0 || !FastIndex(st, nodes, ip, index))
    goto slow;
  Value* holder = FastArrayHolder(st, nodes, ip, index);
  const Value* element = FastRealElement(holder, index);
  if (!element) goto slow;
  const FastNum l{ReadF64(sp + 8), 0, true, true}, r{element->real, 0, true, true};
  if (!FastApply(sp, tp, sp + 16, tp + 4, ip->op, l, r)) goto slow;
  if (!holder->array->owner) holder->array->owner = holder;
  ArrayIndexError.failed = false;
  FAST_NEXT();
}

localCmpBranch: {
  // Both operands read where they live instead of being pushed and popped.
  if (ip->viaBranch) FAST_COUNT_BRANCH();
  CVariableList* locals = st.locals;
  const Value* left = FastLeftOperand(st, nodes, ip);
  if (!left || left->Kind() != ValueKind::Real) goto slow;
  FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  if (ip->rightIsLocal) {
    if (!locals) goto slow;
    const VariableNode* right = SlotNode(nodes, locals, ip->indexSlot, ip->indexId);
    if (!right || right->value.Kind() != ValueKind::Real) goto slow;
    r = {right->value.real, 0, true, true};
  }
  ArrayIndexError.failed = false;
  const bool b = FastCompare(ip->op, FastNum{left->real, 0, true, true}, r);
  FAST_BRANCH(b == ip->branchIfTrue);
}

localOpK: {
  FAST_NEEDS_ROOM();
  const Value* left = FastLeftOperand(st, nodes, ip);
  if (!left || left->Kind() != ValueKind::Real) goto slow;
  const FastNum r{ip->k, static_cast<int32_t>(ip->bits), ip->kIsDouble, false};
  double v;
  if (!FastArithmetic(ip->op, FastNum{left->real, 0, true, true}, r, v)) goto slow;
  FAST_PUSH_READ(Value_Real(v));
}

pushArgument: {
  // What argumentN's accessor gives for a whole Real or text it was passed.
  FAST_NEEDS_ROOM();
  if (static_cast<int32_t>(ip->bits) >= Variable_ArgumentCount()) goto slow;
  Value v;
  if (!CopyRealOrText(&Variable_Arguments()[ip->bits], v)) goto slow;
  FAST_PUSH_READ(v);
}

elementPush: {
  FAST_NEEDS_ROOM();
  int32_t index;
  if (!FastIndex(st, nodes, ip, index)) goto slow;
  Value* holder = FastArrayHolder(st, nodes, ip, index);
  if (const Value* element = FastRealElement(holder, index)) {
    // What FastPushResolved pushes, with the array's node from the cache.
    if (!holder->array->owner) holder->array->owner = holder;
    Value v;
    CopyRealOrText(element, v);
    FAST_PUSH_READ(v);
  }
  FastReference r;
  st.instrPc = ip->lastPc;  // a getter may report
  FAST_ON_COPIES(f, FastPushResolved(st, s, t, 0, ip->imm, ip->id, index, r));
  nodes = BindLocals(*fcode, st.locals);  // an accessor may have run code
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastReadFailed) FAST_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
  goto slow;
}

elementPop: {
  FAST_NEEDS_ROOM();
  int32_t index;
  if (!FastIndex(st, nodes, ip, index)) goto slow;
  if (ip->t2 == kTypeVar && floor - sp >= 16 && *tp == kTagValueStart && (ReadU32(sp) & kValueKindMask) == 0) {
    // A Real into an array the variable owns or alone holds: into an existing
    // element that holds neither a text nor an array, or growing the array
    // exactly to the element, as FastPopResolved does, with the array's node
    // from the cache.
    Value* holder = FastArrayHolder(st, nodes, ip, index);
    ValueArray* a = holder ? holder->array : nullptr;
    if (a && (a->owner == holder || a->refCount == 1)) {
      Value* dst = FindElement(holder, index);
      if (dst && !dst->IsString() && !dst->IsArray()) {
        if (!a->owner) a->owner = holder;
        FAST_STORE_TOP(dst);
      }
      if (!dst && ArrayIndex_Row(index) >= 0 && ArrayIndex_Column(index) >= 0) {
        if (!a->owner) a->owner = holder;
        const Value v = TopReal(sp);
        ArrayIndexError.failed = false;
        const bool ok = ValueArray_SetElement(a, index, &v);
        MoveStack(sp, tp, 16);
        if (ok) FAST_NEXT();
        FAST_FAIL_WITH(ReportPopFailure(st, ip->id));
      }
    }
  }
  int32_t failedId;
  st.instrPc = ip->lastPc;  // an accessor may report
  FAST_ON_COPIES(f, FastPopResolved(st, s, t, floor, ip->t2, ip->ref, 0, ip->imm, ip->id, index, failedId));
  nodes = BindLocals(*fcode, st.locals);  // an accessor may have run code
  if (f == kFastDone) FAST_NEXT();
  if (f == kFastWriteFailed) FAST_FAIL_WITH(ReportPopFailure(st, failedId));
  goto slow;
}

popEnv: {
  // The next instance of a `with` block, without leaving the code.
  FAST_SYNC(ip->pc);
  bool ok;
  const bool again = DoPopEnv(st, false, ok);
  sp = st.sp;
  tp = st.tp;
  if (!ok) return;
  nodes = BindLocals(*fcode, st.locals);
  if (again) FAST_BRANCH(true);
  FAST_NEXT();
}

call: {
  FAST_NEEDS_ROOM();
  FAST_SYNC(ip->pc);
  const int32_t id = ip->id, n = ip->imm;
  bool ok;
  if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) ok = CallScript(st, id - kScriptFunctionBase, n, ip->pc);
  else if (id >= kExtensionFunctionBase) ok = CallExtension(st, id - kExtensionFunctionBase, n);
  else ok = CallBuiltin(st, id, n);
  if (!ok || st.failed) return;
  goto reload;
}

ret: {
  FAST_NEEDS_ROOM();
  FAST_SYNC(ip->pc);
  Value result{};
  const bool withValue = ip->kind == kFastRet;
  if (withValue && ip->t1 == kTypeVar && floor - sp >= 16 && *tp == kTagValueStart) {
    std::memcpy(&result, sp, 16);
    st.sp = sp + 16;
    st.tp = tp + 4;
  } else if (withValue && !PopAsValue(st, ip->t1, result)) {
    return;
  }
  if (st.depth == 0) {
    // The value stays on the stack as the entry's result.
    if (withValue) PushValue(st, result);
    st.pc = st.length;
    return;
  }
  Return(st, result);
  goto reload;
}
#undef FAST_DISPATCH
#undef FAST_NEXT
#undef FAST_BRANCH
#undef FAST_FAIL_WITH
#undef FAST_ON_COPIES
#undef FAST_SYNC
#undef FAST_PUSH_READ
#undef FAST_STORE_TOP
}


}  // namespace vm_internal
