// The highscore_* built-in functions and draw_highscore.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Highscore_Builtins();
