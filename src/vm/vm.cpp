// The public interface of the virtual machine: settings, executions and the
// frames of the running one. The machine itself lives beside this file:
// exec_state.h (state and limits), stack.h (stack operations), operations.cpp
// (operations and conversions), calls.cpp (variables, with, calls and returns),
// fast_paths.h (the quick forms both loops share), checked_loop.cpp (the
// reference loop) and fast_loop.cpp (the loop over the pre-decoded form).
// The stack is a byte area that grows toward lower addresses; beside it one tag
// byte per 4-byte word records which words belong to entries that own something
// (a text, a Value, a `with` record). Byte code is outside data, so every
// consuming instruction checks the tags and the floor of the running code
// before it touches an entry: a wrong type or an underflow is a fatal report,
// never a misread pointer.
#include "vm/vm.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory.h"
#include "platform/message.h"
#include "value/report.h"
#include "variable/variable.h"
#include "vm/calls.h"
#include "vm/checked_loop.h"
#include "vm/disasm.h"
#include "vm/stack.h"

namespace vm_internal {

// ---- Process-wide state ---------------------------------------------------------

VMExecState* g_current = nullptr;
int32_t g_nesting = 0;
VMScriptResolver g_scripts = nullptr;
VMExtensionCaller g_extensions = nullptr;
IVMInstances* g_instances = nullptr;
VMErrorHandler g_errorHandler = nullptr;
void (*g_pump)() = nullptr;
IVMDebugger* g_debugger = nullptr;
bool g_trace = false;
bool g_traceInstructions = false;
bool g_disassembleOnRun = false;
bool g_fastLoop = true;
uint32_t g_branchCount = 0;
uint32_t g_deepest = 0;

// ---- Errors ---------------------------------------------------------------------

void DefaultErrorHandler(const char* message) {
  CodeError_Report(true, "%s", message);
  std::fflush(nullptr);
  std::_Exit(-1);  // as the error report's exit: no static destructors under running code
}

bool Fail(VMExecState& st, const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  st.failed = true;
  (g_errorHandler ? g_errorHandler : DefaultErrorHandler)(message);
  return false;
}

const char* TypeName(uint8_t t) {
  const char* s = VM_TypeSuffix(t);
  return s ? s : "?";
}

}  // namespace vm_internal

using namespace vm_internal;

namespace {
// Stacks of finished executions kept for the next ones (nested executions take one each).
constexpr size_t kStackPoolSize = 8;
// A plain array: it must outlive every static destructor, or the leak check at
// exit would no longer see the kept stacks.
struct PooledStack {
  uint8_t* area;
  uint8_t* tags;
};
PooledStack g_stackPool[kStackPoolSize];
size_t g_stackPoolCount = 0;
}  // namespace

// ---- Public interface -----------------------------------------------------------

void VMError(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (g_current) g_current->failed = true;
  (g_errorHandler ? g_errorHandler : DefaultErrorHandler)(message);
}

void VM_SetErrorHandler(VMErrorHandler handler) { g_errorHandler = handler; }
void VM_SetScriptResolver(VMScriptResolver resolver) { g_scripts = resolver; }
void VM_SetExtensionCaller(VMExtensionCaller caller) { g_extensions = caller; }
void VM_SetInstances(IVMInstances* instances) { g_instances = instances; }
IVMInstances* VM_GetInstances() { return g_instances; }
void VM_SetMessagePump(void (*pump)()) { g_pump = pump; }
void VM_SetTrace(bool on) { g_trace = on; }
void VM_SetInstructionTrace(bool on) { g_traceInstructions = on; }
void VM_SetDisassembleOnRun(bool on) { g_disassembleOnRun = on; }
void VM_SetFastLoop(bool on) { g_fastLoop = on; }
void VM_SetDebugger(IVMDebugger* debugger) { g_debugger = debugger; }
uint32_t VM_DeepestStack() { return g_deepest; }

void VM_ReleaseStackPool() {
  for (size_t i = 0; i < g_stackPoolCount; ++i) {
    MemFree(g_stackPool[i].area);
    MemFree(g_stackPool[i].tags);
  }
  g_stackPoolCount = 0;
}

void VM_Init() {
  g_branchCount = 0;
  g_deepest = 0;
}

bool VM_Execute(const char* name, CInstance* self, CInstance* other, const VMBuffer& code, Value* result,
                const VMBuffer* debugInfo, const char* sourceText) {
  if (g_trace) OutputConsole.Output("script = %s\n", name ? name : "");
  if (g_disassembleOnRun) OutputConsole.Output("%s", VM_Disassemble(code).c_str());
  VMExecState st;
  if (g_nesting >= kMaxNesting) {
    Platform_ShowMessage("Stack overflow...", name ? name : "");
    return false;
  }
  st.size = kStackChunk;
  if (g_stackPoolCount > 0) {
    // Most executions are short events: reuse a stack instead of allocating and
    // zeroing a fresh one each time. Only the tags must start out clear.
    --g_stackPoolCount;
    st.area = g_stackPool[g_stackPoolCount].area;
    st.tags = g_stackPool[g_stackPoolCount].tags;
    std::memset(st.tags, 0, st.size / 4);
  } else {
    st.area = static_cast<uint8_t*>(MEM_ALLOC(st.size));
    st.tags = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(st.size / 4));
  }
  st.sp = st.Top();
  st.tp = st.tags + st.size / 4;
  st.floor = st.sp;
  st.self = self;
  st.other = other;
  SwitchTo(st, &code, name, debugInfo, sourceText);
  const int32_t argumentCount = Variable_ArgumentCount();
  st.locals = Variable_PushLocals();
  st.outer = g_current;
  g_current = &st;
  ++g_nesting;

  if (code.code || code.length == 0) RunFast(st);
  else Fail(st, "VM :: %s has no code", name ? name : "");

  if (st.failed) UnwindAll(st);
  uint32_t used = static_cast<uint32_t>(st.Top() - st.sp);
  if (used > g_deepest) g_deepest = used;
  Variable_SetArgumentCount(argumentCount);
  if (result && !st.failed && st.sp < st.Top() && st.tp[0] == kTagValueStart) {
    Value_Free(result);
    std::memcpy(result, st.sp, 16);
    MoveStack(st, 16);
  }
  ReleaseTo(st, st.Top());
  Variable_PopLocals();
  --g_nesting;
  g_current = st.outer;
  if (st.size == kStackChunk && g_stackPoolCount < kStackPoolSize) {
    g_stackPool[g_stackPoolCount++] = {st.area, st.tags};
  } else {
    MemFree(st.area);
    MemFree(st.tags);
  }
  return !st.failed;
}

bool VM_IsRunning() { return g_current != nullptr; }
int32_t VM_CallDepth() { return g_current ? g_current->depth : 0; }

bool VM_GetFrame(int32_t level, VMFrameInfo* out) {
  VMExecState* st = g_current;
  if (!st || level < 0 || level > st->depth) return false;
  if (level == 0) {
    *out = {st->name, st->buffer, st->debugInfo, st->source, st->instrPc, st->self, st->other};
    return true;
  }
  const VMCallFrame& f = st->frames[static_cast<size_t>(st->depth - level)];
  *out = {f.name, f.code, f.debugInfo, f.source, f.callPc, f.self, f.other};
  return true;
}
