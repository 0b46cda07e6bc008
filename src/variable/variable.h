// Variables: identifiers and their names, the built-in variable table, the
// global list and globalvar marks, the local-list pool, script arguments, and
// access by instance and by instance target.
#pragma once
#include <cstdint>

#include "value/value.h"
#include "variable/variable_list.h"

class CInstance;
class IValueStream;
struct CatalogSink;

// Identifiers below 10000 are built-in; user variables are numbered from 100000
// in order of first use.
constexpr int32_t kMaxBuiltinVariables = 500;
constexpr int32_t kBuiltinIdentifierLimit = 10000;
constexpr int32_t kUserVariableBase = 100000;
// Byte code keeps identifiers in 29 bits.
constexpr int32_t kMaxUserVariables = (1 << 29) - kUserVariableBase;

// Instance targets.
constexpr int32_t kTargetSelf = -1;
constexpr int32_t kTargetOther = -2;
constexpr int32_t kTargetAll = -3;
constexpr int32_t kTargetNoone = -4;
constexpr int32_t kTargetGlobal = -5;
constexpr int32_t kTargetUnqualified = -6;  // global when globalvar-marked, else self
constexpr int32_t kTargetLocal = -7;
constexpr int32_t kFirstInstanceId = 100000;  // below: object indices

// A getter fills out, which the caller zeroed; arrayIndex is -1 for a plain access.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, Value* out);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, const Value* value);

struct BuiltinVariable {
  char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;  // null: read-only
  bool writable;
};

// ---- The built-in table -------------------------------------------------------

void Variable_ClearBuiltins();
// Appends an entry (the flag is not kept). A full table shows "INTERNAL ERROR:
// Adding too many variables" and adds nothing; the result is then -1.
int32_t Variable_RegisterBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                                 bool flag = false);
// Subsystems install the accessors of their own built-in variables with this,
// from a binder added before start-up. A read-only variable keeps no setter.
// False when the name is not a built-in variable; from a binder that is a
// start-up error (Variable_InitBuiltins stops the process).
bool Variable_BindBuiltin(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
using BuiltinVariableBinder = void (*)();
void Variable_AddBuiltinBinder(BuiltinVariableBinder binder);
void Variable_ClearBuiltinBinders();
// Clears the table, registers every built-in variable in the fixed order
// (instance, game-wide, operating system) so identifiers never move, then runs
// the binders in the order they were added. A variable no binder claimed reads
// as Real 0 and ignores writes.
void Variable_InitBuiltins();
// Whether a subsystem bound the variable, it waits in the pending table, nobody
// bound it, or it was bound although the pending table still lists it.
enum class BuiltinBinding { Bound, Pending, Unbound, BoundButPending };
BuiltinBinding Variable_BuiltinBinding(int32_t id);
int32_t Variable_BuiltinCount();
const BuiltinVariable* Variable_GetBuiltin(int32_t id);  // null when not in the table

// ---- Names --------------------------------------------------------------------

int32_t Variable_FindBuiltin(const char* name);  // index or -1
// The built-in index, else the user identifier, adding the name when new
// (-1 only when no identifier is left).
int32_t Variable_Find(const char* name);
int32_t Variable_FindUser(const char* name);  // -1 when unknown; never adds
// "<unknown built-in variable>" / "<unknown variable>" when not known.
const char* Variable_GetName(int32_t id);
int32_t Variable_UserNameCount();

// ---- Globals ------------------------------------------------------------------

// The global list (made on first use).
CVariableList* Variable_Globals();
// A fresh global list and fresh globalvar marks (game preparation).
void Variable_PrepareGlobals();
void Variable_FreeGlobals();
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, Value* out);
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const Value* value);
// globalvar: marks the identifier (built-in identifiers are ignored) and declares it.
void Variable_DeclareGlobal(int32_t id);
bool Variable_IsGlobalVar(int32_t id);
// The marks by user index (identifier - 100000), for saved games.
int32_t Variable_GlobalVarMarkCount();
uint8_t* Variable_GlobalVarMarks();

// ---- Locals -------------------------------------------------------------------

// Takes the pool's list at the current depth (made on first use, cleared when it
// holds nodes) and goes one deeper.
CVariableList* Variable_PushLocals();
// Clears the innermost list and goes one level up.
void Variable_PopLocals();
CVariableList* Variable_CurrentLocals();  // null outside any execution
int32_t Variable_LocalDepth();

// ---- Script arguments ---------------------------------------------------------

