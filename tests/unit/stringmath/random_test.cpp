// The generator checked against a reference written here from the algorithm's
// description: the seeding step with its signed shift, the WELL512a step with
// the (a & 0xFED22169) << 5 form of the tempering term.
#include <cmath>

#include "stringmath/random.h"
#include "support.h"

namespace {

// Independent model of the generator, checked against the built-ins: s is the 16-word state and i
// the current word.
struct ReferenceWell512 {
  uint32_t s[16];
  unsigned i = 0;
  explicit ReferenceWell512(uint32_t seed) {
    int32_t x = static_cast<int32_t>(seed);
    for (uint32_t& w : s) {
      // The multiply is done in uint32_t, so it wraps modulo 2^32 without signed overflow.
      // Shifting right 16 and masking to 15 bits keeps each word at most 0x7FFF. Each word's value
      // is the input to the next step.
      int32_t t = static_cast<int32_t>(static_cast<uint32_t>(x) * 214013u + 2531011u);
      x = (t >> 16) & 0x7FFF;
      w = static_cast<uint32_t>(x);
    }
  }
  // Every index is taken modulo 16 through & 15. Each draw moves i back by one (0 becomes 15), and
  // the word written at the new i is what is returned.
  uint32_t Next() {
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a & 0xFED22169u) << 5);
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return s[i];
  }
  // Dividing by 2^32 keeps the result in [0, 1).
  double Real() { return Next() / 4294967296.0; }
  // Uses two draws: the first supplies the low 32 bits and the second is masked to 31 bits for the
  // high part. The result is therefore a non-negative 63-bit integer.
  int64_t Next63() {
    uint64_t lo = Next();
    uint64_t hi = Next() & 0x7FFFFFFFu;
    return static_cast<int64_t>(hi << 32 | lo);
  }
};

// Runs first in the executable (and alone under ctest): nothing has drawn yet.
TEST(MathRandom, ProcessStartsSeededWithZero) {
  EXPECT_EQ(CallReal("random_get_seed", {}), 0);
  ReferenceWell512 ref(0);
  // Before any draw, the process state must equal seeding with 0, with the index at 0.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(Random_State().words[k], ref.s[k]) << k;
  EXPECT_EQ(Random_State().index, 0u);
}

TEST(MathRandom, SeedingFillsTheWordsWithTheLinearCongruentialStep) {
  RandomState st;
  Random_Seed(st, 2101988);
  // The first word by hand: (2101988 * 214013 + 2531011) mod 2^32 = 3178690071 (0xBD76F617),
  // shifted right 16 and masked to 15 bits: 0x3D76.
  EXPECT_EQ(st.words[0], 0x3D76u);
  ReferenceWell512 ref(2101988);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(st.words[k], ref.s[k]) << k;
  EXPECT_EQ(st.seed, 2101988u);
  // The 15-bit mask bounds every word.
  for (uint32_t w : st.words) EXPECT_LE(w, 0x7FFFu);
}

TEST(MathRandom, SequencesForTheStartSeeds) {
  // 0x80000000 and 0xFFFFFFFF are negative once cast to int32_t. 5000 draws go around the 16-word
  // ring many times. ASSERT stops at the first mismatch instead of flooding the output.
  for (uint32_t seed : {0u, 2101988u, 0xFFFFFFFFu, 0x80000000u}) {
    RandomState st;
    Random_Seed(st, seed);
    ReferenceWell512 ref(seed);
    for (int n = 0; n < 5000; ++n) ASSERT_EQ(Random_Next(st), ref.Next()) << "seed " << seed << " draw " << n;
  }
}

// The first draws, also worked out apart from this code base (a short script
// over Python's unbounded integers masked to 32 bits).
TEST(MathRandom, FirstDrawsForTheStartSeeds) {
  struct Case {
    uint32_t seed;
    uint32_t firstWords[4];
    uint32_t draws[6];
  } cases[] = {
      {0, {38, 162, 567, 1890}, {0x27c5f82d, 0x15b1730f, 0xb48c6b74, 0x6de81c14, 0xa6e448cd, 0x23381ba2}},
      {2101988,
       {15734, 18651, 28176, 26513},
       {0x92fd5459, 0xd528ecb6, 0xaf947f36, 0x6e349b82, 0xcaa412f8, 0x87b863f7}},
  };
  for (const Case& c : cases) {
    RandomState st;
    Random_Seed(st, c.seed);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(st.words[k], c.firstWords[k]) << c.seed;
    for (uint32_t want : c.draws) EXPECT_EQ(Random_Next(st), want) << c.seed;
  }
}

