// The two execution loops over the running state.
#pragma once
#include "vm/exec_state.h"

namespace vm_internal {

// The checked loop: runs until the entry ends, or with `single` one instruction
// only. True when the entry ended or failed; false after the one instruction of
// `single`.
bool Run(VMExecState& st, bool single);

// The fast loop over the pre-decoded form (vm/translate.h); instructions it does
// not take quickly run through the checked loop one at a time.
void RunFast(VMExecState& st);

}  // namespace vm_internal
