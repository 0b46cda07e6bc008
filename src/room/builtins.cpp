// The room_* and transition_* built-ins and the room's built-in variables.
#include <cmath>
#include <string>
#include <vector>

#include "code/code.h"
#include "code/error_report.h"
#include "code/scripts.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "room/internal.h"
#include "runner/runner.h"
#include "value/text.h"
#include "variable/variable.h"

namespace {

// A script registered for one transition kind, with the name it was found under. script stays -1
// in slots never defined.
struct Transition {
  int32_t script = -1;
  std::string name;
};
// Indexed directly by kind, and grown in blocks of 1000 as kinds are defined.
std::vector<Transition> g_transitions;
// Reset to 80 by Room_BindVariables, and never below 1 once set from code.
int32_t g_transitionSteps = 80;


// Reports text as a runtime error with the second flag set to true.
void Fatal(const std::string& text) { ReportRuntimeError(text.c_str(), true); }

// A request for room n through room_goto or the `room` variable.
void RequestRoom(int32_t n) {
  // An unknown room raises the error and leaves the pending room untouched.
  if (!Room_Exists(n)) {
    Fatal("Unexisting room number: " + std::to_string(n));
    return;
  }
  // Only records the request, and clears any transition kind.
  Runner().newRoom = n;
  Runner().transitionKind = 0;
}

// ---- Functions ---------------------------------------------------------------------

void F_room_goto(Value&, CInstance*, CInstance*, int, Value* a) { RequestRoom(Arg_Index(a[0])); }

// The last room has no next, so asking past it is reported instead of wrapping. A negative result
// from Room_Next is treated the same way.
void F_room_goto_next(Value&, CInstance*, CInstance*, int, Value*) {
  int32_t cur = Room_CurrentIndex();
  int32_t next = cur == Room_Last() ? -1 : Room_Next(cur);
  if (next < 0) {
    Fatal("Moving to next room after the last room.");
    return;
  }
  RequestRoom(next);
}

// Mirrors room_goto_next at the first room.
void F_room_goto_previous(Value&, CInstance*, CInstance*, int, Value*) {
  int32_t cur = Room_CurrentIndex();
  int32_t prev = cur == Room_First() ? -1 : Room_Previous(cur);
  if (prev < 0) {
    Fatal("Moving to previous room before the first room.");
    return;
  }
  RequestRoom(prev);
}

// Sets the pending room directly, skipping RequestRoom's existence check and leaving
// transitionKind as it is.
void F_room_restart(Value&, CInstance*, CInstance*, int, Value*) { Runner().newRoom = Room_CurrentIndex(); }

void F_room_next(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(Room_Next(Arg_Index(a[0]))); }
void F_room_previous(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(Room_Previous(Arg_Index(a[0]))); }
void F_room_exists(Value& r, CInstance*, CInstance*, int, Value* a) { r = Value_Real(Room_Exists(Arg_Index(a[0]))); }
void F_room_get_name(Value& r, CInstance*, CInstance*, int, Value* a) {
  r = Value_String(Room_GetName(Arg_Index(a[0])));
}

void F_room_set_width(Value&, CInstance*, CInstance*, int, Value* a) {
  // These setters change the room's stored definition and silently do nothing for a room that does
  // not exist.
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->s.width = Arg_Index(a[1]);
}
void F_room_set_height(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->s.height = Arg_Index(a[1]);
}
void F_room_set_caption(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  if (!d) return;
  const char* t = Arg_Text(a[1]);
  d->s.caption = t ? t : "";
}
void F_room_set_persistent(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->s.persistent = Arg_Bool(a[1]);
}
void F_room_set_code(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  if (!d) return;
  const char* t = Arg_Text(a[1]);
  // A null or empty text removes the room's creation code instead of compiling it.
  if (!t || !*t) {
    d->s.creationCode = nullptr;
    return;
  }
  // The new code object goes to Room_AdoptCode before compiling. The pointer it returns is the one
  // named and compiled.
  auto* c = Room_AdoptCode(new CCode(t, false));
  c->name = "Room." + d->s.name;
  std::string error;
  if (!Code_Compile(c, error)) {
    std::string text = "COMPILATION ERROR in room script\n" + error;
    // A compile failure is reported without being fatal and keeps the room's previous creation
    // code.
    ReportRuntimeError(text.c_str(), false);
    return;
  }
  d->s.creationCode = c;
}
void F_room_set_background_color(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  if (!d) return;
  // The second and third arguments set the colour and whether it is drawn.
  d->s.colour = Arg_Index(a[1]);
  d->s.showColour = Arg_Bool(a[2]);
}
void F_room_set_background(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  int32_t slot = Arg_Index(a[1]);
  // Slot numbers outside 0 to kRoomBackgrounds-1 are ignored, like a missing room.
  if (!d || slot < 0 || slot >= kRoomBackgrounds) return;
  RoomBackground& b = d->s.backgrounds[slot];
  b.visible = Arg_Bool(a[2]);
  b.foreground = Arg_Bool(a[3]);
  b.index = Arg_Index(a[4]);
  b.x = static_cast<float>(Arg_Real(a[5]));
  b.y = static_cast<float>(Arg_Real(a[6]));
  b.htiled = Arg_Bool(a[7]);
  b.vtiled = Arg_Bool(a[8]);
  b.hspeed = static_cast<float>(Arg_Real(a[9]));
  b.vspeed = static_cast<float>(Arg_Real(a[10]));
  b.alpha = static_cast<float>(Arg_Real(a[11]));
  // Setting a background through this call always resets its scale to 1 in both directions.
  b.xscale = b.yscale = 1;
}
void F_room_set_view(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  int32_t slot = Arg_Index(a[1]);
  // Same bounds rule as backgrounds, against kRoomViews.
  if (!d || slot < 0 || slot >= kRoomViews) return;
  RoomView& v = d->s.views[slot];
  v.visible = Arg_Bool(a[2]);
  v.xview = Arg_Index(a[3]);
  v.yview = Arg_Index(a[4]);
  v.wview = Arg_Index(a[5]);
  v.hview = Arg_Index(a[6]);
  v.xport = Arg_Index(a[7]);
  v.yport = Arg_Index(a[8]);
  v.wport = Arg_Index(a[9]);
  v.hport = Arg_Index(a[10]);
  v.hborder = Arg_Index(a[11]);
  v.vborder = Arg_Index(a[12]);
  v.hspeed = Arg_Index(a[13]);
  v.vspeed = Arg_Index(a[14]);
  v.object = Arg_Index(a[15]);
}
void F_room_set_view_enabled(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->s.viewsEnabled = Arg_Bool(a[1]);
}

void F_room_add(Value& r, CInstance*, CInstance*, int, Value*) {
  Room_AddDefinition();
  // The new room's index is the last one, Room_Count() - 1; with 5 rooms it returns 4.
  r = Value_Real(Room_Count() - 1);
}
void F_room_duplicate(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t n = Arg_Index(a[0]);
  // A missing source is reported without being fatal, and r is left unchanged.
  if (!Room_Exists(n)) {
    ReportRuntimeError("Trying to duplicate non-existing room.", false);
    return;
  }
  CRoom* d = Room_AddDefinition();
  // The copy goes into the fresh definition just added, so the result is the new room's index.
  Room_CopyDefinition(*d, *Room_Definition(n));
  r = Value_Real(Room_Count() - 1);
}
void F_room_assign(Value&, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  CRoom* src = Room_Definition(Arg_Index(a[1]));
  if (!d || !src) {
    ReportRuntimeError("Error assigning a room.", false);
    return;
  }
  // Assigning a room to itself is skipped rather than copying over itself.
  if (d != src) Room_CopyDefinition(*d, *src);
}
void F_room_instance_add(Value& r, CInstance*, CInstance*, int, Value* a) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  if (!d) return;
  RoomInstanceRecord ir;
  // Positions are truncated to integers, e.g. 10.9 becomes 10.
  ir.x = Arg_TruncSat(a[1]);
  ir.y = Arg_TruncSat(a[2]);
  ir.object = Arg_Index(a[3]);
  // The id counter of live instances: no later instance takes this id.
  int64_t id = Instance_LastId() + 1;
  // Saturates at INT32_MAX. Once there, every later call gets the same id.
  if (id > INT32_MAX) id = INT32_MAX;
  Instance_ResetIds(id);
  ir.id = static_cast<int32_t>(id);
  d->source->instances.push_back(ir);
  r = Value_Real(ir.id);
}
void F_room_instance_clear(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->source->instances.clear();
}
// Shared by room_tile_add and room_tile_add_ext. ext reads arguments 9 to 11, and plain tiles keep
// RoomTile's default scale and alpha.
void TileAdd(Value& r, Value* a, bool ext) {
  CRoom* d = Room_Definition(Arg_Index(a[0]));
  if (!d) return;
  int32_t back = Arg_Index(a[1]);
  RoomHooks& h = Room_Hooks();
  // When no backgroundExists hook is installed, every background counts as missing.
  if (!h.backgroundExists || !h.backgroundExists(back)) {
    ReportRuntimeError("Background does not exist.", false);
    return;
  }
  RoomTile t;
  t.background = back;
  t.left = Arg_Index(a[2]);
  t.top = Arg_Index(a[3]);
  t.width = Arg_Index(a[4]);
  t.height = Arg_Index(a[5]);
  t.x = static_cast<float>(Arg_Real(a[6]));
  t.y = static_cast<float>(Arg_Real(a[7]));
  t.depth = static_cast<float>(Arg_Real(a[8]));
  if (ext) {
    t.xscale = static_cast<float>(Arg_Real(a[9]));
    t.yscale = static_cast<float>(Arg_Real(a[10]));
    t.alpha = static_cast<float>(Arg_Real(a[11]));
  }
  // The id comes from Room_NewTileId and is returned to the caller.
  t.id = Room_NewTileId();
  d->source->tiles.push_back(t);
  r = Value_Real(t.id);
}
void F_room_tile_add(Value& r, CInstance*, CInstance*, int, Value* a) { TileAdd(r, a, false); }
void F_room_tile_add_ext(Value& r, CInstance*, CInstance*, int, Value* a) { TileAdd(r, a, true); }
void F_room_tile_clear(Value&, CInstance*, CInstance*, int, Value* a) {
  if (CRoom* d = Room_Definition(Arg_Index(a[0]))) d->source->tiles.clear();
}

