/*
 * Registers each release variant from Ds_ReplaceVariants with the script layer and adds the DS and
 * JSON built-ins.
 */
#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "code/scripts.h"
#include "ds/builtins.h"
#include "ds/ds.h"

namespace {

void Wire() {
  for (const DsReleaseVariant& v : Ds_ReleaseVariants()) Script_AddReleaseVariant(v.name, v.checked, v.unchecked);
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::DS, [] { Function_RegisterAll(Ds_Builtins()); });
  // The JSON functions join the File group, not DS.
  FunctionGroups_Add(FunctionGroup::File, [] { Function_RegisterAll(Json_Builtins()); });
}

}  // namespace

const Subsystem kWireDs = {"ds", Wire, AddBuiltins, Ds_Shutdown};
