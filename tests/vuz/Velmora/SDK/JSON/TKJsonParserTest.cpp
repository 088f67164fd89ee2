// TKJsonParser in both variants: values, numbers, strings and escapes, the error codes and
// messages of refused input, the nesting limit and the error chain.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "tests/support/CollidingKeys.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"

namespace {

using host::Value;
using host::ValueArray;
using host::ValueDictionary;

struct Refused {
  std::string text;
  unsigned code;        // code of the last error
  std::string message;  // message of the first error of the chain
  unsigned firstCode;   // code of the first error
};

class TKJsonParserVariants : public ::testing::TestWithParam<TKJsonVariant> {};

TEST_P(TKJsonParserVariants, RefusedInputRecordsCodeAndMessage) {
  const std::vector<Refused> cases = {
      {"", 11, "Unexpected end of string", 11},
      {"   ", 11, "Unexpected end of string", 11},
      {"\"abc\"", 4, "Valid fragment, but not JSON", 4},
      {"12", 4, "Valid fragment, but not JSON", 4},
      {"[1,]", 9, "Trailing comma disallowed in array", 9},
      {"{\"a\":1 , }", 9, "Trailing comma disallowed in object", 9},
      {"[01]", 3, "Leading 0 disallowed in number", 2},
      {"[+1]", 3, "Leading + disallowed in number", 2},
      {"[-]", 3, "No digits after initial minus", 2},
      {"[1.]", 3, "No digits after decimal point", 2},
      {"[1e+]", 3, "No digits after exponent", 2},
      {"[tru]", 3, "Expected 'true'", 3},
      {"[fals]", 3, "Expected 'false'", 3},
      {"[nul]", 3, "Expected 'null'", 3},
      {"[x]", 3, "Unrecognised leading character", 3},
      {"{1:2}", 3, "Object key string expected", 3},
      {"{\"a\" 1}", 3, "Expected ':' separating key and value", 3},
      {"{\"a\":}", 3, "Unrecognised leading character", 3},
      {"[1 2]", 3, "Expected ',' or ']' after array element", 3},
      {"{\"a\":1 \"b\":2}", 3, "Expected ',' or '}' after object value", 3},
      {"[\"a\tb\"]", 3, "Unescaped control character '0x9'", 5},
      {"[\"\\q\"]", 3, "Illegal escape sequence '0x71'", 8},
      {"[\"\\u12\"]", 3, "Missing hex digit in quad", 6},
      {"[\"\\u00e", 3, "Missing hex digit in quad", 6},
      {"[\"\\udc00\"]", 3, "Invalid high character in surrogate pair", 6},
      {"[\"\\ud800x\"]", 3, "Missing low character in surrogate pair", 6},
      {"[\"\\ud800\\u0041\"]", 3, "Invalid low surrogate char", 6},
      {"[\"\xff\"]", 3, "Broken unicode character", 6},
      {"[\"\xc0\x80\"]", 3, "Broken unicode character", 6},
      {"[] x", 10, "Garbage after JSON", 10},
      {"[1", 11, "End of input while parsing array", 11},
      {"[1,", 11, "End of input while parsing array", 11},
      {"{\"a\":1,", 11, "End of input while parsing object", 11},
      {"{\"a", 3, "Unexpected EOF while parsing string", 11},
      {"[\"abc", 3, "Unexpected EOF while parsing string", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKJsonParser parser(GetParam());
    host::ErrorPtr error;
    EXPECT_FALSE(parser.objectWithString(c.text, &error).has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), kTKJSONErrorDomain);
    EXPECT_EQ(error->code(), c.code);
    auto trace = parser.errorTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front()->localizedDescription(), c.message);
    EXPECT_EQ(trace.front()->code(), c.firstCode);
    EXPECT_EQ(trace.back(), error);
  }
}

