/*
 * Checks AES-128 in CBC mode against published NIST vectors, then the PKCS#7 padding around it,
 * and last the status given for bad input. The vectors run with padding off, which pins down the
 * bare transform; the later tests build on it, using the same key and IV and making their own
 * ciphertexts with the function under test. Each call returns a result with a status and data, and
 * the data is empty whenever the status is an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Aes.h"
#include "host/crypto/Hex.h"

namespace host::crypto {
namespace {

// The constants below call this while static objects are set up, before any test runs.
Bytes FromHex(std::string_view hex) {
  return HexDecode(hex).value();
}

// NIST SP 800-38A, F.2.1 (CBC-AES128.Encrypt) and F.2.2 (CBC-AES128.Decrypt): four whole
// blocks, no padding.
const Bytes kNistKey = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kNistIv = FromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kNistPlain = FromHex(
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710");
const Bytes kNistCipher = FromHex(
    "7649abac8119b246cee98e9b12e9197d"
    "5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e22229516"
    "3ff1caa1681fac09120eca307586e1a7");

// Without padding the output is as long as the input, four blocks here. The bytes are compared as
// hex so that a failure prints readable text.
TEST(AesTest, NistCbcVectorsOnTheRawTransform) {
  AesResult encrypted = Aes128CbcEncrypt(kNistKey, kNistIv, kNistPlain, AesPadding::None);
  ASSERT_TRUE(encrypted.ok()) << AesStatusName(encrypted.status);
  EXPECT_EQ(HexEncode(encrypted.data), HexEncode(kNistCipher));

  AesResult decrypted = Aes128CbcDecrypt(kNistKey, kNistIv, kNistCipher, AesPadding::None);
  ASSERT_TRUE(decrypted.ok()) << AesStatusName(decrypted.status);
  EXPECT_EQ(HexEncode(decrypted.data), HexEncode(kNistPlain));
}

// The calls leave the padding argument out, which selects PKCS#7. The plaintext is already 64
// bytes, so a full block is added and the result is 80 bytes. Padding only appends, so the first
// 64 must still match the NIST ciphertext.
TEST(AesTest, NistCbcVectorWithPkcs7AddsOneBlockOfPadding) {
  AesResult encrypted = Aes128CbcEncrypt(kNistKey, kNistIv, kNistPlain);
  ASSERT_TRUE(encrypted.ok());
  ASSERT_EQ(encrypted.data.size(), 80u);
  EXPECT_EQ(Bytes(encrypted.data.begin(), encrypted.data.begin() + 64), kNistCipher);

  // The fifth block is a whole block of 0x10 bytes chained on the last cipher block.
  Bytes lastIv(kNistCipher.end() - 16, kNistCipher.end());
  AesResult padBlock = Aes128CbcEncrypt(kNistKey, lastIv, Bytes(16, 0x10), AesPadding::None);
  ASSERT_TRUE(padBlock.ok());
  EXPECT_EQ(Bytes(encrypted.data.begin() + 64, encrypted.data.end()), padBlock.data);

  AesResult decrypted = Aes128CbcDecrypt(kNistKey, kNistIv, encrypted.data);
  ASSERT_TRUE(decrypted.ok());
  EXPECT_EQ(decrypted.data, kNistPlain);
}

// The lengths sit on and beside block boundaries: 15 bytes grow to 16, 16 grow to 32, and 1000
// grow to 1008. Even empty input gives one block.
TEST(AesTest, PaddedRoundTripOfEveryLengthAroundABlock) {
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u}) {
    SCOPED_TRACE(length);
    Bytes plain(length);
    // Neighbouring blocks get different content, so a block dropped or put in the wrong place
    // would show.
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    AesResult encrypted = Aes128CbcEncrypt(kNistKey, kNistIv, plain);
    ASSERT_TRUE(encrypted.ok());
    // Always padded up to the next multiple of 16: a whole block of padding on exact blocks.
    EXPECT_EQ(encrypted.data.size(), (length / 16 + 1) * 16);
    AesResult decrypted = Aes128CbcDecrypt(kNistKey, kNistIv, encrypted.data);
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(decrypted.data, plain);
  }
}

// The text overload must take the 14 characters alone, without a terminating zero, which would
// change the padding and so the ciphertext.
TEST(AesTest, TextInputIsEncipheredAsItsBytes) {
  AesResult fromText = Aes128CbcEncrypt(kNistKey, kNistIv, std::string_view("SERVER=example"));
  AesResult fromBytes = Aes128CbcEncrypt(
      kNistKey, kNistIv, Bytes{'S', 'E', 'R', 'V', 'E', 'R', '=', 'e', 'x', 'a', 'm', 'p', 'l', 'e'});
  ASSERT_TRUE(fromText.ok());
  EXPECT_EQ(fromText.data, fromBytes.data);
}

// Whole blocks whose deciphered last block ends in invalid PKCS#7 padding.
Bytes CipherOfLastBlock(const Bytes& lastPlainBlock) {
  // Padding is off so that the given bytes themselves become the last block. With PKCS#7 on, a
  // valid padding block would follow them and decryption would succeed.
  return Aes128CbcEncrypt(kNistKey, kNistIv, lastPlainBlock, AesPadding::None).data;
}

TEST(AesTest, BadArgumentsAndDataGiveAStatusAndNoOutput) {
  Bytes block(16, 0x42);
  Bytes inconsistentPad(16, 0x41);
  // The last byte claims three bytes of padding, and the first of those three agrees, but the
  // middle one is 2. Only a check of all the padding bytes notices it.
  inconsistentPad[13] = 0x03;
  inconsistentPad[14] = 0x02;
  inconsistentPad[15] = 0x03;
  struct Case {
    const char* name;
    bool encrypt;
    Bytes key;
    Bytes iv;
    Bytes data;
    AesPadding padding;
    AesStatus expected;
  };
  // A 24-byte key is a legal AES length but not for AES-128, so it is refused. An empty ciphertext
  // is refused under PKCS#7 because padded output has at least one block. For the pad values, 0 is
  // below the valid range of 1 to 16 and 0x11, which is 17, is just above it.
  const Case cases[] = {
      {"empty key", true, {}, kNistIv, block, AesPadding::Pkcs7, AesStatus::BadKeyLength},
      {"15-byte key", true, Bytes(15, 1), kNistIv, block, AesPadding::Pkcs7, AesStatus::BadKeyLength},
      {"24-byte key on decrypt", false, Bytes(24, 1), kNistIv, block, AesPadding::Pkcs7,
       AesStatus::BadKeyLength},
      {"empty IV", true, kNistKey, {}, block, AesPadding::Pkcs7, AesStatus::BadIvLength},
      {"17-byte IV on decrypt", false, kNistKey, Bytes(17, 0), block, AesPadding::Pkcs7,
       AesStatus::BadIvLength},
      {"cipher of 15 bytes", false, kNistKey, kNistIv, Bytes(15, 0), AesPadding::Pkcs7,
       AesStatus::BadInputLength},
      {"cipher of 17 bytes", false, kNistKey, kNistIv, Bytes(17, 0), AesPadding::Pkcs7,
       AesStatus::BadInputLength},
      {"empty padded cipher", false, kNistKey, kNistIv, {}, AesPadding::Pkcs7, AesStatus::BadInputLength},
      {"raw cipher of 20 bytes", false, kNistKey, kNistIv, Bytes(20, 0), AesPadding::None,
       AesStatus::BadInputLength},
      {"raw plain of 10 bytes", true, kNistKey, kNistIv, Bytes(10, 0), AesPadding::None,
       AesStatus::BadInputLength},
      {"pad byte zero", false, kNistKey, kNistIv, CipherOfLastBlock(Bytes(16, 0x00)), AesPadding::Pkcs7,
       AesStatus::BadPadding},
      {"pad byte above 16", false, kNistKey, kNistIv, CipherOfLastBlock(Bytes(16, 0x11)), AesPadding::Pkcs7,
       AesStatus::BadPadding},
      {"pad bytes disagree", false, kNistKey, kNistIv, CipherOfLastBlock(inconsistentPad), AesPadding::Pkcs7,
       AesStatus::BadPadding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AesResult r = c.encrypt ? Aes128CbcEncrypt(c.key, c.iv, c.data, c.padding)
                            : Aes128CbcDecrypt(c.key, c.iv, c.data, c.padding);
    EXPECT_EQ(r.status, c.expected) << AesStatusName(r.status);
    EXPECT_FALSE(r.ok());
    // A failed call hands back no bytes, so a caller can't mistake partly processed data for a
    // result.
    EXPECT_TRUE(r.data.empty());
  }
}

// Zero bytes are a whole number of blocks, so without padding both directions succeed with nothing
// to do. With PKCS#7 the same empty ciphertext is a BadInputLength.
TEST(AesTest, EmptyInputWithoutPaddingIsEmptyOutput) {
  EXPECT_TRUE(Aes128CbcEncrypt(kNistKey, kNistIv, Bytes{}, AesPadding::None).ok());
  AesResult r = Aes128CbcDecrypt(kNistKey, kNistIv, Bytes{}, AesPadding::None);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.data.empty());
}

}  // namespace
}  // namespace host::crypto
