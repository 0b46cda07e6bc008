// The built-in function table and function identifiers: built-ins 0..99999 (table
// index), scripts 100000 + index, extension functions 500000 + identifier.
#pragma once
#include <cstdint>
#include <span>

#include "value/builtin.h"

constexpr int32_t kScriptFunctionBase = 100000;
constexpr int32_t kExtensionFunctionBase = 500000;
constexpr int32_t kUnknownArgCount = -100;

struct BuiltinFunction {
  char name[64];  // up to 63 bytes, NUL-terminated
  BuiltinHandler handler;
  int32_t argumentCount;  // -1: any number
  int32_t callCount;      // starts at -1; the tree interpreter counts its calls
};

// Appends an entry; the name is copied (cut at 63 bytes). Returns its identifier.
int32_t Function_Register(const char* name, BuiltinHandler handler, int32_t argumentCount);
void Function_RegisterAll(std::span<const BuiltinDef> defs);
// Scripts first, then extension functions, then built-ins; case-sensitive; -1 when unknown.
int32_t Function_Find(const char* name);
int32_t Function_FindBuiltin(const char* name);
// A built-in's count; -1 for a script; the extension function's count; -100 outside.
int32_t Function_GetArgCount(int32_t id);
// Replaces the handler of the named built-in; false when there is none.
bool Function_SetHandler(const char* name, BuiltinHandler handler);
// The entry of a built-in identifier; null outside the table.
BuiltinFunction* Function_GetBuiltin(int32_t id);
int32_t Function_BuiltinCount();
void Function_ClearTable();
struct CatalogSink;
void Function_ListCatalog(CatalogSink& sink);  // for "-builtins"

// Scripts and extension functions are found through these lookups (name -> index
// within their own numbering, -1 when unknown), installed by their subsystems.
using FunctionNameLookup = int32_t (*)(const char* name);
using FunctionArgCountLookup = int32_t (*)(int32_t index);
void Function_SetScriptLookup(FunctionNameLookup find);
void Function_SetExtensionLookup(FunctionNameLookup find, FunctionArgCountLookup argCount);
