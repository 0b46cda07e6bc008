// The instruction encoding: one table of opcodes shared by the virtual machine,
// the assembler and the disassembler.
#pragma once
#include <cstdint>

enum VMType : uint8_t {
  kTypeDouble = 0,  // .d
  kTypeFloat = 1,   // .f
  kTypeInt = 2,     // .i
  kTypeLong = 3,    // .l
  kTypeBool = 4,    // .b
  kTypeVar = 5,     // .v
  kTypeString = 6,  // .s
  kTypeImm = 15,    // .e
};

// Each opcode with its stack effect, the top of the stack on the right.
enum VMOpcode : uint8_t {
  kOpConv = 0x03,       // a:t1 -> a:t2
  kOpMul = 0x04,        // a:t2 b:t1 -> a*b
  kOpDiv = 0x05,        // a:t2 b:t1 -> a/b
  kOpRem = 0x06,        // a:t2 b:t1 -> a div b (whole quotient)
  kOpMod = 0x07,        // a:t2 b:t1 -> a mod b
  kOpAdd = 0x08,        // a:t2 b:t1 -> a+b
  kOpSub = 0x09,        // a:t2 b:t1 -> a-b
  kOpAnd = 0x0A,        // a:t2 b:t1 -> a&b
  kOpOr = 0x0B,         // a:t2 b:t1 -> a|b
  kOpXor = 0x0C,        // a:t2 b:t1 -> a^b
  kOpNeg = 0x0D,        // a:t1 -> -a
  kOpNot = 0x0E,        // a:t1 -> ~a (a boolean: !a)
  kOpShl = 0x0F,        // a:t2 b:t1 -> a<<b
  kOpShr = 0x10,        // a:t2 b:t1 -> a>>b
  kOpSlt = 0x11,        // a:t2 b:t1 -> (a<b):b
  kOpSle = 0x12,        // a:t2 b:t1 -> (a<=b):b
  kOpSeq = 0x13,        // a:t2 b:t1 -> (a==b):b
  kOpSne = 0x14,        // a:t2 b:t1 -> (a!=b):b
  kOpSge = 0x15,        // a:t2 b:t1 -> (a>=b):b
  kOpSgt = 0x16,        // a:t2 b:t1 -> (a>b):b
  kOpPop = 0x41,        // pop.v: v:t2 [target:i] [index:i] -> ; pop.i: [target:i] [index:i] v:t2 -> ; pop.e: rearranges
  kOpDup = 0x82,        // e0..en:t1 -> e0..en e0..en (n = immediate)
  kOpRet = 0x9D,        // v:t1 -> (the script returns v)
  kOpExit = 0x9E,       // -> (the script returns nothing)
  kOpPopz = 0x9F,       // v:t1 ->
  kOpB = 0xB7,          // -> (jumps)
  kOpBt = 0xB8,         // c:b -> (jumps when c)
  kOpBf = 0xB9,         // c:b -> (jumps unless c)
  kOpPushEnv = 0xBB,    // target:i -> with (jumps past the block when nothing to visit)
  kOpPopEnv = 0xBC,     // with -> with (back to the block while instances remain) | -> (done)
  kOpPush = 0xC0,       // [target:i] [index:i] -> v:t1 (the reference only for push.v)
  kOpCall = 0xDA,       // a(n-1)..a0:v -> result:v (n = immediate)
  kOpBreak = 0xFF,      // -> (break -1: index:i -> index:i, checked)
};

// How an instruction is written.
enum class VMFormat : uint8_t {
  Unknown,   // not an instruction: ignored when executed
  TwoTypes,  // mnemonic.t1.t2
  OneType,   // mnemonic.t1
  Branch,    // 24-bit offset in words, no types
};

// What follows the mnemonic in assembly.
enum class VMArg : uint8_t {
  None,
  Immediate,  // the signed 16-bit immediate (dup, break, pop.e)
  Push,       // by type: constant, immediate or variable reference
  Pop,        // a variable reference (pop.e: the immediate)
  Call,       // function identifier and argument count
  Target,     // branch target
};

