// The pre-decoded form of a code buffer that the fast execution loop walks: one
// entry per 4-byte word of code, each naming its handler with the operands
// unpacked and every branch target checked once, instead of decoding and checking
// each instruction every time it runs. A few common sequences (a constant and the
// operation that consumes it, a comparison and its branch, `x += k`) become one
// entry. Entries only say what the code is; whether the values on the stack allow
// the quick way is checked when they run, and anything else is left to the
// checked loop one instruction at a time.
#pragma once
#include <cstdint>

#include <vector>

#include "vm/vm.h"

// The kinds of entry, each with the label the fast loop runs it at and its
// meaning: the one list the kind enumeration, the names shown in traces and
// disassemblies, and the fast loop's label table are made from.
#define VM_FAST_KINDS(X)                                                                                          \
  X(Slow, slow, "the checked loop runs the instruction")                                                          \
  X(Push4, push4, "push.e/.i/.b/.f: `bits`")                                                                      \
  X(Push8, push8, "push.d/.l: `k`'s bits")                                                                        \
  X(PushVar, pushVar, "push.v: `ref`, `imm`")                                                                     \
  X(PushLocal, pushLocal, "push.v of a whole local variable: `id`")                                               \
  X(PopVar, popVar, "pop.v.t2 with a reference: `ref`, `imm`")                                                    \
  X(BinDD, binDD, "add/sub/mul.d.d")                                                                              \
  X(BinII, binII, "add/sub/mul.i.i")                                                                              \
  X(Bin, bin, "arithmetic or comparison with a double on either side")                                           \
  X(BinK, binK, "push K; op.K.t2 (t2 .v or .d): `k`, `kIsDouble`")                                                \
  X(CmpKBranch, cmpKBranch, "push K; cmp.K.t2; bt/bf")                                                            \
  X(CmpBranch, cmpBranch, "cmp.t1.t2; bt/bf")                                                                     \
  X(VarOpK, varOpK, "push.v X; push K; op.K.v; pop.v.v X (X whole, target named)")                                \
  X(B, branch, "b")                                                                                               \
  X(Bt, branchTrue, "bt")                                                                                         \
  X(Bf, branchFalse, "bf")                                                                                        \
  X(ConvIB, convIB, "conv.i.b")                                                                                   \
  X(ConvVI, convVI, "conv.v.i")                                                                                   \
  X(ConvIV, convIV, "conv.i.v")                                                                                   \
  X(PopzNum, popzNum, "popz of a number entry of `bits` bytes")                                                   \
  X(PopzV, popzV, "popz.v")                                                                                       \
  X(DupNum, dupNum, "dup.t 0 of a number entry of `bits` bytes")                                                  \
  X(PopLocal, popLocal, "pop.v.v of a whole local variable: `id`")                                                \
  X(ElementPush, elementPush, "push T; push.v local I; conv.v.i; push.v X[] (target from the stack)")             \
  X(ElementPop, elementPop, "push T; push.v local I; conv.v.i; pop.v.t2 X[]")                                     \
  X(Call, call, "call.i: `id`, argument count in `imm`")                                                          \
  X(PushArgument, pushArgument, "push.v of the whole argumentN of self, other or unqualified: N in `bits`")       \
  X(LocalCmpBranch, localCmpBranch,                                                                               \
    "push.v local X (or argumentN); push K or push.v local Y (`indexId`); cmp.t1.v; bt/bf")                       \
  X(LocalOpK, localOpK, "push.v local X (or argumentN); push K; op.K.v (arithmetic)")                             \
  X(BinVV, binVV, "arithmetic or comparison of two Values")                                                       \
  X(OpLocal, opLocal, "push.v local Y; op.v.v: the Value on top op Y")                                            \
  X(OpKStoreLocal, opKStoreLocal, "push K; op.K.v; pop.v.v of a whole local `id`")                                \
  X(ElementPushOp, elementPushOp, "the element read of ElementPush, then op.v.v with it on the right")             \
  X(LocalOpElement, localOpElement, "push.v local S; ElementPushOp's group; pop.v.v local S (`storeId`)")          \
  X(PopEnv, popEnv, "popenv back to the block's start (`jump`) while instances remain")                           \
  X(Ret, ret, "ret.t1")                                                                                           \
  X(Exit, ret, "exit")

