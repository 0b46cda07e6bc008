/*
 * Maps variable names to identifiers and keeps the built-in accessor table, the global list with
 * its globalvar marks, the pool of local lists and the argument slots. It also routes every read
 * and write by instance target. Built-in identifiers are table indices given in registration
 * order, while user identifiers count up from kUserVariableBase in order of first lookup. Both
 * name maps hold views into texts this file owns. A target access goes to the current local list,
 * the global list, a built-in getter or setter, or an instance's list reached through the
 * IInstanceAccess set from outside.
 */
#include "variable/variable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "code/groups.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/memory.h"
#include "gamedata/gamedata.h"
#include "platform/message.h"
#include "value/report.h"
#include "value/stream.h"
#include "variable/builtin_names.h"
#include "variable/locals.h"
#include "variable/vari.h"

namespace variable_detail {
// Lists by call depth. Entries from g_localDepth up to g_localPoolLength stay allocated and are
// reused by later calls, and the table's capacity comes from MemSize.
CVariableList** g_localPool = nullptr;
int32_t g_localPoolLength = 0;
int32_t g_localDepth = 0;
Value g_arguments[kMaxArguments];
int32_t g_argumentCount = 0;
int32_t g_argumentsInUse = 0;
}  // namespace variable_detail

using variable_detail::g_localDepth;
using variable_detail::g_localPool;
using variable_detail::g_localPoolLength;

namespace {

using NameMap = std::unordered_map<std::string_view, int32_t, std::hash<std::string_view>, std::equal_to<>,
                                   MemAllocator<std::pair<const std::string_view, int32_t>>>;

// A built-in's identifier is its index here.
BuiltinVariable g_builtins[kMaxBuiltinVariables];
int32_t g_builtinCount = 0;
// Keys view the names held in g_builtins, so the map is emptied before those texts are freed.
NameMap g_builtinNames;
CArray<BuiltinVariableBinder> g_binders;
bool g_bindingFromBinder = false;

CArray<char*> g_userNames;  // owned texts; index = identifier - 100000
// Keys view the texts in g_userNames, not the callers' strings.
NameMap g_userIds;

CVariableList* g_globals = nullptr;
// One byte per user index, set to 1 once the identifier is declared globalvar.
uint8_t* g_marks = nullptr;
int32_t g_markCount = 0;
constexpr int32_t kInitialMarks = 10000;
constexpr int32_t kMarkGrowth = 1000;



IInstanceAccess* g_instances = nullptr;

void ResetMarks() {
  MemFree(g_marks);
  g_marks = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(kInitialMarks));
  // When allocation fails the count stays 0, so Variable_IsGlobalVar reports false for every
  // identifier.
  g_markCount = g_marks ? kInitialMarks : 0;
}

}  // namespace

// ---- The built-in table -------------------------------------------------------

void Variable_ClearBuiltins() {
  g_builtinNames.clear();
  for (int32_t i = 0; i < g_builtinCount; ++i) MemFree(g_builtins[i].name);
  std::memset(g_builtins, 0, sizeof g_builtins);
  g_builtinCount = 0;
}

int32_t Variable_RegisterBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool) {
  if (g_builtinCount >= kMaxBuiltinVariables) {
    Platform_ShowMessage("Error", "INTERNAL ERROR: Adding too many variables");
    return -1;
  }
  int32_t index = g_builtinCount++;
  BuiltinVariable& b = g_builtins[index];
  // A null name is registered as an empty text.
  b.name = Text_Duplicate(name ? name : "");
  b.getter = getter;
  b.setter = setter;
  b.writable = setter != nullptr;
  g_builtinNames.try_emplace(b.name, index);  // the first of two equal names wins
  return index;
}

// Always replaces the getter, but replaces the setter only for an entry registered with one, then
// recomputes writable. Binding a null setter makes a writable entry read-only, and a setter given
// for a read-only entry is dropped.
bool Variable_BindBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter) {
  int32_t index = Variable_FindBuiltin(name);
  if (index < 0) {
    // A misspelt name in a binder would leave the real variable reading 0.
    if (g_bindingFromBinder) {
      std::fprintf(stderr, "INTERNAL ERROR: no built-in variable named %s to bind\n", name ? name : "(null)");
      std::abort();
    }
    return false;
  }
  BuiltinVariable& b = g_builtins[index];
  b.getter = getter;
  if (b.writable) b.setter = setter;
  b.writable = b.setter != nullptr;
  return true;
}

void Variable_AddBuiltinBinder(BuiltinVariableBinder binder) { g_binders.push_back(binder); }
void Variable_ClearBuiltinBinders() { g_binders.clear(); }

