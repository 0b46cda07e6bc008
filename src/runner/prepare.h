// PrepareGame: the chunk pass and the preparation steps.
#pragma once
#include "gamedata/gamedata.h"

// Seeds the random generator, loads every chunk and prepares every resource.
// Logs "Failed to load the game" and returns false on failure.
bool PrepareGame(const LoadSwitches& switches);
using SeedFn = void (*)(uint32_t seed);
void PrepareGame_SetSeedFunction(SeedFn fn);
