// A fresh variable state per test, and a small stand-in for the instance lists.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "../value/support.h"
#include "gamedata/gamedata.h"
#include "variable/variable.h"

// The tests' own instance record: what the instance lists will hold.
class CInstance {
 public:
  int32_t id = 0;
  int32_t object = 0;
  bool active = true;
  double x = 0;
  CVariableList* vars = new CVariableList;
  ~CInstance() { delete vars; }
};

class FakeInstances final : public IInstanceAccess {
 public:
  std::vector<CInstance*> list;  // the active list, in order

  CVariableList* VariablesOf(CInstance* instance) override { return instance->vars; }
  CInstance* ReadTarget(int32_t target) override {
    for (CInstance* i : list)
      if (i->active && Matches(i, target)) return i;
    return nullptr;
  }
  void ForEachWriteTarget(int32_t target, void (*visit)(CInstance*, void*), void* context) override {
    for (CInstance* i : list)
      if (i->active && Matches(i, target)) visit(i, context);
  }

 private:
  static bool Matches(const CInstance* i, int32_t target) {
    if (target == kTargetAll) return true;
    return target < kFirstInstanceId ? i->object == target : i->id == target;
  }
};

class VariableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    Variable_InitBuiltins();
    GameData_Get().options.unsetVariableError = false;
    blocks_ = Mem_GetStats().blocksInUse;
  }
  void TearDown() override {
    Variable_SetInstanceAccess(nullptr);
    Variable_SetArgumentCount(0);
    Variable_Shutdown();
    Variable_ClearBuiltinBinders();
    GameData_Get().options.unsetVariableError = false;
  }
  // Blocks added since SetUp, not counting what the shared state holds.
  int64_t NewBlocks() const { return Mem_GetStats().blocksInUse - blocks_; }

  int64_t blocks_ = 0;
};

inline std::string Read(CVariableList& list, int32_t id, int32_t index = kWholeValue) {
  Value out;
  bool ok = list.Get(id, index, &out);
  std::string t = ok ? Text(out) : "<fail>";
  Value_Free(&out);
  return t;
}
