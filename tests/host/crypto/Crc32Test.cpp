#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Crc32.h"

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

}  // namespace
}  // namespace host::crypto
