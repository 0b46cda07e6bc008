// The checked loop: decodes and checks every instruction each time it runs. It
// is the reference for what byte code does; the fast loop hands it any
// instruction it does not take quickly.
#include "vm/checked_loop.h"

#include <string>

#include "core/console.h"
#include "vm/disasm.h"
#include "vm/fast_paths.h"

namespace vm_internal {
namespace {

// ---- Trace ----------------------------------------------------------------------

void TraceInstruction(VMExecState& st, uint32_t word) {
  // The source line is looked up from the debug pairs for the current pc; the third number printed
  // is how many stack bytes are in use (Top minus sp).
  VMSourceLine line = VM_FindLine(st.debugInfo, st.source, st.pc);
  OutputConsole.Output("%08x(%08x) # %s@%d(%08x) : %s\n", st.pc, word, st.name ? st.name : "", line.line,
                       static_cast<uint32_t>(st.Top() - st.sp), line.text.c_str());
  // Shows up to eight 4-byte words from sp upward; a word that would reach past Top stays 0, so a
  // short stack is never read beyond its top.
  uint32_t w[8] = {};
  for (int i = 0; i < 8; ++i)
    if (st.sp + 4 * (i + 1) <= st.Top()) std::memcpy(&w[i], st.sp + 4 * i, 4);
  OutputConsole.Output("SP=%08x  %08x:%08x:%08x:%08x:%08x:%08x:%08x:%08x\n", static_cast<uint32_t>(st.sp - st.area),
                       w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  std::string text;
  VM_DisassembleLine(*st.buffer, st.pc, text);
  OutputConsole.Output("%s\n", text.c_str());
}

}  // namespace

// The hot parts of st are kept in locals. VM_SYNC writes them back before anything that reads st,
// and VM_LOAD reloads all of them, code, length and floor included, because calls and returns
// switch buffers.
bool Run(VMExecState& st, bool single) {
  uint8_t* sp = st.sp;
  uint8_t* tp = st.tp;
  uint8_t* floor = st.floor;
  const uint8_t* code = st.code;
  uint32_t length = st.length;
  uint32_t pc = st.pc;
  // Set while the instruction under a breakpoint is being re-run; the breakpoints are written back
  // once it has executed, or at finished if it failed.
  bool rewriteAfter = false;

#define VM_SYNC() (st.sp = sp, st.tp = tp, st.pc = pc)
#define VM_LOAD() (sp = st.sp, tp = st.tp, floor = st.floor, code = st.code, length = st.length, pc = st.pc)
// The run ends if the call returns false or leaves st.failed set, whichever reports the error.
#define VM_CALL(expr)          \
  do {                         \
    VM_SYNC();                 \
    bool ok_ = (expr);         \
    VM_LOAD();                 \
    if (!ok_ || st.failed) goto finished; \
  } while (0)
// The expression only records the error; its result is ignored and the run always ends.
#define VM_FAIL_WITH(expr) \
  do {                     \
    VM_SYNC();             \
    (void)(expr);          \
    goto finished;         \
  } while (0)

  for (;;) {
    // The sum is taken in 64 bits so a pc near 2^32 cannot wrap. pc below length means a partial
    // word, which is an error. Otherwise pc is at or past the end: at depth 0 the entry is
    // finished, and deeper the script returns an empty Value.
    if (__builtin_expect(static_cast<uint64_t>(pc) + 4 > length, 0)) {
      if (pc < length)
        VM_FAIL_WITH(Fail(st, "VM :: Instruction at %08x runs past the end of %s", pc, st.name ? st.name : ""));
      if (st.depth == 0) break;
      // A script ran off its end: return as exit does.
      VM_SYNC();
      Return(st, Value{});
      // In single mode this return is the one step; st already holds the caller's state, so
      // nothing needs reloading.
      if (single) return false;
      VM_LOAD();
      continue;
    }
    // Pushes go toward st.area. When fewer than kStackHeadroom bytes are left, the stack is grown
    // before the instruction runs, so the pushes below do not check for room themselves.
    if (__builtin_expect(static_cast<uint32_t>(sp - st.area) < kStackHeadroom, 0)) {
      VM_SYNC();
      if (!Grow(st, 0)) {
        StackOverflow(st);
        goto finished;
      }
      VM_LOAD();
    }
    // instrPc is set so the debugger sees the instruction about to run; the state is reloaded
    // because the debugger may change it.
    if (__builtin_expect(g_debugger != nullptr, 0) && g_debugger->BreakNext()) {
      VM_SYNC();
      st.instrPc = pc;
      g_debugger->BreakLoop();
      VM_LOAD();
    }
    const uint32_t at = pc;
    uint32_t word = ReadU32(code + pc);
    const uint8_t op = VM_Opcode(word);
    const uint8_t t1 = VM_Type1(word);
    const uint8_t t2 = VM_Type2(word);
    // Only opcodes with bit 0x40 carry an operand, and its size comes from the t1 table; other
    // opcodes are 4 bytes long.
    const uint32_t operandSize = (op & 0x40) ? kOperandBytesByType[t1] : 0;
    // The subtraction cannot underflow, since the check above ensures that pc + 4 <= length.
    if (__builtin_expect(length - pc - 4 < operandSize, 0))
      VM_FAIL_WITH(Fail(st, "VM :: Operand at %08x runs past the end of %s", pc + 4, st.name ? st.name : ""));
    if (__builtin_expect(g_traceInstructions, 0)) {
      VM_SYNC();
      TraceInstruction(st, word);
    }
    const uint8_t* operand = code + pc + 4;
    // pc moves past the instruction before it executes: branches overwrite it, and a call saves it
    // as the return point. at keeps the instruction start for errors, branch targets and callPc.
    pc += 4 + operandSize;
    st.instrPc = at;

    switch (op) {
      case kOpPush: {
        switch (t1) {
          case kTypeImm:
          case kTypeInt:
          case kTypeBool:
          case kTypeFloat: {
            // A 32-bit push takes one 4-byte slot tagged as a number; kTypeImm takes its value
            // from the word's immediate field rather than from an operand.
            uint32_t v = t1 == kTypeImm ? static_cast<uint32_t>(VM_Immediate(word)) : ReadU32(operand);
            MoveStack(sp, tp, -4);
            *tp = kTagNumber;
            std::memcpy(sp, &v, 4);
            break;
          }
          case kTypeDouble:
          case kTypeLong:
            // An 8-byte value takes two slots, and both tags are set.
            MoveStack(sp, tp, -8);
            tp[0] = tp[1] = kTagNumber;
            std::memcpy(sp, operand, 8);
            break;
          case kTypeString: {
            const uint32_t index = ReadU32(operand);
            // The index is checked against this buffer's string table, and the text is duplicated
            // so the stack owns its own copy.
            const VMStrings* strings = st.buffer->strings;
            if (!strings || index >= strings->count)
              VM_FAIL_WITH(Fail(st, "VM :: String operand %u at %08x is not in the string table of %s", index, at,
                                st.name ? st.name : ""));
            VM_SYNC();
            PushText(st, Text_Duplicate(strings->Text(index)));
            VM_LOAD();
            break;
          }
          case kTypeVar:
            // Unless tracing, the fast path is tried first. kFastDone means it finished,
            // kFastReadFailed is reported with the reference it decoded, and any other result
            // falls through to the general PushVariable.
            if (!g_traceInstructions) {
              FastReference r;
              const FastResult f = FastPushVariable(st, sp, tp, floor, ReadU32(operand), VM_Immediate(word), r);
              if (f == kFastDone) break;
              if (f == kFastReadFailed) VM_FAIL_WITH(ReportPushFailure(st, r.target, r.id, r.index));
            }
            VM_CALL(PushVariable(st, ReadU32(operand), VM_Immediate(word)));
            break;
          default:
            VM_FAIL_WITH(Fail(st, "VM :: Bad type byte %u in %s", t1, st.name ? st.name : ""));
        }
        break;
      }
      case kOpPop:
        // Only the variable form with a 4-byte operand has a fast path; every other pop goes
        // through PopVariable.
        if (t1 == kTypeVar && operandSize == 4 && !g_traceInstructions) {
          int32_t failedId;
          const FastResult f = FastPopVariable(st, sp, tp, floor, t2, ReadU32(operand), VM_Immediate(word), failedId);
          if (f == kFastDone) break;
          if (f == kFastWriteFailed) VM_FAIL_WITH(ReportPopFailure(st, failedId));
        }
        VM_CALL(PopVariable(st, t1, t2, operandSize == 4 ? ReadU32(operand) : 0, VM_Immediate(word)));
        break;
      case kOpAdd:
      case kOpSub:
      case kOpMul:
        if (t1 == kTypeDouble && t2 == kTypeDouble) {
          // Fast path: two doubles.
          if (floor - sp < 16) VM_FAIL_WITH(Underflow(st));
          // The right operand is at sp and the left at sp+8. All four tag bytes must be zero,
          // which is checked with one 32-bit read. For example, sub with l=5 and r=2 drops 8 bytes
          // and leaves 3.0.
          uint32_t tags;
          std::memcpy(&tags, tp, 4);
          if (tags != 0) VM_FAIL_WITH(Mismatch(st, kTypeDouble));
          double r = ReadF64(sp), l = ReadF64(sp + 8);
          double v = op == kOpAdd ? l + r : op == kOpSub ? l - r : l * r;
          MoveStack(sp, tp, 8);
          std::memcpy(sp, &v, 8);
          break;
        }
        if (t1 == kTypeInt && t2 == kTypeInt) {
          if (floor - sp < 8) VM_FAIL_WITH(Underflow(st));
          if ((tp[0] | tp[1]) != 0) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          // The arithmetic is unsigned, so it wraps modulo 2^32: 0x7fffffff + 1 gives 0x80000000.
          uint32_t r = ReadU32(sp), l = ReadU32(sp + 4);
          uint32_t v = op == kOpAdd ? l + r : op == kOpSub ? l - r : l * r;
          MoveStack(sp, tp, 4);
          std::memcpy(sp, &v, 4);
          break;
        }
        // Mixed or other types try FastBinary first, then the general Binary.
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpSlt:
      case kOpSle:
      case kOpSeq:
      case kOpSne:
      case kOpSge:
      case kOpSgt:
        if (t1 == t2 && (t1 == kTypeInt || t1 == kTypeDouble)) {
          // Fast path: two integers or two doubles.
          const uint32_t w = t1 == kTypeInt ? 4 : 8;
          // w is the width of one operand, so both operands need 2*w bytes, and every 4-byte tag
          // must be a number.
          if (static_cast<uint32_t>(floor - sp) < 2 * w) VM_FAIL_WITH(Underflow(st));
          bool clean = true;
          for (uint32_t i = 0; i < 2 * w / 4; ++i) clean = clean && tp[i] == kTagNumber;
          if (!clean) VM_FAIL_WITH(Mismatch(st, t1));
          double d;
          if (t1 == kTypeInt) {
            // The comparison works on the difference left minus right; for ints it is taken in 32
            // bits and read as signed before being widened to double.
            d = static_cast<int32_t>(ReadU32(sp + 4) - ReadU32(sp));
          } else {
            d = ReadF64(sp + 8) - ReadF64(sp);
          }
          // The relation is op - kOpSlt, so the comparison opcodes must keep the order of
          // CompareRelation. The epsilon lets nearly equal doubles compare as equal.
          const bool r = Math_CompareDifference(static_cast<CompareRelation>(op - kOpSlt), d, Math_GetEpsilon());
          // Both operands are replaced by one 4-byte bool: 4 bytes are dropped for ints and 12 for
          // doubles.
          MoveStack(sp, tp, 2 * w - 4);
          *tp = kTagNumber;
          const uint32_t b = r ? 1 : 0;
          std::memcpy(sp, &b, 4);
          break;
        }
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpDiv:
      case kOpMod:
        if (FastBinary(sp, tp, floor, op, t1, t2)) break;
        VM_CALL(Binary(st, op, t1, t2));
        break;
      // These opcodes have no fast path.
      case kOpRem:
      case kOpAnd:
      case kOpOr:
      case kOpXor:
      case kOpShl:
      case kOpShr:
        VM_CALL(Binary(st, op, t1, t2));
        break;
      case kOpNeg:
        VM_CALL(Negate(st, t1));
        break;
      case kOpNot:
        VM_CALL(Complement(st, t1));
        break;
      case kOpConv:
        if (t1 == kTypeInt && t2 == kTypeBool) {
          if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
          if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          // The int becomes a bool in place: 7 becomes 1 and 0 stays 0.
          const uint32_t b = ReadU32(sp) != 0 ? 1 : 0;
          std::memcpy(sp, &b, 4);
          break;
        }
        // A Value is 16 bytes whose first tag is kTagValueStart. A kind of 0 in the low bits of
        // its first word is taken as Real, with the double at +8. The result is truncated by
        // TruncToInt32, and 12 bytes are dropped so a 4-byte int remains.
        if (t1 == kTypeVar && t2 == kTypeInt && floor - sp >= 16 && *tp == kTagValueStart &&
            (ReadU32(sp) & kValueKindMask) == 0) {
          // A Real Value to an index.
          const int32_t i = TruncToInt32(ReadF64(sp + 8));
          MoveStack(sp, tp, 12);
          *tp = kTagNumber;
          std::memcpy(sp, &i, 4);
          break;
        }
        // The stack grows by 12 so the 4-byte int slot becomes a 16-byte Value holding the Real.
        if (t1 == kTypeInt && t2 == kTypeVar && floor - sp >= 4 && *tp == kTagNumber) {
          const Value v = Value_Real(static_cast<int32_t>(ReadU32(sp)));
          MoveStack(sp, tp, -12);
          PutValue(sp, tp, v);
          break;
        }
        VM_CALL(Conv(st, t1, t2));
        break;
      case kOpPopz: {
        // Variables and strings own resources and must be released by PopDiscard. Plain numbers
        // are dropped once their first and last tags are checked; for a double (w=8) those are
        // tp[0] and tp[1].
        const uint32_t w = t1 == kTypeVar || t1 == kTypeString ? 0 : VM_EntryWidth(t1);
        if (w) {
          if (static_cast<uint32_t>(floor - sp) < w) VM_FAIL_WITH(Underflow(st));
          if (tp[0] != kTagNumber || tp[w / 4 - 1] != kTagNumber) VM_FAIL_WITH(Mismatch(st, t1));
          MoveStack(sp, tp, w);
          break;
        }
        VM_CALL(PopDiscard(st, t1));
        break;
      }
      case kOpDup: {
        const uint32_t w = t1 == kTypeVar || t1 == kTypeString ? 0 : VM_EntryWidth(t1);
        // Only dup 0 of a single number entry is taken here: the w bytes now just above sp are
        // copied down and tagged as numbers.
        if (w && VM_Immediate(word) == 0 && static_cast<uint32_t>(floor - sp) >= w && tp[0] == kTagNumber &&
            tp[w / 4 - 1] == kTagNumber) {
          // Fast path: one number entry.
          MoveStack(sp, tp, -static_cast<int32_t>(w));
          std::memcpy(sp, sp + w, w);
          std::memset(tp, kTagNumber, w / 4);
          break;
        }
        VM_CALL(Dup(st, t1, VM_Immediate(word)));
        break;
      }
      case kOpB: {
        // CountBranch reports its own failure, so VM_FAIL_WITH(0) only syncs and leaves.
        if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
        const int64_t target = VM_BranchTarget(at, word);
        // A target equal to length is allowed; the end check at the top of the loop then ends the
        // entry or returns from the script.
        if (target < 0 || target > length) VM_FAIL_WITH(BranchOutside(st, at, target));
        pc = static_cast<uint32_t>(target);
        break;
      }
      case kOpBt:
      case kOpBf: {
        if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
        // The bool is popped whether or not the branch is taken: bt jumps on non-zero, bf on zero.
        if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
        if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeBool));
        uint32_t b = ReadU32(sp);
        MoveStack(sp, tp, 4);
        if ((b != 0) == (op == kOpBt)) {
          const int64_t target = VM_BranchTarget(at, word);
          if (target < 0 || target > length) VM_FAIL_WITH(BranchOutside(st, at, target));
          pc = static_cast<uint32_t>(target);
        }
        break;
      }
      case kOpPushEnv: {
        // The target is the end of the with block. DoPushEnv returns -1 to go on, a non-negative
        // pc to jump to, or -2 after an error.
        const int64_t end = VM_BranchTarget(at, word);
        if (end < 0 || end > length) VM_FAIL_WITH(BranchOutside(st, at, end));
        VM_SYNC();
        int64_t jump = DoPushEnv(st, end);
        VM_LOAD();
        if (jump == -2) goto finished;
        if (jump >= 0) {
          // Counted like a branch: corrupt code can loop through with blocks too.
          if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
          pc = static_cast<uint32_t>(jump);
        }
        break;
      }
      case kOpPopEnv: {
        const bool leave = VM_IsPopEnvBreak(word);
        // The break form does not jump back, so its target is checked only when the block may
        // repeat from its start.
        const int64_t start = VM_BranchTarget(at, word);
        if (!leave && (start < 0 || start > length)) VM_FAIL_WITH(BranchOutside(st, at, start));
        VM_SYNC();
        bool ok;
        bool again = DoPopEnv(st, leave, ok);
        VM_LOAD();
        if (!ok) goto finished;
        if (again) {
          if (!CountBranch(st, sp, tp, at)) VM_FAIL_WITH(0);
          pc = static_cast<uint32_t>(start);
        }
        break;
      }
      case kOpCall: {
        // The id range selects the callee: from kScriptFunctionBase up to kExtensionFunctionBase
        // it is a script (base+3 is script 3), from there up it is an extension, and below it is a
        // builtin. at is passed as the call site.
        if (t1 != kTypeInt) VM_FAIL_WITH(Fail(st, "DoCall :: Execution Engine type error"));
        const int32_t id = static_cast<int32_t>(ReadU32(operand));
        const int32_t n = VM_Immediate(word);
        if (id >= kScriptFunctionBase && id < kExtensionFunctionBase) {
          VM_CALL(CallScript(st, id - kScriptFunctionBase, n, at));
        } else if (id >= kExtensionFunctionBase) {
          VM_CALL(CallExtension(st, id - kExtensionFunctionBase, n));
        } else {
          VM_CALL(CallBuiltin(st, id, n));
        }
        break;
      }
      case kOpRet:
      case kOpExit: {
        VM_SYNC();
        Value result{};
        // ret pops its typed result into a Value; exit returns an empty Value.
        if (op == kOpRet && !PopAsValue(st, t1, result)) goto finished;
        if (st.depth == 0) {
          // The value stays on the stack as the entry's result.
          if (op == kOpRet) PushValue(st, result);
          // Setting pc to length makes the end check at the top of the loop stop the run.
          st.pc = length;
        } else {
          Return(st, result);
        }
        // After Return this loads the caller's code, pc and floor.
        VM_LOAD();
        break;
      }
      case kOpBreak: {
        // With an immediate of -1, the int on top is checked as an array index (0 to
        // kArrayLimit-1) and left on the stack. With 0 and a debugger attached it is a breakpoint,
        // and any other value does nothing.
        const int32_t imm = VM_Immediate(word);
        if (imm == -1) {
          if (floor - sp < 4) VM_FAIL_WITH(Underflow(st));
          if (*tp != kTagNumber) VM_FAIL_WITH(Mismatch(st, kTypeInt));
          int32_t index = static_cast<int32_t>(ReadU32(sp));
          if (index < 0) VM_FAIL_WITH(Fail(st, "Array index must be +'ve"));
          if (index >= kArrayLimit) VM_FAIL_WITH(Fail(st, "Array index must be < %d", kArrayLimit));
        } else if (imm == 0 && g_debugger) {
          // Step back, let the debugger run with the original instructions in
          // place, then execute what is now there before the breakpoints return.
          VM_SYNC();
          st.pc = at;
          g_debugger->RestoreBreakpoints();
          g_debugger->BreakLoop();
          VM_LOAD();
          // The word at the breakpoint is read again after the debugger returns. If it is still a
          // break, pc skips past it. Otherwise the restored instruction runs from at, and the
          // continue skips the single-step return, so that instruction becomes the step.
          uint32_t now = ReadU32(code + at);
          if (VM_Opcode(now) == kOpBreak && VM_Immediate(now) == 0) {
            pc = at + 4;  // still a break: nothing to re-run
            g_debugger->RewriteBreakpoints();
          } else {
            pc = at;
            rewriteAfter = true;
            continue;
          }
        }
        break;
      }
      default:
        break;  // not an instruction: skipped
    }
    // Breakpoints are rewritten only after the re-run instruction has completed.
    if (rewriteAfter) {
      rewriteAfter = false;
      if (g_debugger) g_debugger->RewriteBreakpoints();
    }
    if (single) {
      VM_SYNC();
      return false;
    }
  }
// Normal ends and failures both arrive here; true means the entry is over.
finished:
  VM_SYNC();
  if (rewriteAfter && g_debugger) g_debugger->RewriteBreakpoints();
  return true;
#undef VM_SYNC
#undef VM_LOAD
#undef VM_CALL
#undef VM_FAIL_WITH
}

}  // namespace vm_internal