// random_set_seed returns 0. Each random(10) must equal 10 times the reference's next Real, which
// keeps it in [0, 10).
TEST(MathRandom, RandomFollowsTheSeedFromGameCode) {
  for (double seed : {0.0, 2101988.0}) {
    EXPECT_EQ(CallReal("random_set_seed", {R(seed)}), 0);
    EXPECT_EQ(CallReal("random_get_seed", {}), seed);
    ReferenceWell512 ref(static_cast<uint32_t>(seed));
    for (int n = 0; n < 1000; ++n) {
      double x = CallReal("random", {R(10)});
      ASSERT_EQ(x, 10 * ref.Real()) << n;
      ASSERT_GE(x, 0);
      ASSERT_LT(x, 10);
    }
  }
}

// Each irandom call uses two draws. A bound n gives Next63 % (n + 1), and a negative bound negates
// that value. random_range with reversed bounds still spans 3 to 5: 3 + r * 2.
TEST(MathRandom, IntegerDrawsUseSixtyThreeBits) {
  CallReal("random_set_seed", {R(2101988)});
  ReferenceWell512 ref(2101988);
  for (int n = 0; n < 500; ++n) {
    ASSERT_EQ(CallReal("irandom", {R(5)}), static_cast<double>(ref.Next63() % 6));
    ASSERT_EQ(CallReal("irandom", {R(-5)}), -static_cast<double>(ref.Next63() % 6));
    // n = trunc(4.7 + 1) = 5: 0..4
    ASSERT_EQ(CallReal("irandom", {R(4.7)}), static_cast<double>(ref.Next63() % 5));
    // lo = -2.5 truncates to -2, n = trunc(|7.5 - -2.5| + 1) = 11
    ASSERT_EQ(CallReal("irandom_range", {R(7.5), R(-2.5)}), -2 + static_cast<double>(ref.Next63() % 11));
    ASSERT_EQ(CallReal("random_range", {R(5), R(3)}), 3 + ref.Real() * 2);
  }
}

// A zero or NaN bound gives 0 rather than dividing by zero.
TEST(MathRandom, EdgeCases) {
  EXPECT_EQ(CallReal("irandom", {R(0)}), 0);
  EXPECT_EQ(CallReal("irandom_range", {R(3), R(3)}), 3);
  EXPECT_EQ(CallReal("irandom", {R(NAN)}), 0);
  EXPECT_EQ(CallReal("random", {R(0)}), 0);
  double big = CallReal("irandom", {R(1e300)});  // n saturates; no overflow
  EXPECT_GE(big, 0);
  double low = CallReal("irandom", {R(-1e300)});
  EXPECT_LE(low, 0);
  // Draws with a negative bound stay whole numbers in [-5, 0].
  for (int n = 0; n < 200; ++n) {
    double v = CallReal("irandom", {R(-5)});
    ASSERT_TRUE(v >= -5 && v <= 0 && v == std::floor(v)) << v;
  }
}

// Seeds are truncated toward zero and wrapped to 32 bits. -12.9 becomes -12, which is 2^32 - 12 =
// 4294967284. 2^32 + 7 gives 7, and NaN gives 0.
TEST(MathRandom, SeedsAreTruncatedToTheirLowWord) {
  struct Case {
    double seed;
    double want;
  } cases[] = {{12.9, 12}, {-1, 4294967295.0}, {4294967296.0 + 7, 7}, {-12.9, 4294967284.0}, {NAN, 0}};
  for (const Case& c : cases) {
    CallReal("random_set_seed", {R(c.seed)});
    EXPECT_EQ(CallReal("random_get_seed", {}), c.want) << c.seed;
  }
}

// The expected pick is computed from the reference before the call, as the next draw modulo the
// argument count.
TEST(MathRandom, ChooseCopiesTheDrawnArgument) {
  NoLeaks check;
  CallReal("random_set_seed", {R(0)});
  ReferenceWell512 ref(0);
  for (int n = 0; n < 200; ++n) {
    uint32_t pick = ref.Next() % 3;
    Value r = CallRaw("choose", {R(10), Str("text"), R(30)});
    if (pick == 1) {
      ASSERT_TRUE(r.IsString());
      EXPECT_STREQ(r.AsText(), "text");
    } else {
      ASSERT_EQ(r.AsReal(), pick == 0 ? 10 : 30);
    }
    // The returned value belongs to the caller and must be freed for NoLeaks to pass.
    Value_Free(&r);
  }
  // With no arguments, choose returns the Real 0.
  EXPECT_EQ(CallReal("choose", {}), 0);
}

// randomize returns the seed it chose. The first random(1) must equal the reference's first Real
// for that seed.
TEST(MathRandom, RandomizeSeedsAndReturnsTheSeed) {
  double seed = CallReal("randomize", {});
  EXPECT_EQ(CallReal("random_get_seed", {}), seed);
  ReferenceWell512 ref(static_cast<uint32_t>(seed));
  EXPECT_EQ(CallReal("random", {R(1)}), ref.Real());
}

}  // namespace
