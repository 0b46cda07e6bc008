// Shared between the files of the instance folder.
#pragma once
#include <span>

#include "instance/instance.h"

// After a parent change: every linked instance rejoins the all-instances lists
// of its object's new chain, in the order the instances first joined.
void Instance_RebuildAllLists();
std::span<CInstance* const> Instance_DeferredObjectChanges();
std::span<CInstance* const> Instance_DeferredActivations();
bool Instance_InAllList(const CInstance* inst, const CGameObject* o);
