// Keys that the standard library's unkeyed string hash (libstdc++'s std::hash<std::string>, a
// multiply-and-mix hash of 8-byte words under the seed 0xc70f6907) maps to one value: a fixed prefix
// (whole 8-byte words, empty by default) and 16 printable bytes (no '<', '>' or '&', so they stand in
// XML as they are; no '#', so behind a URL's prefix they stay in its part before the fragment), found
// by solving for the last word of each key. The hash is a bijection of its state after the words
// before the last, times the multiplier, xor the last word mixed in; for a next-to-last word counted
// up through printable bytes, the last word that lands on the shared value is one computation, and
// is kept when its 8 bytes are printable too (about 1 time in 3,900). Used by the property-list,
// archive and JSON suites, the start of the program and the readers' benchmarks, to show that keys
// sharing a hash cost a reader no more than others. Header only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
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
    if (c < 0x20 || c > 0x7E || c == '<' || c == '>' || c == '&' || c == '#') return false;
  }
  return true;
}
// The hash state of a key of `length` bytes before its first word, and after one more word.
inline uint64_t Start(size_t length) {
  return kSeed ^ (length * kMultiplier);
}
inline uint64_t Absorb(uint64_t state, uint64_t word) {
  return (state ^ Mixed(word)) * kMultiplier;
}

}  // namespace collidingkeys

// `count` distinct keys, each `prefix` (a whole number of 8-byte words) and 16 printable bytes, that
// share one std::hash<std::string> value.
inline std::vector<std::string> CollidingKeys(size_t count, std::string_view prefix = {}) {
  namespace c = collidingkeys;
  if (prefix.size() % 8 != 0) return {};
  uint64_t start = c::Start(prefix.size() + 16);
  for (size_t at = 0; at < prefix.size(); at += 8) start = c::Absorb(start, c::Word(prefix.data() + at));
  // What the last word mixed in must give for the hash of "collide!keys...." behind the prefix.
  const uint64_t target = c::Absorb(c::Absorb(start, c::Word("collide!")), c::Word("keys....")) * c::kInverse;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> keys;
  keys.reserve(count);
  // Next-to-last words: the digits of a counter in base 64.
  for (uint64_t n = 0; keys.size() < count; ++n) {
    uint64_t first = 0;
    for (int i = 0; i < 8; ++i)
      first |= uint64_t{static_cast<uint8_t>(kDigits[(n >> (6 * i)) & 63])} << (8 * i);
    const uint64_t second = c::Unmixed(target ^ c::Absorb(start, first));
    if (!c::Printable(second)) continue;
    std::string key(prefix);
    key.resize(prefix.size() + 16);
    for (int i = 0; i < 8; ++i) {
      key[prefix.size() + i] = static_cast<char>(first >> (8 * i));
      key[prefix.size() + 8 + i] = static_cast<char>(second >> (8 * i));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// `count` distinct keys of `prefix` and 16 printable bytes as a program would name its own (a
// counter behind a word): the keys of the same size that the colliding ones are measured against.
inline std::vector<std::string> OrdinaryKeys(size_t count, std::string_view prefix = {}) {
  std::vector<std::string> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string digits = std::to_string(i);
    keys.push_back(std::string(prefix) + "setting." + std::string(8 - digits.size(), '0') + digits);
  }
  return keys;
}

}  // namespace testsupport
