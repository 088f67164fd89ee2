// KeyedHash: the hash of every unordered container whose keys can come from outside (a property
// list's, an archive's or a JSON object's keys, URLs, identifiers from a file, texts from a server);
// tests/host/core/KeyedTablesTest.cpp finds any table of text in the tree that is not under it.
// std::hash is unkeyed, so bytes from outside can be made of keys that all share one hash and turn
// each look-up into a walk of every key; this one is SipHash-2-4 under a 128-bit key drawn once per
// process from the system (getrandom), which the bytes cannot know. Stands on the standard library
// and the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// SipHash-2-4 of `bytes` under the key (k0, k1), each half little-endian as the algorithm reads it.
uint64_t SipHash24(uint64_t k0, uint64_t k1, std::string_view bytes);

struct KeyedHash {
  size_t operator()(std::string_view text) const;
  size_t operator()(const std::string& text) const { return (*this)(std::string_view(text)); }
  size_t operator()(uint64_t number) const;
};

}  // namespace host
