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

enum VMOpcode : uint8_t {
  kOpConv = 0x03,
  kOpMul = 0x04,
  kOpDiv = 0x05,
  kOpRem = 0x06,
  kOpMod = 0x07,
  kOpAdd = 0x08,
  kOpSub = 0x09,
  kOpAnd = 0x0A,
  kOpOr = 0x0B,
  kOpXor = 0x0C,
  kOpNeg = 0x0D,
  kOpNot = 0x0E,
  kOpShl = 0x0F,
  kOpShr = 0x10,
  kOpSlt = 0x11,
  kOpSle = 0x12,
  kOpSeq = 0x13,
  kOpSne = 0x14,
  kOpSge = 0x15,
  kOpSgt = 0x16,
  kOpPop = 0x41,
  kOpDup = 0x82,
  kOpRet = 0x9D,
  kOpExit = 0x9E,
  kOpPopz = 0x9F,
  kOpB = 0xB7,
  kOpBt = 0xB8,
  kOpBf = 0xB9,
  kOpPushEnv = 0xBB,
  kOpPopEnv = 0xBC,
  kOpPush = 0xC0,
  kOpCall = 0xDA,
  kOpBreak = 0xFF,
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
