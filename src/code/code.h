// A piece of game code (event action, script, room or instance creation code,
// code compiled at run time) in one of the three code modes, and its execution.
#pragma once
#include <cstdint>
#include <string>

#include "value/value.h"
#include "vm/vm.h"

class CInstance;
struct NativeCodeEntry;

enum class CodeMode { Native, ByteCode, Text };
// Decided once per run: native when the executable carries native code entries,
// byte code when a CODE chunk was loaded, text otherwise.
CodeMode Code_GetMode();
void Code_SetMode(CodeMode mode);
// Decides the mode from the native image and the walked chunks; readers of
// records that hold code (objects, rooms) need it, so it runs after the pre-pass.
void Code_DecideMode();

// An entry of the native code table: an event or other entry takes (self, other);
// a script entry takes (self, other, result, count, 16 argument slots).
using NativeEventFn = void (*)(CInstance* self, CInstance* other);
using NativeScriptFn = void (*)(CInstance* self, CInstance* other, Value* result, int count, Value** arguments);
struct NativeCodeEntry {
  const char* name;
  void* function;  // a NativeEventFn, or a NativeScriptFn for scripts
};

enum class CodeKind : int32_t { Statements = 1, Expression = 2, Constant = 3 };

class CCode {
 public:
  // Text to be compiled (text mode, run-time compilation).
  CCode(const char* sourceText, bool expression);
  // Code entry `index` of the game (native or byte-code mode); an index outside
  // the table gives an empty CCode.
  CCode(int32_t index, bool expression);
  virtual ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CodeKind kind = CodeKind::Statements;
  bool compiled = false;
  std::string source;          // text mode: the source text
  void* tree = nullptr;        // the compiler's parse tree (tree interpreter)
  void (*freeTree)(void*) = nullptr;
  Value constant{};            // kind 3
  VMBuffer* code = nullptr;    // byte code (owned when ownsCode)
  bool ownsCode = false;
  const VMBuffer* debugInfo = nullptr;
  const char* debugSource = nullptr;
  std::string name;
  int32_t index = -1;
  const NativeCodeEntry* native = nullptr;
  bool notInGlobalList = false;

  bool Empty() const { return !native && !code && !tree && kind != CodeKind::Constant; }
};

// Every CCode with an index of 0 or more, newest first (the remote debugger sends it).
int32_t Code_GlobalCount();
CCode* Code_GlobalFirst();

// Compiling text: installed by the compiler. Fills code->code (compiled modes)
// and/or code->tree; false with the compiler's message.
using CodeCompileFn = bool (*)(CCode* code, std::string& error);
void Code_SetCompiler(CodeCompileFn compile);
bool Code_Compile(CCode* code, std::string& error);
// The tree interpreter for "-oldexec"; installed by the compiler.
using CodeTreeRunFn = bool (*)(CCode* code, CInstance* self, CInstance* other, Value* result);
void Code_SetTreeRunner(CodeTreeRunFn run);
void Code_SetUseTreeInterpreter(bool on);  // "-oldexec"

// The last execution error text (for Code_ExecuteAndReport / script errors).
const std::string& Code_LastError();
void Code_SetLastError(const std::string& text);

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, Value* result);
// On failure the result becomes the String "ERROR".
bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, Value* result);
// On failure the last error text is reported (not fatal).
bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, Value* result);

// Gives the error report the running byte code's frames and the local and
// global variables to dump.
void Code_InstallErrorHooks();
