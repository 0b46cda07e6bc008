// game_save and game_load.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> SaveState_GameBuiltins();  // "Game.."
