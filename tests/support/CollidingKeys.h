// Keys that the standard library's unkeyed string hash (libstdc++'s std::hash<std::string>, a
// multiply-and-mix hash of 8-byte words under the seed 0xc70f6907) maps to one value: 16 printable
// bytes each (no '<', '>' or '&', so they stand in XML as they are), found by solving for the second
// word of each key. The hash of a 16-byte key is a bijection of (word 1 mixed in, times the
// multiplier) xor (word 2 mixed in); for a first word counted up through printable bytes, the
// second word that lands on the shared value is one computation, and is kept when its 8 bytes are
// printable too (about 1 time in 3,600). Used by the property-list suites, the start of the program
// and the reader benchmark, to show that keys sharing a hash cost a reader no more than others.
// Header only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

namespace collidingkeys {

inline constexpr uint64_t kMultiplier = 0xc6a4a7935bd1e995ull;
inline constexpr uint64_t kSeed = 0xc70f6907ull;

inline uint64_t ShiftMix(uint64_t v) {
  return v ^ (v >> 47);  // its own inverse: 47 + 47 > 64
}
// The multiplier's inverse modulo 2^64 (Newton's iteration doubles the correct low bits each time).
inline constexpr uint64_t Inverse(uint64_t odd) {
  uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
inline constexpr uint64_t kInverse = Inverse(kMultiplier);
// What a word of 8 bytes (read little-endian) adds to the hash, and back.
inline uint64_t Mixed(uint64_t word) {
  return ShiftMix(word * kMultiplier) * kMultiplier;
}
inline uint64_t Unmixed(uint64_t mixed) {
  return ShiftMix(mixed * kInverse) * kInverse;
}
inline uint64_t Word(const char* bytes) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<uint8_t>(bytes[i]);
  return w;
}
inline bool Printable(uint64_t word) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t c = static_cast<uint8_t>(word >> (8 * i));
    if (c < 0x20 || c > 0x7E || c == '<' || c == '>' || c == '&') return false;
  }
  return true;
}
// The hash state after both words of a 16-byte key, before the final mixing (a bijection).
inline uint64_t State(uint64_t first, uint64_t second) {
  uint64_t h = kSeed ^ (16 * kMultiplier);
  h = (h ^ Mixed(first)) * kMultiplier;
  return (h ^ Mixed(second)) * kMultiplier;
}

}  // namespace collidingkeys

// `count` distinct keys of 16 printable bytes that share one std::hash<std::string> value.
inline std::vector<std::string> CollidingKeys(size_t count) {
  namespace c = collidingkeys;
  const uint64_t target = c::State(c::Word("collide!"), c::Word("keys....")) * c::kInverse;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> keys;
  keys.reserve(count);
  // First words: the digits of a counter in base 64.
  for (uint64_t n = 0; keys.size() < count; ++n) {
    uint64_t first = 0;
    for (int i = 0; i < 8; ++i)
      first |= uint64_t{static_cast<uint8_t>(kDigits[(n >> (6 * i)) & 63])} << (8 * i);
    const uint64_t h = (c::kSeed ^ (16 * c::kMultiplier) ^ c::Mixed(first)) * c::kMultiplier;
    const uint64_t second = c::Unmixed(target ^ h);
    if (!c::Printable(second)) continue;
    std::string key(16, '\0');
    for (int i = 0; i < 8; ++i) {
      key[i] = static_cast<char>(first >> (8 * i));
      key[8 + i] = static_cast<char>(second >> (8 * i));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// `count` distinct keys of 16 printable bytes as a program would name its own (a counter behind a
// prefix): the keys of the same size that the colliding ones are measured against.
inline std::vector<std::string> OrdinaryKeys(size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    keys.push_back("setting." + std::string(8 - digits.size(), '0') + digits);
  }
  return keys;
}

}  // namespace testsupport
