// The shared fast paths: quick forms of the common shapes (numbers, Values
// holding a Real, plain variables and array elements) used by both loops. Each
// gives the exact result of the general helpers; anything else returns false
// before touching the stack, and the instruction then takes the general path.
#pragma once
#include <cmath>
#include <cstring>

#include "core/numeric.h"
#include "variable/variable.h"
#include "vm/calls.h"
#include "vm/operations.h"
#include "vm/stack.h"

namespace vm_internal {

// stack, and the instruction then takes the generic path.

// A number operand, as PopOperand would unwrap it.
struct FastNum {
  double d;
  int32_t i;
  bool isDouble;  // .d or a Real Value; else .i
  bool fromVar;
};

inline uint32_t FastWidth(uint8_t type) {
  return type == kTypeDouble ? 8 : type == kTypeInt ? 4 : type == kTypeVar ? 16 : 0;
}

// Reads (without popping) an operand of `type` whose tags start at `tags`.
inline bool PeekNum(const uint8_t* p, const uint8_t* tags, uint8_t type, FastNum& n) {
  switch (type) {
    case kTypeDouble:
      if ((tags[0] | tags[1]) != kTagNumber) return false;
      n = {ReadF64(p), 0, true, false};
      return true;
    case kTypeInt:
      if (tags[0] != kTagNumber) return false;
      n.i = static_cast<int32_t>(ReadU32(p));
      n.d = n.i;
      n.isDouble = false;
      n.fromVar = false;
      return true;
    case kTypeVar:
      if (tags[0] != kTagValueStart || (ReadU32(p) & kValueKindMask) != 0) return false;
      n = {ReadF64(p + 8), 0, true, true};
      return true;
    default:
      return false;
  }
}

// Remainder of the division truncated toward zero, as fmod: whole numbers that
// fit 53 bits go through the integer unit; the sign of a zero result follows the
// dividend as with fmod.
[[gnu::always_inline]] inline double FastFmod(double l, double r) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (l > -2147483648.0 && l < 2147483648.0 && r > -2147483648.0 && r < 2147483648.0) {
    // The common case, and 32-bit division is the quicker one.
    const int32_t li = static_cast<int32_t>(l), ri = static_cast<int32_t>(r);
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri != 0 && ri != -1) {
      const double m = static_cast<double>(li % ri);
      return m == 0 ? std::copysign(0.0, l) : m;
    }
  }
  if (l > -kExact && l < kExact && r > -kExact && r < kExact) {
    const int64_t li = static_cast<int64_t>(l), ri = static_cast<int64_t>(r);
    if (static_cast<double>(li) == l && static_cast<double>(ri) == r && ri != 0) {
      const double m = static_cast<double>(li % ri);
      return m == 0 ? std::copysign(0.0, l) : m;
    }
  }
  return std::fmod(l, r);
}

// The comparison `op` of two number operands, as the generic helper makes it.
[[gnu::always_inline]] inline bool FastCompare(uint8_t op, const FastNum& l, const FastNum& r) {
  return Math_CompareDifference(static_cast<CompareRelation>(op - kOpSlt), l.d - r.d, Math_GetEpsilon());
}

// add, sub, mul, div or mod of two number operands; false for a division by
// zero (the generic helper reports it) or another operation.
[[gnu::always_inline]] inline bool FastArithmetic(uint8_t op, const FastNum& l, const FastNum& r, double& v) {
  switch (op) {
    case kOpAdd: v = l.d + r.d; return true;
    case kOpSub: v = l.d - r.d; return true;
    case kOpMul: v = l.d * r.d; return true;
    case kOpDiv:
      if (r.isDouble ? std::fabs(r.d) < kDivideEpsilon : r.i == 0) return false;
      v = l.d / r.d;
      return true;
    case kOpMod:
      if (r.isDouble ? std::fabs(r.d) < kDivideEpsilon : r.i == 0) return false;
      v = FastFmod(l.d, r.d);
      return true;
    default:
      return false;
  }
}

