// Arbitrary text as a JSON document; every byte of every string maps to a place
// on the string's line, after its opening quote and in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pack/json.h"

namespace {
void CheckPlaces(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::String) {
    int last = v.column;
    for (size_t i = 0; i <= v.text.size(); ++i) {
      JsonValue::Place p = v.PlaceOf(i);
      if (p.line != v.line || p.column <= v.column || p.column < last) std::abort();
      last = p.column;
    }
  }
  for (const JsonValue& item : v.items) CheckPlaces(item);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonValue v;
  JsonError e;
  if (ParseJson(std::string(reinterpret_cast<const char*>(data), size), v, e)) CheckPlaces(v);
  return 0;
}
