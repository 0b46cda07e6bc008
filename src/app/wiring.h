// Wiring of the drawing subsystems, one file each, called by the composition root:
// Wire* connects hooks and chunk readers, Add*BuiltinGroups registers built-ins.
#pragma once

void WireBatcher();
void AddBatcherBuiltinGroups();
void WireSprites();
void AddSpriteBuiltinGroups();
void WireBackgrounds();
void AddBackgroundBuiltinGroups();
