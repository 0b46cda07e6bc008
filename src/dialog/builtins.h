// The show_*, get_* and load_info built-in functions.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Dialog_Builtins();
