// The event_*, object_* and timeline_* built-ins.
#include <limits>

#include "code/error_report.h"
#include "core/console.h"
#include "object/internal.h"
#include "object/object.h"

namespace {

// A subtype offset that cannot overflow: out-of-range sums give -1 (no event).
int32_t AddSubtype(int32_t base, int32_t offset) {
  // Widening to 64 bits before adding stops the sum from wrapping. For example, base 2147483647
  // plus offset 1 gives 2147483648, which is above the int32 maximum, so the result is -1. Base 5
  // plus offset -9 gives -4, which is below 0, so the result is also -1.
  int64_t s = static_cast<int64_t>(base) + offset;
  return s < 0 || s > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(s);
}

// ---- event_* --------------------------------------------------------------------------

void F_event_perform(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  // The handler is looked up along the parent chain of self's object, and self and other are
  // passed through unchanged.
  PerformEvent(self, other, Arg_Index(argc, args, 0, 0), Arg_Index(argc, args, 1, 0));
}

// The user number is an offset from kOtherUser0 inside the Other event type. A number that would
// overflow, or a negative sum, becomes -1 through AddSubtype. OwnEvent returns null for any
// negative subtype, so nothing runs.
void F_event_user(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  PerformEvent(self, other, kEvOther, AddSubtype(kOtherUser0, Arg_Index(argc, args, 0, 0)));
}

// The search starts at the object given by the first argument, not at self's object. A missing
// object makes Object_Get return null, and PerformEventObject then returns without running
// anything.
void F_event_perform_object(Value&, CInstance* self, CInstance* other, int argc, Value* args) {
  PerformEventObject(Object_Get(Arg_Index(argc, args, 0, 0)), self, other, Arg_Index(argc, args, 1, 0), Arg_Index(argc, args, 2, 0));
}

// The search continues one level above the handler that is running now.
void F_event_inherited(Value&, CInstance* self, CInstance* other, int, Value*) {
  // c.objectIndex is the object where RunHandler found the running handler, which can be an
  // ancestor of self's object. Starting at its parent therefore moves one step further up the
  // chain on every nested call.
  const EventContext& c = Error_Context();
  CGameObject* o = Object_Get(c.objectIndex);
  // Object_Delete leaves a child's parentIndex naming the deleted object, so a non-negative index
  // can still give null here. That is why the second check follows.
  if (!o || o->parentIndex < 0) return;
  CGameObject* p = Object_Get(o->parentIndex);
  if (!p) return;
  PerformEventObject(p, self, other, c.eventType, c.eventNumber);
}

// ---- object_* -------------------------------------------------------------------------

void F_object_exists(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  // The result is 1 or 0 as a real value.
  r = Value_Real(Object_Exists(Arg_Index(argc, args, 0, 0)) ? 1 : 0);
}
void F_object_get_name(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  // For an index that names no object, Object_GetName gives "<undefined>".
  r = Value_String(Object_GetName(Arg_Index(argc, args, 0, 0)));
}

// One built-in is made per accessor, so each table entry below instantiates this template. A
// missing object reads as -1 for every field, including the flag fields that otherwise give 0 or
// 1.
template <double (*Field)(const CGameObject&)>
void ObjectGet(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  CGameObject* o = Object_Get(Arg_Index(argc, args, 0, 0));
  r = Value_Real(o ? Field(*o) : -1);
}
// Each accessor turns one field into a double. Flag and bool fields become exactly 0 or 1.
double Sprite(const CGameObject& o) { return o.spriteIndex; }
double Solid(const CGameObject& o) { return o.Solid() ? 1 : 0; }
double Visible(const CGameObject& o) { return o.Visible() ? 1 : 0; }
double Depth(const CGameObject& o) { return o.depth; }
double Persistent(const CGameObject& o) { return o.Persistent() ? 1 : 0; }
double Mask(const CGameObject& o) { return o.maskIndex; }
double Parent(const CGameObject& o) { return o.parentIndex; }
double Physics(const CGameObject& o) { return o.usesPhysics ? 1 : 0; }

// Both arguments are required: with fewer than two the call does nothing. A first argument that
// names no object is ignored without any error.
template <void (*Set)(CGameObject&, const Value&)>
void ObjectSet(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (argc < 2) return;
  if (CGameObject* o = Object_Get(Arg_Index(args[0]))) Set(*o, args[1]);
}
// The value is compared against 0.5. For example, 0.4 clears the flag, while 0.5 or 1 sets it.
void SetFlag(CGameObject& o, uint32_t flag, const Value& v) {
  if (v.AsReal() >= 0.5) o.flags |= flag;
  else o.flags &= ~flag;
}
void SetSprite(CGameObject& o, const Value& v) { o.spriteIndex = Arg_Index(v); }
void SetSolid(CGameObject& o, const Value& v) { SetFlag(o, kObjectSolid, v); }
void SetVisible(CGameObject& o, const Value& v) { SetFlag(o, kObjectVisible, v); }
void SetDepth(CGameObject& o, const Value& v) { o.depth = Arg_Index(v); }
void SetPersistent(CGameObject& o, const Value& v) { SetFlag(o, kObjectPersistent, v); }
void SetMask(CGameObject& o, const Value& v) { o.maskIndex = Arg_Index(v); }

// A missing child is ignored without a message. After that check, result 1 from Object_SetParent
// can only mean the parent is missing. A negative parent removes the current parent.
void F_object_set_parent(Value&, CInstance*, CInstance*, int argc, Value* args) {
  int32_t ind = Arg_Index(argc, args, 0, 0);
  if (!Object_Exists(ind)) return;
  switch (Object_SetParent(ind, Arg_Index(argc, args, 1, 0))) {
    case 1: ReportRuntimeError("Setting a non-existing parent.", false); break;
    case 2: ReportRuntimeError("Creating a cycle in the parent relation.", false); break;
    default: break;
  }
}

// The result passes through unchanged, so it is -1 for a missing object and 1 or 0 otherwise. An
// object is never its own ancestor, because the walk starts at its parent.
void F_object_is_ancestor(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  r = Value_Real(Object_IsAncestor(Arg_Index(argc, args, 0, 0), Arg_Index(argc, args, 1, 0)));
}

// Object_Add returns null once the table holds kMaxObjectIndex entries, and the built-in then
// returns -1.
void F_object_add(Value& r, CInstance*, CInstance*, int, Value*) {
  CGameObject* o = Object_Add();
  r = Value_Real(o ? o->index : -1);
}

// Deleting fails for an index that names no live object, which includes one that was already
// deleted.
void F_object_delete(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!Object_Delete(Arg_Index(argc, args, 0, 0))) ReportRuntimeError("Trying to delete non-existing object.", false);
}

