#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Crc32.h"
#include "tests/support/DescriptorsExhausted.h"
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

// The CRC of a file, read a slice at a time, is that of its bytes. What is no regular file (a FIFO
// nobody writes to is refused at once, a socket, a folder, a link loop), is missing or is longer than
// allowed is refused as a whole-file read refuses it, with the same error, and the stores' one rule
// tells what each means: the theme check that reads packs through here removes what is damaged and
// keeps what cannot be read now.
TEST(Crc32Test, OfAFileIsTheCrcOfItsBytesAndOnlyOfARegularFile) {
  const testsupport::TempDir dir;
  std::string bytes(600 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  std::ofstream(dir / "pack", std::ios::binary) << bytes;
  std::ofstream(dir / "empty", std::ios::binary);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("loop", dir / "loop");
  // A socket bound to a name in the folder (the path must fit a socket address).
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "sock").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    uint64_t max;
    int error;  // 0: read
    ReadOutcome outcome;
    uint32_t crc;
    uint64_t size;
  };
  const Case cases[] = {
      {"pack", bytes.size(), 0, ReadOutcome::kRead, Crc32::Compute(bytes), bytes.size()},
      {"empty", 10, 0, ReadOutcome::kRead, 0, 0},
      {"pack", bytes.size() - 1, EFBIG, ReadOutcome::kDamaged, 7, 7},
      {"fifo", 10, EINVAL, ReadOutcome::kDamaged, 7, 7},
      {"sock", 10, EINVAL, ReadOutcome::kDamaged, 7, 7},
      {"loop", 10, ELOOP, ReadOutcome::kDamaged, 7, 7},
      {"missing", 10, ENOENT, ReadOutcome::kMissing, 7, 7},
      {".", 10, EISDIR, ReadOutcome::kDamaged, 7, 7},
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
      EXPECT_EQ(error->code(), c.error) << error->description();
    }
    EXPECT_EQ(OutcomeOf(error), c.outcome);
    Bytes whole;
    const ErrorPtr wholeError = ReadFile((dir / c.name).string(), whole, c.max);
    EXPECT_EQ(wholeError != nullptr ? wholeError->code() : 0, c.error) << "a whole-file read ends otherwise";
    EXPECT_EQ(crc, c.crc);
    EXPECT_EQ(size, c.size);
  }
  close(listening);
  // Out of descriptors the file cannot be read now: nothing is known against it.
  uint32_t crc = 7;
  ErrorPtr error;
  {
    const testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    error = Crc32::OfFile((dir / "pack").string(), &crc, nullptr, bytes.size());
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), EMFILE);
  EXPECT_EQ(OutcomeOf(error), ReadOutcome::kCannotReadNow);
  EXPECT_EQ(crc, 7u);
}

}  // namespace
}  // namespace host::crypto
