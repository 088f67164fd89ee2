/*
 * Checks HMAC with SHA-1 and SHA-256 against published codes, through the one-shot Compute,
 * through an Hmac object fed in pieces, and through the text helpers. The small builders at the
 * top make the keys and messages that the RFCs describe as repeated or counting bytes. An Hmac
 * object keeps its key across Final, so one object can authenticate several messages in turn.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Hex.h"
#include "host/crypto/Hmac.h"

namespace host::crypto {
namespace {

Bytes Fill(uint8_t byte, size_t count) {
  return Bytes(count, byte);
}
Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
// Gives the bytes from `from` to `to`, both included: Counting(0x01, 0x19) is the 25-byte key of
// case 4. The counter is an int so that an upper end of 0xff would still end the loop.
Bytes Counting(uint8_t from, uint8_t to) {
  Bytes out;
  for (int b = from; b <= to; ++b) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// One published case. Key and data are byte strings because several cases use bytes that are not
// text.
struct HmacVector {
  const char* source;
  HmacAlgorithm algorithm;
  Bytes key;
  Bytes data;
  const char* hex;
};

TEST(HmacTest, PublishedVectors) {
  const HmacVector vectors[] = {
      // RFC 2202, section 3 (HMAC-SHA-1), all seven cases.
      {"RFC 2202 #1", HmacAlgorithm::Sha1, Fill(0x0b, 20), Text("Hi There"),
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"RFC 2202 #2", HmacAlgorithm::Sha1, Text("Jefe"), Text("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"RFC 2202 #3", HmacAlgorithm::Sha1, Fill(0xaa, 20), Fill(0xdd, 50),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"RFC 2202 #4", HmacAlgorithm::Sha1, Counting(0x01, 0x19), Fill(0xcd, 50),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"RFC 2202 #5", HmacAlgorithm::Sha1, Fill(0x0c, 20), Text("Test With Truncation"),
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"RFC 2202 #6", HmacAlgorithm::Sha1, Fill(0xaa, 80),
       Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"RFC 2202 #7", HmacAlgorithm::Sha1, Fill(0xaa, 80),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // RFC 4231, section 4 (HMAC-SHA-256), cases 1, 2 and 6.
      {"RFC 4231 #1", HmacAlgorithm::Sha256, Fill(0x0b, 20), Text("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"RFC 4231 #2", HmacAlgorithm::Sha256, Text("Jefe"), Text("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"RFC 4231 #6", HmacAlgorithm::Sha256, Fill(0xaa, 131),
       Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // Empty key and empty message.
      {"empty SHA-1", HmacAlgorithm::Sha1, {}, {}, "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {"empty SHA-256",
       HmacAlgorithm::Sha256,
       {},
       {},
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  // The keys of 80 and 131 bytes are longer than the 64-byte block of both hashes, so HMAC hashes
  // them first; shorter keys are padded with zeros.
  for (const HmacVector& v : vectors) {
    SCOPED_TRACE(v.source);
    Bytes code = Hmac::Compute(v.algorithm, v.key, v.data);
    EXPECT_EQ(code.size(), HmacLength(v.algorithm));
    EXPECT_EQ(HexEncode(code), v.hex);

    // The same code when the message arrives in two uneven chunks.
    Hmac hmac(v.algorithm, v.key);
    // The division rounds down: the 8 bytes of "Hi There" split into 2 and 6. For the empty
    // message both parts have length 0 and data() may be null, so Update has to accept that pair.
    size_t split = v.data.size() / 3;
    hmac.Update(v.data.data(), split);
    hmac.Update(v.data.data() + split, v.data.size() - split);
    EXPECT_EQ(HexEncode(hmac.Final()), v.hex);
  }
}

TEST(HmacTest, FinalStartsANewMessageUnderTheSameKey) {
  Hmac hmac(HmacAlgorithm::Sha1, std::string_view("Jefe"));
  hmac.Update("some earlier message");
  // Ends the earlier message; its code is not needed. The next code matches RFC 2202 case 2 only
  // if the key stays and the old text is gone.
  hmac.Final();
  hmac.Update("what do ya want ");
  hmac.Update("for nothing?");
  EXPECT_EQ(HexEncode(hmac.Final()), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(HmacTest, TextConveniences) {
  // Same key and message as case 2 of RFC 2202 and of RFC 4231, so the helpers must give the codes
  // in the table above.
  EXPECT_EQ(HexEncode(HmacSha1("Jefe", "what do ya want for nothing?")),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(HexEncode(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace host::crypto
