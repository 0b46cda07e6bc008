#include "app/wiring.h"

void WireBackgrounds() {}
void AddBackgroundBuiltinGroups() {}
