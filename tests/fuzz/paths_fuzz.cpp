// Arbitrary bytes as a PATH chunk (laid out as chunk_input.h says): reading must
// refuse the data cleanly or give paths whose polylines, positions and steps are
// usable. The first bytes also choose a small grid and a search on it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "chunk_input.h"
#include "instance/record.h"
#include "motion/path.h"
#include "motion/planner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzQuietConsole();
  if (size < 12) return 0;
  // A grid of up to 16 x 16 cells with walls from the bytes, searched corner to corner.
  const int32_t w = data[0] % 17, h = data[1] % 17;
  const int32_t id = MpGrid_Create(static_cast<int8_t>(data[2]), static_cast<int8_t>(data[3]), w, h, 1 + data[4] % 8,
                                   1 + data[5] % 8);
  if (MpGrid* g = MpGrid_Get(id)) {
    for (size_t i = 12; i < size && i < 12 + g->cells.size(); ++i)
      if (data[i] & 1) g->cells[i - 12] = -1;
    CPath route;
    const bool found = MpGrid_Path(*g, route, g->left, g->top, g->left + g->cellWidth * w - 1,
                                   g->top + g->cellHeight * h - 1, data[6] & 1);
    if (found && route.Points().size() < 2) __builtin_trap();
    for (int32_t c : g->cells)
      if (c > 0) __builtin_trap();
  }
  MpGrid_DestroyAll();

  GameDataChunk c = FuzzChunk("PATH", data, size);
  try {
    c.ValidateList();
    Path_ReadChunk(c);
    for (int32_t i = 0; i < Path_Count() && i < 16; ++i) {
      CPath* p = Path_Get(i);
      if (!p) continue;
      (void)Path_GetName(i);
      const auto& pts = p->Computed();
      if (pts.size() > kPathMaxPoints + 1) __builtin_trap();
      for (double t : {-1.0, 0.0, 0.3, 0.5, 1.0, 2.0}) (void)Path_Position(*p, t);
      CInstance inst;
      Path_Start(&inst, i, 3, 1, 0, false, data[7] % 5);
      for (int k = 0; k < 8 && inst.pathIndex >= 0; ++k) (void)Path_Step(&inst);
      if (pts.size() > 100000) continue;  // each rebuild of a huge path takes a while here
      Path_Rotate(*p, 30);
      Path_Rescale(*p, 2, -1);
      (void)p->Length();
    }
  } catch (const DataError&) {
  }
  Path_Clear();
  return 0;
}
