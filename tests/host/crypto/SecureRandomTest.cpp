#include <gtest/gtest.h>

#include <algorithm>

#include "host/crypto/SecureRandom.h"

namespace host::crypto {
namespace {

TEST(SecureRandomTest, GivesTheRequestedNumberOfFreshBytes) {
  for (size_t size : {0u, 1u, 16u, 1000u, 70000u}) {
    SCOPED_TRACE(size);
    std::optional<Bytes> bytes = SecureRandomBytes(size);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), size);
  }
  // Two draws of 32 bytes colliding, or a draw of all zeros, means the buffer was not filled.
  Bytes a = SecureRandomBytes(32).value();
  Bytes b = SecureRandomBytes(32).value();
  EXPECT_NE(a, b);
  EXPECT_FALSE(std::all_of(a.begin(), a.end(), [](uint8_t x) { return x == 0; }));
}

TEST(SecureRandomTest, FillCoversTheWholeBuffer) {
  // Every byte of a large buffer is written: no byte position stays at its initial value in
  // all of several fills (chance of a false failure is 8 * 4096 * 256^-4, negligible).
  Bytes untouched(4096, 0);
  for (int round = 0; round < 4; ++round) {
    Bytes buffer(4096, 0);
    ASSERT_TRUE(FillSecureRandom(buffer.data(), buffer.size()));
    for (size_t i = 0; i < buffer.size(); ++i) untouched[i] |= buffer[i];
  }
  EXPECT_TRUE(std::none_of(untouched.begin(), untouched.end(), [](uint8_t x) { return x == 0; }));
  EXPECT_TRUE(FillSecureRandom(nullptr, 0));
  EXPECT_FALSE(FillSecureRandom(nullptr, 8));
}

}  // namespace
}  // namespace host::crypto