void F_transition_define(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t kind = Arg_Index(a[0]);
  const char* name = Arg_Text(a[1]);
  // A missing name or unknown script returns at once, leaving r unset.
  int32_t script = name ? Script_Find(name) : -1;
  if (script < 0) return;
  // A kind outside 1 to 999999 still returns 1 but stores nothing. Kind 1500 grows the table to
  // (1500 / 1000 + 1) * 1000 = 2000 slots.
  if (kind >= 1 && kind <= 999999) {
    if (static_cast<size_t>(kind) >= g_transitions.size())
      g_transitions.resize((static_cast<size_t>(kind) / 1000 + 1) * 1000);
    g_transitions[kind] = {script, name};
  }
  r = Value_Real(1);
}
void F_transition_exists(Value& r, CInstance*, CInstance*, int, Value* a) {
  int32_t kind = Arg_Index(a[0]);
  // Kinds 1 to 21 always answer 1. Any other kind prints a console line and leaves r as it was.
  if (kind >= 1 && kind <= 21) {
    r = Value_Real(1);
    return;
  }
  OutputConsole.Output("TransFunctionExists()\n");
}

// Each entry lists the script name, its handler and its argument count.
constexpr BuiltinDef kGame[] = {
    {"room_goto", F_room_goto, 1},
    {"room_goto_previous", F_room_goto_previous, 0},
    {"room_goto_next", F_room_goto_next, 0},
    {"room_restart", F_room_restart, 0},
    {"transition_define", F_transition_define, 2},
    {"transition_exists", F_transition_exists, 1},
};

