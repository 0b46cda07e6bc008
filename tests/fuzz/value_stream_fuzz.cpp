// Value_Read and CVariableList::Read over hostile bytes: no crash, no leak, no
// allocation out of proportion to the input, and whatever reads back writes and
// reads again to the same text form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/memory.h"
#include "value/stream.h"
#include "value/text.h"
#include "variable/variable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OutputConsole.SetEchoToStdout(false);
  for (const char* name : {"a", "b", "score", "arr"}) Variable_Find(name);
  std::atexit(Variable_Shutdown);  // before the tables themselves are destroyed
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const MemStats before = Mem_GetStats();
  {
    CMemoryStream in(data + 1, size - 1);
    if (data[0] & 1) {
      CVariableList list;
      if (list.Read(in)) {
        CMemoryStream out;
        list.Write(out);
      }
      list.Clear();
      VariableNode_FreePool();
    } else {
      while (in.Remaining()) {
        Value v;
        if (!Value_Read(in, &v)) break;
        std::string text = Value_ToStdString(&v);
        CMemoryStream out;
        if (!Value_Write(out, &v)) std::abort();
        CMemoryStream again(out.Data(), out.Size());
        Value back;
        if (!Value_Read(again, &back) || Value_ToStdString(&back) != text) std::abort();
        Value_Free(&back);
        Value_Free(&v);
      }
    }
  }
  // Every 4 bytes of counts or kinds allocate at most one 16-byte slot or one
  // array record, and texts cost their own length. (The peak is process-wide:
  // when it rose, it rose during this input.)
  const MemStats after = Mem_GetStats();
  if (after.peakBytes > before.peakBytes &&
      after.peakBytes - before.bytesInUse > static_cast<int64_t>(16 * size + 4096))
    std::abort();
  if (after.blocksInUse != before.blocksInUse) std::abort();
  return 0;
}