TEST_P(TKJsonParserVariants, ErrorChainLinksBackToTheFirstError) {
  TKJsonParser parser(GetParam());
  EXPECT_FALSE(parser.objectWithString(std::string_view("{\"k\":[\"\\u00zz\"]}")));
  auto trace = parser.errorTrace();
  // hex digit, hex quad, broken unicode, array value, object value
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[4]->localizedDescription(), "Object value expected for key: k");
  EXPECT_EQ(trace[3]->localizedDescription(), "Expected value while parsing array");
  EXPECT_EQ(trace[2]->code(), 6);
  EXPECT_EQ(trace[1]->localizedDescription(), "Missing hex quad");
  const host::Error* e = trace[4].get();
  int links = 0;
  while (e->underlying()) {
    e = e->underlying().get();
    ++links;
  }
  EXPECT_EQ(links, 4);
  EXPECT_EQ(e->localizedDescription(), "Missing hex digit in quad");
  // The next operation starts with an empty trace.
  EXPECT_TRUE(parser.objectWithString(std::string_view("[]")));
  EXPECT_TRUE(parser.errorTrace().empty());
}

TEST_P(TKJsonParserVariants, NilInputAndObservedTrace) {
  TKJsonParser parser(GetParam());
  std::vector<std::string> changes;
  parser.setErrorTraceObserver([&](const std::string& key) { changes.push_back(key); });
  EXPECT_FALSE(parser.objectWithString(static_cast<const char*>(nullptr)));
  ASSERT_NE(parser.lastError(), nullptr);
  EXPECT_EQ(parser.lastError()->code(), 12);
  EXPECT_EQ(parser.lastError()->localizedDescription(), "Input was 'nil'");
  EXPECT_FALSE(changes.empty());
  EXPECT_EQ(changes.front(), "errorTrace");
}

TEST_P(TKJsonParserVariants, StructuresAndStrings) {
  TKJsonParser parser(GetParam());
  EXPECT_EQ(*parser.objectWithString(std::string_view(" \t{}\n ")), Value(ValueDictionary{}));
  EXPECT_EQ(*parser.objectWithString(std::string_view("\v[ ]\f\r")), Value(ValueArray{}));
  auto v = parser.objectWithString(std::string_view(
      R"({"b":true,"f":false,"n":null,"s":"a\"b\\c\/d\b\f\n\r\t","a":[[],{}],"b":"again"})"));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->isDictionary());
  // Insertion order, with a later duplicate replacing the earlier value in place.
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->asDictionary()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "f", "n", "s", "a"}));
  EXPECT_EQ((*v)["b"], Value("again"));
  EXPECT_EQ((*v)["f"], Value(false));
  EXPECT_TRUE((*v)["f"].isBool());
  EXPECT_TRUE((*v)["n"].isNull());
  EXPECT_EQ((*v)["s"].asString(), "a\"b\\c/d\b\f\n\r\t");
  // Unicode escapes: a BMP character, a surrogate pair, U+0000 and plain UTF-8.
  auto u =
      parser.objectWithString(std::string_view(R"(["\u00e9\u20AC", "\ud83d\ude00", "a\u0000b", "Grüße"])"));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->at(0).asString(), "\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(u->at(1).asString(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(u->at(2).asString(), std::string("a\0b", 3));
  EXPECT_EQ(u->at(3).asString(), "Grüße");
}

