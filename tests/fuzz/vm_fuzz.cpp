// Random code entries on the virtual machine: whatever the bytes, a run ends
// with a result or a report, never a crash, a leak or an out-of-bounds access.
// Each entry runs twice from the same variables, through the checked loop and
// through the pre-decoded one: results, reports and variables must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "code/functions.h"
#include "core/console.h"
#include "platform/message.h"
#include "value/report.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/disasm.h"
#include "vm/vm.h"

namespace {
// The stand-in instance, seen by the machine only as the opaque CInstance*.
struct FuzzInstance {
  int32_t id = 0;
  int32_t object = 0;
  CVariableList vars;
};
FuzzInstance g_instances[3];
CInstance* AsInstance(FuzzInstance* i) { return reinterpret_cast<CInstance*>(i); }

class Instances final : public IInstanceAccess, public IVMInstances {
 public:
  CVariableList* VariablesOf(CInstance* instance) override {
    return &reinterpret_cast<FuzzInstance*>(instance)->vars;
  }
  CInstance* ReadTarget(int32_t target) override {
    for (FuzzInstance& i : g_instances)
      if (Matches(i, target)) return AsInstance(&i);
    return nullptr;
  }
  void ForEachWriteTarget(int32_t target, void (*visit)(CInstance*, void*), void* context) override {
    for (FuzzInstance& i : g_instances)
      if (Matches(i, target)) visit(AsInstance(&i), context);
  }
  void CollectWith(int32_t target, CArray<CInstance*>& out) override {
    for (FuzzInstance& i : g_instances)
      if (Matches(i, target)) out.push_back(AsInstance(&i));
  }

 private:
  static bool Matches(const FuzzInstance& i, int32_t target) {
    return target == kTargetAll || (target < kFirstInstanceId ? i.object == target : i.id == target);
  }
} g_access;

// Strings for push.s: records point at the length word, 0 is an empty slot.
const uint8_t kTextBlock[] = {0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0};
const uint8_t kRecords[] = {4, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0};
VMStrings g_strings{kTextBlock, kRecords, 3};

VMBuffer g_script;
int g_pumps = 0;
int g_calls = 0;
std::string g_reports;  // what the run reported, in order

bool Resolve(int32_t index, const VMBuffer** code, const char** name, const VMBuffer** debugInfo,
             const char** source) {
  if (index > 3) return false;
  *name = "fuzz_script";
  *debugInfo = nullptr;
  *source = nullptr;
  // Shallow recursion and a budget of calls: deep chains are tested elsewhere,
  // and code calling itself twice or more would otherwise run 2^depth calls.
  *code = VM_CallDepth() < 40 && ++g_calls <= 4096 ? &g_script : nullptr;
  return true;
}

void Echo(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  if (argc > 0) Value_Copy(&result, &args[0]);
}

void Init() {
  OutputConsole.SetEchoToStdout(false);
  DebugConsole.SetEchoToStdout(false);
  CodeError_SetReporter([](const char* message, bool) { g_reports += std::string(message) + "\n"; });
  Platform_SetMessageBox([](const char*, const char*) {});
  Variable_InitBuiltins();
  Variable_PrepareGlobals();
  Function_ClearTable();
  Function_Register("echo", Echo, -1);
  Function_Register("echo2", Echo, 2);
  for (int i = 0; i < 3; ++i) {
    g_instances[i].id = 100000 + i;
    g_instances[i].object = i % 2;
  }
  Variable_SetInstanceAccess(&g_access);
  VM_SetInstances(&g_access);
  VM_SetScriptResolver(Resolve);
  VM_SetErrorHandler([](const char* message) { g_reports += std::string(message) + "\n"; });
  // A budget of branches: a loop without end is ended through the error path.
  VM_SetMessagePump([] {
    if (++g_pumps > 16) VMError("fuzz: branch budget spent");
  });
}
// The lists code can write, for saving, restoring and comparing.
std::vector<CVariableList*> Lists() {
  std::vector<CVariableList*> lists{Variable_Globals()};
  for (FuzzInstance& i : g_instances) lists.push_back(&i.vars);
  return lists;
}

// Variables and array elements held: the saving, restoring and comparing of
// each input cost as much.
size_t StateSize() {
  size_t size = 0;
  for (CVariableList* list : Lists()) {
    list->ForEachInBucketOrder([&](const VariableNode* n) {
      size += 1;
      if (const ValueArray* a = n->value.AsArray())
        for (int32_t r = 0; r < a->rowCount; ++r) size += static_cast<size_t>(a->rows[r].length);
    });
  }
  return size;
}

std::string StateText() {
  std::string text;
  for (CVariableList* list : Lists()) {
    list->ForEachInBucketOrder([&](const VariableNode* n) {
      text += std::to_string(n->id) + "=" + Value_ToStdString(&n->value) + ";";
    });
    text += "|";
  }
  return text;
}

// One run from the present variables; the outcome as text.
std::string RunOnce(const VMBuffer& buffer, bool fast) {
  VM_SetFastLoop(fast);
  VM_Init();  // the branch count decides when the budget is checked
  g_pumps = 0;
  g_calls = 0;
  g_reports.clear();
  Value result{};
  const bool ok = VM_Execute("fuzz", AsInstance(&g_instances[0]), AsInstance(&g_instances[1]), buffer, &result,
                             nullptr, nullptr);
  std::string outcome = (ok ? "ok " : "failed ") + Value_ToStdString(&result) + "\n" + g_reports + StateText();
  Value_Free(&result);
  return outcome;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  std::vector<uint8_t> code(data, data + size);
  VMBuffer buffer(code.data(), static_cast<uint32_t>(code.size()), &g_strings);
  g_script = buffer;
  g_pumps = 0;
  // The disassembler reads the same bytes.
  std::string text = VM_Disassemble(buffer);
  // Both loops start from the same variables, kept small enough to compare.
  std::vector<CVariableList*> lists = Lists();
  if (StateSize() > 4096)
    for (CVariableList* list : lists) list->Clear();
  std::vector<CVariableList> saved(lists.size());
  for (size_t i = 0; i < lists.size(); ++i) saved[i].CopyFrom(*lists[i]);
  const std::string checked = RunOnce(buffer, false);
  for (size_t i = 0; i < lists.size(); ++i) lists[i]->CopyFrom(saved[i]);
  const std::string fast = RunOnce(buffer, true);
  if (fast != checked) {
    std::fprintf(stderr, "checked loop:\n%s\n\nfast loop:\n%s\n", checked.c_str(), fast.c_str());
    std::abort();
  }
  // Variables the code wrote stay for the next input, as in a game.
  return 0;
}
