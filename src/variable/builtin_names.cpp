// The built-in variables, registered in this fixed order so that their
// identifiers are stable; each subsystem binds the accessors of its own. The
// script arguments belong here and are bound at once.
#include <array>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "value/report.h"
#include "variable/builtin_names.h"
#include "variable/variable.h"

namespace {

// Registration order fixes the identifiers, so inserting or reordering a name shifts every later
// one. A readOnly entry is registered without a setter.
const BuiltinVariableName kNames[] = {
    // Instance variables.
    {"x", false},
    {"y", false},
    {"xprevious", false},
    {"yprevious", false},
    {"xstart", false},
    {"ystart", false},
    {"hspeed", false},
    {"vspeed", false},
    {"direction", false},
    {"speed", false},
    {"friction", false},
    {"gravity", false},
    {"gravity_direction", false},
    {"object_index", true},
    {"id", true},
    {"alarm", false},
    {"solid", false},
    {"visible", false},
    {"persistent", false},
    {"depth", false},
    {"bbox_left", true},
    {"bbox_right", true},
    {"bbox_top", true},
    {"bbox_bottom", true},
    {"sprite_index", false},
    {"image_index", false},
    {"image_single", false},
    {"image_number", true},
    {"sprite_width", true},
    {"sprite_height", true},
    {"sprite_xoffset", true},
    {"sprite_yoffset", true},
    {"image_xscale", false},
    {"image_yscale", false},
    {"image_angle", false},
    {"image_alpha", false},
    {"image_blend", false},
    {"image_speed", false},
    {"mask_index", false},
    {"path_index", true},
    {"path_position", false},
    {"path_positionprevious", false},
    {"path_speed", false},
    {"path_scale", false},
    {"path_orientation", false},
    {"path_endaction", false},
    {"timeline_index", false},
    {"timeline_position", false},
    {"timeline_speed", false},
    {"timeline_running", false},
    {"timeline_loop", false},
    {"async_load", true},
    {"phy_rotation", false},
    {"phy_position_x", false},
    {"phy_position_y", false},
    {"phy_angular_velocity", false},
    {"phy_linear_velocity_x", false},
    {"phy_linear_velocity_y", false},
    {"phy_speed_x", false},
    {"phy_speed_y", false},
    {"phy_angular_damping", false},
    {"phy_linear_damping", false},
    {"phy_bullet", false},
    {"phy_fixed_rotation", false},
    {"phy_active", false},
    {"phy_mass", true},
    {"phy_inertia", true},
    {"phy_com_x", true},
    {"phy_com_y", true},
    {"phy_speed", true},
    {"phy_dynamic", true},
    {"phy_kinematic", true},
    {"phy_sleeping", true},
    {"phy_position_xprevious", true},
    {"phy_position_yprevious", true},
    {"phy_collision_points", true},
    {"phy_collision_x", true},
    {"phy_collision_y", true},
    {"phy_col_normal_x", true},
    {"phy_col_normal_y", true},
    {"display_aa", true},
    {"delta_time", true},
    {"webgl_enabled", true},
    // Game-wide variables.
    {"argument_relative", true},
    {"argument", false},
    {"argument0", false},
    {"argument1", false},
    {"argument2", false},
    {"argument3", false},
    {"argument4", false},
    {"argument5", false},
    {"argument6", false},
    {"argument7", false},
    {"argument8", false},
    {"argument9", false},
    {"argument10", false},
    {"argument11", false},
    {"argument12", false},
    {"argument13", false},
    {"argument14", false},
    {"argument15", false},
    {"argument_count", true},
    {"debug_mode", true},
    {"room", false},
    {"room_first", true},
    {"room_last", true},
    {"transition_kind", false},
    {"transition_steps", false},
    {"score", false},
    {"lives", false},
    {"health", false},
    {"game_id", true},
    {"game_guid", true},
    {"working_directory", true},
    {"temp_directory", true},
    {"program_directory", true},
    {"instance_count", true},
    {"instance_id", true},
    {"room_width", true},
    {"room_height", true},
    {"room_caption", false},
    {"room_speed", false},
    {"room_persistent", false},
    {"background_color", false},
    {"background_showcolor", false},
    {"background_visible", false},
    {"background_foreground", false},
    {"background_index", false},
    {"background_x", false},
    {"background_y", false},
    {"background_width", true},
    {"background_height", true},
    {"background_htiled", false},
    {"background_vtiled", false},
    {"background_xscale", false},
    {"background_yscale", false},
    {"background_hspeed", false},
    {"background_vspeed", false},
    {"background_blend", false},
    {"background_alpha", false},
    {"view_enabled", false},
    {"view_current", true},
    {"view_visible", false},
    {"view_xview", false},
    {"view_yview", false},
    {"view_wview", false},
    {"view_hview", false},
    {"view_xport", false},
    {"view_yport", false},
    {"view_wport", false},
    {"view_hport", false},
    {"view_angle", false},
    {"view_hborder", false},
    {"view_vborder", false},
    {"view_hspeed", false},
    {"view_vspeed", false},
    {"view_object", false},
    {"view_surface_id", false},
    {"mouse_x", true},
    {"mouse_y", true},
    {"mouse_button", false},
    {"mouse_lastbutton", false},
    {"keyboard_key", false},
    {"keyboard_lastkey", false},
    {"keyboard_lastchar", false},
    {"keyboard_string", false},
    {"cursor_sprite", false},
    {"show_score", false},
    {"show_lives", false},
    {"show_health", false},
    {"caption_score", false},
    {"caption_lives", false},
    {"caption_health", false},
    {"fps", true},
    {"fps_real", true},
    {"current_time", true},
    {"current_year", true},
    {"current_month", true},
    {"current_day", true},
    {"current_weekday", true},
    {"current_hour", true},
    {"current_minute", true},
    {"current_second", true},
    {"event_type", true},
    {"event_number", true},
    {"event_object", true},
    {"event_action", true},
    {"secure_mode", true},
    {"error_occurred", false},
    {"error_last", false},
    // Operating system.
    {"os_type", true},
    {"os_device", true},
    {"os_version", true},
    {"os_browser", true},
    {"browser_width", true},
    {"browser_height", true},
};
// Pins the count, so adding or removing a name has to be done on purpose, together with anything
// that depends on the identifiers.
static_assert(std::size(kNames) == 196);

// Variables whose subsystem is not built yet, with the work that will bind them.
// Every other name is bound by its subsystem at start-up (a test walks the table).
const PendingBuiltinVariable kPending[] = {
    {"phy_rotation", "the physics world"},
    {"phy_position_x", "the physics world"},
    {"phy_position_y", "the physics world"},
    {"phy_angular_velocity", "the physics world"},
    {"phy_linear_velocity_x", "the physics world"},
    {"phy_linear_velocity_y", "the physics world"},
    {"phy_speed_x", "the physics world"},
    {"phy_speed_y", "the physics world"},
    {"phy_angular_damping", "the physics world"},
    {"phy_linear_damping", "the physics world"},
    {"phy_bullet", "the physics world"},
    {"phy_fixed_rotation", "the physics world"},
    {"phy_active", "the physics world"},
    {"phy_mass", "the physics world"},
    {"phy_inertia", "the physics world"},
    {"phy_com_x", "the physics world"},
    {"phy_com_y", "the physics world"},
    {"phy_speed", "the physics world"},
    {"phy_dynamic", "the physics world"},
    {"phy_kinematic", "the physics world"},
    {"phy_sleeping", "the physics world"},
    {"phy_position_xprevious", "the physics world"},
    {"phy_position_yprevious", "the physics world"},
    {"phy_collision_points", "the physics world"},
    {"phy_collision_x", "the physics world"},
    {"phy_collision_y", "the physics world"},
    {"phy_col_normal_x", "the physics world"},
    {"phy_col_normal_y", "the physics world"},
    {"os_version", "platform services"},
    {"browser_width", "platform services"},
    {"browser_height", "platform services"},
};
// Sizes the report flags and both accessor tables; each slot gets its own PendingGet and
// PendingSet instantiation.
constexpr size_t kMaxPending = 64;
// kPending may grow up to kMaxPending entries without touching the tables; past that, kMaxPending
// must be raised.
static_assert(std::size(kPending) <= kMaxPending);

// A name no binder claimed and no pending entry lists: reads as Real 0 and
// ignores writes. The table-walk test keeps this from happening.
bool PlaceholderGet(CInstance*, int32_t, Value* out) {
  *out = Value{};
  return true;
}
bool PlaceholderSet(CInstance*, int32_t, const Value*) { return true; }

// A pending variable reads as Real 0 and ignores writes; the first access of each
// is reported, so a game that relies on one learns why it sees 0.
bool g_pendingReported[kMaxPending];
// One flag per pending slot. RegisterAll clears them, so within one registration each pending
// variable is reported at most once, on its first read or write.
void ReportPending(size_t i) {
  if (g_pendingReported[i]) return;
  g_pendingReported[i] = true;
  CodeError_Report(false, "built-in variable %s is not available yet (it comes with %s)", kPending[i].name,
                   kPending[i].awaits);
}
// One instantiation per slot, because the accessor signature carries no slot number. The distinct
// address of each also lets Variable_BuiltinBinding tell whether a pending name still holds its
// own accessor.
template <size_t I>
bool PendingGet(CInstance*, int32_t, Value* out) {
  ReportPending(I);
  *out = Value{};
  return true;
}
template <size_t I>
bool PendingSet(CInstance*, int32_t, const Value*) {
  ReportPending(I);
  return true;
}
// Builds {PendingGet<0>, ..., PendingGet<kMaxPending-1>} at compile time; the setter table below
// is built the same way.
template <size_t... I>
constexpr std::array<BuiltinVariableGetter, kMaxPending> PendingGetters(std::index_sequence<I...>) {
  return {PendingGet<I>...};
}
template <size_t... I>
constexpr std::array<BuiltinVariableSetter, kMaxPending> PendingSetters(std::index_sequence<I...>) {
  return {PendingSet<I>...};
}
constexpr auto kPendingGetters = PendingGetters(std::make_index_sequence<kMaxPending>{});
constexpr auto kPendingSetters = PendingSetters(std::make_index_sequence<kMaxPending>{});

constexpr const char* kArgumentError = "illegal access of argument, argument is not provided to script";

// A read past the arguments given is a fatal report; should the report return,
// the read yields Real 0 so that only one error is raised.
bool CheckArgumentRead(int32_t i, Value* out) {
  // The kMaxArguments test keeps the read inside the argument storage even if the count exceeds
  // it. Example: with 2 arguments given, i = 2 fails.
  if (i >= 0 && i < Variable_ArgumentCount() && i < kMaxArguments) return true;
  // Passed through "%s", so the message text is never taken as a format string.
  CodeError_Report(true, "%s", kArgumentError);
  *out = Value{};
  return false;
}

// argument[i]: the whole argument i.
bool GetArgumentIndexed(CInstance*, int32_t arrayIndex, Value* out) {
  // After a failed check out is already Real 0, and true is still returned.
  if (!CheckArgumentRead(arrayIndex, out)) return true;
  Value_Copy(out, &Variable_Arguments()[arrayIndex]);
  return true;
}
bool SetArgumentIndexed(CInstance*, int32_t arrayIndex, const Value* value) {
  // An out-of-range index falls back to slot 0: argument[20] = v writes argument 0.
  int32_t i = arrayIndex >= 0 && arrayIndex < kMaxArguments ? arrayIndex : 0;
  // Passes the slot count that reaches slot i, for example 4 for argument[3].
  Variable_NoteArgumentsInUse(i + 1);
  // The array index picks the argument slot, so the whole argument is replaced rather than one of
  // its elements.
  return Value_Assign(&Variable_Arguments()[i], value, kWholeValue);
}

// argument0 .. argument15: the access's index goes on to the argument, so an
// argument holding an array can be indexed directly.
template <int N>
bool GetArgumentN(CInstance*, int32_t arrayIndex, Value* out) {
  // The check is on slot N; the access's own index is only applied to the argument's value below.
  if (!CheckArgumentRead(N, out)) return true;
  // An arrayIndex of -1 yields the whole argument.
  return Value_GetElement(out, &Variable_Arguments()[N], arrayIndex);
}
template <int N>
bool SetArgumentN(CInstance*, int32_t arrayIndex, const Value* value) {
  // Writes are not checked against the argument count, so a script given two arguments can still
  // set argument5.
  Variable_NoteArgumentsInUse(N + 1);
  return Value_Assign(&Variable_Arguments()[N], value, arrayIndex);
}

bool GetArgumentCount(CInstance*, int32_t, Value* out) {
  *out = Value_Real(Variable_ArgumentCount());
  return true;
}

// The fold binds argument0 up to argument(kMaxArguments - 1) in order, building each name with
// std::to_string.
template <int... N>
void BindArgumentsN(std::integer_sequence<int, N...>) {
  (Variable_BindBuiltin(("argument" + std::to_string(N)).c_str(), GetArgumentN<N>, SetArgumentN<N>), ...);
}

// The same instantiations that BindArgumentsN binds, so comparing getter addresses identifies the
// slot.
template <int... N>
constexpr std::array<BuiltinVariableGetter, kMaxArguments> ArgumentGetters(std::integer_sequence<int, N...>) {
  return {GetArgumentN<N>...};
}
constexpr auto kArgumentGetters = ArgumentGetters(std::make_integer_sequence<int, kMaxArguments>{});

}  // namespace