// Replaces the operands, which end at base, by the result of `op` on l and r.
[[gnu::always_inline]] inline bool FastApply(uint8_t*& sp, uint8_t*& tp, uint8_t* base, uint8_t* baseTags, uint8_t op,
                                             const FastNum& l, const FastNum& r) {
  if (op >= kOpSlt && op <= kOpSgt) {
    const bool b = FastCompare(op, l, r);
    sp = base - 4;
    tp = baseTags - 1;
    *tp = kTagNumber;
    const uint32_t v = b ? 1 : 0;
    std::memcpy(sp, &v, 4);
    return true;
  }
  double v;
  if (!FastArithmetic(op, l, r, v)) return false;
  if (r.fromVar || l.fromVar) {
    const Value result = Value_Real(v);
    sp = base - 16;
    tp = baseTags - 4;
    PutValue(sp, tp, result);
  } else {
    sp = base - 8;
    tp = baseTags - 2;
    tp[0] = tp[1] = kTagNumber;
    std::memcpy(sp, &v, 8);
  }
  return true;
}

// add, sub, mul, div, mod and the comparisons where at least one operand is a
// double (a .d or a Real Value) and the other a .d, .i or Real Value.
[[gnu::always_inline]] inline bool FastBinary(uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t op, uint8_t t1, uint8_t t2) {
  const uint32_t w1 = FastWidth(t1), w2 = FastWidth(t2);
  if (!w1 || !w2 || static_cast<size_t>(floor - sp) < w1 + w2) return false;
  FastNum r, l;
  if (!PeekNum(sp, tp, t1, r) || !PeekNum(sp + w1, tp + w1 / 4, t2, l)) return false;
  if (!r.isDouble && !l.isDouble) return false;
  return FastApply(sp, tp, sp + w1 + w2, tp + (w1 + w2) / 4, op, l, r);
}

// The target and array index of a variable reference, read without popping;
// `words` is how many stack words they take. False when they are not plain .i
// entries (the generic path reports that).
inline bool PeekReference(const uint8_t* sp, const uint8_t* tp, const uint8_t* floor, uint32_t ref,
                          int32_t immediate, int32_t& target, int32_t& index, uint32_t& words) {
  words = 0;
  index = kWholeValue;
  if (!(ref & kVarNoIndex)) {
    if (floor - sp < 4 || tp[0] != kTagNumber) return false;
    index = static_cast<int32_t>(ReadU32(sp));
    words = 1;
  }
  if (ref & kVarTargetImmediate) {
    target = immediate;
    if (ref & kVarTargetInstance) target += kFirstInstanceId;
  } else {
    if (static_cast<size_t>(floor - sp) < 4 * (words + 1) || tp[words] != kTagNumber) return false;
    target = static_cast<int32_t>(ReadU32(sp + 4 * words));
    ++words;
  }
  return true;
}

// The element `index` of an array Value, or null when the access would fail.
[[gnu::always_inline]] inline Value* FindElement(Value* holder, int32_t index) {
  ValueArray* a = holder->array;
  if (!a) return nullptr;
  // Most indices name a column of the first row: no division for them.
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kArrayRowStride))
    return a->rowCount > 0 && index < a->rows[0].length ? &a->rows[0].items[index] : nullptr;
  const int32_t row = ArrayIndex_Row(index), column = ArrayIndex_Column(index);
  if (row < 0 || row >= a->rowCount || column < 0 || column >= a->rows[row].length) return nullptr;
  return &a->rows[row].items[column];
}

inline void PushFastValue(uint8_t*& sp, uint8_t*& tp, uint32_t words, const Value& v) {
  sp = sp + 4 * words - 16;
  tp = tp + words - 4;
  PutValue(sp, tp, v);
}

// The list a variable of `target` lives in, as Variable_TargetList finds it;
// locals through the execution's own list, without the call.
inline CVariableList* FastList(const VMExecState& st, int32_t target, int32_t id) {
  return target == kTargetLocal ? st.locals : Variable_TargetList(st.self, st.other, target, id);
}

// Pops a reference of `words` words and the entry of `width` bytes above it.
inline void FastDrop(uint8_t*& sp, uint8_t*& tp, uint32_t words, uint32_t width) {
  MoveStack(sp, tp, 4 * words + width);
}

