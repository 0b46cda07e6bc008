// Helpers shared by the handlers of this folder.
#pragma once
#include <cstring>
#include <string_view>

#include "core/memory.h"

#include "value/builtin.h"
#include "value/value.h"

namespace stringmath {

// Argument i, or Real 0 when the call has fewer arguments.
inline const Value& Arg(int argc, const Value* args, int i) {
  static const Value kZero{};
  return i < argc ? args[i] : kZero;
}
inline double RealArg(int argc, const Value* args, int i) { return Arg(argc, args, i).AsReal(); }
// The argument's text; no text (another kind, or a null text) reads as empty.
inline std::string_view TextArg(int argc, const Value* args, int i) {
  const char* t = Arg(argc, args, i).AsText();
  return t ? std::string_view(t) : std::string_view();
}

inline void SetReal(Value& result, double d) {
  Value_Free(&result);
  result = Value_Real(d);
}
inline void SetCopy(Value& result, const Value& v) {
  Value_Free(&result);
  Value_Copy(&result, &v);
}
// Takes over a text from MemAlloc; null is the empty text.
inline void SetOwnedText(Value& result, char* owned) {
  Value_Free(&result);
  result = owned ? Value_TakeString(owned) : Value_String("");
}
inline void SetText(Value& result, std::string_view text) {
  Value_Free(&result);
  char* owned = static_cast<char*>(MEM_ALLOC(text.size() + 1));
  if (!owned) {
    result = Value_String("");
    return;
  }
  if (!text.empty()) std::memcpy(owned, text.data(), text.size());
  owned[text.size()] = '\0';
  result = Value_TakeString(owned);
}

}  // namespace stringmath