// room_name and room_get_name share one handler.
constexpr BuiltinDef kResource[] = {
    {"room_exists", F_room_exists, 1},
    {"room_get_name", F_room_get_name, 1},
    {"room_name", F_room_get_name, 1},
    {"room_next", F_room_next, 1},
    {"room_previous", F_room_previous, 1},
    {"room_set_width", F_room_set_width, 2},
    {"room_set_height", F_room_set_height, 2},
    {"room_set_caption", F_room_set_caption, 2},
    {"room_set_persistent", F_room_set_persistent, 2},
    {"room_set_code", F_room_set_code, 2},
    {"room_set_background_color", F_room_set_background_color, 3},
    {"room_set_background", F_room_set_background, 12},
    {"room_set_view", F_room_set_view, 16},
    {"room_set_view_enabled", F_room_set_view_enabled, 2},
    {"room_add", F_room_add, 0},
    {"room_duplicate", F_room_duplicate, 1},
    {"room_assign", F_room_assign, 2},
    {"room_instance_add", F_room_instance_add, 4},
    {"room_instance_clear", F_room_instance_clear, 1},
    {"room_tile_add", F_room_tile_add, 9},
    {"room_tile_add_ext", F_room_tile_add_ext, 12},
    {"room_tile_clear", F_room_tile_clear, 1},
};

// ---- Variables ---------------------------------------------------------------------

RoomSettings* Running() {
  // Null when no room is running, in which case the getters below answer 0 or "" and the setters
  // change nothing.
  CRoom* r = Room_Running();
  return r ? &r->s : nullptr;
}
// Background and view indices outside 0 to 7 fall back to slot 0; index 9 reads slot 0.
int32_t Slot(int32_t index) { return index >= 0 && index < 8 ? index : 0; }