constexpr int kMaxArguments = 16;
// Read on every script call and argument read: inline.
namespace variable_detail {
extern Value g_arguments[kMaxArguments];
extern int32_t g_argumentCount;
extern int32_t g_argumentsInUse;
}  // namespace variable_detail
// The 16 argument slots. Slots from Variable_ArgumentsInUse() on are Real 0, so
// calls save and clear only the slots before it: whoever writes a slot at or past
// it raises it first (Variable_NoteArgumentsInUse).
inline Value* Variable_Arguments() { return variable_detail::g_arguments; }
inline int32_t Variable_ArgumentCount() { return variable_detail::g_argumentCount; }
inline int32_t Variable_ArgumentsInUse() { return variable_detail::g_argumentsInUse; }
inline void Variable_NoteArgumentsInUse(int32_t slots) {
  if (slots > variable_detail::g_argumentsInUse) variable_detail::g_argumentsInUse = slots < kMaxArguments ? slots : kMaxArguments;
}
// The slots counted are in use too: a caller fills them, then sets the count.
inline void Variable_SetArgumentCount(int32_t count) {
  variable_detail::g_argumentCount = count;
  Variable_NoteArgumentsInUse(count);
}
// Only when every slot from `slots` on is Real 0.
inline void Variable_SetArgumentsInUse(int32_t slots) { variable_detail::g_argumentsInUse = slots; }
// The slot argumentN reads when `id` is that built-in variable with its own
// accessor; -1 otherwise.
int32_t Variable_ArgumentSlotOf(int32_t id);

// ---- Instances ----------------------------------------------------------------

// What variable access needs from the instance lists, implemented by them.
class IInstanceAccess {
 public:
  virtual ~IInstanceAccess() = default;
  // The instance's own variables; null when it has none.
  virtual CVariableList* VariablesOf(CInstance* instance) = 0;
  // The instance a read through `all`, an object index or an instance id uses;
  // null when there is none.
  virtual CInstance* ReadTarget(int32_t target) = 0;
  // Calls visit for every instance a write through `all`, an object index or an
  // instance id reaches, in list order. visit does not create or destroy instances.
  virtual void ForEachWriteTarget(int32_t target, void (*visit)(CInstance* instance, void* context),
                                  void* context) = 0;
};
void Variable_SetInstanceAccess(IInstanceAccess* access);  // null: no instances
IInstanceAccess* Variable_GetInstanceAccess();

// Built-in identifiers go to the table's accessors, others to the instance's list.
bool Variable_GetInstance(CInstance* instance, int32_t id, int32_t arrayIndex, Value* out);
// False for a read-only built-in.
bool Variable_SetInstance(CInstance* instance, int32_t id, int32_t arrayIndex, const Value* value);
// Reads and writes through an instance target. out must hold nothing that needs releasing.
bool Variable_GetTarget(CInstance* self, CInstance* other, int32_t target, int32_t id, int32_t arrayIndex, Value* out);
bool Variable_SetTarget(CInstance* self, CInstance* other, int32_t target, int32_t id, int32_t arrayIndex,
                        const Value* value);

// The one list that an access to `id` through `target` uses, for local, global,
// self, other and unqualified targets naming a variable of a list (not a built-in
// one); null in every other case, which the two functions above handle. Lets the
// virtual machine reach a variable without the general dispatch.
CVariableList* Variable_TargetList(CInstance* self, CInstance* other, int32_t target, int32_t id);

// ---- Native slots ---------------------------------------------------------------

// Instances and globals of natively compiled games carry fixed Value slots
// instead of a list. Stream form: the slot count, then the slots in order.
bool VariableSlots_Write(IValueStream& stream, const Value* slots, int32_t count);
// A stored count other than `count` logs "WARNING! game_load variable mismatch -
// unpredictable results!"; the slots present in both are read, extra stored
// slots are read and dropped. False for a truncated or malformed stream.
bool VariableSlots_Read(IValueStream& stream, Value* slots, int32_t count);

// ---- Start-up and shutdown ----------------------------------------------------

// Fills the built-in table and registers the VARI reader. Called once at
// start-up, before the game data is read.
void Variable_Init();
// Reports every built-in variable, in table order, for the "-builtins" listing
// (a catalog enumerator).
void Variable_ListCatalog(CatalogSink& sink);
// Frees the globals, the marks, the local pool, the arguments, the user names,
// the built-in table and the free nodes.
void Variable_Shutdown();
