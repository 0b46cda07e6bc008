// The action library: the action_* built-ins that games made of ready-made
// actions call. Each is a thin layer over an instance property, a model function
// of another subsystem or another built-in; what it adds is the relative flag
// (Event_RelativeFlag), the argument conventions (direction strings, colour
// indices, comparison codes) and the No More Lives / Health events.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "value/builtin.h"

// ---- Pure parts ----------------------------------------------------------------------------

// The direction of a position of action_move's 3 x 3 direction text (0 .. 8);
// -1 for the centre, which stops the instance.
int32_t Action_MoveDirection(int32_t position);
// Whether the text holds exactly 9 characters.
bool Action_MoveTextValid(std::string_view directions);

// The score, lives and health tests: 1 smaller, 2 larger, any other value equal.
bool Action_CompareCounter(double counter, double value, int32_t comparison);
// action_if_number: 0 equal, 1 smaller, 2 larger (any other value: equal).
bool Action_CompareNumber(double a, double b, int32_t comparison);
// action_if_variable: 0 equal, 1 smaller, 2 larger, 3 smaller or equal, 4 larger
// or equal; any other code is false. order is the sign of a - b.
bool Action_CompareOrder(int order, int32_t comparison);

// The health bar colours of action_draw_health (game colours, 0xBBGGRR).
struct HealthColours {
  bool showBack;
  uint32_t back;
  uint32_t empty, half, full;  // equal for a one-colour bar
};
HealthColours Action_HealthColours(int32_t backIndex, int32_t barIndex);
// The bar colour at a health percentage (clamped to 0 .. 100).
uint32_t Action_HealthBarColour(const HealthColours& c, double health);

// action_draw_variable: a text as is; a whole real "%d", any other "%10.2f".
std::string Action_VariableText(const Value& v);

// ---- Built-ins --------------------------------------------------------------------------------

// The 136 registrations of the "Action.." group.
std::span<const BuiltinDef> Action_Builtins();
// Forgets the particle system, types and emitters the particle actions made.
void Action_Shutdown();
