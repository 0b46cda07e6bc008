// The game-facing buffer built-ins ("Buffers.." group).
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Buffer_Builtins();