bool GetRoom(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Room_CurrentIndex());
  return true;
}
bool SetRoom(CInstance*, int32_t, const Value* v) {
  // The assigned value is rounded to an integer and passed through RequestRoom's existence check.
  RequestRoom(RoundToInt32(v->AsReal()));
  return true;
}
bool GetRoomFirst(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Room_First());
  return true;
}
bool GetRoomLast(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Room_Last());
  return true;
}
bool GetTransitionKind(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Runner().transitionKind);
  return true;
}
bool SetTransitionKind(CInstance*, int32_t, const Value*) {
  OutputConsole.Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  // Any assigned value is ignored, and the kind becomes 0 after a console message.
  Runner().transitionKind = 0;
  return true;
}
bool GetTransitionSteps(CInstance*, int32_t, Value* out) {
  *out = Value_Real(g_transitionSteps);
  return true;
}
bool SetTransitionSteps(CInstance*, int32_t, const Value* v) {
  int32_t n = RoundToInt32(v->AsReal());
  // Zero or negative values are stored as 1, e.g. -5 becomes 1.
  g_transitionSteps = n > 0 ? n : 1;
  return true;
}

// Reads one numeric RoomSettings member, chosen by pointer-to-member at compile time, from the
// running room.
template <auto Field>
bool GetSetting(CInstance*, int32_t, Value* out) {
  RoomSettings* s = Running();
  *out = Value_Real(s ? static_cast<double>(s->*Field) : 0.0);
  return true;
}
bool GetCaption(CInstance*, int32_t, Value* out) {
  RoomSettings* s = Running();
  *out = Value_String(s ? s->caption.c_str() : "");
  return true;
}
bool SetCaption(CInstance*, int32_t, const Value* v) {
  RoomSettings* s = Running();
  if (!s) return true;
  // Stores the value's text form.
  s->caption = Value_ToStdString(v);
  return true;
}
bool SetSpeed(CInstance*, int32_t, const Value* v) {
  int32_t n = RoundToInt32(v->AsReal());
  // Non-positive speeds are reported without being fatal and change nothing.
  if (n <= 0) {
    ReportRuntimeError("Trying to set the room speed to a value <= 0.", false);
    return true;
  }
  if (RoomSettings* s = Running()) s->speed = n;
  // The runner's speed follows even when no room is running.
  Runner().roomSpeed = n;
  return true;
}
bool SetPersistent(CInstance*, int32_t, const Value* v) {
  if (RoomSettings* s = Running()) s->persistent = RoundToInt32(v->AsReal()) > 0.5;
  return true;
}
bool SetColour(CInstance*, int32_t, const Value* v) {
  if (RoomSettings* s = Running()) s->colour = RoundToInt32(v->AsReal());
  return true;
}
template <auto Field>
bool SetFlag(CInstance*, int32_t, const Value* v) {
  // Stores TruthOf of the value into a flag member of the running room.
  if (RoomSettings* s = Running()) s->*Field = TruthOf(v->AsReal());
  return true;
}

// Picks the conversion from the field's type: uint8_t flags go through TruthOf, int32_t fields are
// rounded with RoundToInt32, and anything else such as float is cast.
template <typename T>
void Store(T& field, const Value* v) {
  if constexpr (std::is_same_v<T, uint8_t>) field = TruthOf(v->AsReal());
  else if constexpr (std::is_same_v<T, int32_t>) field = RoundToInt32(v->AsReal());
  else field = static_cast<T>(v->AsReal());
}

// Each background variable addresses a slot through Slot, so out-of-range indices read or write
// slot 0.
template <auto Field>
bool GetBackground(CInstance*, int32_t i, Value* out) {
  RoomSettings* s = Running();
  *out = Value_Real(s ? static_cast<double>(s->backgrounds[Slot(i)].*Field) : 0.0);
  return true;
}
template <auto Field>
bool SetBackground(CInstance*, int32_t i, const Value* v) {
  if (RoomSettings* s = Running()) Store(s->backgrounds[Slot(i)].*Field, v);
  return true;
}
bool GetBackgroundSize(int32_t i, bool width, Value* out) {
  RoomSettings* s = Running();
  int32_t w = 0, h = 0;
  RoomHooks& hk = Room_Hooks();
  // Answers 0 when no room is running, when either hook is missing, or when the slot's background
  // does not exist.
  if (s && hk.backgroundExists && hk.backgroundSize && hk.backgroundExists(s->backgrounds[Slot(i)].index))
    hk.backgroundSize(s->backgrounds[Slot(i)].index, &w, &h);
  *out = Value_Real(width ? w : h);
  return true;
}
template <auto Field>
bool GetView(CInstance*, int32_t i, Value* out) {
  RoomSettings* s = Running();
  *out = Value_Real(s ? static_cast<double>(s->views[Slot(i)].*Field) : 0.0);
  return true;
}
template <auto Field>
bool SetView(CInstance*, int32_t i, const Value* v) {
  if (RoomSettings* s = Running()) Store(s->views[Slot(i)].*Field, v);
  return true;
}
bool GetViewCurrent(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Room_ViewCurrent());
  return true;
}

}  // namespace

