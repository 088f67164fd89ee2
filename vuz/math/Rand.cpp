#include "vuz/math/Rand.h"

namespace VUZ::Math {

namespace {

constexpr int kShift = 397;
constexpr int32_t kNeedsRegenerate = Rand::kStateSize;
constexpr int32_t kNeverSeeded = Rand::kStateSize + 1;
constexpr int32_t kDefaultSeed = 4357;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

}  // namespace

Rand Rand::GENERIC;

// The state vector is not cleared here: it is filled by the first Seed.
Rand::Rand() {
  init();
}

void Rand::init() {
  m_nIndex = kNeverSeeded;
  m_nLcg = 0;
}

void Rand::Seed(int32_t seed) {
  // Knuth's 69069 generator, taking the upper 16 bits of two successive values per word.
  uint32_t s = static_cast<uint32_t>(seed);
  for (uint32_t& word : m_nState) {
    word = s & 0xFFFF0000u;
    s = s * 69069u + 1u;
    word |= (s & 0xFFFF0000u) >> 16;
    s = s * 69069u + 1u;
  }
  m_nIndex = kNeedsRegenerate;
}

void Rand::Regenerate() {
  static constexpr uint32_t kMag[2] = {0u, kMatrixA};
  for (int i = 0; i < kStateSize; ++i) {
    const uint32_t y = (m_nState[i] & kUpperMask) | (m_nState[(i + 1) % kStateSize] & kLowerMask);
    m_nState[i] = m_nState[(i + kShift) % kStateSize] ^ (y >> 1) ^ kMag[y & 1u];
  }
  m_nIndex = 0;
}

float Rand::Gen() {
  if (m_nIndex >= kNeedsRegenerate) {
    if (m_nIndex == kNeverSeeded) Seed(kDefaultSeed);
    Regenerate();
  }
  uint32_t y = m_nState[m_nIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  // Scaled by 1 / 2^32 in double, then rounded to float: the largest 128 outputs round to 1.0.
  return static_cast<float>(static_cast<double>(y) * 2.3283064365386963e-10);
}

float Rand::Gen(float a, float b) {
  return a + (b - a) * Gen();
}

uint32_t Rand::NextLcg15() {
  m_nLcg = m_nLcg * 214013u + 2531011u;
  return (m_nLcg >> 16) & 0x7FFFu;
}

int Rand::getRand(int n) {
  if (n <= 0) return 0;
  return static_cast<int>(NextLcg15() % static_cast<uint32_t>(n));
}

int Rand::getRand(int a, int b) {
  // Width in 64 bits: b - a + 1 overflows int for extreme bounds.
  const int64_t n = static_cast<int64_t>(b) - static_cast<int64_t>(a) + 1;
  if (n <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(NextLcg15()) % n);
}

}  // namespace VUZ::Math
