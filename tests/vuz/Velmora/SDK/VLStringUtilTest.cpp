// The ad client's text helpers: URL and form escaping, the query readers and writer, HTML
// escaping and the SHA-1 digests (published vectors, non-ASCII text included).
#include <gtest/gtest.h>

#include "vuz/Velmora/SDK/VLStringUtil.h"

namespace {

using host::Value;
using host::ValueArray;
using host::ValueDictionary;

TEST(VLStringUtilTest, Escaping) {
  // Each row is checked in both directions, so an expected value has to decode back to the text
  // exactly. The two encoders differ on a space ("+" against "%20") and on "/", "?" and ":", which
  // the form encoder leaves as they are.
  struct Case {
    std::string text, form, url;
  };
  const std::vector<Case> cases = {
      // Query syntax inside a key or value is escaped, so it cannot add parameters.
      {"a b&c", "a+b%26c", "a%20b%26c"},
      {"x=1/2?y:z+w#f", "x%3D1/2?y:z%2Bw%23f", "x%3D1%2F2%3Fy%3Az%2Bw%23f"},
      {"100%", "100%25", "100%25"},
      {"é", "%C3%A9", "%C3%A9"},
      {"a\"<>", "a%22%3C%3E", "a%22%3C%3E"},
      {"-._~", "-._~", "-._~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StringByEncodingURLFormat(c.text), c.form);
    EXPECT_EQ(VLStringUtil::stringByUrlEncodingString(c.text), c.url);
    EXPECT_EQ(StringByDecodingURLFormat(c.form), c.text);
    EXPECT_EQ(VLStringUtil::stringByUrlDecodingString(c.url), c.text);
  }
  // The URL decoder keeps "+" literal, and an escape cut short at the end of the text stays as
  // written.
  EXPECT_EQ(VLStringUtil::stringByUrlDecodingString("a+b%2"), "a+b%2");
  // The form decoder turns "+" into a space, but neither the non-hex "%zz" nor the cut "%4" is
  // dropped or fails the call.
  EXPECT_EQ(StringByDecodingURLFormat("a+b%zz%4"), "a b%zz%4");
}

TEST(VLStringUtilTest, QueryComponents) {
  // A repeated key gathers its values into an array in order of appearance, and a piece without
  // "=" is skipped. "d=e=f" yields "e", the text between the first two "=", and an empty key is
  // kept.
  const ValueDictionary d = DictionaryFromQueryComponents("a=1&b&a=2&c=x%20y+z&a=3&d=e=f&=v");
  EXPECT_EQ(d.get("a"), Value(ValueArray{Value("1"), Value("2"), Value("3")}));
  EXPECT_FALSE(d.contains("b"));
  EXPECT_EQ(d.get("c"), Value("x y z"));
  EXPECT_EQ(d.get("d"), Value("e"));
  EXPECT_EQ(d.get(""), Value("v"));
  // The fragment must not leak into the last value: "context" ends before "#frag".
  const ValueDictionary u = QueryComponentsOfUrl("vl://launch?callback=7&context=%7B%22url%22%3A1%7D#frag");
  EXPECT_EQ(u.get("callback"), Value("7"));
  EXPECT_EQ(u.get("context"), Value("{\"url\":1}"));
  EXPECT_TRUE(QueryComponentsOfUrl("vl://dismiss").empty());

  // An empty dictionary gives no string at all, so callers must test the result before
  // dereferencing it.
  EXPECT_FALSE(StringFromQueryComponents({}).has_value());
  // The array is written as one "arr=" pair per element, and the whole double 320.0 loses its
  // fraction.
  const ValueDictionary params{{"b c", Value("x&y=z")},
                               {"n", Value(2)},
                               {"f", Value(320.0)},
                               {"arr", Value(ValueArray{Value(1), Value("two")})}};
  const std::string written = *StringFromQueryComponents(params);
  EXPECT_EQ(written, "b+c=x%26y%3Dz&n=2&f=320&arr=1&arr=two");
  EXPECT_EQ(DictionaryFromQueryComponents(written).get("b c"), Value("x&y=z"));
}

TEST(VLStringUtilTest, QueryStringReaderAndWriter) {
  // This reader also splits at ";" and passes over empty pieces. Unlike
  // DictionaryFromQueryComponents, it lets the last duplicate win ("%41" replaces "1") and drops a
  // piece with a second "=".
  const ValueDictionary d =
      VLStringUtil::dictionaryWithQueryString(std::string_view("a=1;;b=2&&c=3&d=4=5&e&a=%41"));
  EXPECT_EQ(d.get("a"), Value("A"));
  EXPECT_EQ(d.get("b"), Value("2"));
  EXPECT_EQ(d.get("c"), Value("3"));
  EXPECT_FALSE(d.contains("d"));
  EXPECT_FALSE(d.contains("e"));
  EXPECT_TRUE(VLStringUtil::dictionaryWithQueryString(std::nullopt).empty());
  // The null value separates the two writers: one leaves it empty, the other writes an escaped
  // "<null>".
  const ValueDictionary q{{"k", Value("a b/c")}, {"n", Value()}, {"i", Value(3)}};
  EXPECT_EQ(VLStringUtil::stringWithQuery(q), "k=a%20b%2Fc&n=&i=3");
  EXPECT_EQ(VLStringUtil::stringWithQueryQuirky(q), "k=a%20b%2Fc&n=%3Cnull%3E&i=3");
}

TEST(VLStringUtilTest, HtmlEscaping) {
  EXPECT_EQ(VLStringUtil::stringByHtmlEscapingString(""), "");
  EXPECT_EQ(VLStringUtil::stringByHtmlEscapingString("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  EXPECT_EQ(VLStringUtil::stringByHtmlEscapingString("caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x94"),
            "caf&#233; &euro; &mdash;");
  // A character beyond U+FFFF becomes one reference per UTF-16 unit: U+1F600 is 0xD83D 0xDE00, or
  // 55357 and 56832.
  EXPECT_EQ(VLStringUtil::stringByHtmlEscapingString("\xf0\x9f\x98\x80"), "&#55357;&#56832;");
}

TEST(VLStringUtilTest, DigestsMatchPublishedVectors) {
  struct Case {
    std::string text, hex;
  };
  const std::vector<Case> cases = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      // Non-ASCII text is hashed as its UTF-8 bytes.
      {"\xc3\xa9", "bf15be717ac1b080b4f1c456692825891ff5073d"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac", "2541c3b4ea20b39ee3be5d425dbdce15df6d20e4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string hex = VLStringUtil::hexDigestForString(c.text);
    EXPECT_EQ(hex, c.hex);
    EXPECT_EQ(hex.size(), 40u);
    const std::string b64 = VLStringUtil::b64DigestForString(c.text);
    // A SHA-1 digest has 160 bits, and at 6 bits a character that takes 27 characters without
    // padding.
    EXPECT_EQ(b64.size(), 27u);
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_EQ(VLStringUtil::b64DigestForString("abc"), "qZk-NkcGgWq6PiVxeFDCbJzQ2J0");
  // Base64 lengths: (8n + 5) / 6 characters, no padding.
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(VLStringUtil::base64EncodedStringForData(host::Bytes(n, 0xfb)).size(), (8 * n + 5) / 6);
  }
  // The bits 111110 111111 1111, filled up with two zeros, are 62, 63 and 60: "-", "_" and "8".
  // This pins the URL-safe alphabet, where "-" and "_" stand in for "+" and "/".
  EXPECT_EQ(VLStringUtil::base64EncodedStringForData(host::Bytes{0xfb, 0xff}), "-_8");
  const std::string a = VLStringUtil::uuid(), b = VLStringUtil::uuid();
  EXPECT_EQ(a.size(), 27u);
  EXPECT_NE(a, b);
}

}  // namespace
