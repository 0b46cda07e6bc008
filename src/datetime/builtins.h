// The date_* built-in functions and the current_* built-in variables.
#pragma once
#include <span>

#include "value/builtin.h"

std::span<const BuiltinDef> Date_Builtins();
// Binds current_time, current_year, current_month, current_day, current_weekday,
// current_hour, current_minute and current_second.
void Date_BindVariables();
