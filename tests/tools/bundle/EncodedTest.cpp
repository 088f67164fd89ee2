/*
 * Checks how WriteBundleFile treats a good encoding, a failed one and a path it cannot write. A
 * null error pointer means success.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"
#include "tools/bundle/CharacterList.h"
#include "tools/bundle/Encoded.h"

namespace bundle {
namespace {

TEST(EncodedTest, WritesTheBytesOfASuccessfulEncoding) {
  testsupport::TempDir dir;
  const std::string path = (dir / "fontdesc").string();
  Encoded list = EncodeCharacterList(" a");
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(WriteBundleFile(path, list), nullptr);
  host::Bytes back;
  ASSERT_EQ(host::ReadFile(path, back), nullptr);
  EXPECT_EQ(back, list.bytes);
}

TEST(EncodedTest, AFailedEncodingWritesNothingAndPassesItsErrorOn) {
  testsupport::TempDir dir;
  const std::string path = (dir / "fontdesc").string();
  // 70000 characters overflow the 16-bit count, which gives a real failed encoding to pass on.
  Encoded bad = EncodeCharacterList(std::string(70000, 'x'));
  ASSERT_FALSE(bad.ok());
  host::ErrorPtr error = WriteBundleFile(path, bad);
  // The caller gets the encoder's error, not a new one about writing.
  EXPECT_EQ(error, bad.error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(EncodedTest, AnUnwritablePathIsReported) {
  testsupport::TempDir dir;
  // The parent directory does not exist, and the writer is expected to report that instead of
  // creating it.
  host::ErrorPtr error = WriteBundleFile((dir / "missing" / "file").string(), host::Bytes{1, 2});
  ASSERT_NE(error, nullptr);
}

}  // namespace
}  // namespace bundle
