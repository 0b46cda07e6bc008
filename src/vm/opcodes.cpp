/*
 * Builds at compile time a 256-entry table that gives each opcode its mnemonic, written format and
 * assembly argument kind, plus a 16-entry table of type suffixes. Lookups run both ways: from an
 * opcode or type byte to text, and from text back to a number by linear search. Opcodes not listed
 * keep a null mnemonic and the Unknown format. VMStrings::Text turns a string index into text
 * through a table of 32-bit record offsets.
 */
#include "vm/opcodes.h"

#include <cstring>

#include "core/bytes.h"
#include "vm/vm.h"

namespace {
struct OpTable {
  VMOpInfo ops[256];
  constexpr OpTable() : ops{} {
    // Every slot starts as unknown, so an opcode not listed below reports a null mnemonic and
    // VM_FindOpcode never returns it.
    for (VMOpInfo& o : ops) o = {nullptr, VMFormat::Unknown, VMArg::None};
    // The arithmetic, bitwise and comparison opcodes all take two type suffixes and no argument,
    // so one helper fills them all.
    auto two = [&](uint8_t op, const char* m) { ops[op] = {m, VMFormat::TwoTypes, VMArg::None}; };
    two(kOpConv, "conv");
    two(kOpMul, "mul");
    two(kOpDiv, "div");
    two(kOpRem, "rem");
    two(kOpMod, "mod");
    two(kOpAdd, "add");
    two(kOpSub, "sub");
    two(kOpAnd, "and");
    two(kOpOr, "or");
    two(kOpXor, "xor");
    two(kOpShl, "shl");
    two(kOpShr, "shr");
    two(kOpSlt, "slt");
    two(kOpSle, "sle");
    two(kOpSeq, "seq");
    two(kOpSne, "sne");
    two(kOpSge, "sge");
    two(kOpSgt, "sgt");
    ops[kOpNeg] = {"neg", VMFormat::OneType, VMArg::None};
    ops[kOpNot] = {"not", VMFormat::OneType, VMArg::None};
    ops[kOpPop] = {"pop", VMFormat::TwoTypes, VMArg::Pop};
    ops[kOpDup] = {"dup", VMFormat::OneType, VMArg::Immediate};
    ops[kOpRet] = {"ret", VMFormat::OneType, VMArg::None};
    ops[kOpExit] = {"exit", VMFormat::OneType, VMArg::None};
    ops[kOpPopz] = {"popz", VMFormat::OneType, VMArg::None};
    ops[kOpB] = {"b", VMFormat::Branch, VMArg::Target};
    ops[kOpBt] = {"bt", VMFormat::Branch, VMArg::Target};
    ops[kOpBf] = {"bf", VMFormat::Branch, VMArg::Target};
    ops[kOpPushEnv] = {"pushenv", VMFormat::Branch, VMArg::Target};
    ops[kOpPopEnv] = {"popenv", VMFormat::Branch, VMArg::Target};
    ops[kOpPush] = {"push", VMFormat::OneType, VMArg::Push};
    ops[kOpCall] = {"call", VMFormat::OneType, VMArg::Call};
    ops[kOpBreak] = {"break", VMFormat::OneType, VMArg::Immediate};
  }
};
constexpr OpTable kTable;

// Indexed by type byte, matching VMType values 0 to 6 and 15; the gaps are null, so VM_TypeSuffix
// gives null for those bytes.
constexpr const char* kSuffixes[16] = {"d", "f", "i", "l", "b", "v", "s", nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, "e"};
}  // namespace

const VMOpInfo& VM_OpInfo(uint8_t opcode) { return kTable.ops[opcode]; }

int VM_FindOpcode(const char* mnemonic, int length) {
  for (int op = 0; op < 256; ++op) {
    const char* m = kTable.ops[op].mnemonic;
    // The lengths must match before the bytes are compared, so input "bt" does not match "b". The
    // first match in opcode order wins.
    if (m && static_cast<int>(std::strlen(m)) == length && std::memcmp(m, mnemonic, length) == 0) return op;
  }
  return -1;
}

// Type bytes of 16 and above would fall outside the 16-slot table, so they give null.
const char* VM_TypeSuffix(uint8_t type) { return type < 16 ? kSuffixes[type] : nullptr; }

int VM_FindTypeSuffix(char c) {
  // Only the first character is compared, since every suffix in the table is one letter.
  for (int t = 0; t < 16; ++t)
    if (kSuffixes[t] && kSuffixes[t][0] == c) return t;
  return -1;
}

const char* VMStrings::Text(uint32_t index) const {
  // An index past count, or a missing record table, gives null.
  if (index >= count || !records) return nullptr;
  uint32_t record = ByteView::Load32(records + 4ull * index);
  // A zero record marks an absent string; otherwise the text begins 4 bytes past the record's
  // offset from base.
  return record ? reinterpret_cast<const char*>(base + record + 4) : nullptr;
}
