#include "app/wiring.h"

#include "buffer/buffer.h"
#include "buffer/builtins.h"
#include "code/functions.h"
#include "code/groups.h"
#include "file/paths.h"

namespace {

// Buffer files go through the file policy: read from the save area, else the
// game's files, and written into the save area.
std::string ReadPath(const std::string& name) { return File_ReadPath(name.c_str()); }
std::string SavePath(const std::string& name) {
  std::string path = MapSavePath(name.c_str());
  return !path.empty() && File_CreateParents(path) ? path : std::string();
}

void Wire() {
  Buffer_FileHooks().readPath = ReadPath;
  Buffer_FileHooks().savePath = SavePath;
}

void AddBuiltins() {
  FunctionGroups_Add(FunctionGroup::Buffers, [] { Function_RegisterAll(Buffer_Builtins()); });
}

}  // namespace

const Subsystem kWireBuffer = {"buffer", Wire, AddBuiltins, BufferTable_Clear};