std::span<const BuiltinDef> Room_GameBuiltins() { return kGame; }
std::span<const BuiltinDef> Room_ResourceBuiltins() { return kResource; }

// Resets the transition table and steps before binding, so every call starts from a clean
// transition state. Variables bound with a null setter are read-only.
void Room_BindVariables() {
  g_transitionSteps = 80;
  g_transitions.clear();
  Variable_BindBuiltin("room", GetRoom, SetRoom);
  Variable_BindBuiltin("room_first", GetRoomFirst, nullptr);
  Variable_BindBuiltin("room_last", GetRoomLast, nullptr);
  Variable_BindBuiltin("transition_kind", GetTransitionKind, SetTransitionKind);
  Variable_BindBuiltin("transition_steps", GetTransitionSteps, SetTransitionSteps);
  Variable_BindBuiltin("room_width", GetSetting<&RoomSettings::width>, nullptr);
  Variable_BindBuiltin("room_height", GetSetting<&RoomSettings::height>, nullptr);
  Variable_BindBuiltin("room_caption", GetCaption, SetCaption);
  Variable_BindBuiltin("room_speed", GetSetting<&RoomSettings::speed>, SetSpeed);
  Variable_BindBuiltin("room_persistent", GetSetting<&RoomSettings::persistent>, SetPersistent);
  Variable_BindBuiltin("background_color", GetSetting<&RoomSettings::colour>, SetColour);
  Variable_BindBuiltin("background_showcolor", GetSetting<&RoomSettings::showColour>,
                       SetFlag<&RoomSettings::showColour>);
  Variable_BindBuiltin("view_enabled", GetSetting<&RoomSettings::viewsEnabled>, SetFlag<&RoomSettings::viewsEnabled>);
  Variable_BindBuiltin("view_current", GetViewCurrent, nullptr);

// Binds a background variable to the getter and setter of one RoomBackground member.
#define BACKGROUND(name, field) \
  Variable_BindBuiltin(name, GetBackground<&RoomBackground::field>, SetBackground<&RoomBackground::field>)
  BACKGROUND("background_visible", visible);
  BACKGROUND("background_foreground", foreground);
  BACKGROUND("background_index", index);
  BACKGROUND("background_x", x);
  BACKGROUND("background_y", y);
  BACKGROUND("background_htiled", htiled);
  BACKGROUND("background_vtiled", vtiled);
  BACKGROUND("background_xscale", xscale);
  BACKGROUND("background_yscale", yscale);
  BACKGROUND("background_hspeed", hspeed);
  BACKGROUND("background_vspeed", vspeed);
  BACKGROUND("background_blend", blend);
  BACKGROUND("background_alpha", alpha);
#undef BACKGROUND
  // Width and height share one helper, which the lambdas select with a flag. Both are read-only.
  Variable_BindBuiltin(
      "background_width", [](CInstance*, int32_t i, Value* out) { return GetBackgroundSize(i, true, out); }, nullptr);
  Variable_BindBuiltin(
      "background_height", [](CInstance*, int32_t i, Value* out) { return GetBackgroundSize(i, false, out); },
      nullptr);

// Binds a view variable to the getter and setter of one RoomView member.
#define VIEW(name, field) Variable_BindBuiltin(name, GetView<&RoomView::field>, SetView<&RoomView::field>)
  VIEW("view_visible", visible);
  VIEW("view_xview", xview);
  VIEW("view_yview", yview);
  VIEW("view_wview", wview);
  VIEW("view_hview", hview);
  VIEW("view_xport", xport);
  VIEW("view_yport", yport);
  VIEW("view_wport", wport);
  VIEW("view_hport", hport);
  VIEW("view_angle", angle);
  VIEW("view_hborder", hborder);
  VIEW("view_vborder", vborder);
  VIEW("view_hspeed", hspeed);
  VIEW("view_vspeed", vspeed);
  VIEW("view_object", object);
  VIEW("view_surface_id", surfaceId);
#undef VIEW
}
