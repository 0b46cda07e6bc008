/*
 * Keeps the built-in function table, a growable array of BuiltinFunction entries with a
 * name-to-index map, and resolves names into one numbering: scripts and extension functions found
 * by installed lookups get kScriptFunctionBase or kExtensionFunctionBase added, built-ins use
 * their table index. Identifiers stay valid until Function_ClearTable, but entry pointers from
 * Function_GetBuiltin may move when the array is reallocated on growth.
 */
#include "code/functions.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "code/groups.h"
#include "core/memory.h"

namespace {
struct Table {
  BuiltinFunction* entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  // Registering a name again points the map at the new entry; the older entry stays in the array
  // and in the catalog listing.
  std::unordered_map<std::string, int32_t> byName;  // newest entry of a name wins
};
Table g_table;
FunctionNameLookup g_findScript = nullptr;
FunctionNameLookup g_findExtension = nullptr;
FunctionArgCountLookup g_extensionArgCount = nullptr;

}  // namespace

void Function_ListCatalog(CatalogSink& sink) {
  for (int32_t i = 0; i < g_table.count; ++i) sink.Function(g_table.entries[i].name, g_table.entries[i].argumentCount);
}

int32_t Function_Register(const char* name, BuiltinHandler handler, int32_t argumentCount) {
  Table& t = g_table;
  // Growth fails without touching the table; Function_Register then returns -1.
  if (t.count == t.capacity) {
    // Grows by 500 entries at a time; the memory manager zero-fills the new part.
    int32_t capacity = t.capacity + 500;
    auto* grown = static_cast<BuiltinFunction*>(MEM_REALLOC(t.entries, sizeof(BuiltinFunction) * capacity));
    if (!grown) return -1;
    t.entries = grown;
    t.capacity = capacity;
  }
  BuiltinFunction& f = t.entries[t.count];
  // The bytes are zeroed first so strncpy with size - 1 always leaves a terminating NUL; the map
  // key is the cut name, so a lookup by a name longer than 63 bytes finds nothing.
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.name, name ? name : "", sizeof f.name - 1);
  f.handler = handler;
  f.argumentCount = argumentCount;
  f.callCount = -1;
  t.byName[f.name] = t.count;
  return t.count++;
}

void Function_RegisterAll(std::span<const BuiltinDef> defs) {
  for (const BuiltinDef& d : defs) Function_Register(d.name, d.handler, d.argc);
}

int32_t Function_FindBuiltin(const char* name) {
  if (!name) return -1;
  auto it = g_table.byName.find(name);
  return it == g_table.byName.end() ? -1 : it->second;
}

// A script hides an extension function or built-in of the same name, and an extension function
// hides a built-in.
int32_t Function_Find(const char* name) {
  if (!name) return -1;
  if (g_findScript) {
    int32_t s = g_findScript(name);
    if (s >= 0) return kScriptFunctionBase + s;
  }
  if (g_findExtension) {
    int32_t e = g_findExtension(name);
    if (e >= 0) return kExtensionFunctionBase + e;
  }
  return Function_FindBuiltin(name);
}

// Identifiers from 500000 go to the extension lookup, 100000 to 499999 are scripts (e.g. 100003
// gives -1), and negative ones or ones past the table give -100.
int32_t Function_GetArgCount(int32_t id) {
  if (id >= kExtensionFunctionBase)
    return g_extensionArgCount ? g_extensionArgCount(id - kExtensionFunctionBase) : kUnknownArgCount;
  if (id >= kScriptFunctionBase) return -1;
  if (id < 0 || id >= g_table.count) return kUnknownArgCount;
  return g_table.entries[id].argumentCount;
}

// Only the handler changes; with duplicate names it is the newest entry's.
bool Function_SetHandler(const char* name, BuiltinHandler handler) {
  int32_t id = Function_FindBuiltin(name);
  if (id < 0) return false;
  g_table.entries[id].handler = handler;
  return true;
}

BuiltinFunction* Function_GetBuiltin(int32_t id) {
  return id >= 0 && id < g_table.count ? &g_table.entries[id] : nullptr;
}

int32_t Function_BuiltinCount() { return g_table.count; }

// The script and extension lookups stay installed.
void Function_ClearTable() {
  MemFree(g_table.entries);
  g_table.entries = nullptr;
  g_table.count = g_table.capacity = 0;
  g_table.byName.clear();
}

void Function_SetScriptLookup(FunctionNameLookup find) { g_findScript = find; }
void Function_SetExtensionLookup(FunctionNameLookup find, FunctionArgCountLookup argCount) {
  g_findExtension = find;
  g_extensionArgCount = argCount;
}
