// Arbitrary text as a JSON document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonValue v;
  JsonError e;
  ParseJson(std::string(reinterpret_cast<const char*>(data), size), v, e);
  return 0;
}