// Binders run after registration, so every name they bind already has its entry. The flag turns a
// miss into an abort only during this loop.
void Variable_InitBuiltins() {
  Variable_ClearBuiltins();
  BuiltinVariable_RegisterAll();
  g_bindingFromBinder = true;
  for (BuiltinVariableBinder binder : g_binders) binder();
  g_bindingFromBinder = false;
}

int32_t Variable_BuiltinCount() { return g_builtinCount; }

const BuiltinVariable* Variable_GetBuiltin(int32_t id) {
  return id >= 0 && id < g_builtinCount ? &g_builtins[id] : nullptr;
}

// ---- Names --------------------------------------------------------------------

int32_t Variable_FindBuiltin(const char* name) {
  if (!name) return -1;
  auto it = g_builtinNames.find(std::string_view(name));
  return it == g_builtinNames.end() ? -1 : it->second;
}

int32_t Variable_FindUser(const char* name) {
  if (!name) return -1;
  auto it = g_userIds.find(std::string_view(name));
  return it == g_userIds.end() ? -1 : it->second;
}

// Built-in names shadow user names. A new name takes the next identifier: the first gets 100000
// and the second 100001. The result is -1 when the cap is reached or the copy fails.
int32_t Variable_Find(const char* name) {
  if (!name) return -1;
  int32_t id = Variable_FindBuiltin(name);
  if (id >= 0) return id;
  id = Variable_FindUser(name);
  if (id >= 0) return id;
  if (static_cast<int64_t>(g_userNames.size()) >= kMaxUserVariables) return -1;
  char* owned = Text_Duplicate(name);
  if (!owned) return -1;
  id = kUserVariableBase + static_cast<int32_t>(g_userNames.size());
  g_userNames.push_back(owned);
  g_userIds.emplace(std::string_view(owned), id);
  return id;
}

const char* Variable_GetName(int32_t id) {
  // Identifiers below the base that lie past the table, negative ones included, read as unknown
  // built-ins.
  if (id < kUserVariableBase) {
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    return b ? b->name : "<unknown built-in variable>";
  }
  int64_t index = static_cast<int64_t>(id) - kUserVariableBase;
  return index < static_cast<int64_t>(g_userNames.size()) ? g_userNames[index] : "<unknown variable>";
}

int32_t Variable_UserNameCount() { return static_cast<int32_t>(g_userNames.size()); }

// ---- Globals ------------------------------------------------------------------

CVariableList* Variable_Globals() {
  if (!g_globals) g_globals = new CVariableList;
  return g_globals;
}

// Replaces the old list and marks wholesale, so values from a previous game do not carry over.
void Variable_PrepareGlobals() {
  delete g_globals;
  g_globals = new CVariableList;
  ResetMarks();
}

void Variable_FreeGlobals() {
  delete g_globals;
  g_globals = nullptr;
  MemFree(g_marks);
  g_marks = nullptr;
  g_markCount = 0;
}

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, Value* out) {
  return Variable_Globals()->Get(id, arrayIndex, out);
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const Value* value) {
  return Variable_Globals()->Set(id, arrayIndex, value);
}

void Variable_DeclareGlobal(int32_t id) {
  // Only names this run has seen get a mark, so the table never grows past them.
  if (id < kUserVariableBase || id - kUserVariableBase >= Variable_UserNameCount()) return;
  int32_t index = id - kUserVariableBase;
  if (!g_marks) ResetMarks();
  if (index >= g_markCount) {
    // Grows in steps of kMarkGrowth to just past index. With 10000 marks, index 12345 gives 10000
    // + 3 * 1000 = 13000 and index 10000 gives 11000.
    int32_t count = g_markCount + ((index - g_markCount) / kMarkGrowth + 1) * kMarkGrowth;
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(g_marks, static_cast<size_t>(count)));
    if (!grown) throw std::bad_alloc();
    g_marks = grown;  // the new part arrives zeroed
    g_markCount = count;
  }
  g_marks[index] = 1;
  Variable_Globals()->Declare(id);
}

// With no marks g_markCount is 0, so every identifier reports false.
bool Variable_IsGlobalVar(int32_t id) {
  if (id < kUserVariableBase) return false;
  int64_t index = static_cast<int64_t>(id) - kUserVariableBase;
  return index < g_markCount && g_marks[index] != 0;
}

int32_t Variable_GlobalVarMarkCount() { return g_markCount; }
uint8_t* Variable_GlobalVarMarks() { return g_marks; }

// ---- Locals -------------------------------------------------------------------