// Strings are scanned many bytes at a time; each kind of byte that stops or breaks a plain run
// is placed at every position of a long string, so that it falls in every lane of a block and
// in the bytes after the last whole block.
TEST_P(TKJsonParserVariants, SpecialBytesAtEveryPositionOfAString) {
  struct Special {
    std::string raw;      // what is written at the position
    std::string decoded;  // what the string holds there (empty with an error code)
    unsigned code;        // error code of the first error, 0 when the text is accepted
  };
  const std::vector<Special> specials = {
      {"\\\"", "\"", 0},
      {"\\\\", "\\", 0},
      {"\\n", "\n", 0},
      {"\\u00e9", "\xc3\xa9", 0},
      // Every hex digit in both cases, and the bytes beside the digits' ranges.
      {"\\u0123\\u4567\\u89AB\\uCDEF", "\xc4\xa3\xe4\x95\xa7\xe8\xa6\xab\xec\xb7\xaf", 0},
      {"\\ufedc\\uba98\\u7654\\u3210", "\xef\xbb\x9c\xeb\xaa\x98\xe7\x99\x94\xe3\x88\x90", 0},
      {"\\u/000", "", 6},
      {"\\u0:00", "", 6},
      {"\\u00@0", "", 6},
      {"\\u000G", "", 6},
      {"\\u`000", "", 6},
      {"\\u0g00", "", 6},
      {"\xc3\xa9", "\xc3\xa9", 0},                  // two-byte character
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 0},  // four-byte character
      {"\x01", "", 5},                              // control character
      {"\x1f", "", 5},
      {"\xc3(", "", 6},             // broken continuation
      {"\xed\xa0\x80", "", 6},      // encoded surrogate
      {"\xe0\x80\xaf", "", 6},      // three-byte overlong "/"
      {"\xf0\x80\x80\xaf", "", 6},  // four-byte overlong "/"
      {"\xff", "", 6},
  };
  TKJsonParser parser(GetParam());
  for (const auto& special : specials) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string before(at, 'a');
      const std::string after(at * 7 % 23, 'z');
      // Text follows the string, so its closing quote can share a block with the byte.
      const std::string text = "[\"" + before + special.raw + after + "\", \"" + std::string(20, 'p') + "\"]";
      auto v = parser.objectWithString(text);
      SCOPED_TRACE(testing::Message() << "special " << testing::PrintToString(special.raw) << " at " << at);
      if (special.code == 0) {
        ASSERT_TRUE(v);
        EXPECT_EQ(v->at(0).asString(), before + special.decoded + after);
      } else {
        EXPECT_FALSE(v);
        ASSERT_FALSE(parser.errorTrace().empty());
        EXPECT_EQ(parser.errorTrace().front()->code(), special.code);
      }
    }
  }
  // A long run of plain text, ASCII and not, closed by its quote.
  const std::string plain = std::string(100, 'x') + "\xc3\xa9" + std::string(30, 'y');
  auto v = parser.objectWithString("[\"" + plain + "\"]");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0).asString(), plain);
  // An unterminated long string.
  EXPECT_FALSE(parser.objectWithString("[\"" + std::string(50, 'x')));
  EXPECT_EQ(parser.errorTrace().front()->code(), 11);
}

TEST_P(TKJsonParserVariants, ManyKeysWithDuplicates) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i % 30) + "\":" + std::to_string(i) + ",";
  text += "\"last\":0}";
  TKJsonParser parser(GetParam());
  auto v = parser.objectWithString(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 31u);
  EXPECT_EQ((*v)["k5"].intValue(), 35);
  EXPECT_EQ((*v)["k29"].intValue(), 29);
  EXPECT_EQ(v->asDictionary().entries().front().first, "k0");
}

// Keys that all share one value of the standard library's hash (what a sender can choose): each is
// read, in order, and a key named again replaces its own value only. What they cost is measured in
// bench/CollidingKeysBench.cpp; the index's hash is held by tests/host/core/KeyedTablesTest.cpp.
TEST_P(TKJsonParserVariants, KeysSharingOneStandardHashAreEachReadAndARepeatReplacesItsOwn) {
  const std::vector<std::string> keys = testsupport::CollidingKeys(2000);
  auto quoted = [](const std::string& key) {
    std::string text = "\"";
    for (char c : key) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    return text + "\"";
  };
  std::string text = "{";
  for (size_t i = 0; i < keys.size(); ++i) text += quoted(keys[i]) + ":" + std::to_string(i) + ",";
  for (size_t i = 0; i < keys.size(); i += 10) text += quoted(keys[i]) + ":-1,";
  text.back() = '}';
  TKJsonParser parser(GetParam());
  auto v = parser.objectWithString(text);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), keys.size());
  const auto& entries = v->asDictionary().entries();
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(entries[i].first, keys[i]) << "entry " << i;
    EXPECT_EQ(entries[i].second.intValue(), i % 10 == 0 ? -1 : static_cast<int64_t>(i)) << "entry " << i;
  }
}

