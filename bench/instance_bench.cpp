// Instances: creating and destroying 100,000 of them, and a Step event performed
// on 10,000 (dispatch by list), reported per instance.
#include <benchmark/benchmark.h>

#include "code/code.h"
#include "code/error_report.h"
#include "instance/instance.h"
#include "object/object.h"
#include "variable/variable.h"
#include "vm/disasm.h"

namespace {

// A run-time setup of objects without a data file: variables, interfaces, two objects.
struct World {
  // The assembled Step code. Each event made by StepObject points its CCode at this one program
  // instead of holding its own, so the program has to stay alive while those events exist.
  VMProgram program;
  World() {
    // Clearing first means each World, and each benchmark builds one, starts from the same two
    // binders instead of adding them again.
    Variable_ClearBuiltinBinders();
    Variable_AddBuiltinBinder(Instance_BindVariables);
    Variable_AddBuiltinBinder(Object_BindVariables);
    Variable_Init();
    Variable_PrepareGlobals();
    Instance_InstallInterfaces();
    std::string error;
    VM_Assemble("push.v -1.$x$\npush.e 1\nadd.i.v\npop.v.v -1.$x$", program, error);
  }
  ~World() {
    Instance_Shutdown();
    Object_Clear();
    Variable_SetInstanceAccess(nullptr);
    VM_SetInstances(nullptr);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
  }
  // An object whose Step runs `x += 1` in the virtual machine, or an empty event.
  CGameObject* StepObject(bool withCode) {
    CGameObject* o = Object_Add();
    auto* e = new CEvent;
    // The event is marked as having an action even without code, so the empty variant still goes
    // through dispatch and measures that cost alone.
    e->hasAction = true;
    if (withCode) {
      e->code = new CCode("", false);
      e->code->code = &program;
    }
    o->SetEvent(kEvStep, 0, e);
    // The lists are rebuilt after the event is set, so dispatch by list includes the new object's
    // Step.
    Object_BuildEventLists();
    return o;
  }
};

// kIsRate divides the instance count by the elapsed time, and kInvert turns that into time per
// instance. For example, 10 iterations of 100,000 in 2 s give 500,000 per second, shown as 2 µs
// each.
void SetPerInstance(benchmark::State& state, int64_t perIteration) {
  state.counters["per_instance"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CreateDestroy100k(benchmark::State& state) {
  World w;
  CGameObject* o = Object_Add();
  const int n = 100000;
  const bool mixedDepths = state.range(0) != 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      CInstance* inst = Instance_Create(static_cast<float>(i), 0, o->index);
      // The multiplier spreads depths over 0 to 999 in a scattered order: i = 1 gives 919 and i =
      // 2 gives 838.
      if (mixedDepths) Instance_SetDepth(inst, static_cast<float>((i * 7919) % 1000));
    }
    ApplyDeferredChanges();
    for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next) Instance_Destroy(i);
    RemoveDestroyed();
    // Ids restart on each iteration, so every pass creates its instances from the same starting
    // id.
    Instance_ResetIds(100000);
  }
  SetPerInstance(state, n);
}
BENCHMARK(BM_CreateDestroy100k)->Arg(0)->Arg(1)->ArgName("mixed_depths")->Unit(benchmark::kMillisecond);

void BM_StepEvent10k(benchmark::State& state) {
  World w;
  CGameObject* o = w.StepObject(state.range(0) != 0);
  const int n = 10000;
  // Instances are made once, before the timed loop, so only the dispatch is measured.
  for (int i = 0; i < n; ++i) Instance_Create(0, 0, o->index);
  for (auto _ : state) Event_DispatchList(kEvStep, kStepNormal);
  SetPerInstance(state, n);
}
BENCHMARK(BM_StepEvent10k)->Arg(0)->Arg(1)->ArgName("vm_code")->Unit(benchmark::kMicrosecond);

}  // namespace
