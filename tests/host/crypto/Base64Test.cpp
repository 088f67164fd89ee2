/*
 * Checks the two Base64 forms, standard and URL-safe, in both directions. Fixed texts pin the
 * exact output, a round trip covers the byte values, and tables of malformed text must give an
 * empty optional. An empty text is valid and decodes to an empty byte string, so failure and "no
 * bytes" stay distinct. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/crypto/Base64.h"

namespace host::crypto {
namespace {

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Base64Test, Rfc4648Vectors) {
  // RFC 4648, section 10; the URL-safe form is the same text without padding.
  struct Case {
    const char* plain;
    const char* standard;
    const char* urlSafe;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Base64Encode(std::string_view(c.plain)), c.standard);
    EXPECT_EQ(Base64Decode(c.standard), Text(c.plain));
    EXPECT_EQ(Base64UrlEncode(std::string_view(c.plain)), c.urlSafe);
    EXPECT_EQ(Base64UrlDecode(c.urlSafe), Text(c.plain));
    // Padding is accepted by the URL-safe decoder when it is complete.
    EXPECT_EQ(Base64UrlDecode(c.standard), Text(c.plain));
  }
}

TEST(Base64Test, AlphabetsDifferInTheLastTwoDigits) {
  // The bits regroup into sixes as 62, 63, 62, 63, 63 and 32, which give + / + / / g. The last
  // byte leaves two bits, filled up with four zero bits to make 32.
  const Bytes bytes{0xfb, 0xff, 0xbf, 0xfe};
  EXPECT_EQ(Base64Encode(bytes), "+/+//g==");
  EXPECT_EQ(Base64UrlEncode(bytes), "-_-__g");
  EXPECT_EQ(Base64Decode("+/+//g=="), bytes);
  EXPECT_EQ(Base64UrlDecode("-_-__g"), bytes);
}

TEST(Base64Test, UrlSafeLengthOfADigest) {
  // A 20-byte digest gives (8 * 20 + 5) / 6 = 27 characters.
  EXPECT_EQ(Base64UrlEncode(Bytes(20, 0xa5)).size(), 27u);
}

TEST(Base64Test, AllByteValuesRoundTrip) {
  Bytes all(256);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
  EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(all)), all);
}

TEST(Base64Test, MalformedTextIsRejected) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so that the NUL case keeps its full eight bytes
    // instead of ending after "Zm9v".
    std::string text;
  };
  const Case standardCases[] = {
      {"line break", "Zm9v\nYmFy"},
      {"trailing CRLF", "Zm9vYmFy\r\n"},
      {"blank", "Zm9v YmFy"},
      {"bad character", "Zm9v*mFy"},
      {"URL-safe digit", "-_-__g=="},
      {"missing padding", "Zg"},
      {"short padding", "Zg="},
      {"three pad characters", "Z==="},
      {"only padding", "===="},
      {"padding in the middle", "Zg==Zm9v"},
      {"pad then digit", "Zm=v"},
      {"single character", "Z"},
      {"NUL byte", std::string("Zm9v\0mFy", 8)},
      {"high byte", "Zm9v\xc3\xa9mFy"},
  };
  for (const Case& c : standardCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Base64Decode(c.text).has_value());
  }

  const Case urlCases[] = {
      {"standard digits", "+/+//g"},         {"length 1 mod 4", "Zm9vY"},  {"incomplete padding", "Zg="},
      {"padding in the middle", "Zg==Zm9v"}, {"line break", "Zm9v\nYmFy"},
  };
  for (const Case& c : urlCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Base64UrlDecode(c.text).has_value());
  }
}

TEST(Base64Test, IgnoreUnknownSkipsLineBreaksAndOtherCharactersOnlyWhenAsked) {
  const std::string wrapped = "Zm9v\r\nYmFy\n Zm9v\tYg==\n";
  EXPECT_FALSE(Base64Decode(wrapped).has_value());
  // Without the skipped characters this is Zm9v YmFy Zm9v Yg==, that is foo, bar, foo and b.
  EXPECT_EQ(Base64Decode(wrapped, Base64Decoding::IgnoreUnknown), Text("foobarfoob"));
  EXPECT_EQ(Base64Decode("Zm*9v!", Base64Decoding::IgnoreUnknown), Text("foo"));
  // Nothing is left after skipping, which is the empty message and not an error.
  EXPECT_EQ(Base64Decode("\r\n", Base64Decoding::IgnoreUnknown), Bytes{});
  // Skipping does not repair padding rules or lengths.
  EXPECT_FALSE(Base64Decode("Zg==\nZm9v", Base64Decoding::IgnoreUnknown).has_value());
  // Five digits remain, ZmvY aside from the 9, and a fifth digit alone carries 6 bits, too few for
  // a byte.
  EXPECT_FALSE(Base64Decode("Zm9\nv Y", Base64Decoding::IgnoreUnknown).has_value());
}

}  // namespace
}  // namespace host::crypto
