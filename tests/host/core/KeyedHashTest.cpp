// The keyed hash: SipHash-2-4 as its authors define it (their test vectors), its key drawn anew by
// every process, and keys that the standard library's unkeyed hash maps to one value spread over a
// table's buckets under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_set>

#include "host/core/KeyedHash.h"
#include "tests/support/CollidingKeys.h"

namespace host {
namespace {

// The authors' reference table for SipHash-2-4 with 64-bit output: the key 00 01 .. 0f, the message
// of length n the bytes 00 01 .. n-1, for n from 0 to 63; each row the 8 bytes of the result, in the
// order the algorithm emits them (the 64-bit value little-endian).
constexpr const char* kReferenceVectors[64] = {
    "310e0edd47db6f72", "fd67dc93c539f874", "5a4fa9d909806c0d", "2d7efbd796666785", "b7877127e09427cf",
    "8da699cd64557618", "cee3fe586e46c9cb", "37d1018bf50002ab", "6224939a79f5f593", "b0e4a90bdf82009e",
    "f3b9dd94c5bb5d7a", "a7ad6b22462fb3f4", "fbe50e86bc8f1e75", "903d84c02756ea14", "eef27a8e90ca23f7",
    "e545be4961ca29a1", "db9bc2577fcc2a3f", "9447be2cf5e99a69", "9cd38d96f0b3c14b", "bd6179a71dc96dbb",
    "98eea21af25cd6be", "c7673b2eb0cbf2d0", "883ea3e395675393", "c8ce5ccd8c030ca8", "94af49f6c650adb8",
    "eab8858ade92e1bc", "f315bb5bb835d817", "adcf6b0763612e2f", "a5c91da7acaa4dde", "716595876650a2a6",
    "28ef495c53a387ad", "42c341d8fa92d832", "ce7cf2722f512771", "e37859f94623f3a7", "381205bb1ab0e012",
    "ae97a10fd434e015", "b4a31508beff4d31", "81396229f0907902", "4d0cf49ee5d4dcca", "5c73336a76d8bf9a",
    "d0a704536ba93e0e", "925958fcd6420cad", "a915c29bc8067318", "952b79f3bc0aa6d4", "f21df2e41d4535f9",
    "87577519048f53a9", "10a56cf5dfcd9adb", "eb75095ccd986cd0", "51a9cb9ecba312e6", "96afadfc2ce666c7",
    "72fe52975a4364ee", "5a1645b276d592a1", "b274cb8ebf87870a", "6f9bb4203de7b381", "eaecb2a30b22a87f",
    "9924a43cc1315724", "bd838d3aafbf8db7", "0b1a2a3265d51aea", "135079a3231ce660", "932b2846e4d70666",
    "e1915f5cb1eca46c", "f325965ca16d629f", "575ff28e60381be5", "724506eb4c328a95",
};

std::string LittleEndianHex(uint64_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i, v >>= 8) {
    text += kHex[(v >> 4) & 0xf];
    text += kHex[v & 0xf];
  }
  return text;
}

TEST(KeyedHashTest, SipHashGivesItsAuthorsVectors) {
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::string message;
  for (size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(LittleEndianHex(SipHash24(k0, k1, message)), kReferenceVectors[n])
        << "message of " << n << " bytes";
    message += static_cast<char>(n);
  }
}

TEST(KeyedHashTest, KeysSharingOneStandardHashSpreadUnderIt) {
  const std::vector<std::string> keys = testsupport::CollidingKeys(2000);
  std::unordered_set<size_t> standard;
  for (const std::string& key : keys) standard.insert(std::hash<std::string>()(key));
  ASSERT_EQ(standard.size(), 1u) << "the keys no longer share the standard library's hash";
  std::unordered_set<std::string, KeyedHash> set(keys.begin(), keys.end());
  size_t fullest = 0;
  for (size_t b = 0; b < set.bucket_count(); ++b) fullest = std::max(fullest, set.bucket_size(b));
  // 2,000 keys over at least as many buckets: a bucket of more than a dozen is as good as never.
  EXPECT_LE(fullest, 12u);
  EXPECT_EQ(KeyedHash()(keys[0]), KeyedHash()(std::string_view(keys[0])));
}

// What the probe prints: the keyed hash of one text and of one number in a process of its own.
std::string ProbeOutput() {
  FILE* pipe = popen(SKYVEXER_KEYED_HASH_PROBE, "r");
  if (pipe == nullptr) return "(the probe did not start)";
  std::string text;
  char buffer[128];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = pclose(pipe);
  return status == 0 ? text : "(the probe failed: " + std::to_string(status) + ")";
}

// The key is the process's own, drawn when it starts: bytes from outside made to collide under one
// process's key do not collide under another's, and no key is one anybody could know (all zero).
TEST(KeyedHashTest, EachProcessDrawsAKeyOfItsOwn) {
  char here[64];
  std::snprintf(here, sizeof here, "%016zx %016zx\n", KeyedHash()(std::string_view("the same text")),
                KeyedHash()(uint64_t{42}));
  const std::string first = ProbeOutput();
  const std::string second = ProbeOutput();
  ASSERT_EQ(first.size(), 34u) << first;
  ASSERT_EQ(second.size(), 34u) << second;
  EXPECT_EQ(std::set<std::string>({here, first, second}).size(), 3u)
      << "two processes hash the same text alike: " << here << first << second;
  for (const std::string_view text : {"", "the same text", "preference.1"}) {
    EXPECT_NE(KeyedHash()(text), SipHash24(0, 0, text))
        << "the hash is under the all-zero key: \"" << text << "\"";
  }
}

}  // namespace
}  // namespace host