// What Value_Copy makes of a Real or a text (its marks kept, a fresh text);
// false for any other kind, which the quick forms leave to the general path.
[[gnu::always_inline]] inline bool CopyRealOrText(const Value* from, Value& v) {
  v.kind = from->kind;
  v.flags = 0;
  if (from->Kind() == ValueKind::Real) v.real = from->real;
  else if (from->Kind() == ValueKind::String) v.text = Text_Duplicate(from->text);
  else return false;
  return true;
}

enum FastResult { kFastNo, kFastDone, kFastReadFailed, kFastWriteFailed };
struct FastReference {
  int32_t target;
  int32_t id;
  int32_t index;
};

// push.v of an existing variable (or an existing element) holding a Real or a
// text, in a list the target names directly; or of a built-in variable of self
// or other through its getter. kFastReadFailed: the getter failed, its result is
// pushed and the failure is still to be reported, as the generic path does.
// The reference, of `words` stack words, is already read: target, id, index.
inline FastResult FastPushResolved(VMExecState& st, uint8_t*& sp, uint8_t*& tp, uint32_t words, int32_t target,
                                   int32_t id, int32_t index, FastReference& r) {
  if (id < kBuiltinIdentifierLimit && (target == kTargetSelf || target == kTargetUnqualified || target == kTargetOther)) {
    // Built-in identifiers are never globalvar-marked: self or other's accessor.
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    if (!b || !b->getter) return kFastNo;
    ArrayIndexError.failed = false;
    Value v{};
    const bool ok = b->getter(target == kTargetOther ? st.other : st.self, index, &v);
    PushFastValue(sp, tp, words, v);
    if (ok) return kFastDone;
    r = {target, id, index};
    return kFastReadFailed;
  }
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  VariableNode* node = list->Find(id);
  if (!node) return kFastNo;
  Value* holder = &node->value;
  const Value* from = holder;
  if (holder->IsArray()) {
    if (index == kWholeValue) return kFastNo;
    Value* element = FindElement(holder, index);
    if (!element) return kFastNo;
    if (!holder->array->owner) holder->array->owner = holder;
    from = element;
  } else if (index != kWholeValue) {
    return kFastNo;
  }
  Value v;
  if (!CopyRealOrText(from, v)) return kFastNo;
  ArrayIndexError.failed = false;
  PushFastValue(sp, tp, words, v);
  return kFastDone;
}

inline FastResult FastPushVariable(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint32_t ref,
                                   int32_t immediate, FastReference& r) {
  int32_t target, index;
  uint32_t words;
  if (!PeekReference(sp, tp, floor, ref, immediate, target, index, words)) return kFastNo;
  return FastPushResolved(st, sp, tp, words, target, static_cast<int32_t>(ref & kVarIdMask), index, r);
}

// pop.v.v of a String Value or pop.v.s of a text into a whole variable (the
// reference, of `words` words, names no element) that holds no array: the
// popped text is released right after the copy the store makes, so it moves
// into the variable instead.
inline FastResult FastPopText(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                              int32_t target, int32_t id, uint32_t words) {
  const uint32_t width = t2 == kTypeVar ? 16 : kTextEntryWidth;
  if (static_cast<size_t>(floor - sp) < 4 * words + width) return kFastNo;
  const uint8_t* entry = sp + 4 * words;
  Value v;
  if (t2 == kTypeVar) {
    if (tp[words] != kTagValueStart) return kFastNo;
    std::memcpy(&v, entry, 16);
    if (!v.IsString()) return kFastNo;
    v.flags = 0;
  } else {
    if (tp[words] != kTagTextStart) return kFastNo;
    char* text;
    std::memcpy(&text, entry, sizeof text);
    v = Value_TakeString(text);
  }
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  Value* dst = &list->Declare(id)->value;
  if (dst->IsArray()) return kFastNo;
  ArrayIndexError.failed = false;
  Value_Free(dst);
  *dst = v;
  FastDrop(sp, tp, words, width);
  return kFastDone;
}