// Open objects and arrays gather their members together while they are read: each closes with
// its own members only, a duplicate key replaces a key of its own object only, and a document
// refused inside nested containers leaves nothing behind for the next one.
TEST_P(TKJsonParserVariants, NestedContainersKeepTheirOwnMembers) {
  TKJsonParser parser(GetParam());
  EXPECT_FALSE(parser.objectWithString(std::string_view(R"({"a":[1,{"k":[2,3,{"c":)")));
  EXPECT_FALSE(parser.objectWithString(std::string_view(R"([{"k":1,"j":[4,5],)")));
  auto v = parser.objectWithString(std::string_view(
      R"({"k":[1,{"k":2,"j":[3,{"k":4,"k":7},[]],"k":5},{}],"j":{"k":[],"j":{}},"k2":"x","j":{"k":[8]}})"));
  ASSERT_TRUE(v);
  const Value expected(ValueDictionary{
      {"k", Value(ValueArray{Value(1),
                             Value(ValueDictionary{
                                 {"k", Value(5)},
                                 {"j", Value(ValueArray{Value(3), Value(ValueDictionary{{"k", Value(7)}}),
                                                        Value(ValueArray{})})}}),
                             Value(ValueDictionary{})})},
      {"j", Value(ValueDictionary{{"k", Value(ValueArray{Value(8)})}})},
      {"k2", Value("x")}});
  EXPECT_EQ(*v, expected);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->asDictionary()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "j", "k2"}));
  keys.clear();
  for (const auto& [k, _] : (*v)["k"].at(1).asDictionary()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"k", "j"}));
  // Fifteen distinct keys of one length share some of the bits that spare the search; each is kept.
  std::string text = "{";
  for (int i = 0; i < 15; ++i)
    text += "\"" + std::string(1, static_cast<char>('a' + i)) + "x" + std::to_string(i % 10) +
            "\":" + std::to_string(i) + ",";
  text += "\"bx1\":99}";
  auto many = parser.objectWithString(text);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 15u);
  EXPECT_EQ((*many)["bx1"].intValue(), 99);
  EXPECT_EQ((*many)["ox4"].intValue(), 14);
}

TEST_P(TKJsonParserVariants, NestingLimit) {
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  const std::string limit = std::string(512, '[') + std::string(512, ']');
  TKJsonParser parser(GetParam());
  EXPECT_TRUE(parser.objectWithString(limit));
  EXPECT_FALSE(parser.objectWithString(deep));
  EXPECT_EQ(parser.errorTrace().front()->code(), 7);
  EXPECT_EQ(parser.errorTrace().front()->localizedDescription(), "Nested too deep");
  parser.setMaxDepth(0);
  EXPECT_TRUE(parser.objectWithString(deep));
  // With the limit off, input deep enough to exhaust the stack is still refused.
  const std::string abyss = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(parser.objectWithString(abyss));
  EXPECT_EQ(parser.errorTrace().front()->code(), 7);
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_FALSE(parser.objectWithString(objects));
}

TEST_P(TKJsonParserVariants, EmbeddedNulEndsTheText) {
  TKJsonParser parser(GetParam());
  EXPECT_FALSE(parser.objectWithString(std::string_view("[1]\0[2]", 7)));
  EXPECT_EQ(parser.lastError()->code(), 10);
  EXPECT_TRUE(parser.objectWithString("[1]"));  // the C string form ends at its NUL
}

INSTANTIATE_TEST_SUITE_P(Both, TKJsonParserVariants,
                         ::testing::Values(TKJsonVariant::AdClient, TKJsonVariant::SocialClient),
                         [](const auto& info) {
                           return info.param == TKJsonVariant::AdClient ? std::string("AdClient")
                                                                        : std::string("SocialClient");
                         });

struct NumberCase {
  std::string text;
  bool adInt;               // an Int in the ad client's variant (else a Decimal)
  std::string description;  // the value's description
};

