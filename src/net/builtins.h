// The network_* and http_* built-ins (the Networking group).
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Net_Builtins();
