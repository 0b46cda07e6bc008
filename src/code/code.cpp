/*
 * Wraps pieces of game code in CCode objects and runs them according to the code mode. A CCode is
 * built either from source text, which Code_Compile later fills through the installed compiler
 * hook, or from a code entry index, which binds a native table entry in native mode, or else byte
 * code plus optional debug lines and source from the debug file. Indexed objects join a global
 * newest-first list that their destructor leaves again. Code_Execute picks constant, native, tree
 * or byte-code execution, and its two wrappers turn failure into an "ERROR" result or a reported
 * error; Code_InstallErrorHooks lets the error report read VM frames and variable lists.
 */
#include "code/code.h"

#include "code/error_report.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "value/text.h"
#include "variable/variable.h"

namespace {
// Byte code is the mode until Code_SetMode changes it.
CodeMode g_mode = CodeMode::ByteCode;
CodeCompileFn g_compile = nullptr;
CodeTreeRunFn g_treeRun = nullptr;
bool g_useTree = false;
std::string g_lastError;

// The global list of code objects with an index, newest first.
struct GlobalList {
  std::vector<CCode*> items;
};
GlobalList& Globals() {
  static GlobalList g;
  return g;
}

}  // namespace

CodeMode Code_GetMode() { return g_mode; }
void Code_SetMode(CodeMode mode) { g_mode = mode; }

// Text code has no index, so it never joins the global list and the destructor does not search it.
CCode::CCode(const char* sourceText, bool expression) {
  kind = expression ? CodeKind::Expression : CodeKind::Statements;
  source = sourceText ? sourceText : "";
  notInGlobalList = true;
}

CCode::CCode(int32_t entry, bool expression) {
  kind = expression ? CodeKind::Expression : CodeKind::Statements;
  const NativeGameImage& image = GameData_NativeImage();
  // An entry out of range or a missing table leaves native null and index -1: an empty CCode that
  // stays out of the global list.
  if (g_mode == CodeMode::Native) {
    if (entry >= 0 && entry < image.codeEntryCount && image.codeEntries) {
      native = &image.codeEntries[entry];
      name = native->name ? native->name : "";
      index = entry;
    }
  } else if (const VMCodeEntry* e = VM_GetCodeEntry(entry)) {
    // The byte code belongs to the VM entry, so ownsCode stays false and the destructor leaves it
    // alone.
    code = const_cast<VMBuffer*>(&e->code);
    ownsCode = false;
    name = e->name ? e->name : "";
    index = entry;
    const DebugFile& debug = DebugFile_Get();
    // debugInfo[entry] is an offset into the debug block, 0 meaning none; a 32-bit word count sits
    // at that offset, so a count of 3 gives a 12-byte view starting 4 bytes after it.
    if (static_cast<size_t>(entry) < debug.debugInfo.size() && debug.debugInfo[entry]) {
      ByteView v = debug.View();
      uint32_t ref = debug.debugInfo[entry];
      uint32_t words = v.U32(ref);  // checked against the file when it was loaded
      debugInfo = new VMBuffer(debug.block + ref + 4, words * 4u);  // the words stay in the debug file
    }
    if (static_cast<size_t>(entry) < debug.sourceText.size() && debug.sourceText[entry])
      debugSource = reinterpret_cast<const char*>(debug.block + debug.sourceText[entry]);
  }
  // Inserting at the front keeps the newest first, so Code_GlobalFirst gives the most recently
  // built indexed code.
  if (index >= 0) Globals().items.insert(Globals().items.begin(), this);
  else notInGlobalList = true;
}

CCode::~CCode() {
  // Leaving the list before freeing keeps it without dangling pointers; the tree is freed only
  // when the compiler set freeTree.
  if (!notInGlobalList) std::erase(Globals().items, this);
  if (ownsCode) delete code;
  delete debugInfo;
  if (tree && freeTree) freeTree(tree);
  Value_Free(&constant);
}

int32_t Code_GlobalCount() { return static_cast<int32_t>(Globals().items.size()); }
CCode* Code_GlobalFirst() { return Globals().items.empty() ? nullptr : Globals().items.front(); }

void Code_SetCompiler(CodeCompileFn compile) { g_compile = compile; }
void Code_SetTreeRunner(CodeTreeRunFn run) { g_treeRun = run; }
void Code_SetUseTreeInterpreter(bool on) { g_useTree = on; }

