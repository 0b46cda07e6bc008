// The instance-target interfaces of variable access and `with`, and the error
// report's dump of the self instance.
#include "code/error_report.h"
#include "instance/instance.h"
#include "instance/internal.h"
#include "object/object.h"
#include "value/text.h"
#include "variable/variable.h"
#include "vm/vm.h"

namespace {
// Live instances of exactly `object` waiting in a deferred list that are not in
// the object's all-instances list already.
template <class F>
void ForEachWaiting(std::span<CInstance* const> list, int32_t object, const CGameObject* o, F&& f) {
  // Matches the exact object index only, not children. Instances already in the object's list are
  // skipped so that callers do not visit them twice. With a null object, nothing is skipped.
  for (CInstance* i : list)
    if (i->objectIndex == object && i->Live() && !(o && Instance_InAllList(i, o))) f(i);
}

class Access final : public IInstanceAccess, public IVMInstances {
 public:
  CVariableList* VariablesOf(CInstance* instance) override { return instance ? instance->variables : nullptr; }

  // Returns one instance. For all, it is the first live one in the active list. For an instance
  // id, it is that instance if it is not destroyed. For an object index, it is the first live one
  // in the object's list, then the first in the deferred lists.
  CInstance* ReadTarget(int32_t target) override {
    if (target == kTargetAll) {
      for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next)
        if (i->Live()) return i;
      return nullptr;
    }
    if (target >= kFirstInstanceId) {
      CInstance* i = Instance_Find(target);
      return i && !i->destroyed ? i : nullptr;
    }
    if (target < 0) return nullptr;
    if (CGameObject* o = Object_Get(target))
      for (ObjectInstanceLink* k = o->allInstances.first; k; k = k->next)
        if (k->instance->Live()) return k->instance;
    // Deferred object changes are searched before deferred activations.
    for (auto list : {Instance_DeferredObjectChanges(), Instance_DeferredActivations()})
      for (CInstance* i : list)
        if (i->objectIndex == target && i->Live()) return i;
    return nullptr;
  }

  void ForEachWriteTarget(int32_t target, void (*visit)(CInstance*, void*), void* context) override {
    if (target == kTargetAll || target >= kFirstInstanceId) {
      if (target >= kFirstInstanceId) {
        CInstance* i = Instance_Find(target);
        if (i && !i->destroyed) visit(i, context);
        return;
      }
      Instance_ForEachSelected(target, nullptr, nullptr, visit, context);
      return;
    }
    if (target < 0) return;
    CGameObject* o = Object_Get(target);
    // For an object index, waiting instances come only from deferred object changes, not from
    // activations.
    Instance_ForEachSelected(target, nullptr, nullptr, visit, context);
    ForEachWaiting(Instance_DeferredObjectChanges(), target, o, [&](CInstance* i) { visit(i, context); });
  }

  void CollectWith(int32_t target, CArray<CInstance*>& out) override {
    if (target == kTargetAll) {
      for (CInstance* i = Instance_Lists().activeFirst; i; i = i->next)
        if (i->Live()) out.push_back(i);
      return;
    }
    if (target >= kFirstInstanceId) {
      CInstance* i = Instance_Find(target);
      // `with` needs a live instance, while reads and writes only need one that is not destroyed.
      if (i && i->Live()) out.push_back(i);
      return;
    }
    if (target < 0) return;
    CGameObject* o = Object_Get(target);
    if (o)
      for (ObjectInstanceLink* k = o->allInstances.first; k; k = k->next)
        if (k->instance->Live()) out.push_back(k->instance);
    // The duplicate check covers only the waiting instances added after this point, so an instance
    // in both deferred lists is added once.
    size_t before = out.size();
    auto add = [&](CInstance* i) {
      for (size_t j = before; j < out.size(); ++j)
        if (out[j] == i) return;
      out.push_back(i);
    };
    ForEachWaiting(Instance_DeferredObjectChanges(), target, o, add);
    ForEachWaiting(Instance_DeferredActivations(), target, o, add);
  }
};

Access g_access;

bool DumpSelf(tagIConsole& console) {
  VMFrameInfo frame;
  // Returning false lets the error report leave out the section when there is no frame, no self or
  // no variables.
  if (!VM_GetFrame(0, &frame) || !frame.self || !frame.self->variables) return false;
  CVariableList* list = frame.self->variables;
  if (list->Count() == 0) return false;
  console.Output("Self Variables : \n");
  list->ForEachInBucketOrder([&](VariableNode* n) {
    console.Output("%s(%d) = ", Variable_GetName(n->id), n->id);
    Value_Dump(console, &n->value);
    console.Output("\n");
  });
  return true;
}
}  // namespace

// One Access object serves both variable access and the VM. A parent change on an object rebuilds
// the instance lists.
void Instance_InstallInterfaces() {
  Variable_SetInstanceAccess(&g_access);
  VM_SetInstances(&g_access);
  Object_SetParentChangedHook(Instance_RebuildAllLists);
  Error_Hooks().dumpSelf = DumpSelf;
}
