// Variables, `with`, calls and returns: the general forms of push.v, pop, dup,
// pushenv/popenv, call and the script frames, shared by both loops.
#pragma once
#include "code/functions.h"
#include "core/console.h"
#include "variable/locals.h"
#include "vm/exec_state.h"
#include "vm/stack.h"

namespace vm_internal {

// ---- Variables ------------------------------------------------------------------

// The target and array index of a variable reference, popped as the flags ask.
bool PopReference(VMExecState& st, uint32_t operand, int32_t immediate, int32_t& target, int32_t& index);
// push.v with its reference on the stack as the operand asks.
bool PushVariable(VMExecState& st, uint32_t operand, int32_t immediate);
bool ReportPushFailure(VMExecState& st, int32_t target, int32_t id, int32_t index);
// pop.t1.t2 (pop.e rearranges the stack).
bool PopVariable(VMExecState& st, uint8_t t1, uint8_t t2, uint32_t operand, int32_t immediate);
bool ReportPopFailure(VMExecState& st, int32_t id);
// dup.type n.
bool Dup(VMExecState& st, uint8_t type, int32_t n);

// ---- with -----------------------------------------------------------------------

// Returns the branch target or -1 to go on; -2 after an error.
int64_t DoPushEnv(VMExecState& st, int64_t endTarget);
// Returns true to jump back to the block start; sets ok false after an error.
bool DoPopEnv(VMExecState& st, bool leave, bool& ok);

// ---- Calls ----------------------------------------------------------------------

inline void SwitchTo(VMExecState& st, const VMBuffer* code, const char* name, const VMBuffer* debugInfo,
              const char* source) {
  st.buffer = code;
  st.code = code->code;
  st.length = code->length;
  st.name = name;
  st.debugInfo = debugInfo;
  st.source = source;
  st.pc = 0;
}

// Pops n argument Values into an aligned array of at least `minimum` slots
// (handlers that read more arguments than they got see Real 0, never memory
// beyond the call).
struct ArgumentBlock {
  Value local[16];
  Value* args = local;
  int32_t slots = 0;
  ~ArgumentBlock() {
    for (int32_t i = 0; i < slots; ++i) Value_Free(&args[i]);
    if (args != local) MemFree(args);
  }
};

inline bool PopArguments(VMExecState& st, int32_t n, int32_t minimum, ArgumentBlock& block) {
  if (n < 0) return Fail(st, "DoCall :: Execution Engine type error");
  if (!Has(st, 16u * static_cast<uint32_t>(n))) return Underflow(st);
  for (int32_t i = 0; i < n; ++i)
    if (st.tp[4 * i] != kTagValueStart) return Fail(st, "DoCall :: Execution Engine type error");
  int32_t slots = n > minimum ? n : minimum;
  if (slots > 16) block.args = static_cast<Value*>(MEM_ALLOC_CLEAR(16u * static_cast<uint32_t>(slots)));
  else std::memset(block.local, 0, sizeof block.local);
  std::memcpy(block.args, st.sp, 16u * static_cast<uint32_t>(n));
  block.slots = slots;
  MoveStack(st, static_cast<int32_t>(16u * static_cast<uint32_t>(n)));
  return true;
}

bool CallBuiltin(VMExecState& st, int32_t id, int32_t n);
bool CallExtension(VMExecState& st, int32_t id, int32_t n);

__attribute__((always_inline)) inline bool CallScript(VMExecState& st, int32_t index, int32_t n, uint32_t callPc) {
  const VMBuffer* code = nullptr;
  const VMBuffer* debugInfo = nullptr;
  const char* name = nullptr;
  const char* source = nullptr;
  if (!g_scripts || !g_scripts(index, &code, &name, &debugInfo, &source))
    return Fail(st, "call to non-existent script\n");
  if (!code || code->length == 0 || !code->code) {
    ArgumentBlock block;
    if (!PopArguments(st, n, 0, block)) return false;
    PushValue(st, Value{});
    return true;
  }
  if (n < 0) return Fail(st, "DoCall :: Execution Engine type error");
  if (!Has(st, 16u * static_cast<uint32_t>(n))) return Underflow(st);
  for (int32_t i = 0; i < n; ++i)
    if (st.tp[4 * i] != kTagValueStart) return Fail(st, "DoCall :: Execution Engine type error");
  if (st.depth >= kMaxCallDepth) {
    StackOverflow(st);
    return false;
  }
  if (g_trace) OutputConsole.Output("script call = %s\n", name ? name : "");
  // Frames stay allocated after a return: the next call at that depth fills one
  // in place instead of making and zeroing a new one.
  if (st.frames.size() <= static_cast<size_t>(st.depth)) st.frames.emplace_back();
  VMCallFrame& f = st.frames[static_cast<size_t>(st.depth)];
  f.pc = st.pc;
  f.callPc = callPc;
  f.self = st.self;
  f.other = st.other;
  f.code = st.buffer;
  f.debugInfo = st.debugInfo;
  f.source = st.source;
  f.name = st.name;
  f.argumentCount = Variable_ArgumentCount();
  f.floorDistance = st.FloorDistance();
  f.locals = st.locals;
  Value* arguments = Variable_Arguments();
  const int32_t inUse = Variable_ArgumentsInUse();
  f.argumentsInUse = inUse;
  // Element loops: a call saves and passes few slots.
  for (int32_t i = 0; i < inUse; ++i) {
    f.arguments[i] = arguments[i];
    arguments[i] = Value{};
  }
  int32_t kept = n < kMaxArguments ? n : kMaxArguments;
  for (int32_t i = 0; i < kept; ++i) std::memcpy(&arguments[i], st.sp + 16 * i, 16);
  Variable_SetArgumentsInUse(kept);
  for (int32_t i = kept; i < n; ++i) {
    Value extra;
    std::memcpy(&extra, st.sp + 16 * i, 16);
    Value_Free(&extra);
  }
  MoveStack(st, static_cast<int32_t>(16u * static_cast<uint32_t>(n)));
  st.floor = st.sp;
  Variable_SetArgumentCount(kept);
  st.locals = Variable_PushLocalsInline();
  ++st.depth;
  SwitchTo(st, code, name, debugInfo, source);
  return true;
}

// Returns from the running script with `result` (owned) as its value.
__attribute__((always_inline)) inline void Return(VMExecState& st, Value result) {
  if (st.sp != st.floor) ReleaseTo(st, st.floor);
  VMCallFrame& f = st.frames[static_cast<size_t>(st.depth) - 1];
  Variable_PopLocalsInline();
  Value* arguments = Variable_Arguments();
  const int32_t inUse = Variable_ArgumentsInUse();
  for (int i = 0; i < inUse; ++i) {
    Value_Free(&arguments[i]);
    arguments[i] = i < f.argumentsInUse ? f.arguments[i] : Value{};
  }
  for (int i = inUse; i < f.argumentsInUse; ++i) arguments[i] = f.arguments[i];
  Variable_SetArgumentsInUse(f.argumentsInUse);
  Variable_SetArgumentCount(f.argumentCount);
  st.locals = f.locals;
  st.self = f.self;
  st.other = f.other;
  SwitchTo(st, f.code, f.name, f.debugInfo, f.source);
  st.pc = f.pc;
  st.floor = st.Top() - f.floorDistance;
  --st.depth;
  PushValue(st, result);
}


// Ends every script call of the execution (an error, or the stack overflowed).
void UnwindAll(VMExecState& st);

}  // namespace vm_internal