// Stores the outcome in code->compiled; without an installed compiler it fails with a fixed
// message and leaves compiled unchanged.
bool Code_Compile(CCode* code, std::string& error) {
  if (!g_compile) {
    error = "No compiler is available for code given as text.";
    return false;
  }
  bool ok = g_compile(code, error);
  code->compiled = ok;
  return ok;
}

const std::string& Code_LastError() { return g_lastError; }
void Code_SetLastError(const std::string& text) { g_lastError = text; }

// The last error is cleared first so an old message is never reported for this run; empty code
// succeeds without touching result, and the tree runs before byte code only with the tree
// interpreter on, otherwise only as a fallback when no byte code exists.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, Value* result) {
  g_lastError.clear();
  if (!code || code->Empty()) return true;
  if (code->kind == CodeKind::Constant) {
    if (result) {
      Value_Free(result);
      // Any earlier value in result is freed before the constant is copied in.
      Value_Copy(result, &code->constant);
    }
    return true;
  }
  if (code->native) {
    // Native entries ignore result and always count as success.
    reinterpret_cast<NativeEventFn>(code->native->function)(self, other);
    return true;
  }
  if (g_useTree && code->tree && g_treeRun) return g_treeRun(code, self, other, result);
  if (code->code)
    return VM_Execute(code->name.c_str(), self, other, *code->code, result, code->debugInfo,
                      code->debugSource ? code->debugSource : (code->source.empty() ? nullptr : code->source.c_str()));
  if (code->tree && g_treeRun) return g_treeRun(code, self, other, result);
  return true;
}

bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, Value* result) {
  bool ok = Code_Execute(self, other, code, result);
  if (!ok && result) {
    Value_Free(result);
    *result = Value_String("ERROR");
  }
  return ok;
}

bool Code_ExecuteAndReport(CInstance* self, CInstance* other, CCode* code, Value* result) {
  bool ok = Code_Execute(self, other, code, result);
  if (!ok) {
    // The message is cleared after reporting so it is not shown again for a later failure.
    ReportRuntimeError(g_lastError.c_str(), false);
    g_lastError.clear();
  }
  return ok;
}

namespace {
// The code name found for the line wins over the entry name when the VM gives one.
RunningCodeFrame FrameOf(const VMFrameInfo& f) {
  RunningCodeFrame out;
  VMSourceLine line = VM_FindLine(f.debugInfo, f.source, f.pc);
  out.entryName = f.name ? f.name : "";
  out.name = !line.codeName.empty() ? line.codeName : out.entryName;
  out.line = line.line;
  out.sourceLine = line.text;
  return out;
}

// Frame 0 is the current code; levels 1 to VM_CallDepth become callers, and any level VM_GetFrame
// cannot give is skipped.
bool RunningCode(RunningCodeInfo& info) {
  if (!VM_IsRunning()) return false;
  VMFrameInfo f;
  if (!VM_GetFrame(0, &f)) return false;
  info.running = true;
  info.current = FrameOf(f);
  for (int32_t level = 1; level <= VM_CallDepth(); ++level)
    if (VM_GetFrame(level, &f)) info.callers.push_back(FrameOf(f));
  return true;
}

bool DumpList(tagIConsole& console, const char* heading, const CVariableList* list) {
  // A missing or empty list prints nothing and returns false; otherwise each variable prints as
  // name(id) = value under the heading.
  if (!list || list->Count() == 0) return false;
  console.Output("%s", heading);
  list->ForEachInBucketOrder([&](const VariableNode* n) {
    console.Output("%s(%d) = ", Variable_GetName(n->id), n->id);
    Value_Dump(console, &n->value);
    console.Output("\n");
  });
  return true;
}
}  // namespace

void Code_InstallErrorHooks() {
  ErrorReportHooks& h = Error_Hooks();
  h.runningCode = RunningCode;
  h.dumpLocals = [](tagIConsole& c) {
    // Locals are dumped only while the VM is running.
    return VM_IsRunning() && DumpList(c, "Local Variables : \n", Variable_CurrentLocals());
  };
  h.dumpGlobals = [](tagIConsole& c) { return DumpList(c, "Global Variables : \n", Variable_Globals()); };
}
