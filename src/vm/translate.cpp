/*
 * Builds a fast-loop table with one VMFastInstr per 4-byte word of a code buffer, plus one for the
 * end. Short runs of known instructions are fused into one entry whose next skips the whole run;
 * any other instruction gets a specialized kind or keeps the default. A second pass turns a b to a
 * local compare-and-branch into a copy of that entry. Then locals get dense slots and the next and
 * jump indices become entry pointers. VMBuffer owns the table lazily through VM_Retranslate and
 * drops it on copy or destruction.
 */
#include "vm/translate.h"

#include <cstring>

#include "variable/variable.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace {

// One instruction as the checked loop would decode it at `pc`; !ok when the word
// or its operand runs past the end.
struct Decoded {
  bool ok = false;
  // pc and next are byte offsets, with next lying past the operand; callers divide next by 4 to
  // get an entry index.
  uint32_t pc = 0, word = 0, next = 0;
  uint8_t op = 0, t1 = 0, t2 = 0;
  const uint8_t* operand = nullptr;
  uint32_t Operand32() const {
    uint32_t v;
    std::memcpy(&v, operand, 4);
    return v;
  }
};

Decoded DecodeAt(const uint8_t* code, uint32_t length, uint32_t pc) {
  Decoded d;
  // The sum is widened so that a pc near the 32-bit limit cannot wrap, and after this check length
  // - pc - 4 cannot underflow. Example: with length 12, pc 8 and an 8-byte operand, 0 bytes
  // remain, so d stays !ok.
  if (static_cast<uint64_t>(pc) + 4 > length) return d;
  std::memcpy(&d.word, code + pc, 4);
  d.op = VM_Opcode(d.word);
  d.t1 = VM_Type1(d.word);
  d.t2 = VM_Type2(d.word);
  const uint32_t operandSize = VM_OperandSize(d.word);
  if (length - pc - 4 < operandSize) return d;
  d.ok = true;
  d.pc = pc;
  d.operand = code + pc + 4;
  d.next = pc + 4 + operandSize;
  return d;
}

// A branch's target when it stays inside the code (the end included).
bool BranchTargetOf(const Decoded& d, uint32_t length, uint32_t& target) {
  const int64_t t = VM_BranchTarget(d.pc, d.word);
  // A target equal to length is kept, because the table holds length/4 + 1 entries and the end has
  // an entry to land on.
  if (t < 0 || t > length) return false;
  target = static_cast<uint32_t>(t);
  return true;
}

bool IsBranchOnBool(uint8_t op) { return op == kOpBt || op == kOpBf; }
bool IsFastArithmetic(uint8_t op) {
  return op == kOpAdd || op == kOpSub || op == kOpMul || op == kOpDiv || op == kOpMod;
}

// A numeric constant pushed for an operation whose top operand has type t1.
bool ConstantFor(const Decoded& push, uint8_t t1, VMFastInstr& e) {
  if (!push.ok || push.op != kOpPush) return false;
  // An immediate or int constant is taken only when the operation's top type is int, and a double
  // constant only when it is double. Any other pair, such as an int constant with a double top
  // type, refuses the fusion.
  if ((push.t1 == kTypeImm || push.t1 == kTypeInt) && t1 == kTypeInt) {
    const int32_t v = push.t1 == kTypeImm ? VM_Immediate(push.word) : static_cast<int32_t>(push.Operand32());
    e.k = v;
    e.bits = static_cast<uint32_t>(v);
    e.kIsDouble = false;
    return true;
  }
  if (push.t1 == kTypeDouble && t1 == kTypeDouble) {
    std::memcpy(&e.k, push.operand, 8);
    e.kIsDouble = true;
    return true;
  }
  return false;
}

// A reference to a whole variable whose target is in the word itself (no index
// and no target on the stack).
bool NamesWholeVariable(uint32_t ref) {
  return (ref & kVarNoIndex) && (ref & kVarTargetImmediate) && !(ref & kVarTargetInstance);
}

bool IsWholeLocal(uint32_t ref, int32_t imm) { return NamesWholeVariable(ref) && imm == kTargetLocal; }

// The identifier of the whole local that push.v `d` reads, or -1.
int32_t PushedLocal(const Decoded& d) {
  if (!d.ok || d.op != kOpPush || d.t1 != kTypeVar || !IsWholeLocal(d.Operand32(), VM_Immediate(d.word))) return -1;
  return static_cast<int32_t>(d.Operand32() & kVarIdMask);
}

