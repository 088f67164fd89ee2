// The keyed hash: SipHash-2-4 as its authors define it (their test vectors), and keys that the
// standard library's unkeyed hash maps to one value spread over a table's buckets under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "host/core/KeyedHash.h"
#include "tests/support/CollidingKeys.h"

namespace host {
namespace {

TEST(KeyedHashTest, SipHashGivesItsAuthorsVectors) {
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  EXPECT_EQ(SipHash24(k0, k1, ""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(SipHash24(k0, k1, message), 0xa129ca6149be45e5ull);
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

}  // namespace
}  // namespace host
