/*
 * Checks hex encoding in both letter cases and decoding, which takes either case and gives an
 * empty optional for malformed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Hex.h"

namespace host::crypto {
namespace {

TEST(HexTest, EncodesTwoDigitsPerByte) {
  const Bytes bytes{0x00, 0x09, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(HexEncode(bytes), "00097f80abff");
  EXPECT_EQ(HexEncode(bytes, HexCase::Upper), "00097F80ABFF");
  EXPECT_EQ(HexEncode(Bytes{}), "");
}

TEST(HexTest, DecodesEitherCase) {
  EXPECT_EQ(HexDecode("00097f80abff"), (Bytes{0x00, 0x09, 0x7f, 0x80, 0xab, 0xff}));
  EXPECT_EQ(HexDecode("AbCd"), (Bytes{0xab, 0xcd}));
  EXPECT_EQ(HexDecode(""), Bytes{});
}

TEST(HexTest, RejectsOddLengthAndNonDigits) {
  // Several entries have even length, so the digit check must catch them; "a" followed by NUL is
  // two bytes and needs the explicit length.
  const std::string bad[] = {"a",   "abc", "zz",   "0g",   "0x12",
                             " 12", "12 ", "1-2-", "ab\n", std::string("a\0", 2)};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HexDecode(text).has_value());
  }
}

}  // namespace
}  // namespace host::crypto