// pop.v.(d, i, v) of a number into a variable, or into an existing element of an
// array the variable owns or alone holds, that holds neither a text nor an array;
// else a text as FastPopText moves it. The reference is read once for both.
// kFastWriteFailed: the growth failed; the entries are popped and the failure is
// still to be reported.
// The reference, of `words` stack words above the value, is already read.
inline FastResult FastPopResolved(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                                  uint32_t ref, uint32_t words, int32_t target, int32_t id, int32_t index,
                                  int32_t& failedId) {
  const uint32_t width = FastWidth(t2);
  FastNum n;
  if (!width || static_cast<size_t>(floor - sp) < 4 * words + width || !PeekNum(sp + 4 * words, tp + words, t2, n)) {
    if ((t2 == kTypeVar || t2 == kTypeString) && (ref & kVarNoIndex))
      return FastPopText(st, sp, tp, floor, t2, target, id, words);
    return kFastNo;
  }
  Value v = Value_Real(n.d);
  if (n.fromVar) v.kind = ReadU32(sp + 4 * words);  // keeps the marks a Real may carry
  if (id < kBuiltinIdentifierLimit && (target == kTargetSelf || target == kTargetUnqualified || target == kTargetOther)) {
    // Built-in identifiers are never globalvar-marked: self or other's accessor,
    // after the entries are popped, as the general store calls it.
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    if (!b || !b->setter) return kFastNo;
    FastDrop(sp, tp, words, width);
    ArrayIndexError.failed = false;
    if (b->setter(target == kTargetOther ? st.other : st.self, index, &v)) return kFastDone;
    failedId = id;
    return kFastWriteFailed;
  }
  CVariableList* list = FastList(st, target, id);
  if (!list) return kFastNo;
  Value* dst;
  if (index == kWholeValue) {
    dst = &list->Declare(id)->value;
    if (dst->IsString() || dst->IsArray()) return kFastNo;
  } else {
    VariableNode* node = list->Find(id);
    if (!node || !node->value.IsArray()) return kFastNo;
    Value* holder = &node->value;
    ValueArray* a = holder->array;
    if (!a || (a->owner != holder && a->refCount != 1)) return kFastNo;
    dst = FindElement(holder, index);
    if (!dst) {
      // Growth, exactly to the element, as the generic store does.
      if (ArrayIndex_Row(index) < 0 || ArrayIndex_Column(index) < 0) return kFastNo;
      if (!a->owner) a->owner = holder;
      ArrayIndexError.failed = false;
      const bool ok = ValueArray_SetElement(a, index, &v);
      FastDrop(sp, tp, words, width);
      if (ok) return kFastDone;
      failedId = id;
      return kFastWriteFailed;
    }
    if (dst->IsString() || dst->IsArray()) return kFastNo;
    if (!a->owner) a->owner = holder;
  }
  ArrayIndexError.failed = false;
  *dst = v;
  FastDrop(sp, tp, words, width);
  return kFastDone;
}

inline FastResult FastPopVariable(VMExecState& st, uint8_t*& sp, uint8_t*& tp, const uint8_t* floor, uint8_t t2,
                                  uint32_t ref, int32_t immediate, int32_t& failedId) {
  int32_t target, index;
  uint32_t words;
  if (!PeekReference(sp, tp, floor, ref, immediate, target, index, words)) return kFastNo;
  return FastPopResolved(st, sp, tp, floor, t2, ref, words, target, static_cast<int32_t>(ref & kVarIdMask), index,
                         failedId);
}
inline bool BranchOutside(VMExecState& st, uint32_t at, int64_t target) {
  return Fail(st, "VM :: Branch from %08x to %08x leaves %s", at, static_cast<uint32_t>(target),
              st.name ? st.name : "");
}

// Counts a branch taken at `at`; every 4096 the pump runs on a synchronised
// state, and may end the run through VMError (a debugger evaluation, a budget).
inline bool CountBranch(VMExecState& st, uint8_t* sp, uint8_t* tp, uint32_t at) {
  if ((++g_branchCount & 4095) == 0 && g_pump) {
    st.sp = sp;
    st.tp = tp;
    st.pc = at;
    st.instrPc = at;
    g_pump();
    return !st.failed;
  }
  return true;
}

// Runs the loop until the entry ends, or with `single` one instruction only. The
// hot instructions work on locals; the rest go through helpers on the state, with
// sp and tp synchronised around them. True when the entry ended or failed; false

}  // namespace vm_internal
