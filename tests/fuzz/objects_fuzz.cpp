// Arbitrary bytes as a game data file read by the OBJT and TMLN readers: loading
// must fail cleanly or give objects whose parent walks end, whose event lookups
// stay in range and whose instances come and go without leaks.
#include <cstddef>
#include <cstdint>

#include "game_file_input.h"
#include "gamedata/gamedata.h"
#include "instance/instance.h"
#include "object/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzLoadGameFile(data, size, Object_RegisterChunkReaders) && TimeLine_Prepare() && Object_Prepare()) {
    int32_t n = Object_Count();
    for (int32_t i = 0; i < n && i < 64; ++i) {
      CGameObject* o = Object_Get(i);
      if (!o) continue;
      for (int32_t type = -1; type <= kEventTypeCount; ++type)
        for (int32_t sub : {-1, 0, 1, 13, 128, 255, 256, n, 99999, 100000}) (void)GetEventHandler(o, type, sub);
      (void)Object_IsAncestor(i, 0);
      CInstance* inst = Instance_Create(1, 2, i);
      if (inst) {
        inst->timelineIndex = i % (TimeLine_Count() + 1);
        TimeLine_StepInstance(inst);
        PerformEvent(inst, inst, kEvCreate, 0);
      }
    }
    for (int32_t t = 0; t < TimeLine_Count(); ++t)
      if (CTimeLine* tl = TimeLine_Get(t)) {
        (void)tl->FirstAtOrAfter(3.5);
        (void)tl->LastAtOrBefore(-1);
      }
    (void)Event_CollisionPairs();
  }
  Instance_Shutdown();
  Object_Clear();
  GameData_Free();
  return 0;
}