// pop.v.v back into the very variable push.v `push` read.
bool PopsBack(const Decoded& pop, const Decoded& push) {
  // Comparing both the operand word and the word's immediate target ensures the pop names the same
  // variable in the same list.
  return pop.ok && pop.op == kOpPop && pop.t1 == kTypeVar && pop.t2 == kTypeVar &&
         pop.Operand32() == push.Operand32() && VM_Immediate(pop.word) == VM_Immediate(push.word);
}

// A whole variable in a list its target names directly (not a built-in one).
bool IsPlainVariable(uint32_t ref, int32_t imm) {
  if (!NamesWholeVariable(ref)) return false;
  if (static_cast<int32_t>(ref & kVarIdMask) < kBuiltinIdentifierLimit) return false;
  return imm == kTargetLocal || imm == kTargetGlobal || imm == kTargetSelf || imm == kTargetOther ||
         imm == kTargetUnqualified;
}

// push.v X; push K; op.K.v; pop.v.v X.
bool FuseVarOpK(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  if (d.op != kOpPush || d.t1 != kTypeVar) return false;
  const uint32_t ref = d.Operand32();
  const int32_t imm = VM_Immediate(d.word);
  if (!IsPlainVariable(ref, imm)) return false;
  const Decoded k = DecodeAt(code, length, d.next);
  if (!k.ok) return false;
  const Decoded op = DecodeAt(code, length, k.next);
  // The lower operand of the arithmetic must be a Value, and the constant must suit the top type
  // according to ConstantFor.
  if (!op.ok || !IsFastArithmetic(op.op) || op.t2 != kTypeVar || !ConstantFor(k, op.t1, e)) return false;
  const Decoded pop = DecodeAt(code, length, op.next);
  if (!PopsBack(pop, d)) return false;
  e.kind = kFastVarOpK;
  e.op = op.op;
  e.ref = ref;
  e.imm = imm;
  e.id = static_cast<int32_t>(ref & kVarIdMask);
  e.next = pop.next / 4;
  return true;
}

// The slot of argumentN read whole from self, other or unqualified; -1 for anything else.
int32_t ArgumentSlot(uint32_t ref, int32_t imm) {
  if (!NamesWholeVariable(ref)) return -1;
  if (imm != kTargetSelf && imm != kTargetOther && imm != kTargetUnqualified) return -1;
  const int32_t id = static_cast<int32_t>(ref & kVarIdMask);
  return id < kBuiltinIdentifierLimit ? Variable_ArgumentSlotOf(id) : -1;
}

// push.v local X; then push K or push.v local Y; then cmp.t1.v and bt/bf (a loop's
// condition), or an arithmetic op.K.v.
bool FuseLocalOperation(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  if (d.op != kOpPush || d.t1 != kTypeVar) return false;
  const int32_t slot = ArgumentSlot(d.Operand32(), VM_Immediate(d.word));
  if (slot < 0 && !IsWholeLocal(d.Operand32(), VM_Immediate(d.word))) return false;
  // This is -1 when the left side is a local rather than an argument, and only in that case does
  // AssignLocalSlots give it a slot.
  e.leftArgument = static_cast<int8_t>(slot);
  const Decoded right = DecodeAt(code, length, d.next);
  if (!right.ok) return false;
  const Decoded op = DecodeAt(code, length, right.next);
  if (!op.ok || op.t2 != kTypeVar) return false;
  e.id = static_cast<int32_t>(d.Operand32() & kVarIdMask);
  e.op = op.op;
  // When the top type is a Value, indexId holds the id of the right-hand local. If that push is
  // not a whole local, the constant path below must accept it instead.
  e.indexId = op.t1 == kTypeVar ? PushedLocal(right) : -1;
  e.rightIsLocal = e.indexId >= 0;
  if (!e.rightIsLocal && !ConstantFor(right, op.t1, e)) return false;
  if (VM_IsCompare(op.op)) {
    const Decoded branch = DecodeAt(code, length, op.next);
    uint32_t target;
    if (!branch.ok || !IsBranchOnBool(branch.op) || !BranchTargetOf(branch, length, target)) return false;
    e.kind = kFastLocalCmpBranch;
    e.branchIfTrue = branch.op == kOpBt;
    e.jump = target / 4;
    e.next = branch.next / 4;
    return true;
  }
  // Two locals combine only in a comparison; arithmetic needs a constant on the right.
  if (!IsFastArithmetic(op.op) || e.rightIsLocal) return false;
  e.kind = kFastLocalOpK;
  e.next = op.next / 4;
  return true;
}