struct VMOpInfo {
  const char* mnemonic;  // null: unknown opcode
  VMFormat format;
  VMArg arg;
};
const VMOpInfo& VM_OpInfo(uint8_t opcode);
// The opcode of a mnemonic, -1 when unknown.
int VM_FindOpcode(const char* mnemonic, int length);

// Instruction word fields.
inline uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline uint8_t VM_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint8_t VM_Type2(uint32_t word) { return (word >> 20) & 0xF; }
inline int32_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline int32_t VM_BranchOffset(uint32_t word) { return static_cast<int32_t>(word << 8) >> 8; }
// Where the branch word at byte offset `at` leads (it may lie outside the code).
inline int64_t VM_BranchTarget(uint32_t at, uint32_t word) {
  return static_cast<int64_t>(at) + 4 * static_cast<int64_t>(VM_BranchOffset(word));
}
// slt .. sgt.
inline bool VM_IsCompare(uint8_t opcode) { return opcode >= kOpSlt && opcode <= kOpSgt; }
// popenv with this type byte leaves the `with` block at once.
constexpr uint8_t kPopEnvBreakByte = 0xF0;
inline bool VM_IsPopEnvBreak(uint32_t word) { return ((word >> 16) & 0xFF) == kPopEnvBreakByte; }

// Bytes of the operand after the word by t1, for opcodes with bit 0x40: a table,
// as the execution loop reads it once per instruction.
inline constexpr uint8_t kOperandBytesByType[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(kOperandBytesByType[kTypeDouble] == 8 && kOperandBytesByType[kTypeLong] == 8 &&
              kOperandBytesByType[kTypeString] == 4 && kOperandBytesByType[kTypeImm] == 0);
// Bytes of the operand after the word: opcode bit 0x40, sized by t1.
inline uint32_t VM_OperandSize(uint32_t word) {
  return (VM_Opcode(word) & 0x40) ? kOperandBytesByType[VM_Type1(word)] : 0;
}

// Stack entry widths on this host. A text entry holds a pointer and is 8 bytes
// wide; every instruction that consumes one knows its type.
constexpr uint32_t kTextEntryWidth = sizeof(char*);
// Width of an entry of `type`; 0 for a type byte that names no entry.
inline uint32_t VM_EntryWidth(uint8_t type) {
  switch (type) {
    case kTypeDouble:
    case kTypeLong:
      return 8;
    case kTypeFloat:
    case kTypeInt:
    case kTypeBool:
    case kTypeImm:
      return 4;
    case kTypeVar:
      return 16;
    case kTypeString:
      return kTextEntryWidth;
    default:
      return 0;
  }
}

// Type suffix without the dot ("d", "f", ...); null for a type byte without one.
const char* VM_TypeSuffix(uint8_t type);
int VM_FindTypeSuffix(char c);  // -1 when unknown

// Variable reference operands of push.v and pop.
constexpr uint32_t kVarIdMask = 0x1FFFFFFF;
constexpr uint32_t kVarTargetImmediate = 1u << 29;
constexpr uint32_t kVarTargetInstance = 1u << 30;  // 100000 is added to the target
constexpr uint32_t kVarNoIndex = 1u << 31;

inline uint32_t VM_MakeWord(uint8_t opcode, uint8_t t1, uint8_t t2, int32_t immediate) {
  return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(t2 & 0xF) << 20) |
         (static_cast<uint32_t>(t1 & 0xF) << 16) | (static_cast<uint32_t>(immediate) & 0xFFFF);
}
inline uint32_t VM_MakeBranch(uint8_t opcode, int32_t offsetWords) {
  return (static_cast<uint32_t>(opcode) << 24) | (static_cast<uint32_t>(offsetWords) & 0xFFFFFF);
}
