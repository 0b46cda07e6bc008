// Dates and times: the date_* built-ins and the current_* variables.
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "datetime/builtins.h"
#include "variable/variable.h"

namespace {

void Wire() { Variable_AddBuiltinBinder(Date_BindVariables); }

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Misc, [] { Function_RegisterAll(Date_Builtins()); });
}

}  // namespace

const Subsystem kWireDatetime = {"datetime", Wire, AddBuiltins, nullptr};