// push.v local Y; op.v.v: a local on the right of an operation.
bool FuseOperationWithLocal(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  const int32_t id = PushedLocal(d);
  if (id < 0) return false;
  const Decoded op = DecodeAt(code, length, d.next);
  // Both operands must be Values: the local is the top one, and the left one is whatever was
  // already on the stack.
  if (!op.ok || !(IsFastArithmetic(op.op) || VM_IsCompare(op.op)) || op.t1 != kTypeVar || op.t2 != kTypeVar) return false;
  e.kind = kFastOpLocal;
  e.op = op.op;
  e.id = id;
  e.next = op.next / 4;
  return true;
}

// push.e/.i T; push.v local I; conv.v.i; push.v X[] or pop.v.t2 X[], X's target
// being T: an element indexed by a local, as loops over arrays read and write.
bool FuseElement(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  if (d.op != kOpPush || (d.t1 != kTypeImm && d.t1 != kTypeInt)) return false;
  const Decoded index = DecodeAt(code, length, d.next);
  e.indexId = PushedLocal(index);
  if (e.indexId < 0) return false;
  const Decoded conv = DecodeAt(code, length, index.next);
  if (!conv.ok || conv.op != kOpConv || conv.t1 != kTypeVar || conv.t2 != kTypeInt) return false;
  const Decoded access = DecodeAt(code, length, conv.next);
  if (!access.ok || access.t1 != kTypeVar || (access.op != kOpPush && access.op != kOpPop)) return false;
  e.ref = access.Operand32();
  // If either flag is set, the access is not an indexed element whose target comes from the stack,
  // which is where the pushed T goes.
  if (e.ref & (kVarNoIndex | kVarTargetImmediate)) return false;
  e.kind = access.op == kOpPush ? kFastElementPush : kFastElementPop;
  e.imm = d.t1 == kTypeImm ? VM_Immediate(d.word) : static_cast<int32_t>(d.Operand32());
  e.id = static_cast<int32_t>(e.ref & kVarIdMask);
  e.t2 = access.t2;
  e.lastPc = access.pc;
  e.next = access.next / 4;
  const Decoded op = DecodeAt(code, length, access.next);
  // Only a push can absorb a following arithmetic op on two Values; a pop ends the group.
  if (access.op == kOpPush && op.ok && IsFastArithmetic(op.op) && op.t1 == kTypeVar && op.t2 == kTypeVar) {
    e.kind = kFastElementPushOp;
    e.op = op.op;
    e.next = op.next / 4;
  }
  return true;
}

// push.v local S; the element group of FuseElement with an operation; pop.v.v
// local S: `s op= a[i]`.
bool FuseLocalOperationWithElement(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  const int32_t store = PushedLocal(d);
  if (store < 0) return false;
  const Decoded first = DecodeAt(code, length, d.next);
  // FuseElement works on a copy, so a failed match leaves e untouched for the next fusion attempt.
  VMFastInstr element = e;
  if (!first.ok || !FuseElement(code, length, first, element) || element.kind != kFastElementPushOp) return false;
  // element.next is an entry index, and multiplying it by 4 gives the byte pc after the element's
  // operation.
  const Decoded pop = DecodeAt(code, length, 4 * element.next);
  if (!PopsBack(pop, d)) return false;
  e = element;
  e.kind = kFastLocalOpElement;
  e.pc = d.pc;
  e.storeId = store;
  e.next = pop.next / 4;
  return true;
}

