/*
 * Both KeyedHash operators end in SipHash24 under the one key that Key() makes on first use and
 * then keeps. Equal input therefore hashes alike throughout a run, but the values mean nothing to
 * another process and must not be saved.
 */
#include "host/core/KeyedHash.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace host {

namespace {

// `bits` must stay within 1 to 63, since a shift by 64 is undefined.
constexpr uint64_t Rotate(uint64_t v, int bits) {
  return (v << bits) | (v >> (64 - bits));
}

struct SipState {
  uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = Rotate(v1, 13);
    v1 ^= v0;
    v0 = Rotate(v0, 32);
    v2 += v3;
    v3 = Rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotate(v1, 17);
    v1 ^= v2;
    v2 = Rotate(v2, 32);
  }
  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

// Takes at most 8 bytes; none gives 0, and 01 02 gives 0x0201.
uint64_t LittleEndian(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

struct ProcessKey {
  uint64_t k0 = 0, k1 = 0;
  ProcessKey() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
      // getrandom may return fewer bytes than asked, so each pass fills the rest.
      const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
      // No random source (a sandbox without the call): the clock and where this process was
      // loaded, which bytes from outside cannot know either.
      const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      const uint64_t here = reinterpret_cast<uintptr_t>(&got);
      // Calls SipHash24 directly: KeyedHash would re-enter Key() while its static is still being
      // built.
      k0 = SipHash24(now, here, "keyed hash");
      k1 = SipHash24(here, now, "keyed hash");
      return;
    }
    k0 = LittleEndian(bytes, 8);
    k1 = LittleEndian(bytes + 8, 8);
  }
};

const ProcessKey& Key() {
  static const ProcessKey key;
  return key;
}

}  // namespace

uint64_t SipHash24(uint64_t k0, uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole = bytes.size() - bytes.size() % 8;
  for (size_t i = 0; i < whole; i += 8) s.Absorb(LittleEndian(p + i, 8));
  // The last block is absorbed even when no bytes remain. For 11 bytes, `whole` is 8, and this
  // block holds the other 3 with the length 11 in its top byte, so inputs differing only in
  // trailing zeros still differ.
  s.Absorb((uint64_t{bytes.size()} << 56) | LittleEndian(p + whole, bytes.size() - whole));
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

size_t KeyedHash::operator()(std::string_view text) const {
  return static_cast<size_t>(SipHash24(Key().k0, Key().k1, text));
}

size_t KeyedHash::operator()(uint64_t number) const {
  unsigned char bytes[8];
  // Shifting fixes the byte order whatever the machine's.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(number >> (8 * i));
  return (*this)(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace host
