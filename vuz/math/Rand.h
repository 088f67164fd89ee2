// Random numbers of the engine: one object holding two independent generators, a Mersenne Twister
// (MT19937 with the 1998 seeding by Knuth's 69069 generator; default seed 4357) for uniform floats
// and a 32-bit linear congruential generator for bounded integers. The game draws from the shared
// GENERIC instance and reseeds its twister from the clock. Main thread only.
#pragma once

#include <cstdint>

namespace VUZ::Math {

class Rand {
 public:
  static constexpr int kStateSize = 624;

  Rand();
  // index = 625 ("never seeded"), lcg = 0.
  void init();
  // Fills the twister's state from s; leaves the integer generator alone.
  void Seed(int32_t s);
  // Uniform float in [0, 1] from the twister (seeding with 4357 first when never seeded).
  float Gen();
  // a + (b - a) * Gen().
  float Gen(float a, float b);
  // Integer in [0, n) from the LCG; 0 without advancing when n <= 0.
  int getRand(int n);
  // Integer in [a, b] from the LCG; 0 without advancing when b < a.
  int getRand(int a, int b);

  static Rand GENERIC;

 private:
  uint32_t NextLcg15();
  void Regenerate();

  uint32_t m_nState[kStateSize];
  int32_t m_nIndex;
  uint32_t m_nLcg;
};

}  // namespace VUZ::Math
