// The calling convention of every built-in function and the argument helpers
// handlers use. Until the function table exists, each subsystem exposes its
// handlers as a table of BuiltinDef for the table to register.
#pragma once
#include <cstdint>
#include <span>

#include "value/value.h"

class CInstance;

// result is Real 0 on entry; args holds argc Values that the caller owns.
using BuiltinHandler = void (*)(Value& result, CInstance* self, CInstance* other, int argc, Value* args);

struct BuiltinDef {
  const char* name;
  BuiltinHandler handler;
  int argc;  // -1: any number
};

// Never read the union blindly: a text argument reads as 0, a number as no text.
inline double ArgReal(const Value& arg) { return arg.AsReal(); }
inline const char* ArgText(const Value& arg) { return arg.AsText(); }
// A number naming an index, id or count: rounded half to even, saturated to 32 bits.
int32_t ArgInt(const Value& arg);
// A Real truncated toward zero; any other kind is the fatal report "%s argument %d
// incorrect type expecting a Number or Pointer" and gives 0.
int32_t Arg_GetInt(const Value& arg, int argumentNumber);

// is_*, array_*, math_set_epsilon.
std::span<const BuiltinDef> Value_Builtins();