// push K; op.K.t2 [; bt/bf] with a double or a Value below the constant.
bool FuseConstantOperation(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  if (d.op != kOpPush) return false;
  const Decoded op = DecodeAt(code, length, d.next);
  // The operand below the constant must be a Value or a double. ConstantFor further limits the
  // constant to int-with-int or double-with-double.
  if (!op.ok || !(IsFastArithmetic(op.op) || VM_IsCompare(op.op)) || (op.t2 != kTypeVar && op.t2 != kTypeDouble) ||
      !ConstantFor(d, op.t1, e))
    return false;
  e.op = op.op;
  e.t1 = op.t1;
  e.t2 = op.t2;
  e.kind = kFastBinK;
  e.next = op.next / 4;
  // When arithmetic on a Value sends its result straight into a whole local, the entry also
  // absorbs that pop.
  if (IsFastArithmetic(op.op) && op.t2 == kTypeVar) {
    const Decoded pop = DecodeAt(code, length, op.next);
    if (pop.ok && pop.op == kOpPop && pop.t1 == kTypeVar && pop.t2 == kTypeVar &&
        IsWholeLocal(pop.Operand32(), VM_Immediate(pop.word))) {
      e.kind = kFastOpKStoreLocal;
      e.id = static_cast<int32_t>(pop.Operand32() & kVarIdMask);
      e.next = pop.next / 4;
      return true;
    }
  }
  if (VM_IsCompare(op.op)) {
    const Decoded branch = DecodeAt(code, length, op.next);
    uint32_t target;
    if (branch.ok && IsBranchOnBool(branch.op) && BranchTargetOf(branch, length, target)) {
      e.kind = kFastCmpKBranch;
      e.branchIfTrue = branch.op == kOpBt;
      e.jump = target / 4;
      e.next = branch.next / 4;
    }
  }
  // Without a trailing branch or pop, the entry still fuses the two instructions as kFastBinK.
  return true;
}

// Maps one instruction to a specialized kind, always copying op, types, immediate and next first.
// Combinations not listed keep the kind e already had, and so do branches whose target leaves the
// code.
void TranslateOne(const uint8_t* code, uint32_t length, const Decoded& d, VMFastInstr& e) {
  e.op = d.op;
  e.t1 = d.t1;
  e.t2 = d.t2;
  e.imm = VM_Immediate(d.word);
  e.next = d.next / 4;
  uint32_t target;
  switch (d.op) {
    case kOpPush:
      switch (d.t1) {
        case kTypeImm:
        case kTypeInt:
        case kTypeBool:
        case kTypeFloat:
          e.kind = kFastPush4;
          e.bits = d.t1 == kTypeImm ? static_cast<uint32_t>(VM_Immediate(d.word)) : d.Operand32();
          break;
        case kTypeDouble:
        case kTypeLong:
          e.kind = kFastPush8;
          std::memcpy(&e.k, d.operand, 8);
          break;
        case kTypeVar:
          e.ref = d.Operand32();
          e.kind = kFastPushVar;
          e.id = static_cast<int32_t>(e.ref & kVarIdMask);
          if (IsWholeLocal(e.ref, e.imm)) {
            e.kind = kFastPushLocal;
          } else if (const int32_t slot = ArgumentSlot(e.ref, e.imm); slot >= 0) {
            // bits carries the argument slot for kFastPushArgument; any other Value push keeps the
            // general kFastPushVar.
            e.kind = kFastPushArgument;
            e.bits = static_cast<uint32_t>(slot);
          }
          break;
        default:
          break;
      }
      break;
    case kOpPop:
      if (d.t1 == kTypeVar) {
        e.kind = kFastPopVar;
        e.ref = d.Operand32();
        // Only pop.v.v to a whole local is specialized. Other Value pops, including those storing
        // a differently typed entry, stay kFastPopVar.
        if (d.t2 == kTypeVar && IsWholeLocal(e.ref, e.imm)) {
          e.kind = kFastPopLocal;
          e.id = static_cast<int32_t>(e.ref & kVarIdMask);
        }
      }
      break;
    case kOpCall:
      if (d.t1 == kTypeInt) {
        e.kind = kFastCall;
        e.id = static_cast<int32_t>(d.Operand32());
      }
      break;
    case kOpRet:
      e.kind = kFastRet;
      break;
    case kOpExit:
      e.kind = kFastExit;
      break;
    case kOpAdd:
    case kOpSub:
    case kOpMul:
      // Only same-type double, int or Value pairs get a dedicated kind; mixed pairs use the
      // general kFastBin.
      e.kind = d.t1 == kTypeDouble && d.t2 == kTypeDouble ? kFastBinDD
               : d.t1 == kTypeInt && d.t2 == kTypeInt     ? kFastBinII
               : d.t1 == kTypeVar && d.t2 == kTypeVar     ? kFastBinVV
                                                          : kFastBin;
      break;
    case kOpDiv:
    case kOpMod:
      e.kind = d.t1 == kTypeVar && d.t2 == kTypeVar ? kFastBinVV : kFastBin;
      break;
    case kOpSlt:
    case kOpSle:
    case kOpSeq:
    case kOpSne:
    case kOpSge:
    case kOpSgt: {
      // Two integers compare by their wrapped difference in the checked loop.
      if (d.t1 == kTypeInt && d.t2 == kTypeInt) break;
      e.kind = d.t1 == kTypeVar && d.t2 == kTypeVar ? kFastBinVV : kFastBin;
      // When a comparison is directly followed by bt or bf with an in-range target, the branch is
      // folded in and next skips it.
      const Decoded branch = DecodeAt(code, length, d.next);
      if (branch.ok && IsBranchOnBool(branch.op) && BranchTargetOf(branch, length, target)) {
        e.kind = kFastCmpBranch;
        e.branchIfTrue = branch.op == kOpBt;
        e.jump = target / 4;
        e.next = branch.next / 4;
      }
      break;
    }
    case kOpConv:
      if (d.t1 == kTypeInt && d.t2 == kTypeBool) e.kind = kFastConvIB;
      else if (d.t1 == kTypeVar && d.t2 == kTypeInt) e.kind = kFastConvVI;
      else if (d.t1 == kTypeInt && d.t2 == kTypeVar) e.kind = kFastConvIV;
      break;
    case kOpPopz:
      if (d.t1 == kTypeVar) {
        e.kind = kFastPopzV;
      } else if (d.t1 != kTypeString && VM_EntryWidth(d.t1)) {
        // Strings and widthless types are left out, because a text entry owns memory and a zero
        // width has nothing to pop. bits holds the byte width.
        e.kind = kFastPopzNum;
        e.bits = VM_EntryWidth(d.t1);
      }
      break;
    case kOpDup:
      if (d.t1 != kTypeVar && d.t1 != kTypeString && VM_EntryWidth(d.t1) && e.imm == 0) {
        e.kind = kFastDupNum;
        e.bits = VM_EntryWidth(d.t1);
      }
      break;
    case kOpPopEnv:
      if (!VM_IsPopEnvBreak(d.word) && BranchTargetOf(d, length, target)) {
        e.kind = kFastPopEnv;
        e.jump = target / 4;
      }
      break;
    case kOpB:
    case kOpBt:
    case kOpBf:
      if (BranchTargetOf(d, length, target)) {
        e.kind = d.op == kOpB ? kFastB : d.op == kOpBt ? kFastBt : kFastBf;
        e.jump = target / 4;
      }
      break;
    default:
      break;
  }
}

