// The variable_* built-in functions, for the function table to register.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Variable_Builtins();
