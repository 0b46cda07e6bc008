// The tests' own instance record and instance lists, for the suites that run
// variables and code without the instance subsystem, and the fresh state those
// suites start from.
#pragma once
#include <cstdint>
#include <vector>

#include "code/functions.h"
#include "gamedata/gamedata.h"
#include "variable/variable.h"
#include "vm/vm.h"

// The stand-in instance. Code and variables see an instance only as the opaque
// CInstance*, so the stand-in travels behind that pointer type under a name of
// its own: it never meets the runtime's CInstance in one program.
struct TestInstance {
  int32_t id = 0;
  int32_t object = 0;
  bool active = true;
  double x = 0;
  CVariableList* vars = new CVariableList;
  TestInstance() = default;
  TestInstance(const TestInstance&) = delete;
  TestInstance& operator=(const TestInstance&) = delete;
  ~TestInstance() { delete vars; }
};
inline CInstance* AsInstance(TestInstance* t) { return reinterpret_cast<CInstance*>(t); }
inline TestInstance* AsTestInstance(CInstance* i) { return reinterpret_cast<TestInstance*>(i); }

class FakeInstances final : public IInstanceAccess, public IVMInstances {
 public:
  std::vector<TestInstance*> list;  // the active list, in order

  // A new instance at the end of the list; the test deletes what `owned` holds.
  CInstance* Make(int32_t id, int32_t object, std::vector<TestInstance*>& owned) {
    auto* i = new TestInstance;
    i->id = id;
    i->object = object;
    owned.push_back(i);
    list.push_back(i);
    return AsInstance(i);
  }

  CVariableList* VariablesOf(CInstance* instance) override {
    return instance ? AsTestInstance(instance)->vars : nullptr;
  }
  CInstance* ReadTarget(int32_t target) override {
    for (TestInstance* i : list)
      if (i->active && Matches(i, target)) return AsInstance(i);
    return nullptr;
  }
  void ForEachWriteTarget(int32_t target, void (*visit)(CInstance*, void*), void* context) override {
    for (TestInstance* i : list)
      if (i->active && Matches(i, target)) visit(AsInstance(i), context);
  }
  void CollectWith(int32_t target, CArray<CInstance*>& out) override {
    for (TestInstance* i : list)
      if (i->active && Matches(i, target)) out.push_back(AsInstance(i));
  }

 private:
  static bool Matches(const TestInstance* i, int32_t target) {
    if (target == kTargetAll) return true;
    return target < kFirstInstanceId ? i->object == target : i->id == target;
  }
};

// Built-in variables and globals made afresh, unset variables read without a
// report, and no functions registered.
inline void ResetCodeState() {
  Variable_Shutdown();
  Variable_ClearBuiltinBinders();
  Variable_InitBuiltins();
  Variable_PrepareGlobals();
  GameData_Get().options.unsetVariableError = false;
  Function_ClearTable();
}
