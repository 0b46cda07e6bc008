// The calling convention of every built-in function and the argument helpers
// handlers use. Until the function table exists, each subsystem exposes its
// handlers as a table of BuiltinDef for the table to register.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/numeric.h"
#include "value/value.h"

class CInstance;

// result is Real 0 on entry; args holds argc Values that the caller owns.
using BuiltinHandler = void (*)(Value& result, CInstance* self, CInstance* other, int argc, Value* args);

struct BuiltinDef {
  const char* name;
  BuiltinHandler handler;
  int argc;  // -1: any number
};

// The argument and result vocabulary every handler uses. Never read the union
// blindly: a text argument reads as Real 0, a number as no text.
//   Arg_Real   the number as given
//   Arg_Index  a number naming an index, id, count or colour: rounded half to even,
//              saturated to 32 bits
//   Arg_Trunc  a Real truncated toward zero; any other kind is the fatal report
//              "%s argument %d incorrect type expecting a Number or Pointer" and gives 0
//   Arg_TruncSat  the number truncated toward zero and saturated to 32 bits, with
//              no check of its kind (a text reads as 0)
//   Arg_Bool   a truth: true when the number is at least 0.5
//   Arg_Text   the text, or null when the argument is not a String
//   Arg_String the text as a string of its own, empty when the argument is not a String
// The (argc, args, i, fallback) forms read an optional argument: the fallback when
// the call has fewer than i + 1 arguments.
inline double Arg_Real(const Value& arg) { return arg.AsReal(); }
int32_t Arg_Index(const Value& arg);
int32_t Arg_Trunc(const Value& arg, int argumentNumber);
inline int32_t Arg_TruncSat(const Value& arg) { return TruncToInt32(arg.AsReal()); }
inline bool Arg_Bool(const Value& arg) { return TruthOf(arg.AsReal()); }
inline const char* Arg_Text(const Value& arg) { return arg.AsText(); }
inline std::string Arg_String(const Value& arg) {
  const char* t = arg.AsText();
  return t ? std::string(t) : std::string();
}
// The text, or the empty view when the argument has none.
inline std::string_view Arg_TextView(const Value& arg) {
  const char* t = arg.AsText();
  return t ? std::string_view(t) : std::string_view();
}

// Argument i, or Real 0 when the call has fewer arguments.
inline const Value& Arg_At(int argc, const Value* args, int i) {
  static const Value kZero{};
  return i < argc ? args[i] : kZero;
}
inline double Arg_Real(int argc, const Value* args, int i, double fallback) {
  return i < argc ? Arg_Real(args[i]) : fallback;
}
inline int32_t Arg_Index(int argc, const Value* args, int i, int32_t fallback) {
  return i < argc ? Arg_Index(args[i]) : fallback;
}
inline bool Arg_Bool(int argc, const Value* args, int i, bool fallback) {
  return i < argc ? Arg_Bool(args[i]) : fallback;
}
inline std::string_view Arg_TextView(int argc, const Value* args, int i, std::string_view fallback) {
  return i < argc ? Arg_TextView(args[i]) : fallback;
}

// Defines a handler with the one calling convention: F_<game name>.
#define BUILTIN_HANDLER(name) void name(Value& result, CInstance*, CInstance*, int argc, Value* args)

// Results replace whatever the result held.
void Result_Real(Value& result, double d);
inline void Result_Bool(Value& result, bool b) { Result_Real(result, b ? 1.0 : 0.0); }
// A copy of the text; an allocation failure gives the empty text.
void Result_Text(Value& result, std::string_view text);
// Takes over a text from MemAlloc; null is the empty text.
void Result_OwnedText(Value& result, char* owned);
void Result_Copy(Value& result, const Value& v);

// is_*, array_*, math_set_epsilon.
std::span<const BuiltinDef> Value_Builtins();