// TakeEvent only detaches the handler from this object; it does not search ancestors. If an
// ancestor has the same event, the object keeps inheriting it after the rebuild.
void F_object_event_clear(Value&, CInstance*, CInstance*, int argc, Value* args) {
  CGameObject* o = Object_Get(Arg_Index(argc, args, 0, 0));
  if (!o) return;
  CEvent* e = o->TakeEvent(Arg_Index(argc, args, 1, 0), Arg_Index(argc, args, 2, 0));
  if (!e) return;
  Event_Retire(e);  // it may be the event running now
  // The lists are rebuilt so that dispatch stops choosing this object for the event, unless the
  // event is still inherited.
  Object_BuildEventLists();
}

// The table gives this built-in four arguments, but it ignores them and only prints the message.
void F_object_event_add(Value&, CInstance*, CInstance*, int, Value*) {
  OutputConsole.Output("object_event_add :: deprecated function\n");
}

// ---- timeline_* -----------------------------------------------------------------------

void F_timeline_exists(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  r = Value_Real(TimeLine_Exists(Arg_Index(argc, args, 0, 0)) ? 1 : 0);
}
void F_timeline_get_name(Value& r, CInstance*, CInstance*, int argc, Value* args) {
  r = Value_String(TimeLine_GetName(Arg_Index(argc, args, 0, 0)));
}
// The result is the index of the new timeline.
void F_timeline_add(Value& r, CInstance*, CInstance*, int, Value*) { r = Value_Real(TimeLine_Add()->index); }
// Deleting reports a non-fatal error when TimeLine_Delete returns false.
void F_timeline_delete(Value&, CInstance*, CInstance*, int argc, Value* args) {
  if (!TimeLine_Delete(Arg_Index(argc, args, 0, 0))) ReportRuntimeError("Trying to delete non-existing timeline.", false);
}
void F_timeline_clear(Value&, CInstance*, CInstance*, int argc, Value* args) { TimeLine_Clear(Arg_Index(argc, args, 0, 0)); }
void F_timeline_moment_add_script(Value&, CInstance*, CInstance*, int argc, Value* args) {
  TimeLine_AddScriptMoment(Arg_Index(argc, args, 0, 0), Arg_Index(argc, args, 1, 0), Arg_Index(argc, args, 2, 0));
}
void F_timeline_moment_clear(Value&, CInstance*, CInstance*, int argc, Value* args) {
  TimeLine_ClearMoment(Arg_Index(argc, args, 0, 0), Arg_Index(argc, args, 1, 0));
}
// Only the message is printed. The three arguments given in the table are ignored.
void F_timeline_moment_add(Value&, CInstance*, CInstance*, int, Value*) {
  OutputConsole.Output("timeline_moment_add :: deprecated function\n");
}

