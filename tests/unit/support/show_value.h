// Values as the tests write them: a text in quotes, a real with the given
// number of significant digits, undefined by name, anything else in the
// runtime's own debug form.
#pragma once
#include <cstdio>
#include <string>

#include "value/text.h"
#include "value/value.h"

inline std::string ShowValue(const Value& v, int digits = 17) {
  if (v.IsString()) return std::string("\"") + (v.text ? v.text : "") + "\"";
  if (v.IsReal()) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*g", digits, v.real);
    return b;
  }
  if (v.IsUndefined()) return "<undefined>";
  return Value_ToStdString(&v);
}