TEST(TKJsonParserTest, NumbersKeepTheirExactValue) {
  const std::vector<NumberCase> cases = {
      {"0", true, "0"},
      {"-0", true, "0"},
      {"42", true, "42"},
      {"-17", true, "-17"},
      {"9223372036854775807", true, "9223372036854775807"},
      {"-9223372036854775808", true, "-9223372036854775808"},
      {"9223372036854775808", false, "9223372036854775808"},
      {"-9223372036854775809", false, "-9223372036854775809"},
      {"999999999999999999", true, "999999999999999999"},
      {"1000000000000000000", true, "1000000000000000000"},
      {"9999999999999999999", false, "9999999999999999999"},
      {"100000000000000000001", false, "100000000000000000001"},
      {"1.5", false, "1.5"},
      {"-0.250", false, "-0.25"},
      {"1e3", false, "1000"},
      {"1E-2", false, "0.01"},
      {"2.50e+1", false, "25"},
      {"1e400", false, "1E+400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKJsonParser ad(TKJsonVariant::AdClient), social(TKJsonVariant::SocialClient);
    auto a = ad.objectWithString("[" + c.text + "]");
    auto s = social.objectWithString("[" + c.text + "]");
    ASSERT_TRUE(a && s);
    EXPECT_EQ(a->at(0).isInt(), c.adInt);
    EXPECT_EQ(a->at(0).isDecimal(), !c.adInt);
    EXPECT_TRUE(s->at(0).isDecimal());
    EXPECT_EQ(a->at(0).description(), c.description);
    EXPECT_EQ(s->at(0).description(), c.description);
    EXPECT_EQ(a->at(0), s->at(0));
  }
  // A 64-bit id beyond a double's precision survives.
  TKJsonParser ad;
  auto v = ad.objectWithString(std::string_view("{\"id\":9007199254740993}"));
  EXPECT_EQ((*v)["id"].intValue(), 9007199254740993);
  TKJsonParser social(TKJsonVariant::SocialClient);
  v = social.objectWithString(std::string_view("{\"id\":9007199254740993}"));
  EXPECT_EQ((*v)["id"].intValue(), 9007199254740993);
  // An exponent beyond any decimal fails cleanly.
  EXPECT_FALSE(ad.objectWithString(std::string_view("[1e99999999999]")));
  EXPECT_EQ(ad.errorTrace().front()->localizedDescription(), "Failed creating decimal instance");
}

// A number the parser reads is the value host::Value::Decimal makes of its text (an Int in the
// ad client's variant when it is an integer in the int64 range): the same description, hash and
// double. Written cases for the edges, then generated ones: leading and trailing zeros, the
// 19 digits a decimal holds inline and more, large and out-of-range exponents.
TEST(TKJsonParserTest, NumbersAreTheDecimalsOfTheirText) {
  std::vector<std::string> texts = {"0.000123",
                                    "-0.0",
                                    "0e5",
                                    "10e-1",
                                    "123.456e2",
                                    "1.5e-7",
                                    "0.10",
                                    "100",
                                    "5e-2147483647",
                                    "0.1e-2147483647",
                                    "1.0e2147483647",
                                    "1e-2147483648",
                                    "1e2147483648",
                                    "0.0000000000000000000001",
                                    "1234567890.123456789",
                                    "1234567890.1234567890",
                                    "1234567890.1234567891",
                                    "9223372036854775807.0",
                                    "-9223372036854775808e0",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "0.00000000000000000000000000001234567890123456789",
                                    "1e0000000000000000007",
                                    "1e123456789012345678901234",
                                    "-2.5E-99999999999999999999999"};
  std::mt19937 rng(7);
  auto digits = [&](size_t n, bool leadingNonZero) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      const unsigned pick = rng() % 10;
      s += static_cast<char>('0' + (i == 0 && leadingNonZero ? 1 + pick % 9 : (rng() % 3 ? pick : 0)));
    }
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string t = rng() % 2 ? "-" : "";
    t += rng() % 4 ? digits(1 + rng() % 24, true) : "0";
    if (rng() % 2) t += "." + digits(1 + rng() % 24, false);
    if (rng() % 2) {
      t += rng() % 2 ? "e" : "E";
      if (rng() % 2) t += rng() % 2 ? "+" : "-";
      t += rng() % 20 ? std::to_string(rng() % 400) : digits(1 + rng() % 12, false);
    }
    texts.push_back(t);
  }
  TKJsonParser ad(TKJsonVariant::AdClient), social(TKJsonVariant::SocialClient);
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const Value expected = Value::Decimal(text);
    const auto a = ad.objectWithString("[" + text + "]");
    const auto s = social.objectWithString("[" + text + "]");
    if (expected.isNull()) {
      EXPECT_FALSE(a);
      EXPECT_FALSE(s);
      EXPECT_EQ(social.errorTrace().front()->localizedDescription(), "Failed creating decimal instance");
      continue;
    }
    ASSERT_TRUE(a && s);
    const Value& sv = s->at(0);
    ASSERT_TRUE(sv.isDecimal());
    EXPECT_EQ(sv.description(), expected.description());
    EXPECT_EQ(sv, expected);
    EXPECT_EQ(sv.hash(), expected.hash());
    EXPECT_EQ(std::bit_cast<uint64_t>(sv.doubleValue()), std::bit_cast<uint64_t>(expected.doubleValue()));
    const Value& av = a->at(0);
    int64_t exact = 0;
    const bool integer = text.find_first_of(".eE") == std::string::npos && expected.exactInt(&exact);
    EXPECT_EQ(av.isInt(), integer);
    if (integer) {
      EXPECT_EQ(av.intValue(), exact);
    }
    EXPECT_EQ(av.description(), expected.description());
    EXPECT_EQ(av.hash(), expected.hash());
  }
}