// Each entry holds the script-visible name, the function and the number of arguments it takes.
// Script code performs events through these entries.
const BuiltinDef kEventBuiltins[] = {
    {"event_perform", F_event_perform, 2},
    {"event_user", F_event_user, 1},
    {"event_perform_object", F_event_perform_object, 3},
    {"event_inherited", F_event_inherited, 0},
};

// object_name is a second name for the same function as object_get_name. The getters and setters
// come from the template instantiations above.
const BuiltinDef kObjectBuiltins[] = {
    {"object_exists", F_object_exists, 1},
    {"object_get_name", F_object_get_name, 1},
    {"object_name", F_object_get_name, 1},
    {"object_get_sprite", ObjectGet<Sprite>, 1},
    {"object_get_solid", ObjectGet<Solid>, 1},
    {"object_get_visible", ObjectGet<Visible>, 1},
    {"object_get_depth", ObjectGet<Depth>, 1},
    {"object_get_persistent", ObjectGet<Persistent>, 1},
    {"object_get_mask", ObjectGet<Mask>, 1},
    {"object_get_parent", ObjectGet<Parent>, 1},
    {"object_get_physics", ObjectGet<Physics>, 1},
    {"object_set_sprite", ObjectSet<SetSprite>, 2},
    {"object_set_solid", ObjectSet<SetSolid>, 2},
    {"object_set_visible", ObjectSet<SetVisible>, 2},
    {"object_set_depth", ObjectSet<SetDepth>, 2},
    {"object_set_persistent", ObjectSet<SetPersistent>, 2},
    {"object_set_mask", ObjectSet<SetMask>, 2},
    {"object_set_parent", F_object_set_parent, 2},
    {"object_is_ancestor", F_object_is_ancestor, 2},
    {"object_add", F_object_add, 0},
    {"object_delete", F_object_delete, 1},
    {"object_event_clear", F_object_event_clear, 3},
    {"object_event_add", F_object_event_add, 4},
};

// timeline_name is a second name for the same function as timeline_get_name.
const BuiltinDef kTimeLineBuiltins[] = {
    {"timeline_exists", F_timeline_exists, 1},
    {"timeline_get_name", F_timeline_get_name, 1},
    {"timeline_name", F_timeline_get_name, 1},
    {"timeline_add", F_timeline_add, 0},
    {"timeline_delete", F_timeline_delete, 1},
    {"timeline_clear", F_timeline_clear, 1},
    {"timeline_moment_add_script", F_timeline_moment_add_script, 3},
    {"timeline_moment_clear", F_timeline_moment_clear, 2},
    {"timeline_moment_add", F_timeline_moment_add, 3},
};
}  // namespace

// The tables have static storage, so the returned spans stay valid for the whole run.
std::span<const BuiltinDef> Event_Builtins() { return kEventBuiltins; }
std::span<const BuiltinDef> Object_Builtins() { return kObjectBuiltins; }
std::span<const BuiltinDef> TimeLine_Builtins() { return kTimeLineBuiltins; }
