// Execution state and limits: the typed byte stack of one execution, its script
// call frames, and the process-wide settings of the machine. Shared by the
// checked loop, the fast loop and the helpers between them; nothing here is
// visible outside src/vm.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/containers.h"
#include "value/value.h"
#include "variable/variable.h"
#include "vm/opcodes.h"
#include "vm/vm.h"

namespace vm_internal {

// ---- Tags -----------------------------------------------------------------------

constexpr uint8_t kTagNumber = 0;  // plain bits: any number type
constexpr uint8_t kTagText = 1;
constexpr uint8_t kTagValue = 2;
constexpr uint8_t kTagEnv = 3;
constexpr uint8_t kTagStart = 0x10;  // first word of an owning entry
constexpr uint8_t kTagTextStart = kTagText | kTagStart;
constexpr uint8_t kTagValueStart = kTagValue | kTagStart;
constexpr uint8_t kTagEnvStart = kTagEnv | kTagStart;

constexpr uint32_t kStackChunk = 16 * 1024;
// Stacks of finished executions kept for the next ones (nested executions take one each).
constexpr uint32_t kStackHeadroom = 1024;
constexpr uint32_t kMaxStack = 16u << 20;
constexpr int32_t kMaxCallDepth = 16384;
constexpr int32_t kMaxNesting = 512;
constexpr int32_t kArrayLimit = 32000;

// The record a `with` block keeps on the stack.
struct EnvRecord {
  CInstance* savedSelf;
  CInstance* savedOther;
  CInstance* pending;  // the second of exactly two instances
  CInstance** table;   // three or more: {0, i0 .. i(k-2)}, from MemAlloc
  uint32_t cursor;     // table: index just past the next word to visit
  uint32_t pad;
};
constexpr uint32_t kEnvWidth = sizeof(EnvRecord);
static_assert(kEnvWidth % 4 == 0);

struct VMCallFrame {
  uint32_t pc;      // where the caller goes on
  uint32_t callPc;  // the call instruction
  CInstance* self;
  CInstance* other;
  const VMBuffer* code;
  const VMBuffer* debugInfo;
  const char* source;
  const char* name;
  int32_t argumentCount;
  int32_t argumentsInUse;  // of `arguments`, the slots saved; the rest were Real 0
  uint32_t floorDistance;  // the caller's floor, as distance from the top of the stack
  CVariableList* locals;
  Value arguments[kMaxArguments];  // the caller's
};

struct VMExecState {
  // stack
  uint8_t* area = nullptr;
  uint8_t* tags = nullptr;
  uint32_t size = 0;
  uint8_t* sp = nullptr;
  uint8_t* tp = nullptr;
  uint8_t* floor = nullptr;  // the running code may not pop above this
  // running code
  CVariableList* locals = nullptr;
  CInstance* self = nullptr;
  CInstance* other = nullptr;
  const VMBuffer* buffer = nullptr;
  const uint8_t* code = nullptr;
  uint32_t length = 0;
  const char* name = nullptr;
  const VMBuffer* debugInfo = nullptr;
  const char* source = nullptr;
  uint32_t pc = 0;
  uint32_t instrPc = 0;
  int32_t depth = 0;
  CArray<VMCallFrame> frames;
  VMExecState* outer = nullptr;
  bool failed = false;

  uint8_t* Top() const { return area + size; }
  uint32_t FloorDistance() const { return static_cast<uint32_t>(Top() - floor); }
};

// ---- Process-wide state ---------------------------------------------------------

extern VMExecState* g_current;
extern int32_t g_nesting;
extern VMScriptResolver g_scripts;
extern VMExtensionCaller g_extensions;
extern IVMInstances* g_instances;
extern VMErrorHandler g_errorHandler;
extern void (*g_pump)();
extern IVMDebugger* g_debugger;
extern bool g_trace;
extern bool g_traceInstructions;
extern bool g_disassembleOnRun;
extern bool g_fastLoop;
extern uint32_t g_branchCount;
extern uint32_t g_deepest;

// ---- Errors ---------------------------------------------------------------------

void DefaultErrorHandler(const char* message);
// Reports and marks the execution as ended. Always returns false so callers can
// `return Fail(...)`.
bool Fail(VMExecState& st, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* TypeName(uint8_t t);

// ---- Reading the code -----------------------------------------------------------

inline double ReadF64(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
inline uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace vm_internal
