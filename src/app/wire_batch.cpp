#include "app/wiring.h"

void WireBatcher() {}
void AddBatcherBuiltinGroups() {}
