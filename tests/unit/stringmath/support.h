// Calling the string and math built-ins the way the virtual machine does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stringmath/stringmath.h"
#include "unit/value/support.h"

inline BuiltinHandler MathHandler(const char* name) {
  for (const BuiltinDef& d : Math_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

// A zeroed result, arguments owned by the caller and released after the call.
inline Value CallRaw(const char* name, std::vector<Value> args) {
  Value result{};
  if (BuiltinHandler h = MathHandler(name)) h(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (Value& a : args) Value_Free(&a);
  return result;
}

// The result of a call whose result is a Real (anything else fails the test).
inline double CallReal(const char* name, std::vector<Value> args) {
  Value r = CallRaw(name, std::move(args));
  EXPECT_TRUE(r.kind == 0) << name << " gave kind " << r.kind;
  double d = r.AsReal();
  Value_Free(&r);
  return d;
}

// The result of a call whose result is a String, as its bytes.
inline std::string CallText(const char* name, std::vector<Value> args) {
  Value r = CallRaw(name, std::move(args));
  EXPECT_TRUE(r.IsString()) << name << " gave kind " << r.kind;
  std::string s = r.AsText() ? r.AsText() : "";
  Value_Free(&r);
  return s;
}

inline Value R(double d) { return Value_Real(d); }
