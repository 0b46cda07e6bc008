// The process-wide pseudo-random generator behind random*, irandom*, choose and
// the particle systems: WELL512a over sixteen 32-bit words, seeded through the
// C library's classic linear congruential step so that a seed gives the same
// sequence on every run and every machine.
#pragma once
#include <cstdint>

struct RandomState {
  uint32_t words[16];
  uint32_t index;  // 0..15
  uint32_t seed;   // the last seed
};

// The generator's state (seeded with 0 at process start).
RandomState& Random_State();

void Random_Seed(RandomState& state, uint32_t seed);
uint32_t Random_Next(RandomState& state);
// [0, 1): the next value times 2^-32.
double Random_NextReal(RandomState& state);
// 63 bits: the next value as the low word, the following one (top bit cleared) as the high word.
int64_t Random_Next63(RandomState& state);

// The process-wide generator.
void Random_SetSeed(uint32_t seed);
uint32_t Random_GetSeed();
uint32_t Random_Next();
double Random_NextReal();
int64_t Random_Next63();
// Seeds from the clock and returns the seed.
uint32_t Random_Randomize();