// What a caller keeps of a parsed document stays whole after the rest of the document, later
// documents and the parser are gone; in a small document and in one large enough (over 256 KiB)
// that its values are made in slabs shared among many.
TEST(TKJsonParserTest, APartKeptOutlivesItsDocument) {
  for (const int entries : {50, 8000}) {
    SCOPED_TRACE(entries);
    std::string text = "{\"data\":[";
    for (int i = 0; i < entries; ++i) {
      if (i) text += ",";
      text += "{\"id\":" + std::to_string(i) + ",\"name\":\"friend number " + std::to_string(i) +
              "\",\"score\":1.5}";
    }
    text += "]}";
    Value part, first;
    {
      TKJsonParser parser;
      {
        auto doc = parser.objectWithString(text);
        ASSERT_TRUE(doc);
        part = (*doc)["data"].at(static_cast<size_t>(entries / 2));
        first = (*doc)["data"].at(0)["name"];
      }
      EXPECT_TRUE(parser.objectWithString(text));
      EXPECT_FALSE(parser.objectWithString(text.substr(0, text.size() / 2)));
    }
    EXPECT_EQ(part, Value(ValueDictionary{{"id", Value(entries / 2)},
                                          {"name", Value("friend number " + std::to_string(entries / 2))},
                                          {"score", Value::Decimal("1.5")}}));
    EXPECT_EQ(first.asString(), "friend number 0");
  }
}

TEST(TKJsonParserTest, FragmentsInEitherVariant) {
  struct Case {
    std::string text;
    Value value;
  };
  const std::vector<Case> cases = {{"\"abc\"", Value("abc")},
                                   {" true ", Value(true)},
                                   {"null", Value()},
                                   {"7", Value(7)},
                                   {"[1]", Value(ValueArray{Value(1)})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TKJsonParser parser(TKJsonVariant::SocialClient);
    auto v = parser.fragmentWithString(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.value);
  }
  TKJsonParser parser(TKJsonVariant::SocialClient);
  host::ErrorPtr error;
  EXPECT_FALSE(parser.fragmentWithString("1 2", &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 10);
  EXPECT_FALSE(parser.fragmentWithString(static_cast<const char*>(nullptr)));
  EXPECT_EQ(parser.lastError()->code(), 12);
}

}  // namespace