enum VMFastKind : uint8_t {
#define VM_FAST_KIND_ENUM(name, label, meaning) kFast##name,
  VM_FAST_KINDS(VM_FAST_KIND_ENUM)
#undef VM_FAST_KIND_ENUM
  kFastKindCount
};

// The kind's name ("LocalCmpBranch") and its one-line meaning; null beyond the list.
const char* VM_FastKindName(uint8_t kind);
const char* VM_FastKindMeaning(uint8_t kind);

class CVariableList;
struct VariableNode;

// A variable node the entry found last time, valid while the list and its stamp
// match (CVariableList::Stamp).
struct VMNodeCache {
  const CVariableList* list = nullptr;
  uint64_t stamp = 0;
  VariableNode* node = nullptr;
};

struct VMFastInstr {
  const void* handler = nullptr;  // the fast loop's own, filled in when it first walks the code
  const VMFastInstr* nextEntry = nullptr;  // at[next]
  const VMFastInstr* jumpEntry = nullptr;  // at[jump]
  uint8_t kind = kFastSlow;
  uint8_t op = 0;  // the operation (of the fused group)
  uint8_t t1 = 0, t2 = 0;
  uint32_t pc = 0;      // byte offset of the (first) instruction
  uint32_t next = 0;    // entry index of what follows the instruction or group
  uint32_t jump = 0;    // branch target, as an entry index (checked against the length)
  uint32_t ref = 0;     // variable reference operand
  int32_t imm = 0;      // immediate of the word
  int32_t id = 0;       // variable identifier
  int32_t indexId = 0;  // the local holding the index of an element access
  uint32_t lastPc = 0;  // the group's last instruction, where its errors are reported
  int32_t storeId = 0;  // kFastLocalOpElement: the local both read and written
  uint32_t bits = 0;    // 4-byte constant; width for popz/dup
  bool kIsDouble = false;
  bool rightIsLocal = false;  // kFastLocalCmpBranch: the right operand is the local `indexId`
  bool viaBranch = false;     // a `b` to this kind of entry, which takes its place: counts the b's branch first
  int8_t leftArgument = -1;   // kFastLocalCmpBranch, kFastLocalOpK: the left operand is argumentN, not the local `id`
  bool branchIfTrue = false;  // bt (else bf)
  double k = 0;         // numeric constant of a fused group
  // The fast loop's caches of the variables the entry names (`id`, `indexId`).
  mutable VMNodeCache cache, indexCache, storeCache;
  // The slots (VMFastCode::localNodes) of the locals `id`, `indexId` and `storeId`
  // where the entry reads them as locals; -1 where it does not.
  int32_t idSlot = -1, indexSlot = -1, storeSlot = -1;
};

struct VMFastCode {
  const uint8_t* code = nullptr;
  uint32_t length = 0;
  const VMStrings* strings = nullptr;
  // [pc / 4]: length / 4 + 1 entries. A cache of the runtime's own, kept out of
  // the game's memory figures.
  std::vector<VMFastInstr> at;
  bool bound = false;      // handler addresses filled in
  // One slot per distinct local the entries read or write: the node found for it
  // in `localsList`, bound while that list keeps `localsStamp` (null: not looked
  // up yet, or not declared when last looked up).
  uint32_t localSlots = 0;
  std::vector<VariableNode*> localNodes;
  const CVariableList* localsList = nullptr;
  uint64_t localsStamp = 0;
};

// A translation takes some 40 times the bytes of its code: a code entry larger
// than this (none a game needs; a damaged or hostile file may claim one) runs
// through the checked loop instead.
constexpr uint32_t kMaxTranslatedCode = 4u << 20;

// The buffer's translation, made on first use and again whenever its code,
// length or string table changed since.
const VMFastCode& VM_Retranslate(const VMBuffer& buffer);
inline const VMFastCode& VM_FastCode(const VMBuffer& buffer) {
  const VMFastCode* t = buffer.translation;
  if (t && t->code == buffer.code && t->length == buffer.length && t->strings == buffer.strings) return *t;
  return VM_Retranslate(buffer);
}
