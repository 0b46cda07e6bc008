// json_decode over arbitrary text, then json_encode of what it made: JSON comes
// from files and HTTP. No crash, no stack overflow, no leak once the maps go.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/memory.h"
#include "ds/ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t blocks = Mem_GetStats().blocksInUse;
  std::string text(reinterpret_cast<const char*>(data), size);
  int32_t id = Json_DecodeText(text);
  if (id >= 0) {
    std::string json = Json_EncodeMap(id);
    int32_t again = Json_DecodeText(json);
    if (again < 0) std::abort();  // what we print must parse
    if (Json_EncodeMap(again) != json) std::abort();
    DsMap_Destroy(again);
    DsMap_Destroy(id);
  }
  if (Ds_LiveCount(DsKind::Map) != 0 || Ds_LiveCount(DsKind::List) != 0) std::abort();
  Ds_Shutdown();
  if (Mem_GetStats().blocksInUse != blocks) std::abort();
  return 0;
}
