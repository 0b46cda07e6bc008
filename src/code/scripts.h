// Scripts: the SCPT chunk, their preparation in each code mode, lookup and
// execution with their own argument frame.
#pragma once
#include <cstdint>
#include <span>

#include "code/code.h"
#include "value/builtin.h"

struct CScript {
  CCode* code = nullptr;
  const NativeCodeEntry* native = nullptr;
  int32_t index = -1;     // code-entry index (native and byte-code modes)
  std::string source;     // text mode
  std::string name;
};

void Script_RegisterChunkReader();  // SCPT
bool Script_Prepare();              // "Script_Prepare() "
void Script_Clear();
int32_t Script_Count();
CScript* Script_Get(int32_t index);  // null for an empty slot or outside
int32_t Script_Find(const char* name);
bool Script_Exists(int32_t index);
const char* Script_GetName(int32_t index);  // "<undefined>" when there is none
// Runs script `index` with up to 16 arguments; false after an error inside it
// (the error text then starts "In script <name>:").
bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int count, Value* result, Value* arguments);

std::span<const BuiltinDef> Script_ResourceBuiltins();  // script_*
std::span<const BuiltinDef> Script_KorvoBuiltins();     // code_is_compiled, zol_release_mode
// A built-in with a variant without argument checks, chosen by zol_release_mode.
void Script_AddReleaseVariant(const char* name, BuiltinHandler checked, BuiltinHandler unchecked);
// The virtual machine's view of a script it calls.
bool Script_VMResolve(int32_t scriptIndex, const VMBuffer** code, const char** name, const VMBuffer** debugInfo,
                      const char** source);
// FUNC: binds the call sites of the byte code ("Error on load\nUnable to find function %s\n").
void Function_RegisterChunkReader();