CVariableList* Variable_PushLocals() {
  // g_localPoolLength counts the entries handed out so far. A new null entry is appended only when
  // the depth reaches it, and the table is reallocated when those entries fill its capacity.
  if (g_localDepth == g_localPoolLength) {
    // The table doubles (its new part arrives zeroed): deep recursion must not
    // copy it once per level.
    size_t capacity = MemSize(g_localPool) / sizeof(CVariableList*);
    if (static_cast<size_t>(g_localPoolLength) == capacity) {
      size_t grownTo = capacity < 16 ? 16 : capacity * 2;
      auto* grown = static_cast<CVariableList**>(MEM_REALLOC(g_localPool, grownTo * sizeof(CVariableList*)));
      if (!grown) throw std::bad_alloc();
      g_localPool = grown;
    }
    g_localPool[g_localPoolLength++] = nullptr;
  }
  // A reference, so a list made here is stored in the pool and reused at this depth.
  CVariableList*& list = g_localPool[g_localDepth++];
  if (!list)
    list = new CVariableList;
  else if (list->Count())
    list->Clear();
  return list;
}

void Variable_PopLocals() {
  if (g_localDepth == 0) return;
  // Every entry below the depth was filled by a push, so this one is never null.
  g_localPool[--g_localDepth]->Clear();
}

CVariableList* Variable_CurrentLocals() { return g_localDepth ? g_localPool[g_localDepth - 1] : nullptr; }
int32_t Variable_LocalDepth() { return g_localDepth; }

// ---- Script arguments ---------------------------------------------------------


// ---- Instances ----------------------------------------------------------------

void Variable_SetInstanceAccess(IInstanceAccess* access) { g_instances = access; }
IInstanceAccess* Variable_GetInstanceAccess() { return g_instances; }

bool Variable_GetInstance(CInstance* instance, int32_t id, int32_t arrayIndex, Value* out) {
  // Cleared so the caller sees only an index error raised by this access.
  ArrayIndexError.failed = false;
  // Identifiers from the table's end up to kBuiltinIdentifierLimit have no entry and read as
  // failure. out is reset first because getters assume the caller zeroed it.
  if (id < kBuiltinIdentifierLimit) {
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    if (!b || !b->getter) return false;
    *out = Value{};
    return b->getter(instance, arrayIndex, out);
  }
  // A null instance or a missing IInstanceAccess reads as failure.
  CVariableList* list = instance && g_instances ? g_instances->VariablesOf(instance) : nullptr;
  return list && list->Get(id, arrayIndex, out);
}

bool Variable_SetInstance(CInstance* instance, int32_t id, int32_t arrayIndex, const Value* value) {
  ArrayIndexError.failed = false;
  if (id < kBuiltinIdentifierLimit) {
    const BuiltinVariable* b = Variable_GetBuiltin(id);
    return b && b->setter && b->setter(instance, arrayIndex, value);
  }
  CVariableList* list = instance && g_instances ? g_instances->VariablesOf(instance) : nullptr;
  return list && list->Set(id, arrayIndex, value);
}

bool Variable_GetTarget(CInstance* self, CInstance* other, int32_t target, int32_t id, int32_t arrayIndex, Value* out) {
  ArrayIndexError.failed = false;
  // The named targets are handled first. What falls through is all or a non-negative object index
  // or instance id, which reads from the single instance ReadTarget picks; any other negative
  // target fails.
  switch (target) {
    case kTargetLocal: {
      CVariableList* locals = Variable_CurrentLocals();
      return locals && locals->Get(id, arrayIndex, out);
    }
    case kTargetUnqualified:
      return Variable_IsGlobalVar(id) ? Variable_GetGlobal(id, arrayIndex, out)
                                      : Variable_GetInstance(self, id, arrayIndex, out);
    case kTargetGlobal:
      return Variable_GetGlobal(id, arrayIndex, out);
    // Reading through noone succeeds with an empty value.
    case kTargetNoone:
      *out = Value{};
      return true;
    case kTargetOther:
      return Variable_GetInstance(other, id, arrayIndex, out);
    case kTargetSelf:
      return Variable_GetInstance(self, id, arrayIndex, out);
    default:
      break;
  }
  if (target != kTargetAll && target < 0) return false;
  CInstance* instance = g_instances ? g_instances->ReadTarget(target) : nullptr;
  return instance && Variable_GetInstance(instance, id, arrayIndex, out);
}

// A globalvar-marked unqualified identifier resolves to the global list before the instance
// checks. Built-in identifiers, all, noone and numeric targets give null, so the caller takes the
// general path.
CVariableList* Variable_TargetList(CInstance* self, CInstance* other, int32_t target, int32_t id) {
  CInstance* instance;
  switch (target) {
    case kTargetLocal:
      return Variable_CurrentLocals();
    case kTargetGlobal:
      return Variable_Globals();
    case kTargetUnqualified:
      if (Variable_IsGlobalVar(id)) return Variable_Globals();
      instance = self;
      break;
    case kTargetSelf:
      instance = self;
      break;
    case kTargetOther:
      instance = other;
      break;
    default:
      return nullptr;
  }
  if (id < kBuiltinIdentifierLimit || !instance || !g_instances) return nullptr;
  return g_instances->VariablesOf(instance);
}

