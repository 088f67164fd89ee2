/*
 * Checks MD5, SHA-1 and SHA-256 against published digests, both through the one-shot Compute and
 * through a Digest object fed by Update and closed by Final. The vector table anchors the correct
 * values; the later tests then compare one path with another or reuse the known digests of "abc"
 * and of the empty message. They also fix the object's life cycle: Final returns the digest and
 * leaves the object ready for a new message, and a move carries a half-fed message along.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"

namespace host::crypto {
namespace {

// One published message and its digest. Long messages are stored as a piece and a count, so the
// million-byte TEST3 takes one letter here.
struct DigestVector {
  const char* source;
  DigestAlgorithm algorithm;
  std::string chunk;  // the message is `chunk` repeated `repeat` times
  int repeat;
  const char* hex;
};

const DigestVector kVectors[] = {
    // RFC 1321, appendix A.5 (MD5 test suite).
    {"RFC 1321 #1", DigestAlgorithm::Md5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"RFC 1321 #2", DigestAlgorithm::Md5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"RFC 1321 #3", DigestAlgorithm::Md5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"RFC 1321 #4", DigestAlgorithm::Md5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"RFC 1321 #5", DigestAlgorithm::Md5, "abcdefghijklmnopqrstuvwxyz", 1,
     "c3fcd3d76192e4007dfb496cca67e13b"},
    {"RFC 1321 #6", DigestAlgorithm::Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"RFC 1321 #7", DigestAlgorithm::Md5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    // RFC 3174, section 7.3 (SHA-1 TEST1 to TEST4).
    {"RFC 3174 TEST1", DigestAlgorithm::Sha1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"RFC 3174 TEST2", DigestAlgorithm::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"RFC 3174 TEST3", DigestAlgorithm::Sha1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"RFC 3174 TEST4", DigestAlgorithm::Sha1,
     "0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    // FIPS 180-2, appendix B (SHA-256), and the empty message.
    {"FIPS 180-2 B.1", DigestAlgorithm::Sha256, "abc", 1,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"FIPS 180-2 B.2", DigestAlgorithm::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA-256 empty", DigestAlgorithm::Sha256, "", 1,
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

// Builds the whole message for the one-shot path. TEST4, for example, becomes 64 * 10 = 640 bytes.
// An empty chunk gives an empty message whatever the count.
std::string Repeat(const DigestVector& v) {
  std::string message;
  for (int i = 0; i < v.repeat; ++i) message += v.chunk;
  return message;
}

TEST(DigestTest, PublishedVectorsOneShotAndStreamed) {
  for (const DigestVector& v : kVectors) {
    SCOPED_TRACE(v.source);
    EXPECT_EQ(HexEncode(Digest::Compute(v.algorithm, Repeat(v))), v.hex);

    // Streamed one chunk at a time (TEST4 of RFC 3174 is defined this way).
    Digest digest(v.algorithm);
    // For TEST3 this makes a million one-byte updates, for TEST4 ten updates of 64 bytes.
    for (int i = 0; i < v.repeat; ++i) digest.Update(v.chunk);
    Bytes result = digest.Final();
    EXPECT_EQ(result.size(), DigestLength(v.algorithm));
    EXPECT_EQ(HexEncode(result), v.hex);
  }
}

TEST(DigestTest, ByteByByteUpdatesMatchOneShot) {
  // The text is 68 bytes long, so feeding it byte by byte crosses the 64-byte block boundary that
  // the three algorithms share.
  const std::string message = "The quick brown fox jumps over the lazy dog, in chunks of odd sizes.";
  for (DigestAlgorithm algorithm : {DigestAlgorithm::Md5, DigestAlgorithm::Sha1, DigestAlgorithm::Sha256}) {
    Digest digest(algorithm);
    for (char c : message) digest.Update(&c, 1);
    // This shows only that both paths agree; that the value itself is right rests on the published
    // vectors.
    EXPECT_EQ(digest.Final(), Digest::Compute(algorithm, message));
  }
}

TEST(DigestTest, FinalStartsANewMessage) {
  Digest digest(DigestAlgorithm::Md5);
  digest.Update("first message");
  // The digest is dropped on purpose: the call is needed for its reset. Without it the next result
  // would cover "first messageabc".
  digest.Final();
  digest.Update("abc");
  EXPECT_EQ(HexEncode(digest.Final()), "900150983cd24fb0d6963f7d28e17f72");
  // Nothing passed since the last Final: the digest of the empty message.
  EXPECT_EQ(HexEncode(digest.Final()), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DigestTest, MovedDigestKeepsItsState) {
  Digest digest(DigestAlgorithm::Sha1);
  digest.Update("ab");
  // The move happens in the middle of a message. The known digest of "abc" comes out only if the
  // "ab" already fed travels with the state.
  Digest moved(std::move(digest));
  moved.Update("c");
  EXPECT_EQ(HexEncode(moved.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");

  Digest assigned(DigestAlgorithm::Md5);
  // The target was made for MD5 and must take over the source's algorithm as well. The source has
  // just been through Final, so it brings an empty message and "abc" starts afresh.
  assigned = std::move(moved);
  assigned.Update("abc");
  EXPECT_EQ(assigned.algorithm(), DigestAlgorithm::Sha1);
  EXPECT_EQ(HexEncode(assigned.Final()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(DigestTest, ConvenienceFunctionsAgreeOnTextAndBytes) {
  EXPECT_EQ(HexEncode(Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Sha1(Bytes{'a', 'b', 'c'}), Sha1("abc"));
  // Non-ASCII text is hashed as its UTF-8 bytes.
  EXPECT_EQ(Sha256("\xc3\xa9"), Sha256(Bytes{0xc3, 0xa9}));
}

}  // namespace
}  // namespace host::crypto
