#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "host/crypto/Crc32.h"
#include "tests/support/TempDir.h"

namespace host::crypto {
namespace {

TEST(Crc32Test, CheckValues) {
  struct Case {
    std::string input;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},  // the catalogue check value of CRC-32/ISO-HDLC
      {"abc", 0x352441C2u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1, '\0'), 0xD202EF8Du},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Crc32::Compute(c.input), c.crc);
  }
}

TEST(Crc32Test, StreamedChunksMatchOneShot) {
  Crc32 crc;
  crc.Update("1234");
  crc.Update(Bytes{'5', '6'});
  crc.Update("789", 3);
  EXPECT_EQ(crc.value(), 0xCBF43926u);

  crc.Reset();
  EXPECT_EQ(crc.value(), 0u);
  crc.Update("abc");
  EXPECT_EQ(crc.value(), 0x352441C2u);
}

// The CRC of a file, read a slice at a time, is that of its bytes; what is not a regular file (a
// FIFO nobody writes to is refused at once), is missing or is longer than allowed gives the error
// of a whole-file read.
TEST(Crc32Test, OfAFileIsTheCrcOfItsBytesAndOnlyOfARegularFile) {
  const testsupport::TempDir dir;
  std::string bytes(600 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  std::ofstream(dir / "pack", std::ios::binary) << bytes;
  std::ofstream(dir / "empty", std::ios::binary);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    uint64_t max;
    int error;  // 0: read
    uint32_t crc;
    uint64_t size;
  };
  const Case cases[] = {
      {"pack", bytes.size(), 0, Crc32::Compute(bytes), bytes.size()},
      {"empty", 10, 0, 0, 0},
      {"pack", bytes.size() - 1, EFBIG, 7, 7},
      {"fifo", 10, EINVAL, 7, 7},
      {"missing", 10, ENOENT, 7, 7},
      {".", 10, EISDIR, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " up to " + std::to_string(c.max));
    uint32_t crc = 7;
    uint64_t size = 7;
    const ErrorPtr error = Crc32::OfFile((dir / c.name).string(), &crc, &size, c.max);
    if (c.error == 0) {
      ASSERT_EQ(error, nullptr) << error->description();
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), c.error);
    }
    EXPECT_EQ(crc, c.crc);
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
}  // namespace host::crypto