// Gives N for the identifier of argumentN, and -1 for "argument", for any other name and for an
// unknown identifier. It scans the kMaxArguments getters linearly.
int32_t Variable_ArgumentSlotOf(int32_t id) {
  const BuiltinVariable* b = Variable_GetBuiltin(id);
  if (!b) return -1;
  for (int32_t i = 0; i < kMaxArguments; ++i)
    if (b->getter == kArgumentGetters[static_cast<size_t>(i)]) return i;
  return -1;
}

std::span<const BuiltinVariableName> BuiltinVariable_Names() { return kNames; }

std::span<const PendingBuiltinVariable> BuiltinVariable_Pending() { return kPending; }

// A pending name still holding its own PendingGet is Pending, and one whose getter was replaced is
// BoundButPending. Any other name is Unbound while it keeps the placeholder and Bound otherwise;
// an unknown identifier is Unbound.
BuiltinBinding Variable_BuiltinBinding(int32_t id) {
  const BuiltinVariable* b = Variable_GetBuiltin(id);
  if (!b) return BuiltinBinding::Unbound;
  for (size_t i = 0; i < std::size(kPending); ++i) {
    if (std::string_view(kPending[i].name) != b->name) continue;
    return b->getter == kPendingGetters[i] ? BuiltinBinding::Pending : BuiltinBinding::BoundButPending;
  }
  return b->getter == PlaceholderGet ? BuiltinBinding::Unbound : BuiltinBinding::Bound;
}

void BuiltinVariable_RegisterAll() {
  // Clears the report flags, so a repeated registration reports pending variables again.
  for (bool& r : g_pendingReported) r = false;
  for (const BuiltinVariableName& n : kNames)
    Variable_RegisterBuiltin(n.name, PlaceholderGet, n.readOnly ? nullptr : PlaceholderSet);
  for (size_t i = 0; i < std::size(kPending); ++i)
    Variable_BindBuiltin(kPending[i].name, kPendingGetters[i], kPendingSetters[i]);
  Variable_BindBuiltin("argument", GetArgumentIndexed, SetArgumentIndexed);
  BindArgumentsN(std::make_integer_sequence<int, kMaxArguments>{});
  // No setter, matching the readOnly entry of argument_count in kNames.
  Variable_BindBuiltin("argument_count", GetArgumentCount, nullptr);
}
