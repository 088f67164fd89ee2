// TKJsonWriter in both variants: exact text of values, escapes, sorted and human-readable
// output, refused values, proxies and the nesting limit; and parse-write round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/JSON/TKJsonWriter.h"

namespace {

using host::Value;
using host::ValueArray;
using host::ValueDictionary;

// Both variants run over the same table, so a row belongs here just when the two write it
// identically. The expected text is compact, and dictionaries keep the order they were given: "z"
// comes out before "a".
TEST(TKJsonWriterTest, ExactText) {
  struct Case {
    Value value;
    std::string text;
  };
  // The smallest int64 is spelled as a subtraction because 9223372036854775808 does not fit a
  // signed literal. A double with no fraction loses its point (320.0 gives 320), and decimals are
  // normalised (-1.50 to -1.5, 1e2 to 100) while 18446744073709551616 keeps all its digits. The
  // control-character string passes its length, 5, since it holds a zero byte that would otherwise
  // end it.
  const std::vector<Case> cases = {
      {Value(ValueArray{}), "[]"},
      {Value(ValueDictionary{}), "{}"},
      {Value(ValueArray{Value(true), Value(false), Value(), Value(0),
                        Value(int64_t{-9223372036854775807 - 1})}),
       "[true,false,null,0,-9223372036854775808]"},
      {Value(ValueArray{Value(1.5), Value(320.0), Value(-0.25), Value(1e21)}), "[1.5,320,-0.25,1e+21]"},
      {Value(ValueArray{Value::Decimal("18446744073709551616"), Value::Decimal("-1.50"),
                        Value::Decimal("1e2")}),
       "[18446744073709551616,-1.5,100]"},
      {Value(ValueArray{Value("a/b \xc3\xa9 \xf0\x9f\x98\x80")}), "[\"a/b \xc3\xa9 \xf0\x9f\x98\x80\"]"},
      {Value(ValueArray{Value("q\"b\\\b\t\n\f\r")}), R"(["q\"b\\\b\t\n\f\r"])"},
      {Value(ValueArray{Value(std::string("\x0b\x01\x1f\0x", 5))}), R"(["\u000b\u0001\u001f\u0000x"])"},
      {Value(ValueDictionary{{"z", Value(1)}, {"a", Value(ValueArray{Value("x")})}}), R"({"z":1,"a":["x"]})"},
  };
  for (const auto& c : cases) {
    for (auto variant : {TKJsonVariant::AdClient, TKJsonVariant::SocialClient}) {
      TKJsonWriter writer(variant);
      auto text = writer.stringWithObject(c.value);
      // An assertion rather than an expectation, because the next line dereferences the optional.
      ASSERT_TRUE(text) << c.text;
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(TKJsonWriterTest, SortedAndHumanReadable) {
  TKJsonWriter writer;
  // The keys are neither in sorted nor in reverse order, so sorted output and insertion order
  // cannot be mistaken for one another.
  const Value v(
      ValueDictionary{{"b", Value(1)}, {"a", Value(ValueArray{Value(1), Value(2)})}, {"B", Value(3)}});
  writer.setSortKeys(true);
  // Sorting goes by character code, not alphabet: "B" (0x42) precedes "a" (0x61).
  EXPECT_EQ(*writer.stringWithObject(v), R"({"B":3,"a":[1,2],"b":1})");
  // The same writer goes on being used, so sorting has to be switched off again for the insertion
  // order b, a, B expected further down.
  writer.setSortKeys(false);
  writer.setHumanReadable(true);
  EXPECT_EQ(*writer.stringWithObject(Value(ValueDictionary{{"key", Value("v")}})), "{\n  \"key\" : \"v\"\n}");
  EXPECT_EQ(*writer.stringWithObject(v), "{\n  \"b\" : 1,\n  \"a\" : [\n    1,\n    2\n  ],\n  \"B\" : 3\n}");
  // An empty container stays "[]" on one line, even when its parent is spread over several.
  EXPECT_EQ(*writer.stringWithObject(Value(ValueArray{Value(ValueArray{})})), "[\n  []\n]");
}

TEST(TKJsonWriterTest, RefusedValues) {
  struct Case {
    TKJsonVariant variant;
    Value value;
    // The code of the error handed back to the caller, while firstMessage is that of the front
    // entry in the trace, where the failure began. The two can differ: a refused value inside a
    // container ends in 4 from the ad client and in 1 from the social client.
    unsigned lastCode;
    std::string firstMessage;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {TKJsonVariant::AdClient, Value(ValueArray{Value(nan)}), 4, "NaN is not a valid number in JSON"},
      {TKJsonVariant::AdClient, Value(ValueArray{Value(-inf)}), 4, "Infinity is not a valid number in JSON"},
      {TKJsonVariant::AdClient, Value(ValueArray{Value::Data("ab", 2)}), 4,
       "JSON serialisation not supported for Data"},
      {TKJsonVariant::AdClient, Value(ValueDictionary{{"when", Value::Date(0)}}), 4,
       "JSON serialisation not supported for Date"},
      {TKJsonVariant::AdClient, Value("scalar"), 4, "Not valid type for JSON"},
      {TKJsonVariant::SocialClient, Value(ValueDictionary{{"d", Value::Data("ab", 2)}}), 1,
       "JSON serialisation not supported for Data"},
      {TKJsonVariant::SocialClient, Value(3), 4, "Not valid type for JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstMessage);
    TKJsonWriter writer(c.variant);
    host::ErrorPtr error;
    EXPECT_FALSE(writer.stringWithObject(c.value, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), c.lastCode);
    EXPECT_EQ(writer.errorTrace().front()->localizedDescription(), c.firstMessage);
  }
  // The key of a refused value is named.
  TKJsonWriter writer;
  // No error pointer is passed here; the trace is kept on the writer regardless. Entry 0 is the
  // refusal of the Date itself and entry 1 adds the key it was found under.
  EXPECT_FALSE(writer.stringWithObject(Value(ValueDictionary{{"when", Value::Date(0)}})));
  EXPECT_EQ(writer.errorTrace().at(1)->localizedDescription(), "Unsupported value for key when in object");
  // The social client's copy writes NaN and infinity as their string value.
  TKJsonWriter social(TKJsonVariant::SocialClient);
  EXPECT_EQ(*social.stringWithObject(Value(ValueArray{Value(nan), Value(inf)})), "[nan,inf]");
  // A scalar at the top is refused by stringWithObject, as the Value(3) row shows, but accepted by
  // stringWithFragment.
  EXPECT_EQ(*social.stringWithFragment(Value("x")), "\"x\"");
  EXPECT_EQ(*social.stringWithFragment(Value(true)), "true");
}

TEST(TKJsonWriterTest, ProxyStandsInForValuesWithoutJsonForm) {
  TKJsonWriter writer;
  writer.setProxyForJson([](const Value& v) -> std::optional<Value> {
    if (v.isDate()) return Value(v.description());
    if (v.isData()) return Value::Data("again", 5);  // a proxy that has no JSON form either
    return std::nullopt;
  });
  EXPECT_EQ(*writer.stringWithObject(Value(ValueArray{Value::Date(0)})), "[\"1970-01-01T00:00:00Z\"]");
  // The proxy answers Data with Data again. The write has to fail at that point rather than keep
  // asking the proxy for another replacement.
  EXPECT_FALSE(writer.stringWithObject(Value(ValueArray{Value::Data("x", 1)})));
  writer.setProxyForJson([](const Value& v) -> std::optional<Value> {
    return Value(ValueDictionary{{"seconds", Value(v.asDate())}});
  });
  // The check for a container at the top applies to the replacement: a bare Date passes because
  // the proxy turns it into a dictionary.
  EXPECT_EQ(*writer.stringWithObject(Value::Date(5)), R"({"seconds":5})");
}

TEST(TKJsonWriterTest, NestingLimit) {
  Value deep(ValueArray{});
  // One array to start with and 512 wrapped around it make 513 levels.
  for (int i = 0; i < 512; ++i) deep = Value(ValueArray{deep});
  TKJsonWriter writer;
  EXPECT_FALSE(writer.stringWithObject(deep));  // 513 levels
  EXPECT_EQ(writer.errorTrace().front()->code(), 7);
  // Zero lifts the limit, so the value refused above is now written. Each level adds one "[" and
  // one "]", which gives 1026 characters.
  writer.setMaxDepth(0);
  auto text = writer.stringWithObject(deep);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 2u * 513);
}

TEST(TKJsonWriterTest, ParseWriteRoundTrip) {
  // The id is 2^53 + 1, which a double would round to 9007199254740992, and "big" is beyond 64
  // bits, so a number passing through either type would change the text. Key order, the escaped
  // control character and the unescaped é and slash have to survive too.
  const std::string text =
      R"({"id":9007199254740993,"big":123456789012345678901234567890,"f":0.1,"s":"\u0001\"é/","a":[true,null,{"x":[]}],"neg":-5})";
  for (auto variant : {TKJsonVariant::AdClient, TKJsonVariant::SocialClient}) {
    TKJsonParser parser(variant);
    TKJsonWriter writer(variant);
    auto v = parser.objectWithString(text);
    ASSERT_TRUE(v);
    auto out = writer.stringWithObject(*v);
    ASSERT_TRUE(out);
    EXPECT_EQ(
        *out,
        R"({"id":9007199254740993,"big":123456789012345678901234567890,"f":0.1,"s":"\u0001\"é/","a":[true,null,{"x":[]}],"neg":-5})");
    // Text equality alone would not show that the written form reads back to the same values, so
    // it is parsed again and compared.
    EXPECT_EQ(*parser.objectWithString(*out), *v);
  }
}

}  // namespace
