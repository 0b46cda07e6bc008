/*
 * Runs the VM instructions that read and write variables, rearrange and duplicate stack entries,
 * enter and leave with blocks, and call builtin or extension functions. The stack is a byte area:
 * pushing moves st.sp down toward lower addresses, and floor minus sp is the size in use.
 * Alongside it, st.tp holds one tag byte per 4-byte word marking where each entry starts, so
 * multiword entries are checked as a whole. A with block keeps its saved self and other and its
 * pending instances in an env record on the stack, from DoPushEnv until DoPopEnv removes it.
 */
#include "vm/calls.h"

#include <cstring>

#include "core/memory.h"
#include "value/report.h"
#include "vm/operations.h"

namespace vm_internal {

// ---- Variables ------------------------------------------------------------------

// The target and array index of a variable reference, popped as the flags ask.
bool PopReference(VMExecState& st, uint32_t operand, int32_t immediate, int32_t& target, int32_t& index) {
  // The index sits above the target, so it is popped first; with kVarNoIndex set, the whole value
  // is meant.
  index = kWholeValue;
  if (!(operand & kVarNoIndex) && !PopI(st, index)) return false;
  if (operand & kVarTargetImmediate) {
    target = immediate;
    // Undoes the assembler's encoding: a target written as kFirstInstanceId + 5 arrives as
    // immediate 5 with the instance flag set.
    if (operand & kVarTargetInstance) target += kFirstInstanceId;
  } else if (!PopI(st, target)) {
    return false;
  }
  return true;
}


bool PushVariable(VMExecState& st, uint32_t operand, int32_t immediate) {
  int32_t target, index;
  if (!PopReference(st, operand, immediate, target, index)) return false;
  const int32_t id = static_cast<int32_t>(operand & kVarIdMask);
  Value v{};
  // v is pushed whether or not the read succeeded, so the value is in place on the stack before a
  // failure is reported.
  bool ok = Variable_GetTarget(st.self, st.other, target, id, index, &v);
  if (g_traceInstructions) {
    OutputConsole.Output("getting variable oind=%d, varind=%d, arrind=%d - global=%08x(%d)(%d)\n", target, id, index,
                         0u, Variable_IsGlobalVar(id) ? 1 : 0, target == kTargetGlobal ? 1 : 0);
    if (target == kTargetGlobal) OutputConsole.Output("OBJECT_GLOBAL\n");
    OutputConsole.Output("%s == ", Variable_GetName(id));
    if (v.IsString()) OutputConsole.Output("\"%s\"\n", v.text ? v.text : "null");
    else OutputConsole.Output("%f\n", v.AsReal());
  }
  PushValue(st, v);
  if (ok) return true;
  return ReportPushFailure(st, target, id, index);
}

bool ReportPushFailure(VMExecState& st, int32_t target, int32_t id, int32_t index) {
  // CVariableList Get and Set clear this flag at their start, so when it is set it separates an
  // index error from a plain failed read.
  if (ArrayIndexError.failed)
    return Fail(st, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                ArrayIndexError.row, ArrayIndexError.column, ArrayIndexError.rowCount, ArrayIndexError.rowLength,
                target, Variable_GetName(id), id, index);
  return Fail(st, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", target, Variable_GetName(id), id, index);
}

// pop.e: lifts the top entry of width(t2), moves the k words below it up, puts
// the entry under them, then moves the stack pointer by m words.
bool Rearrange(VMExecState& st, uint8_t t2, int32_t immediate) {
  uint32_t width = VM_EntryWidth(t2);
  // The low byte is k and the high byte a signed m. Immediate 513 (0x0201) gives k 1 and m 2;
  // immediate -254 is 0xFFFFFF02 as 32 bits, giving k 2 and m -1.
  uint32_t k = static_cast<uint32_t>(immediate) & 0xFF;
  int32_t m = static_cast<int8_t>((static_cast<uint32_t>(immediate) >> 8) & 0xFF);
  if (width == 0) return Fail(st, "Pop :: Execution Error - Instruction malformed");
  // Example: an 8-byte entry with k 2 needs 16 bytes on the stack.
  uint32_t block = width + 4 * k;
  if (!Has(st, block)) return Underflow(st);
  // Neither the lifted entry nor the moved words may be cut.
  if (CutsEntry(st, st.sp + width) || CutsEntry(st, st.sp + block))
    return Fail(st, "Pop :: Execution Error - Instruction malformed");
  // Entries of up to 16 bytes, with four tag words, fit these buffers.
  uint8_t entry[16], entryTags[4];
  std::memcpy(entry, st.sp, width);
  std::memcpy(entryTags, st.tp, width / 4);
  // The k words move up to the top along with their tags, and the saved entry goes in right
  // beneath them.
  std::memmove(st.sp, st.sp + width, 4 * k);
  std::memmove(st.tp, st.tp + width / 4, k);
  std::memcpy(st.sp + 4 * k, entry, width);
  std::memcpy(st.tp + k, entryTags, width / 4);
  if (m > 0) {
    // floor - sp is the number of bytes in use, so m words can be released only if that many
    // remain.
    if (static_cast<size_t>(st.floor - st.sp) < 4u * static_cast<uint32_t>(m)) return Underflow(st);
    uint8_t* limit = st.sp + 4 * m;
    if (CutsEntry(st, limit)) return Fail(st, "Pop :: Execution Error - Instruction malformed");
    ReleaseTo(st, limit);
  } else if (m < 0) {
    uint32_t grow = 4 * static_cast<uint32_t>(-m);
    // A negative m adds -m words of zero, tagged as numbers.
    MoveStack(st, -static_cast<int32_t>(grow));
    std::memset(st.sp, 0, grow);
    std::memset(st.tp, kTagNumber, grow / 4);
  }
  return true;
}

// Declared ahead because PopVariable uses it before its definition.
bool ReportPopFailure(VMExecState& st, int32_t id);

bool PopVariable(VMExecState& st, uint8_t t1, uint8_t t2, uint32_t operand, int32_t immediate) {
  // The immediate type is the stack rearrangement, not a variable store.
  if (t1 == kTypeImm) return Rearrange(st, t2, immediate);
  if (t1 != kTypeVar && t1 != kTypeInt) return Fail(st, "Pop :: Execution Error - Instruction malformed");
  if (t2 >= 7) return Fail(st, "Pop :: Execution Engine");
  int32_t target = 0, index = kWholeValue;
  Value v{};
  // The stack order depends on the type: with kTypeVar the reference lies above the value, with
  // kTypeInt the value lies above the reference.
  if (t1 == kTypeVar) {
    if (!PopReference(st, operand, immediate, target, index)) return false;
    if (!PopAsValue(st, t2, v)) return false;
  } else {
    if (!PopAsValue(st, t2, v)) return false;
    if (!PopReference(st, operand, immediate, target, index)) {
      // The popped value is owned here, so it is released when the reference cannot be popped, and
      // after the set in every outcome.
      Value_Free(&v);
      return false;
    }
  }
  const int32_t id = static_cast<int32_t>(operand & kVarIdMask);
  bool ok = Variable_SetTarget(st.self, st.other, target, id, index, &v);
  Value_Free(&v);
  if (ok) return true;
  return ReportPopFailure(st, id);
}

bool ReportPopFailure(VMExecState& st, int32_t id) {
  if (ArrayIndexError.failed) return Fail(st, "Pop :: Execution Error - Variable index out of range %s", Variable_GetName(id));
  return Fail(st, "Pop :: Execution Error - Variable set failed %s - read only variable?", Variable_GetName(id));
}

// ---- dup ------------------------------------------------------------------------

// Duplicates the top (n + 1) entries of the instruction's width as one block.
// Owning entries inside the block are copied as what they are.
bool Dup(VMExecState& st, uint8_t type, int32_t n) {
  uint32_t width = VM_EntryWidth(type);
  if (width == 0 || n < 0) return Fail(st, "VM :: Bad dup.%s %d in %s", TypeName(type), n, st.name ? st.name : "");
  // n counts the extra entries: width 8 with n 1 copies a 16-byte block of two entries.
  uint32_t block = width * (static_cast<uint32_t>(n) + 1);
  if (!Has(st, block)) return Underflow(st);
  // For value and text types, each slot of the block must start an entry of that type.
  if (type == kTypeVar || type == kTypeString) {
    // The block must be made of entries of that type.
    uint8_t start = type == kTypeVar ? kTagValueStart : kTagTextStart;
    for (uint32_t off = 0; off < block; off += width)
      if (st.tp[off / 4] != start) return Mismatch(st, type);
  } else if (CutsEntry(st, st.sp + block)) {
    return Mismatch(st, type);
  }
  // Env records are refused because each may own the instance table that DoPopEnv frees.
  for (uint32_t w = 0; w < block / 4; ++w)
    if (st.tp[w] == kTagEnvStart) return Mismatch(st, type);
  if (!Ensure(st, block)) return false;
  uint8_t* src = st.sp;
  uint8_t* srcTags = st.tp;
  // The stack moves down by exactly block bytes, so the source and the copy lie side by side
  // without overlap.
  MoveStack(st, -static_cast<int32_t>(block));
  std::memcpy(st.sp, src, block);
  std::memcpy(st.tp, srcTags, block / 4);
  // The copied words still point at the originals' text and values, so each owning entry is
  // replaced with its own duplicate; the step then skips the rest of that entry's words.
  for (uint32_t w = 0; w < block / 4;) {
    uint8_t* at = st.sp + 4 * w;
    if (st.tp[w] == kTagTextStart) {
      char* t;
      std::memcpy(&t, at, sizeof t);
      t = Text_Duplicate(t);
      std::memcpy(at, &t, sizeof t);
      w += kTextEntryWidth / 4;
    } else if (st.tp[w] == kTagValueStart) {
      Value v, copy;
      std::memcpy(&v, at, 16);
      Value_Copy(&copy, &v);
      std::memcpy(at, &copy, 16);
      w += 4;
    } else {
      ++w;
    }
  }
  return true;
}

// ---- with -----------------------------------------------------------------------

void PushEnv(VMExecState& st, const EnvRecord& r) {
  MoveStack(st, -static_cast<int32_t>(kEnvWidth));
  std::memcpy(st.sp, &r, kEnvWidth);
  // The start tag lets DoPopEnv and Dup find the record, and the other words are marked as its
  // body.
  st.tp[0] = kTagEnvStart;
  for (uint32_t i = 1; i < kEnvWidth / 4; ++i) st.tp[i] = kTagEnv;
}

// Returns the branch target or -1 to go on; -2 after an error.
int64_t DoPushEnv(VMExecState& st, int64_t endTarget) {
  int32_t target;
  if (!PopI(st, target)) return -2;
  // The current self and other are saved first, so DoPopEnv can restore them when the block ends.
  EnvRecord r{st.self, st.other, nullptr, nullptr, 0, 0};
  switch (target) {
    case kTargetSelf:
    case kTargetUnqualified:
      st.other = st.self;
      PushEnv(st, r);
      return -1;
    case kTargetOther:
      // For other, self and other swap places for the block.
      st.self = r.savedOther;
      st.other = r.savedSelf;
      PushEnv(st, r);
      return -1;
    case kTargetNoone:
      PushEnv(st, r);
      // Noone runs no body: the record is still pushed, then execution jumps to endTarget, where
      // popenv removes it.
      return endTarget;
    case kTargetGlobal:
      Fail(st, "Cannot use global in with statement");
      return -2;
    case kTargetLocal:
      Fail(st, "Cannot use local in with statement");
      return -2;
    default:
      break;
  }
  CArray<CInstance*> found;
  if (g_instances && (target == kTargetAll || target >= 0)) g_instances->CollectWith(target, found);
  // Null entries would end the iteration early: they are not instances.
  std::erase(found, nullptr);
  if (found.empty()) {
    PushEnv(st, r);
    return endTarget;
  }
  st.other = st.self;
  const size_t k = found.size();
  // One instance needs no list; with two, the second waits in pending.
  if (k == 1) {
    st.self = found[0];
  } else if (k == 2) {
    st.self = found[0];
    r.pending = found[1];
  } else {
    // For three or more instances, the table holds a null at 0 and then all but the last, and the
    // last runs first. Example with k 3: table {null, f0, f1}, cursor 3, self f2; DoPopEnv then
    // takes f1, then f0, and the null ends the block.
    r.table = static_cast<CInstance**>(MEM_ALLOC(k * sizeof(CInstance*)));
    r.table[0] = nullptr;
    for (size_t i = 0; i + 1 < k; ++i) r.table[i + 1] = found[i];
    r.cursor = static_cast<uint32_t>(k);
    st.self = found[k - 1];
  }
  PushEnv(st, r);
  return -1;
}

// Returns true to jump back to the block start; sets ok false after an error.
bool DoPopEnv(VMExecState& st, bool leave, bool& ok) {
  ok = true;
  if (!Has(st, kEnvWidth)) {
    ok = Underflow(st);
    return false;
  }
  if (st.tp[0] != kTagEnvStart) {
    ok = Fail(st, "VM :: popenv without a with block in %s", st.name ? st.name : "");
    return false;
  }
  EnvRecord r;
  std::memcpy(&r, st.sp, kEnvWidth);
  // leave skips any remaining instances and ends the block at once.
  if (!leave) {
    if (r.table) {
      --r.cursor;
      if (CInstance* next = r.table[r.cursor]) {
        st.self = next;
        // r is a copy, so the advanced cursor is written back into the stack record.
        std::memcpy(st.sp, &r, kEnvWidth);
        return true;
      }
    } else if (r.pending) {
      st.self = r.pending;
      r.pending = nullptr;
      std::memcpy(st.sp, &r, kEnvWidth);
      return true;
    }
  }
  // Restores the self and other saved by DoPushEnv and pops the record.
  MemFree(r.table);
  st.self = r.savedSelf;
  st.other = r.savedOther;
  MoveStack(st, kEnvWidth);
  return false;
}


bool CallBuiltin(VMExecState& st, int32_t id, int32_t n) {
  BuiltinFunction* f = Function_GetBuiltin(id);
  if (!f || !f->handler) return Fail(st, "DoCall :: call to non-existent function %d", id);
  ArgumentBlock block;
  // The arguments leave the stack before the handler runs, and the result takes their place.
  if (!PopArguments(st, n, f->argumentCount, block)) return false;
  if (g_trace) OutputConsole.Output("func call = %s\n", f->name);
  CodeError_SetCallingBuiltin(f->name);
  Value result{};
  f->handler(result, st.self, st.other, n, block.args);
  PushValue(st, result);
  return true;
}

bool CallExtension(VMExecState& st, int32_t id, int32_t n) {
  ArgumentBlock block;
  if (!PopArguments(st, n, 0, block)) return false;
  Value result{};
  // Without an extension hook the result stays empty but is still pushed, so the call always
  // leaves one value.
  if (g_extensions) g_extensions(id, result, st.self, st.other, n, block.args);
  PushValue(st, result);
  return true;
}
// Ends every script call of the execution (an error, or the stack overflowed).
void UnwindAll(VMExecState& st) {
  while (st.depth > 0) Return(st, Value{});
}

}  // namespace vm_internal
