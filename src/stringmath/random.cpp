#include "stringmath/random.h"

#include "core/clock.h"

namespace {
constexpr void SeedState(RandomState& state, uint32_t seed) {
  state.seed = seed;
  uint32_t s = seed;
  for (uint32_t& word : state.words) {
    // Only bits 16..30 survive the mask, so the shift's sign does not matter.
    s = ((s * 214013u + 2531011u) >> 16) & 0x7FFFu;
    word = s;
  }
  state.index = 0;
}
constexpr RandomState SeededWith(uint32_t seed) {
  RandomState s{};
  SeedState(s, seed);
  return s;
}
// Seeded with 0 before any code runs.
constinit RandomState g_state = SeededWith(0);
}  // namespace

RandomState& Random_State() { return g_state; }

void Random_Seed(RandomState& state, uint32_t seed) { SeedState(state, seed); }

uint32_t Random_Next(RandomState& state) {
  uint32_t* S = state.words;
  uint32_t i = state.index & 15u;
  uint32_t a = S[i];
  uint32_t c = S[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = S[(i + 9) & 15];
  c ^= c >> 11;
  a = S[i] = b ^ c;
  uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
  i = (i + 15) & 15;
  a = S[i];
  S[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  state.index = i;
  return S[i];
}

double Random_NextReal(RandomState& state) { return Random_Next(state) * (1.0 / 4294967296.0); }

int64_t Random_Next63(RandomState& state) {
  uint64_t low = Random_Next(state);
  uint64_t high = Random_Next(state) & 0x7FFFFFFFu;
  return static_cast<int64_t>((high << 32) | low);
}

void Random_SetSeed(uint32_t seed) { Random_Seed(g_state, seed); }
uint32_t Random_GetSeed() { return g_state.seed; }
uint32_t Random_Next() { return Random_Next(g_state); }
double Random_NextReal() { return Random_NextReal(g_state); }
int64_t Random_Next63() { return Random_Next63(g_state); }

uint32_t Random_Randomize() {
  // The elapsed microseconds plus the counter value at the last reset of the
  // time base: the raw counter now. Our counter counts microseconds.
  uint64_t t = static_cast<uint64_t>(Clock_Source().NowMicroseconds());
  uint32_t low = static_cast<uint32_t>(t);
  uint32_t high = static_cast<uint32_t>(t >> 32);
  uint32_t seed = (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFFu) ^ (low << 16);
  Random_SetSeed(seed);
  return seed;
}