// Gives every distinct local an entry reads as a local its slot.
void AssignLocalSlots(VMFastCode& out) {
  // Slots follow the order of first appearance, found by a linear search. For example, entries
  // reading locals 7, 3, 7 get slots 0, 1, 0, and localSlots becomes 2.
  std::vector<int32_t> ids;
  auto slotOf = [&](int32_t id) {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<int32_t>(i);
    ids.push_back(id);
    return static_cast<int32_t>(ids.size() - 1);
  };
  for (VMFastInstr& e : out.at) {
    e.idSlot = e.indexSlot = e.storeSlot = -1;
    switch (e.kind) {
      case kFastPushLocal:
      case kFastPopLocal:
      case kFastOpLocal:
      case kFastOpKStoreLocal:
        e.idSlot = slotOf(e.id);
        break;
      case kFastLocalCmpBranch:
        if (e.leftArgument < 0) e.idSlot = slotOf(e.id);
        if (e.rightIsLocal) e.indexSlot = slotOf(e.indexId);
        break;
      case kFastLocalOpK:
        if (e.leftArgument < 0) e.idSlot = slotOf(e.id);
        break;
      case kFastVarOpK:
        if (e.imm == kTargetLocal) e.idSlot = slotOf(e.id);
        break;
      case kFastLocalOpElement:
        e.storeSlot = slotOf(e.storeId);
        // Falling through means the element's index local gets a slot too, and so does the array
        // when its target is local.
        [[fallthrough]];
      case kFastElementPush:
      case kFastElementPop:
      case kFastElementPushOp:
        e.indexSlot = slotOf(e.indexId);
        if (e.imm == kTargetLocal) e.idSlot = slotOf(e.id);
        break;
      default:
        break;
    }
  }
  out.localSlots = static_cast<uint32_t>(ids.size());
  out.localNodes.assign(ids.size(), nullptr);
  out.localsList = nullptr;
  out.localsStamp = 0;
}

