// The run-control built-ins: debug output, drawing switch, sleep, priority, title,
// game end and restart.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Runner_GameBuiltins();  // "Game.." group
std::span<const BuiltinDef> Runner_MiscBuiltins();  // "Misc.." group
std::span<const BuiltinDef> Runner_InteractionBuiltins();  // "Interaction..": splash_*, message_*
// Set when the game asks to stop: the next message pump ends the loop.
void Runner_PostQuit();
