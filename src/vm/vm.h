// The byte-code virtual machine: code entries of the CODE chunk, one typed byte
// stack per execution, script calls on the same loop, `with` iteration, and the
// debug facilities around the loop (trace, line mapping, breakpoint hook).
#pragma once
#include <cstdint>
#include <string>

#include "core/containers.h"
#include "value/value.h"

class CInstance;

// String operands keep their STRG index. The index is checked when the code is
// loaded and resolved at run time through this table, so the code is never
// rewritten with addresses (which would not fit a 32-bit operand on this host)
// and read-only data works as well as loaded data.
struct VMStrings {
  const uint8_t* base = nullptr;     // references are offsets from here
  const uint8_t* records = nullptr;  // `count` little-endian words: the offset of each
                                     // string's length word, 0 for no string
  uint32_t count = 0;

  // The text of string i (null for an empty slot or an index beyond the table).
  const char* Text(uint32_t index) const;
};

// The code of one entry: {length in bytes, first instruction}. It does not own
// what it points at; owners derive from it.
class VMBuffer {
 public:
  VMBuffer() = default;
  VMBuffer(const uint8_t* code, uint32_t length, const VMStrings* strings = nullptr)
      : length(length), code(code), strings(strings) {}
  // A copy makes its own translation when it runs.
  VMBuffer(const VMBuffer& other) : length(other.length), code(other.code), strings(other.strings) {}
  VMBuffer& operator=(const VMBuffer& other);
  virtual ~VMBuffer();

  uint32_t length = 0;
  const uint8_t* code = nullptr;
  const VMStrings* strings = nullptr;  // for push.s; null: no string operands

  // The pre-decoded form the execution loop keeps (vm/translate.h). It is made
  // again when code, length or strings change; code whose bytes are rewritten in
  // place drops it.
  void DropTranslation() const;
  mutable struct VMFastCode* translation = nullptr;
};

// ---- The CODE chunk -------------------------------------------------------------

struct VMCodeEntry {
  const char* name = nullptr;  // points into the game data
  VMBuffer code;
};

// Registers the CODE chunk readers: the pre-pass builds the entry table (names
// and code ranges, every record checked), the load pass checks every string
// operand against STRG.
void VM_RegisterChunkReaders();
int32_t VM_CodeEntryCount();
const VMCodeEntry* VM_GetCodeEntry(int32_t index);  // null outside the table
void VM_ClearCodeEntries();
// The STRG table used by code entries of the game data.
const VMStrings& VM_GameStrings();

// ---- Execution ------------------------------------------------------------------

// Runs one code entry to its end. `result` (may be null) receives the Value left
// on top of the stack. False only when an error ended the run and the error
// handler chose to continue (normally a fatal error ends the process).
bool VM_Execute(const char* name, CInstance* self, CInstance* other, const VMBuffer& code, Value* result,
                const VMBuffer* debugInfo, const char* sourceText);

// "VM Init": resets the run-wide counters.
void VM_Init();
// Frees the stacks kept for reuse between executions (shutdown).
void VM_ReleaseStackPool();
// On (the default): code runs from its pre-decoded form (vm/translate.h); off:
// every instruction through the checked loop. Both give the same results.
void VM_SetFastLoop(bool on);

// Scripts called by byte code. False: no such script ("call to non-existent
// script"). True with a null or empty code: the script has no byte code.
using VMScriptResolver = bool (*)(int32_t scriptIndex, const VMBuffer** code, const char** name,
                                  const VMBuffer** debugInfo, const char** source);
void VM_SetScriptResolver(VMScriptResolver resolver);

// Extension functions (identifier - 500000). result is Real 0 on entry; args
// belong to the caller. Without a caller the result stays Real 0.
using VMExtensionCaller = void (*)(int32_t extensionId, Value& result, CInstance* self, CInstance* other, int argc,
                                   Value* args);
void VM_SetExtensionCaller(VMExtensionCaller caller);

// The instances a `with` block visits, implemented by the instance lists.
class IVMInstances {
 public:
  virtual ~IVMInstances() = default;
  // Appends, in list order, the instances `with` visits for `all` (-3), an object
  // index (0..99999, with the deferred lists) or an instance id (100000 and up:
  // the instance when it exists and is active).
  virtual void CollectWith(int32_t target, CArray<CInstance*>& out) = 0;
};
void VM_SetInstances(IVMInstances* instances);  // null: no instances
IVMInstances* VM_GetInstances();  // the tree interpreter visits the same instances

// Fatal errors of byte code. The handler receives the message; returning makes
// the running execution end at once (the debugger's watch evaluation, tests).
// The default reports the error as fatal and ends the process with -1.
using VMErrorHandler = void (*)(const char* message);
void VM_SetErrorHandler(VMErrorHandler handler);  // null restores the default
// Formats (at most 1023 characters) and hands the message to the handler.
void VMError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called every 4096th executed branch so a long loop keeps the window alive.
void VM_SetMessagePump(void (*pump)());

// "-trace": logs "script = ", "script call = " and "func call = " lines.
void VM_SetTrace(bool on);
// Further switches: every executed instruction with the stack, and the whole
// entry disassembled before it runs.
void VM_SetInstructionTrace(bool on);
void VM_SetDisassembleOnRun(bool on);

// The remote debugger: a break with immediate 0 at `pc` of the running code.
// Restore puts the instructions the breakpoints replaced back into the code,
// BreakLoop runs until the game resumes, Rewrite puts the breakpoints back
// after the restored instruction has run.
class IVMDebugger {
 public:
  virtual ~IVMDebugger() = default;
  virtual void RestoreBreakpoints() = 0;
  virtual void BreakLoop() = 0;
  virtual void RewriteBreakpoints() = 0;
  // Checked before each instruction: true turns it into a break.
  virtual bool BreakNext() = 0;
};
void VM_SetDebugger(IVMDebugger* debugger);

// ---- The innermost running execution (error report, debugger) ------------------

struct VMFrameInfo {
  const char* name = nullptr;
  const VMBuffer* code = nullptr;
  const VMBuffer* debugInfo = nullptr;
  const char* source = nullptr;
  uint32_t pc = 0;  // offset of the instruction running (or called from)
  CInstance* self = nullptr;
  CInstance* other = nullptr;
};
bool VM_IsRunning();
// Script call depth of the innermost execution (0: no script call).
int32_t VM_CallDepth();
// level 0: the code running now; 1..depth: the callers, innermost first.
bool VM_GetFrame(int32_t level, VMFrameInfo* out);
// Deepest stack use seen, in bytes.
uint32_t VM_DeepestStack();

// ---- Debug information ----------------------------------------------------------

// The line of the instruction at `pc`: from the entry's {offset, position} pairs
// and its source text, honouring "#line n name" directives (which also rename
// the piece of code). -1 and "<unknown source line>" without debug information.
struct VMSourceLine {
  int32_t line = -1;
  std::string text = "<unknown source line>";
  std::string codeName;  // from a "#line" directive; empty when none
};
VMSourceLine VM_FindLine(const VMBuffer* debugInfo, const char* source, uint32_t pc);
// The same for a position in a source text.
VMSourceLine VM_LineAt(const char* source, size_t position);