namespace {
// Carries the write through the visit callback's context. ok drops to false on any failed
// instance, but later instances are still written.
struct WriteEach {
  int32_t id;
  int32_t arrayIndex;
  const Value* value;
  bool ok;
};
void WriteOne(CInstance* instance, void* context) {
  auto* w = static_cast<WriteEach*>(context);
  if (!Variable_SetInstance(instance, w->id, w->arrayIndex, w->value)) w->ok = false;
}
}  // namespace

bool Variable_SetTarget(CInstance* self, CInstance* other, int32_t target, int32_t id, int32_t arrayIndex,
                        const Value* value) {
  ArrayIndexError.failed = false;
  switch (target) {
    case kTargetLocal: {
      CVariableList* locals = Variable_CurrentLocals();
      return locals && locals->Set(id, arrayIndex, value);
    }
    case kTargetUnqualified:
      return Variable_IsGlobalVar(id) ? Variable_SetGlobal(id, arrayIndex, value)
                                      : Variable_SetInstance(self, id, arrayIndex, value);
    case kTargetGlobal:
      return Variable_SetGlobal(id, arrayIndex, value);
    case kTargetNoone:
      return true;
    case kTargetOther:
      return Variable_SetInstance(other, id, arrayIndex, value);
    case kTargetSelf:
      return Variable_SetInstance(self, id, arrayIndex, value);
    default:
      break;
  }
  if (target != kTargetAll && target < 0) return false;
  // No instance at all is no error: the write simply reaches nobody.
  WriteEach each{id, arrayIndex, value, true};
  if (g_instances) g_instances->ForEachWriteTarget(target, WriteOne, &each);
  // True when nobody is reached, and false when any single write failed.
  return each.ok;
}

// ---- Native slots ---------------------------------------------------------------

bool VariableSlots_Write(IValueStream& stream, const Value* slots, int32_t count) {
  // Writing stops at the first failure.
  bool ok = stream.WriteS32(count);
  for (int32_t i = 0; ok && i < count; ++i) ok = Value_Write(stream, &slots[i]);
  return ok;
}

bool VariableSlots_Read(IValueStream& stream, Value* slots, int32_t count) {
  int32_t stored;
  // A negative stored count is rejected before any slot is touched.
  if (!stream.ReadS32(stored) || stored < 0) return false;
  if (stored != count) OutputConsole.Output("WARNING! game_load variable mismatch - unpredictable results!\n");
  // Loops over the stored count so every stored value is consumed. Stored 5 with count 3 replaces
  // slots 0 to 2 and reads and frees 3 and 4; stored 2 with count 3 leaves slot 2 as it was.
  for (int32_t i = 0; i < stored; ++i) {
    Value read;
    if (!Value_Read(stream, &read)) return false;
    if (i < count) {
      Value_Free(&slots[i]);
      slots[i] = read;  // Value_Read made `read` the owner; hand ownership to the slot
      // An array whose owner points at the local read is retargeted to the slot, since read ends
      // with this iteration.
      if (slots[i].IsArray() && slots[i].array && slots[i].array->owner == &read) slots[i].array->owner = &slots[i];
    } else {
      Value_Free(&read);
    }
  }
  return true;
}

// ---- Start-up and shutdown ----------------------------------------------------

void Variable_Init() {
  Variable_InitBuiltins();
  // Registered after the built-ins, because the VARI pass resolves names through Variable_Find,
  // which looks in the built-in table first.
  GameData_RegisterReader("VARI", ChunkPass::Prepass, Vari_Load);
}

void Variable_ListCatalog(CatalogSink& sink) {
  for (int32_t i = 0; i < g_builtinCount; ++i) sink.Variable(g_builtins[i].name);
}

void Variable_Shutdown() {
  Variable_FreeGlobals();
  for (int32_t i = 0; i < g_localPoolLength; ++i) delete g_localPool[i];
  MemFree(g_localPool);
  g_localPool = nullptr;
  g_localPoolLength = 0;
  g_localDepth = 0;
  // Every argument slot is freed, not only those below the in-use count.
  for (Value& a : variable_detail::g_arguments) Value_Free(&a);
  variable_detail::g_argumentCount = 0;
  variable_detail::g_argumentsInUse = 0;
  // The map is cleared before the names it views are freed.
  g_userIds.clear();
  for (char* name : g_userNames) MemFree(name);
  g_userNames = CArray<char*>();
  Variable_ClearBuiltins();
  // Runs after the global list and every pooled local list have been deleted.
  VariableNode_FreePool();
}