// Builds the translation of `code` into `out`.
void Translate(const uint8_t* code, uint32_t length, VMFastCode& out) {
  out.code = code;
  out.length = length;
  // The table has one entry per word plus one for the end, so any next or in-range jump index,
  // length/4 included, has an entry.
  out.at.assign(length / 4 + 1, VMFastInstr{});
  for (uint32_t i = 0; i < out.at.size(); ++i) {
    VMFastInstr& e = out.at[i];
    e.pc = e.lastPc = 4 * i;
    // Setting next to i points an entry at itself until a translation sets it; pc is the byte
    // offset of its word.
    e.next = i;
    if (!code) continue;
    // Every word is decoded, even one inside another instruction's operand or a fused run, so a
    // jump to any word finds an entry.
    const Decoded d = DecodeAt(code, length, e.pc);
    if (!d.ok) continue;  // the checked loop reports it
    VMFastInstr fused = e;
    // The first fusion that matches wins, so the order matters. For example, push.v local X; push
    // K; add.K.v; pop.v.v X can be taken whole by FuseVarOpK before FuseLocalOperation could claim
    // only its first three instructions. e itself is replaced only on success.
    if (FuseVarOpK(code, length, d, fused) || FuseLocalOperationWithElement(code, length, d, fused) ||
        FuseLocalOperation(code, length, d, fused) ||
        FuseOperationWithLocal(code, length, d, fused) ||
        FuseElement(code, length, d, fused) ||
        FuseConstantOperation(code, length, d, fused)) {
      e = fused;
      continue;
    }
    TranslateOne(code, length, d, e);
  }
  // A `b` to a loop's condition becomes the condition itself, counting the b's
  // branch first: one entry fewer per turn of the loop.
  for (VMFastInstr& e : out.at) {
    if (e.kind != kFastB) continue;
    const VMFastInstr& target = out.at[e.jump];
    // A target already marked viaBranch is itself a copy and is skipped, so copies never chain.
    if (target.kind != kFastLocalCmpBranch || target.viaBranch) continue;
    // The whole entry is copied, pc included, so this entry behaves as the condition reached from
    // the b.
    e = target;
    e.viaBranch = true;
  }
  AssignLocalSlots(out);
  for (VMFastInstr& e : out.at) {
    // Pointers into out.at stay valid only until at is reassigned, which each Translate does
    // before rebuilding them.
    e.nextEntry = &out.at[e.next];
    e.jumpEntry = &out.at[e.jump];
  }
  out.bound = false;
}

}  // namespace

// Both tables come from the same VM_FAST_KINDS list, so names and meanings share indices. Kinds at
// or past kFastKindCount give null.
const char* VM_FastKindName(uint8_t kind) {
  static const char* const kNames[] = {
#define VM_FAST_KIND_NAME(name, label, meaning) #name,
      VM_FAST_KINDS(VM_FAST_KIND_NAME)
#undef VM_FAST_KIND_NAME
  };
  return kind < kFastKindCount ? kNames[kind] : nullptr;
}

const char* VM_FastKindMeaning(uint8_t kind) {
  static const char* const kMeanings[] = {
#define VM_FAST_KIND_MEANING(name, label, meaning) meaning,
      VM_FAST_KINDS(VM_FAST_KIND_MEANING)
#undef VM_FAST_KIND_MEANING
  };
  return kind < kFastKindCount ? kMeanings[kind] : nullptr;
}

const VMFastCode& VM_Retranslate(const VMBuffer& buffer) {
  // The table is created on first use and rebuilt on every call; buffer is const, yet its
  // translation pointer is set here.
  VMFastCode* t = buffer.translation;
  if (!t) t = buffer.translation = new VMFastCode;
  Translate(buffer.code, buffer.length, *t);
  t->strings = buffer.strings;
  return *t;
}

VMBuffer& VMBuffer::operator=(const VMBuffer& other) {
  if (this != &other) {
    // The old table was built for this buffer's former code, so it is deleted rather than copied,
    // and the next VM_Retranslate builds one for the new code.
    DropTranslation();
    length = other.length;
    code = other.code;
    strings = other.strings;
  }
  return *this;
}

VMBuffer::~VMBuffer() { DropTranslation(); }

void VMBuffer::DropTranslation() const {
  delete translation;
  translation = nullptr;
}
