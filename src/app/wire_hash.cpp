#include "app/wiring.h"

#include "code/functions.h"
#include "code/groups.h"
#include "hash/builtins.h"
#include "file/paths.h"

namespace {

// md5_file and sha1_file read as the file functions do: the save area, else the game's files.
void Wire() { Hash_SetReadPath([](const std::string& name) { return File_ReadPath(name.c_str()); }); }

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Korvo, [] { Function_RegisterAll(Hash_Builtins()); });
}

}  // namespace

const Subsystem kWireHash = {"hash", Wire, AddBuiltins, nullptr};
