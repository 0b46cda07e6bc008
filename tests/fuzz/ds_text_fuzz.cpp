// The read functions of the data-structure text forms over arbitrary text:
// texts come from files and the network. No crash, no leak, no allocation beyond
// what the text could fill, and what reads back writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/memory.h"
#include "ds/ds.h"

namespace {

template <class T>
void RoundTrip(std::string_view text, bool (*read)(T&, std::string_view), std::string (*write)(const T&)) {
  T first;
  if (!read(first, text)) return;
  std::string written = write(first);
  T second;
  if (!read(second, written) || write(second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int64_t blocks = Mem_GetStats().blocksInUse;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: RoundTrip<CDS_Stack>(text, DsStack_Read, DsStack_Write); break;
    case 1: RoundTrip<CDS_Queue>(text, DsQueue_Read, DsQueue_Write); break;
    case 2: RoundTrip<CDS_List>(text, DsList_Read, DsList_Write); break;
    case 3: RoundTrip<CDS_Priority>(text, DsPriority_Read, DsPriority_Write); break;
    case 4: RoundTrip<CDS_Grid>(text, DsGrid_Read, DsGrid_Write); break;
    case 5: {
      CDS_Map m;
      DsMap_ReadText(m, text);
      std::string written = DsMap_WriteText(m);
      CDS_Map again;
      DsMap_ReadText(again, written);
      if (DsMap_WriteText(again) != written || again.Count() != m.Count()) std::abort();
      break;
    }
  }
  if (Mem_GetStats().blocksInUse != blocks) std::abort();
  return 0;
}
