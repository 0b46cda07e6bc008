// The pool of local-variable lists with its common cases inline, for the script
// calls of the virtual machine: each call takes the list kept at its depth and
// each return clears it (variable.h: Variable_PushLocals, Variable_PopLocals).
#pragma once
#include "variable/variable.h"
#include "variable/variable_list.h"

namespace variable_detail {
extern CVariableList** g_localPool;
extern int32_t g_localPoolLength;
extern int32_t g_localDepth;
}  // namespace variable_detail

// Variable_PushLocals; inline when the list kept at that depth is empty.
inline CVariableList* Variable_PushLocalsInline() {
  using namespace variable_detail;
  if (g_localDepth < g_localPoolLength) {
    CVariableList* list = g_localPool[g_localDepth];
    if (list && list->Count() == 0) {
      ++g_localDepth;
      return list;
    }
  }
  return Variable_PushLocals();
}

// Variable_PopLocals; an empty list needs no clearing (it holds no node and no index).
inline void Variable_PopLocalsInline() {
  using namespace variable_detail;
  if (g_localDepth == 0) return;
  CVariableList* list = g_localPool[--g_localDepth];
  if (list->Count()) list->Clear();
}
