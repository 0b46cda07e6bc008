// A game linked into the executable with its code as native entries: the
// object oDirt's Create event picks its image by the integer part of y, and its
// Step event reports what it chose. The game data is embedded (odirt_data.cpp).
#include <cmath>
#include <cstdint>

#include "app/startup.h"
#include "app/system_backends.h"
#include "code/code.h"
#include "core/console.h"
#include "gamedata/gamedata.h"
#include "variable/variable.h"

extern const uint8_t kOdirtData[];
extern const uint32_t kOdirtSize;

namespace {
double Get(CInstance* self, const char* name) {
  Value v{};
  Variable_GetInstance(self, Variable_Find(name), -1, &v);
  double d = v.AsReal();
  Value_Free(&v);
  return d;
}
void Set(CInstance* self, const char* name, double d) {
  Value v = Value_Real(d);
  Variable_SetInstance(self, Variable_Find(name), -1, &v);
}

void oDirt_Create(CInstance* self, CInstance*) {
  Set(self, "image_speed", 0);
  switch (static_cast<int>(Get(self, "y"))) {
    case 80: case 96: case 112: Set(self, "image_index", 0); break;
    case 128: case 144: case 160: Set(self, "image_index", 1); break;
    case 176: case 192: case 208: Set(self, "image_index", 2); break;
    case 224: case 240: case 256: case 272: Set(self, "image_index", 3); break;
    default: break;  // left alone
  }
}

void oDirt_Step(CInstance* self, CInstance*) {
  DebugConsole.Output("native oDirt y %d image_index %d image_speed %d\n", static_cast<int>(Get(self, "y")),
                      static_cast<int>(Get(self, "image_index")), static_cast<int>(Get(self, "image_speed")));
}

// Code entries in the order the packer numbers them: oDirt's Create, then its Step.
const NativeCodeEntry kEntries[] = {{"zol_Object_oDirt_Create_0", reinterpret_cast<void*>(oDirt_Create)},
                                    {"zol_Object_oDirt_Step_0", reinterpret_cast<void*>(oDirt_Step)}};
}  // namespace

int main(int argc, char** argv) {
  NativeGameImage image;
  image.embeddedData = kOdirtData;
  image.embeddedSize = kOdirtSize;
  image.codeEntries = kEntries;
  image.codeEntryCount = 2;
  GameData_SetNativeImage(&image);
  Mavrin_SetBackends(Mavrin_SystemBackends());
  return Mavrin_Main(argc, argv);
}
