/*
 * Checks that a Uuid is parsed, printed, generated and built from bytes consistently. Parsing
 * accepts just the 36-character hyphenated form in either letter case, while printing uses upper
 * case unless lower is asked for. Random values are checked through their text, their octets and a
 * parse back to an equal value.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/crypto/Uuid.h"

namespace host::crypto {
namespace {

TEST(UuidTest, ParsesAndPrintsTheCanonicalForm) {
  // The example of RFC 4122, section 3, in either case.
  for (const char* text : {"f81d4fae-7dec-11d0-a765-00a0c91e6bf6", "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6"}) {
    SCOPED_TRACE(text);
    std::optional<Uuid> uuid = Uuid::Parse(text);
    ASSERT_TRUE(uuid.has_value());
    // Octets follow the order of the text: the first digit pair is octet 0 and the last is octet
    // 15.
    EXPECT_EQ(uuid->octets()[0], 0xf8);
    EXPECT_EQ(uuid->octets()[15], 0xf6);
    // The version is the first digit of the third group, here the 1 of 11d0.
    EXPECT_EQ(uuid->version(), 1);
    EXPECT_EQ(uuid->ToString(), "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6");
    EXPECT_EQ(uuid->ToString(UuidCase::Lower), "f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
  }
}

TEST(UuidTest, RejectsAnythingButTheCanonicalForm) {
  for (const char* bad : {"", "f81d4fae-7dec-11d0-a765-00a0c91e6bf",  // 35 characters
                          "f81d4fae-7dec-11d0-a765-00a0c91e6bf6a",    // 37 characters
                          "{f81d4fae-7dec-11d0-a765-00a0c91e6bf6}",   // braces
                          "f81d4fae7dec11d0a76500a0c91e6bf6",         // no hyphens
                          "f81d4fae-7dec-11d0-a76500a0-c91e6bf6",     // hyphen moved
                          "f81d4fae-7dec-11d0-a765-00a0c91e6bg6",     // not a hex digit
                          "f81d4fae-7dec-11d0-a765 00a0c91e6bf6",     // blank for hyphen
                          "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Uuid::Parse(bad).has_value());
  }
  // A NUL inside a text of the right length must not end the parse early.
  EXPECT_FALSE(Uuid::Parse(std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf\0", 36)).has_value());
}

// 8-4-4-4-12 upper-case hexadecimal digits, version 4, variant digit 8 to B.
bool IsCanonicalUpperV4(const std::string& text) {
  // The length comes first, since the fixed positions 14 and 19 are read below.
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // A hyphen place must hold a hyphen, and the other places a digit or A to F, so lower-case
    // letters fail.
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Position 14 opens the third group and holds the version. Position 19 opens the fourth; its top
  // two bits are 10, which leaves the digits 8, 9, A and B.
  return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(UuidTest, RandomIsVersion4WithTheRfcVariant) {
  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid uuid = Uuid::Random();
    EXPECT_EQ(uuid.version(), 4);
    // The mask keeps the two variant bits: 0xA7 & 0xC0 is 0x80.
    EXPECT_EQ(uuid.octets()[8] & 0xC0, 0x80);
    std::string text = uuid.ToString();
    EXPECT_TRUE(IsCanonicalUpperV4(text)) << text;
    EXPECT_EQ(Uuid::Parse(text), uuid);
    seen.insert(uuid);
  }
  // Version 4 has 122 random bits, so a repeat among 100 values points to a broken generator and
  // not to chance.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, BytesAndNil) {
  EXPECT_TRUE(Uuid().IsNil());
  EXPECT_EQ(Uuid().ToString(), "00000000-0000-0000-0000-000000000000");
  Uuid uuid = Uuid::Random();
  EXPECT_FALSE(uuid.IsNil());
  EXPECT_EQ(Uuid::FromBytes(uuid.bytes()), uuid);
  // A UUID is exactly 16 bytes; one fewer or one more gives no value.
  EXPECT_FALSE(Uuid::FromBytes(Bytes(15, 1)).has_value());
  EXPECT_FALSE(Uuid::FromBytes(Bytes(17, 1)).has_value());
}

}  // namespace
}  // namespace host::crypto
