/*
 * Holds Value, the variant type, to its contract: which type each constructor yields, how values
 * convert, print, compare and hash, and how they share storage. The tests are mostly tables of
 * rows, each run through the same few calls, with SCOPED_TRACE or a label naming the row that
 * fails. Equality and hashing are tested as a pair, since Value also serves as a hash set key. The
 * later tests cover decimals, which keep their digits exactly but are stored as doubles by
 * archives and property lists. The last one covers values made under a ValueBatch and released
 * from two threads. The tests keep no state in common.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/core/Archive.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"

namespace host {
namespace {

// An unsigned 64-bit number past the int64 range becomes a Double, while smaller unsigned ones
// stay Int. A null char pointer makes a Null value rather than an empty string.
TEST(ValueTest, ConstructsEveryType) {
  struct Case {
    const char* label;
    Value value;
    Value::Type type;
  };
  const Case cases[] = {
      {"default", Value(), Value::Type::Null},
      {"nullptr", Value(nullptr), Value::Type::Null},
      {"null char pointer", Value(static_cast<const char*>(nullptr)), Value::Type::Null},
      {"bool", Value(true), Value::Type::Bool},
      {"int", Value(7), Value::Type::Int},
      {"int64", Value(int64_t{1} << 40), Value::Type::Int},
      {"uint32", Value(uint32_t{4000000000u}), Value::Type::Int},
      {"size", Value(size_t{12}), Value::Type::Int},
      {"uint64 beyond int64", Value(std::numeric_limits<uint64_t>::max()), Value::Type::Double},
      {"double", Value(2.5), Value::Type::Double},
      {"char pointer", Value("abc"), Value::Type::String},
      {"string", Value(std::string("abc")), Value::Type::String},
      {"string_view", Value(std::string_view("abc")), Value::Type::String},
      {"data", Value::Data(Bytes{1, 2}), Value::Type::Data},
      {"date", Value::Date(0), Value::Type::Date},
      {"array", Value(ValueArray{1, "x"}), Value::Type::Array},
      {"dictionary", Value(ValueDictionary{{"a", 1}}), Value::Type::Dictionary},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.type(), c.type) << c.label;
  }
  // 4000000000 is above the int32 maximum of 2147483647, so a trip through a signed 32-bit int
  // would give -294967296 here.
  EXPECT_EQ(Value(uint32_t{4000000000u}).intValue(), 4000000000);
  EXPECT_EQ(Value::Data("\x01\x02\x03", 3).asData(), (Bytes{1, 2, 3}));
  // A null pointer yields empty data even when the length beside it says 16, so the length must
  // not be used before the pointer is checked.
  EXPECT_TRUE(Value::Data(nullptr, 16).asData().empty());
  EXPECT_DOUBLE_EQ(Value::Date(1234.5).asDate(), 1234.5);
}

// Each row gives one value and what the four conversions make of it. Doubles are cut toward zero
// (-3.9 gives -3) and clamped to the int64 limits, and NaN gives 0 as an integer but true as a
// bool. Strings are read as integers and as doubles separately: "1e3" is 1 as an integer, because
// reading stops at the 'e', but 1000 as a double. Words such as "YES" count as true although both
// their numbers are 0.
TEST(ValueTest, Conversions) {
  struct Case {
    Value value;
    int64_t i;
    double d;
    bool b;
    // Expected stringValue(), which differs from description(): data, dates and containers give an
    // empty string here, but a readable form there.
    std::string s;
  };
  const Case cases[] = {
      {Value(), 0, 0.0, false, ""},
      {Value(true), 1, 1.0, true, "1"},
      {Value(false), 0, 0.0, false, "0"},
      {Value(42), 42, 42.0, true, "42"},
      {Value(-3.9), -3, -3.9, true, "-3.9"},
      {Value(3.9), 3, 3.9, true, "3.9"},
      {Value(0.0), 0, 0.0, false, "0"},
      {Value(1e300), std::numeric_limits<int64_t>::max(), 1e300, true, "1e+300"},
      {Value(-1e300), std::numeric_limits<int64_t>::min(), -1e300, true, "-1e+300"},
      {Value(std::nan("")), 0, std::nan(""), true, "nan"},
      {Value("  42abc"), 42, 42.0, true, "  42abc"},
      {Value("-17.75"), -17, -17.75, true, "-17.75"},
      {Value("+8"), 8, 8.0, true, "+8"},
      {Value("1e3"), 1, 1000.0, true, "1e3"},
      {Value("abc"), 0, 0.0, false, "abc"},
      {Value(""), 0, 0.0, false, ""},
      {Value("--5"), 0, 0.0, false, "--5"},
      {Value("true"), 0, 0.0, true, "true"},
      {Value("YES"), 0, 0.0, true, "YES"},
      {Value("no"), 0, 0.0, false, "no"},
      {Value("0"), 0, 0.0, false, "0"},
      {Value("99999999999999999999"), std::numeric_limits<int64_t>::max(), 1e20, true,
       "99999999999999999999"},
      {Value("-99999999999999999999"), std::numeric_limits<int64_t>::min(), -1e20, true,
       "-99999999999999999999"},
      {Value("1e999"), 1, std::numeric_limits<double>::infinity(), true, "1e999"},
      {Value::Data(Bytes{1}), 0, 0.0, false, ""},
      {Value::Date(100), 0, 0.0, false, ""},
      {Value(ValueArray{1}), 0, 0.0, false, ""},
      {Value(ValueDictionary{{"a", 1}}), 0, 0.0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(c.value.intValue(), c.i);
    // NaN compares unequal even to itself, so these rows need isnan instead of EXPECT_EQ.
    if (std::isnan(c.d)) {
      EXPECT_TRUE(std::isnan(c.value.doubleValue()));
    } else {
      EXPECT_EQ(c.value.doubleValue(), c.d);
    }
    EXPECT_EQ(c.value.boolValue(), c.b);
    EXPECT_EQ(c.value.stringValue(), c.s);
  }
}

// Data prints as hex with a space after four bytes, so five bytes give "<01ab00ff 10>". Dates
// print in UTC, with milliseconds only where there is a fraction, and work before 1970: -86401 is
// one second before the start of 1969-12-31. Whole doubles drop their fraction, so 320.0 prints as
// "320".
TEST(ValueTest, Description) {
  // The key "b" goes in before "a" so that the expected text shows insertion order, not sorted
  // order. Each printed entry ends in "; ", the last one included.
  ValueDictionary nested{{"b", 2}, {"a", ValueArray{1, "x"}}};
  const std::pair<Value, std::string> cases[] = {
      {Value(), "<null>"},
      {Value(true), "1"},
      {Value(false), "0"},
      {Value(-12), "-12"},
      {Value(320.0), "320"},
      {Value(0.1), "0.1"},
      {Value(2.5), "2.5"},
      {Value("plain text"), "plain text"},
      {Value::Data(Bytes{}), "<>"},
      {Value::Data(Bytes{0x01, 0xab, 0x00, 0xff, 0x10}), "<01ab00ff 10>"},
      {Value::Date(0), "1970-01-01T00:00:00Z"},
      {Value::Date(1700000000.25), "2023-11-14T22:13:20.250Z"},
      {Value::Date(-86401), "1969-12-30T23:59:59Z"},
      {Value::Date(951782400), "2000-02-29T00:00:00Z"},
      {Value(ValueArray{}), "()"},
      {Value(ValueArray{1, 2.0, "three"}), "(1, 2, three)"},
      {Value(ValueDictionary{}), "{}"},
      {Value(nested), "{b = 2; a = (1, x); }"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(value.description(), text);
  }
}

// Equality goes by numeric value across Bool, Int and Double, so the hash can't mix in the type or
// the raw bits: 3 and 3.0 must hash alike, and so must 0.0 and -0.0. NaN equals NaN here, unlike
// the built-in comparison of doubles. The same rules hold inside nested arrays and dictionaries,
// and the order of dictionary entries doesn't count. Both directions are compared because the two
// sides may differ in type.
TEST(ValueTest, EqualValuesHashEqual) {
  const std::pair<Value, Value> equal[] = {
      {Value(), Value(nullptr)},
      {Value(3), Value(3.0)},
      {Value(true), Value(1)},
      {Value(false), Value(0.0)},
      {Value(0.0), Value(-0.0)},
      {Value(std::nan("")), Value(std::nan(""))},
      {Value("x"), Value(std::string("x"))},
      {Value::Data(Bytes{1, 2}), Value::Data("\x01\x02", 2)},
      {Value::Date(5), Value::Date(5)},
      {Value(ValueArray{1, "a", ValueArray{2.0}}), Value(ValueArray{1.0, "a", ValueArray{2}})},
      {Value(ValueDictionary{{"a", 1}, {"b", ValueDictionary{{"c", true}}}}),
       Value(ValueDictionary{{"b", ValueDictionary{{"c", 1}}}, {"a", 1.0}})},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(a.description() + " vs " + b.description());
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(a.hash(), b.hash());
  }
}

// The two rows with large integers rule out comparing by converting the integer to double. 2^53 +
// 1 would round to 2^53, and the int64 maximum to 2^63, so each pair would wrongly look equal.
// Value(2) differs from true because a bool counts as the number 0 or 1, not as the truth of the
// other side.
TEST(ValueTest, UnequalValues) {
  const std::pair<Value, Value> unequal[] = {
      {Value(), Value(0)},
      {Value(3), Value(3.5)},
      {Value(2), Value(true)},
      {Value(int64_t{9007199254740993}), Value(9007199254740992.0)},  // 2^53 + 1 vs 2^53
      {Value(std::numeric_limits<int64_t>::max()), Value(9223372036854775808.0)},
      {Value("1"), Value(1)},
      {Value(""), Value()},
      {Value::Date(5), Value(5)},
      {Value::Data(Bytes{}), Value("")},
      {Value(ValueArray{1, 2}), Value(ValueArray{2, 1})},
      {Value(ValueArray{1}), Value(ValueArray{1, 1})},
      {Value(ValueDictionary{{"a", 1}}), Value(ValueDictionary{{"a", 2}})},
      {Value(ValueDictionary{{"a", 1}}), Value(ValueDictionary{{"b", 1}})},
      {Value(ValueDictionary{{"a", 1}}), Value(ValueDictionary{{"a", 1}, {"b", 1}})},
      {Value(ValueArray{ValueDictionary{{"a", ValueArray{1}}}}),
       Value(ValueArray{ValueDictionary{{"a", ValueArray{2}}}})},
  };
  for (const auto& [a, b] : unequal) {
    SCOPED_TRACE(a.description() + " vs " + b.description());
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
  }
}

// Forty keys go in once upward and once downward, so that no key stands at the same position in
// both dictionaries. Equality must look entries up by key, and the hash must combine them in a way
// that ignores order.
TEST(ValueTest, LargeDictionariesCompareRegardlessOfOrder) {
  ValueDictionary forward, backward;
  for (int i = 0; i < 40; ++i) forward.set("k" + std::to_string(i), i);
  for (int i = 39; i >= 0; --i) backward.set("k" + std::to_string(i), i);
  EXPECT_EQ(Value(forward), Value(backward));
  EXPECT_EQ(Value(forward).hash(), Value(backward).hash());
  // Changes one value from 7 to 8 and leaves the keys and the count alone, so a comparison of
  // sizes and keys isn't enough to tell the two apart.
  backward.set("k7", 8);
  EXPECT_NE(Value(forward), Value(backward));
}

TEST(ValueTest, WorksAsHashSetKey) {
  std::unordered_set<Value, ValueHash> set;
  set.insert(Value(3));
  set.insert(Value(3.0));
  set.insert(Value(ValueDictionary{{"a", 1}, {"b", 2}}));
  set.insert(Value(ValueDictionary{{"b", 2}, {"a", 1}}));
  set.insert(Value("3"));
  // Five inserts leave three members: 3 and 3.0 are one key, the two dictionaries are one key, and
  // the string "3" stays apart from the number.
  EXPECT_EQ(set.size(), 3u);
}

// Setting a key that is already there replaces its value and keeps its place. The second "a" in
// the initializer therefore leaves three entries, with 4 in the second place, and setting "z"
// later doesn't move it to the end.
TEST(ValueDictionaryTest, KeepsInsertionOrderAndReplacesInPlace) {
  ValueDictionary d{{"z", 1}, {"a", 2}, {"m", 3}, {"a", 4}};
  ASSERT_EQ(d.size(), 3u);
  d.set("b", 5);
  d.set("z", 6);
  std::vector<std::string> keys;
  for (const auto& [key, value] : d) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "b"}));
  EXPECT_EQ(d.get("a"), Value(4));
  EXPECT_EQ(d.get("z"), Value(6));
  // A missing key gives a null Value from get() but a null pointer from find(), so the result of
  // find() must be checked before it is dereferenced.
  EXPECT_TRUE(d.get("missing").isNull());
  EXPECT_EQ(d.find("missing"), nullptr);
  ASSERT_NE(d.find("m"), nullptr);
  EXPECT_EQ(*d.find("m"), Value(3));

  EXPECT_TRUE(d.erase("a"));
  // The second erase finds nothing and says so by returning false. The entries left keep their
  // order, as the description below shows.
  EXPECT_FALSE(d.erase("a"));
  EXPECT_FALSE(d.contains("a"));
  EXPECT_EQ(Value(d).description(), "{z = 6; m = 3; b = 5; }");
  d.clear();
  EXPECT_TRUE(d.empty());
}

// Asking for the wrong type is not an error: the accessor returns an empty or zero result and
// converts nothing, so asDate() on the number 5 gives 0.0 and not 5. Lookups by key or index on a
// scalar give null, which lets callers chain them without checking each step.
TEST(ValueTest, AccessorsOfTheWrongTypeGiveEmptyResults) {
  const Value number(5);
  EXPECT_TRUE(number.asString().empty());
  EXPECT_TRUE(number.asData().empty());
  EXPECT_TRUE(number.asArray().empty());
  EXPECT_TRUE(number.asDictionary().empty());
  EXPECT_EQ(number.asDate(), 0.0);
  EXPECT_TRUE(number["key"].isNull());
  EXPECT_TRUE(number.at(0).isNull());
  EXPECT_EQ(number.size(), 0u);

  const Value array(ValueArray{"a", "b"});
  EXPECT_EQ(array.at(1), Value("b"));
  // Index 2 is one past the end of a two-element array and gives null instead of reading out of
  // bounds.
  EXPECT_TRUE(array.at(2).isNull());
  EXPECT_EQ(array.size(), 2u);

  const Value dict(ValueDictionary{{"k", ValueArray{1, 2, 3}}});
  EXPECT_EQ(dict["k"].at(2), Value(3));
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(Value("hello").size(), 5u);
  EXPECT_EQ(Value::Data(Bytes(9)).size(), 9u);
}

// Building a Value from an array takes a copy of it, so the later push_back on the source isn't
// seen. Copying a Value is different: both copies refer to the same array object, which the
// comparison of addresses proves.
TEST(ValueTest, CopiesShareButModificationsOfSourcesDoNotLeakIn) {
  ValueArray items{1, 2};
  Value v(items);
  items.push_back(3);
  EXPECT_EQ(v.size(), 2u);
  Value copy = v;
  EXPECT_EQ(copy, v);
  EXPECT_EQ(&copy.asArray(), &v.asArray());
}

// The description is canonical: trailing zeros and a needless exponent go, so "-2.5e1" prints as
// "-25" and "-0.000" as "0". Very large or small magnitudes keep an exponent, as in "1E+100".
TEST(ValueDecimalTest, KeepsExactTextAndCanonicalDescription) {
  struct Case {
    std::string text;
    std::string description;
    bool exact;  // holds an int64 exactly
    // Expected intValue(). Where the decimal isn't an exact int64 this is the number cut toward
    // zero and clamped: "1.50" gives 1, "1e100" gives INT64_MAX.
    int64_t integer;
  };
  const std::vector<Case> cases = {
      {"0", "0", true, 0},
      {"-0.000", "0", true, 0},
      {"007", "7", true, 7},
      {"1.50", "1.5", false, 1},
      {"-2.5e1", "-25", true, -25},
      {"1e3", "1000", true, 1000},
      {"12E-5", "0.00012", false, 0},
      {"9223372036854775807", "9223372036854775807", true, 9223372036854775807},
      {"-9223372036854775808", "-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", "9223372036854775808", false, INT64_MAX},
      {"-123456789012345678901234.9", "-123456789012345678901234.9", false, INT64_MIN},
      {"1e100", "1E+100", false, INT64_MAX},
      {"1.25e-40", "1.25E-40", false, 0},
      // Up to 19 digits are held inline, more out of line: both sides of that line.
      {"9999999999999999999", "9999999999999999999", false, INT64_MAX},
      {"-1234567890.123456789", "-1234567890.123456789", false, -1234567890},
      {"12345678901234567890", "12345678901234567890", false, INT64_MAX},
      {"100000000000000000000", "100000000000000000000", false, INT64_MAX},
      {"1.000000000000000000000", "1", true, 1},
      {"0.0000000000000000000001", "0.0000000000000000000001", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = Value::Decimal(c.text);
    ASSERT_TRUE(v.isDecimal());
    EXPECT_TRUE(v.isNumber());
    EXPECT_EQ(v.description(), c.description);
    EXPECT_EQ(v.stringValue(), c.description);
    int64_t i = 0;
    EXPECT_EQ(v.exactInt(&i), c.exact);
    // The output of exactInt is looked at only when it reports success. A row that isn't exact
    // expects no particular content in it.
    if (c.exact) {
      EXPECT_EQ(i, c.integer);
    }
    EXPECT_EQ(v.intValue(), c.integer);
    // The canonical text reads back to an equal decimal with an equal hash.
    const Value back = Value::Decimal(v.description());
    EXPECT_EQ(back, v);
    EXPECT_EQ(back.hash(), v.hash());
  }
  // Decimal text is read strictly as a whole, unlike the lenient conversion of plain strings,
  // which takes "+8". A leading plus, a point without digits on both sides, an exponent without
  // digits or a trailing space gives null, and so does an exponent too large to hold.
  for (const char* bad : {"", "-", "+1", "1.", ".5", "1e", "1e+", "0x10", "1 ", "nan", "1e99999999999"}) {
    EXPECT_TRUE(Value::Decimal(bad).isNull()) << bad;
  }
}

TEST(ValueDecimalTest, ComparesWithOtherNumbers) {
  // The same number with its digits inline and out of line.
  EXPECT_EQ(Value::Decimal("1234567890123456789e1"), Value::Decimal("12345678901234567890"));
  EXPECT_EQ(Value::Decimal("1234567890123456789e1").hash(), Value::Decimal("12345678901234567890").hash());
  EXPECT_EQ(Value::Decimal("-7.0000000000000000000000"), Value::Decimal("-7"));
  // The two differ only in their twentieth digit. As doubles they would be the same, so decimals
  // have to be compared digit by digit.
  EXPECT_NE(Value::Decimal("1234567890123456789e1"), Value::Decimal("12345678901234567891"));
  EXPECT_EQ(Value::Decimal("9007199254740993"), Value(int64_t{9007199254740993}));
  EXPECT_NE(Value::Decimal("9007199254740993"), Value(int64_t{9007199254740992}));
  EXPECT_EQ(Value::Decimal("9007199254740993").hash(), Value(int64_t{9007199254740993}).hash());
  EXPECT_EQ(Value::Decimal("0.5"), Value(0.5));
  EXPECT_EQ(Value::Decimal("0.5").hash(), Value(0.5).hash());
  EXPECT_EQ(Value::Decimal("2.0"), Value(2.0));
  EXPECT_EQ(Value::Decimal("2.0").hash(), Value(2.0).hash());
  EXPECT_EQ(Value::Decimal("1"), Value(true));
  EXPECT_NE(Value::Decimal("1.5"), Value(1));
  // A decimal equals other numbers of the same value, but not a string, even one with the same
  // text.
  EXPECT_NE(Value::Decimal("1.5"), Value("1.5"));
  EXPECT_DOUBLE_EQ(Value::Decimal("-1.25e2").doubleValue(), -125.0);
  EXPECT_TRUE(Value::Decimal("0.001").boolValue());
  EXPECT_FALSE(Value::Decimal("0e5").boolValue());
}

// The parts stand for significand times ten to the exponent, negated if asked: 1500 with exponent
// -3 is 1.5. Both ways of making a decimal must end in the same normal form, or equal numbers
// would hash differently.
TEST(ValueDecimalTest, MadeOfItsPartsAsOfItsText) {
  struct Case {
    bool negative;
    uint64_t significand;
    // Wider than the int32 range that a finished decimal allows, because folding trailing zeros
    // shifts the exponent. 70 with exponent -2147483649 becomes 7 with -2147483648, which just
    // fits.
    int64_t exponent;
    const char* text;  // the same number written out
  };
  const Case cases[] = {
      {false, 0, 0, "0"},
      {true, 0, 12, "-0e12"},
      {false, 1500, -3, "1.5"},
      {true, 25, 1, "-250"},
      {false, 1, -40, "1e-40"},
      {false, 9999999999999999999ull, 0, "9999999999999999999"},
      {true, 12345678901234567890ull, 0, "-12345678901234567890"},
      {false, 18446744073709551615ull, -5, "184467440737095.51615"},
      {false, 10000000000000000000ull, -19, "1"},
      {false, 7, 2147483647, "7e2147483647"},
      {false, 70, -2147483649, "0.7e-2147483647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Value parts = Value::Decimal(c.negative, c.significand, c.exponent);
    const Value text = Value::Decimal(c.text);
    ASSERT_TRUE(parts.isDecimal());
    EXPECT_EQ(parts.description(), text.description());
    EXPECT_EQ(parts, text);
    EXPECT_EQ(parts.hash(), text.hash());
    EXPECT_EQ(parts.doubleValue(), text.doubleValue());
  }
  // Once trailing zeros are folded in, an exponent beyond the int32 range holds no decimal.
  EXPECT_TRUE(Value::Decimal(false, 1, int64_t{2147483648}).isNull());
  // 5 has no trailing zero to fold, so its exponent stays one below the int32 minimum and the
  // result is null.
  EXPECT_TRUE(Value::Decimal(false, 5, -int64_t{2147483649}).isNull());
  // Zero is the same number whatever its exponent, so even 2^40 is accepted here.
  EXPECT_TRUE(Value::Decimal(false, 0, int64_t{1} << 40).isDecimal());
}

// Neither format keeps the decimal type: the price comes back as the double nearest to 0.99. Code
// that needs the exact digits after a round trip has to store them another way, for instance as
// text.
TEST(ValueDecimalTest, ArchivesAndPropertyListsStoreADouble) {
  const Value tree(ValueDictionary{{"price", Value::Decimal("0.99")}});
  Value back;
  // These calls return null on success and hand the decoded tree back through the last argument.
  ASSERT_EQ(Archive::Decode(Archive::Encode(tree), back), nullptr);
  EXPECT_TRUE(back["price"].isDouble());
  EXPECT_EQ(back["price"].doubleValue(), 0.99);
  Bytes plist;
  ASSERT_EQ(PropertyList::Serialize(tree, PropertyListFormat::Binary, plist), nullptr);
  ASSERT_EQ(PropertyList::Parse(plist, back), nullptr);
  EXPECT_TRUE(back["price"].isDouble());
  EXPECT_EQ(back["price"].doubleValue(), 0.99);
}

// Values made in a batch share slabs; each slab must stay while any of its values does, whatever
// thread lets go of the others and in whatever order, and go when the last one goes (the
// sanitizer builds report a slab kept or freed too early).
TEST(ValueBatchTest, ValuesOutliveTheirBatchAndEachOther) {
  // Builds a dictionary holding a number and a 40-character string, both derived from i, so the
  // expected value can be rebuilt later from i alone.
  auto entry = [](int i) {
    return Value(
        ValueDictionary{{"n", Value(i)}, {"s", Value(std::string(40, static_cast<char>('a' + i % 26)))}});
  };
  // One value in 97 is kept and the rest are let go, so kept values lie scattered among released
  // ones. For i below 6000 that is 62 kept values, from 0 to 5917, and 5938 others.
  std::vector<Value> kept, others;
  {
    ValueBatch batch;
    // Enough values for slabs of every size.
    for (int i = 0; i < 6000; ++i) (i % 97 ? others : kept).push_back(entry(i));
    {
      // Ends before the outer batch does. Its value must outlive it, and the outer batch must be
      // usable again afterwards.
      ValueBatch inner;
      kept.push_back(Value("made in a nested batch"));
    }
    kept.push_back(Value(1.5));  // the outer batch again
    kept.push_back(Value());
  }
  // Shuffled so that values are released in an order unrelated to the order they were made in. The
  // fixed seed makes a run repeatable.
  std::shuffle(others.begin(), others.end(), std::mt19937(3));
  std::vector<Value> elsewhere(others.begin() + 3000, others.end());
  // The last 2938 values were copied into the other vector, so dropping them here leaves that
  // vector as their only holder.
  others.resize(3000);
  // Clears its share while this thread clears the other 3000, so values from the same batch are
  // released from both sides at once.
  std::thread thread([moved = std::move(elsewhere)]() mutable { moved.clear(); });
  others.clear();
  thread.join();
  ASSERT_EQ(kept.size(), 65u);
  for (size_t k = 0; k < 62; ++k) {
    SCOPED_TRACE(k);
    // The kept values stand in the order they were made, so position k holds the entry for k * 97.
    const int i = static_cast<int>(k) * 97;
    EXPECT_EQ(kept[k], entry(i));  // equal to the same value made outside any batch
    EXPECT_EQ(kept[k]["s"].asString(), std::string(40, static_cast<char>('a' + i % 26)));
  }
  EXPECT_EQ(kept[62].asString(), "made in a nested batch");
  EXPECT_EQ(kept[63].doubleValue(), 1.5);
  EXPECT_TRUE(kept[64].isNull());
  // Kept values released from the last one on, and a batch with nothing made in it.
  while (!kept.empty()) kept.pop_back();
  { ValueBatch empty; }
}

}  // namespace
}  // namespace host
