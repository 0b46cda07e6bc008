// The text forms of a Value: the one game code sees (`string`) and the debug
// form the error report lists variables with.
#pragma once
#include <string>

#include "value/value.h"

struct tagIConsole;

// A new text from MemAlloc, owned by the caller. An array nested inside itself,
// or nested more than 512 deep, prints as "{ ... }".
char* Value_ToString(const Value* v);
std::string Value_ToStdString(const Value* v);
// Text of one real: "NaN", the integer when the real is one, else two decimals.
std::string Real_ToString(double d);

void Value_Dump(tagIConsole& console, const Value* v);
