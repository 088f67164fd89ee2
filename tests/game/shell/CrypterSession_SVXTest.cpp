// Tests of the cipher session: hex output, round trips, failure names, the hex helpers and the
// initialisation vectors of enciphered requests.
#include <gtest/gtest.h>

#include <cstring>

#include "game/shell/CrypterSession_SVX.h"
#include "host/crypto/Aes.h"

namespace {

// These are the ASCII codes of the sixteen characters "0123456789ABCDEF", so a session built from
// that string and one built from these bytes hold the same key. The round trip below depends on
// it.
const uint8_t kKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
const uint8_t kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 255, 254, 253, 252, 251, 250};

TEST(CrypterSession_SVXTest, EncipheredTextDecipheresBackWithTheSameKeyAndIv) {
  CrypterSession_SVX text("0123456789ABCDEF", std::string(reinterpret_cast<const char*>(kIv), 16));
  const std::string hex = text.encrypt("sixteen chars!!!");
  ASSERT_EQ(hex.size(), 64u);  // two blocks, the second all padding
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Three bytes are padded to one block of 16, which makes 32 hex digits.
  EXPECT_EQ(text.encrypt("abc").size(), 32u);

  std::string cipher;
  // encrypt returns hex digits while decrypt takes raw bytes, so each pair of digits becomes one
  // byte: 64 digits give 32 bytes.
  for (size_t i = 0; i < hex.size(); i += 2) cipher.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  CrypterSession_SVX bytes(kKey, kIv);
  EXPECT_EQ(bytes.decrypt(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size()), "sixteen chars!!!");
  EXPECT_EQ(bytes.decryptData(cipher), "sixteen chars!!!");
}

TEST(CrypterSession_SVXTest, FailuresComeBackAsTheirNames) {
  CrypterSession_SVX session(kKey, kIv);
  // One byte more than a block, so the length check fails before any padding is looked at.
  const std::string notBlocks(17, 'x');
  EXPECT_EQ(session.decrypt(reinterpret_cast<const uint8_t*>(notBlocks.data()), notBlocks.size()), "ALIGNMENT");
  // A block under another key ends in bad padding (with overwhelming likelihood for this one).
  const host::crypto::AesResult other = host::crypto::Aes128CbcEncrypt(
      host::Bytes(16, 7), host::Bytes(kIv, kIv + 16), std::string_view("SERVER=x;"));
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(session.decrypt(other.data.data(), other.data.size()), "DECODE_ERROR");
  EXPECT_EQ(session.decrypt(nullptr, 0), "ALIGNMENT");
  // Building a session from a key and an IV of the wrong length raises nothing; the failure first
  // shows when the session is used.
  CrypterSession_SVX noBytes("short", "iv");
  EXPECT_EQ(noBytes.encrypt("abc"), "PARAM_ERROR");
  // The input is 16 characters, a whole block, so the length of the data is not what fails here.
  EXPECT_EQ(noBytes.decryptData("0123456789abcdef"), "PARAM_ERROR");
}

TEST(CrypterSession_SVXTest, HexHelpers) {
  char two[3];
  CrypterSession_SVX::Char2Hex(0x0A, two);
  EXPECT_STREQ(two, "0A");
  CrypterSession_SVX::Char2Hex(0xFF, two);
  EXPECT_STREQ(two, "FF");
  const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xAB};
  // Two digits for each of the four bytes and one terminator: 2 * 4 + 1 = 9.
  char out[9];
  CrypterSession_SVX::CharStr2HexStr(bytes, out, 4);
  EXPECT_STREQ(out, "007F80AB");
  // A length of zero still writes the terminator, which replaces the digits left by the call
  // before.
  CrypterSession_SVX::CharStr2HexStr(bytes, out, 0);
  EXPECT_STREQ(out, "");
}

TEST(CrypterSession_SVXTest, GenIvPlacesTheIvInsideTheDigestDigits) {
  const std::string iv = CrypterSession_SVX::genIV(11);
  ASSERT_EQ(iv.size(), 16u);
  // getFullIV returns the digits belonging to the latest genIV, so it must be read before genIV is
  // called again.
  const std::string full = CrypterSession_SVX::getFullIV();
  ASSERT_EQ(full.size(), 64u);
  char hex[33];
  CrypterSession_SVX::CharStr2HexStr(reinterpret_cast<const unsigned char*>(iv.data()), hex, 16);
  EXPECT_EQ(full.substr(11, 32), hex);  // characters 12 to 43
  EXPECT_EQ(full.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Fresh bytes every time, from the secure generator.
  EXPECT_NE(CrypterSession_SVX::genIV(11), iv);
  EXPECT_EQ(CrypterSession_SVX::genIV(0).size(), 16u);
  EXPECT_EQ(CrypterSession_SVX::getFullIV().size(), 64u);
}

}  // namespace
