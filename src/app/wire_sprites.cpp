#include "app/wiring.h"

void WireSprites() {}
void AddSpriteBuiltinGroups() {}
