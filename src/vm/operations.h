// Operations and conversions of the checked loop: the general forms of the
// arithmetic, comparison, bitwise, unary and conv instructions on every pair of
// entry types, with the run-time errors they report.
#pragma once
#include "vm/exec_state.h"

namespace vm_internal {

// A divisor closer to zero than this divides by zero.
constexpr double kDivideEpsilon = 1e-10;

// Pops an entry of `type` as a Value (numbers become Real, a text a String).
bool PopAsValue(VMExecState& st, uint8_t type, Value& out);
// Discards the top entry of `type`.
bool PopDiscard(VMExecState& st, uint8_t type);
// The binary instruction `op` (arithmetic, bitwise or comparison) on t1 (top) and t2.
bool Binary(VMExecState& st, uint8_t op, uint8_t t1, uint8_t t2);
// neg and not on an entry of `type`.
bool Negate(VMExecState& st, uint8_t type);
bool Complement(VMExecState& st, uint8_t type);
// conv.from.to.
bool Conv(VMExecState& st, uint8_t from, uint8_t to);

}  // namespace vm_internal
