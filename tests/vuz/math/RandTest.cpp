#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "vuz/math/Rand.h"

namespace {

using VUZ::Math::Rand;

// An independent rendering of the 1998 MT19937 reference program: sgenrand (Knuth's 69069
// generator, two 16-bit halves per word) and genrand with its three regeneration loops.
class ReferenceTwister1998 {
 public:
  explicit ReferenceTwister1998(uint32_t seed) {
    for (int i = 0; i < kN; ++i) {
      mt_[i] = seed & 0xffff0000u;
      seed = 69069u * seed + 1u;
      mt_[i] |= (seed & 0xffff0000u) >> 16;
      seed = 69069u * seed + 1u;
    }
    mti_ = kN;
  }

  uint32_t Next() {
    static const uint32_t mag01[2] = {0x0u, 0x9908b0dfu};
    uint32_t y;
    if (mti_ >= kN) {
      int kk;
      for (kk = 0; kk < kN - kM; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + kM] ^ (y >> 1) ^ mag01[y & 0x1u];
      }
      for (; kk < kN - 1; kk++) {
        y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7fffffffu);
        mt_[kk] = mt_[kk + (kM - kN)] ^ (y >> 1) ^ mag01[y & 0x1u];
      }
      y = (mt_[kN - 1] & 0x80000000u) | (mt_[0] & 0x7fffffffu);
      mt_[kN - 1] = mt_[kM - 1] ^ (y >> 1) ^ mag01[y & 0x1u];
      mti_ = 0;
    }
    y = mt_[mti_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
  }

  // The engine's float form of one output: y / 2^32 in double, rounded to float.
  float NextFloat() { return static_cast<float>(static_cast<double>(Next()) / 4294967296.0); }

 private:
  static constexpr int kN = 624;
  static constexpr int kM = 397;
  uint32_t mt_[kN];
  int mti_;
};

// The integer generator from state 0, written out independently.
std::vector<int> LcgSequence(int count) {
  std::vector<int> out;
  uint32_t state = 0;
  for (int i = 0; i < count; ++i) {
    state = state * 214013u + 2531011u;
    out.push_back(static_cast<int>((state >> 16) & 0x7fffu));
  }
  return out;
}

TEST(RandTest, FreshInstanceFollowsThe1998TwisterSeededWith4357) {
  ReferenceTwister1998 reference(4357);
  Rand rand;
  // Two full regenerations of the state vector.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(rand.Gen(), reference.NextFloat()) << "draw " << i;
}

TEST(RandTest, ReferenceFirstOutputsForSeed4357) {
  // Pinned from the reference above (and an independent script): guards the reference itself.
  ReferenceTwister1998 reference(4357);
  EXPECT_EQ(reference.Next(), 2867219139u);
  EXPECT_EQ(reference.Next(), 1585203162u);
  EXPECT_EQ(reference.Next(), 3113124129u);
}

TEST(RandTest, SeedRestartsTheSequence) {
  Rand fresh;
  Rand seeded;
  seeded.Seed(4357);
  for (int i = 0; i < 700; ++i) ASSERT_EQ(fresh.Gen(), seeded.Gen());

  for (int32_t seed : {0, 1, 12345, -1, INT32_MIN}) {
    ReferenceTwister1998 reference(static_cast<uint32_t>(seed));
    Rand rand;
    rand.Gen();  // a draw before reseeding must not matter
    rand.Seed(seed);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(rand.Gen(), reference.NextFloat()) << "seed " << seed;
  }
}

TEST(RandTest, GenStaysInItsRange) {
  Rand rand;
  rand.Seed(99);
  for (int i = 0; i < 5000; ++i) {
    const float unit = rand.Gen();
    ASSERT_GE(unit, 0.0f);
    ASSERT_LE(unit, 1.0f);
    const float ranged = rand.Gen(2.0f, 4.0f);
    ASSERT_GE(ranged, 2.0f);
    ASSERT_LE(ranged, 4.0f);
  }
}

TEST(RandTest, IntegerGeneratorFromStateZero) {
  const std::vector<int> expected = LcgSequence(10);
  ASSERT_EQ(expected[0], 38);
  ASSERT_EQ(expected[1], 7719);
  Rand rand;
  for (int v : expected) EXPECT_EQ(rand.getRand(32768), v);
}

TEST(RandTest, IntegerGeneratorAdvancesOnlyForNonEmptyRanges) {
  Rand rand;
  EXPECT_EQ(rand.getRand(0), 0);
  EXPECT_EQ(rand.getRand(-5), 0);
  EXPECT_EQ(rand.getRand(5, 2), 0);
  EXPECT_EQ(rand.getRand(32768), 38);  // none of the above advanced

  EXPECT_EQ(rand.getRand(1), 0);  // always 0, but advances
  EXPECT_EQ(rand.getRand(32768), 21238);
  EXPECT_EQ(rand.getRand(3, 3), 3);  // advances too
  EXPECT_EQ(rand.getRand(0, 32767), 8855);
}

TEST(RandTest, BoundedIntegersStayInRange) {
  Rand rand;
  const std::vector<int> raw = LcgSequence(2000);
  for (int i = 0; i < 1000; ++i) {
    const int v = rand.getRand(10, 20);
    ASSERT_EQ(v, 10 + raw[2 * i] % 11);
    const int w = rand.getRand(7);
    ASSERT_EQ(w, raw[2 * i + 1] % 7);
  }
  // The full int range has no room for overflow in b - a + 1.
  Rand wide;
  EXPECT_EQ(wide.getRand(INT_MIN, INT_MAX), INT_MIN + 38);
}

TEST(RandTest, GeneratorsAreIndependent) {
  Rand a;
  Rand b;
  a.Seed(7);
  b.Seed(7);
  a.getRand(100);
  a.getRand(100);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(a.Gen(), b.Gen());
  // Seeding does not touch the integer generator: b has served no integers yet.
  b.Seed(1234);
  EXPECT_EQ(b.getRand(32768), 38);
  EXPECT_EQ(a.getRand(32768), LcgSequence(3)[2]);
}

TEST(RandTest, SharedInstanceIsAnOrdinaryGenerator) {
  Rand::GENERIC.Seed(42);
  Rand local;
  local.Seed(42);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Rand::GENERIC.Gen(), local.Gen());
}

}  // namespace
