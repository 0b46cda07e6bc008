// A fresh variable state per test; the instance lists are the shared stand-in.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "../value/support.h"
#include "gamedata/gamedata.h"
#include "unit/support/code_state.h"
#include "variable/variable.h"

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
