// The property-list readers against bytes from outside: lists whose lengths, counts, offsets and
// references are integers of any width, and whose objects are numbered in any order, read as they
// are or are refused whole, never sized by what the bytes only claim (nor by counts that wrap when
// multiplied); references past 64 bits; lists that expand past the bounds behind wide counts, or
// hold many wide containers open at once; the depth limit, exact in both formats; keys that share
// one hash of the standard library; what the writers could not write back as it was read (a UID, a
// set, text XML cannot hold); NaN, which reads back as the one NaN in both formats; XML that is not
// well-formed, and what XML allows (a byte-order mark, zeros before a character's digits, markup
// characters in a system literal); and a refused date named as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "tests/host/core/StrictValue.h"
#include "tests/support/CollidingKeys.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"

namespace host {
namespace {

using testsupport::StrictDiff;

Value WidthsTree() {
  return Value(ValueDictionary{
      {"short", Value("k")},
      {"text", Value(std::string(40, 'a'))},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80", Value("\xE2\x9C\x93 wide")},
      {"blob", Value::Data(Bytes(200, 0xA5))},
      {"list", Value(ValueArray(20, Value(int64_t{-7})))},
      {"when", Value::Date(1.7e9 + 0.5)},
      {"ratio", Value(0.25)},
      {"yes", Value(true)},
      {"empty", Value(ValueDictionary{})},
  });
}

// A tree whose lists fit offsets of one byte at every count width.
Value SmallTree() {
  return Value(
      ValueDictionary{{"k", Value("v")}, {"\xC3\xA9", Value(ValueArray{Value(int64_t{-1}), Value(true)})}});
}

ErrorPtr ParseBytes(const std::vector<uint8_t>& bytes, Value& out) {
  return PropertyList::Parse(bytes.data(), bytes.size(), out);
}

// Every count, offset and reference at each width the layout has (1, 2, 4, 8 and 16 bytes, counts
// as integer objects even where the marker would hold them) reads as the tree it lays out, whatever
// order its objects are numbered in (the top object first, last, or neither; references naming
// later objects, earlier ones, or both).
TEST(PropertyListReadersTest, CountsOffsetsAndReferencesOfEveryWidthRead) {
  using testsupport::PlistNumbering;
  for (PlistNumbering numbering :
       {PlistNumbering::kAsLaidOut, PlistNumbering::kReversed, PlistNumbering::kShuffled}) {
    for (int count : {1, 2, 4, 8, 16}) {
      for (int offset : {1, 2, 4, 8, 16}) {
        for (int reference : {1, 2, 4, 8, 16}) {
          SCOPED_TRACE(testing::Message() << "numbering " << static_cast<int>(numbering) << ", count "
                                          << count << ", offset " << offset << ", reference " << reference);
          const Value tree = offset == 1 ? SmallTree() : WidthsTree();
          const std::vector<uint8_t> bytes =
              testsupport::BinaryPlistWithWidths(tree, {count, offset, reference}, numbering);
          ASSERT_FALSE(bytes.empty());
          Value read;
          ErrorPtr err = ParseBytes(bytes, read);
          ASSERT_EQ(err, nullptr) << err->description();
          EXPECT_EQ(StrictDiff(tree, read), "");
        }
      }
    }
  }
}

// A reference of 9 to 16 bytes whose value passes 64 bits names no object: the list is refused
// whole, not read with the reference cut to its low 64 bits (object 0, which in these lists is no
// open container, so no loop gives it away). The same lists with the reference's high bytes zero
// read, so nothing else refuses them.
TEST(PropertyListReadersTest, AReferencePast64BitsNamesNoObject) {
  namespace h = testsupport::hostileplist;
  struct Row {
    std::string name;
    std::vector<uint8_t> past;    // the reference past 64 bits
    std::vector<uint8_t> within;  // the same list, its reference within 64 bits
    Value read;                   // what that one reads as
  };
  std::vector<Row> rows;
  // An array of one reference to 5 (object 0 and object 2^64 * high); a dictionary of a key
  // reference to "k" (object 0), or of a value reference to 5 (object 2).
  for (int width = 9; width <= 16; ++width) {
    for (uint64_t high : {uint64_t{1}, uint64_t{1} << (8 * (width - 8) - 1)}) {
      const std::string named = std::to_string(width) + " bytes, high half " + std::to_string(high);
      auto array = [&](uint64_t h) {
        std::vector<uint8_t> object = {0xA1};
        h::PutWide(object, h, 0, width);
        return h::ListOfObjects({{0x10, 0x05}, object}, 1, width);
      };
      rows.push_back(
          {"an array's reference of " + named, array(high), array(0), Value(ValueArray{Value(5)})});
      auto dictionary = [&](uint64_t keyHigh, uint64_t valueHigh) {
        std::vector<uint8_t> object = {0xD1};
        h::PutWide(object, keyHigh, 0, width);
        h::PutWide(object, valueHigh, 2, width);
        return h::ListOfObjects({{0x51, 'k'}, object, {0x10, 0x05}}, 1, width);
      };
      const Value entry(ValueDictionary{{"k", Value(5)}});
      rows.push_back({"a key reference of " + named, dictionary(high, 0), dictionary(0, 0), entry});
      rows.push_back({"a value reference of " + named, dictionary(0, high), dictionary(0, 0), entry});
    }
  }
  ASSERT_EQ(h::ArrayOfAReferencePast64Bits().size(), 61u);
  ASSERT_EQ(h::DictionaryOfAKeyReferencePast64Bits().size(), 80u);
  rows.push_back({"the array of 61 bytes", h::ArrayOfAReferencePast64Bits(), {}, Value()});
  rows.push_back({"the dictionary of 80 bytes", h::DictionaryOfAKeyReferencePast64Bits(), {}, Value()});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Value out("stale");
    ErrorPtr err = ParseBytes(row.past, out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kUnreadable);
    EXPECT_NE(err->description().find("a reference to no object"), std::string::npos) << err->description();
    EXPECT_TRUE(out.isNull());
    if (row.within.empty()) continue;
    Value read;
    err = ParseBytes(row.within, read);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(row.read, read), "");
  }
}

// A count, offset or reference that points past the bytes present, at any width, is refused whole
// (an allocation sized by it would be gigabytes): the list is malformed.
TEST(PropertyListReadersTest, WidthsAndValuesPastTheBytesPresentAreRefused) {
  namespace m = testsupport::misreadplist;
  using testsupport::hostileplist::PutBE;
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  for (int width : {1, 2, 4, 8, 16}) {
    const uint8_t log2 = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 3 : 4;
    for (uint64_t claimed : {uint64_t{200}, uint64_t{1} << 31, ~uint64_t{0}}) {
      if (width < 8 && claimed >> (8 * width) != 0) continue;
      for (uint8_t kind : {uint8_t{0x40}, uint8_t{0x50}, uint8_t{0x60}, uint8_t{0xA0}, uint8_t{0xD0}}) {
        std::vector<uint8_t> object = {static_cast<uint8_t>(kind | 0x0F), static_cast<uint8_t>(0x10 | log2)};
        PutBE(object, claimed, width);
        object.push_back(0x01);
        rows.push_back({"a count of " + std::to_string(claimed) + " in " + std::to_string(width) +
                            " bytes, marker " + std::to_string(kind),
                        m::BinaryEntry(m::Ascii("k"), std::string(object.begin(), object.end()))});
      }
    }
  }
  // 16-byte counts of 2^64 and more, followed by one item: a count cut to 64 bits (1) would read.
  for (uint8_t kind : {uint8_t{0x40}, uint8_t{0x50}, uint8_t{0xA0}}) {
    std::vector<uint8_t> object = {static_cast<uint8_t>(kind | 0x0F), 0x14};
    PutBE(object, 1, 8);
    PutBE(object, 1, 8);
    object.push_back(0x01);
    rows.push_back({"a count of 2^64 + 1, marker " + std::to_string(kind),
                    m::BinaryEntry(m::Ascii("k"), std::string(object.begin(), object.end()))});
  }
  // Layouts whose offsets or references are wider than the table or point past it.
  std::vector<uint8_t> good = testsupport::BinaryPlistWithWidths(WidthsTree(), {2, 2, 2});
  auto trailerByte = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[b.size() - 32 + at] = value;
    return b;
  };
  auto trailerWord = [&](size_t at, uint64_t value) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 8; ++i) b[b.size() - 32 + at + i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
    return b;
  };
  rows.push_back({"an offset width of 0", trailerByte(6, 0)});
  rows.push_back({"an offset width of 17", trailerByte(6, 17)});
  rows.push_back({"a reference width of 0", trailerByte(7, 0)});
  rows.push_back({"a reference width of 255", trailerByte(7, 255)});
  rows.push_back({"an offset width past the table", trailerByte(6, 16)});
  rows.push_back({"2^64 - 1 objects", trailerWord(8, ~uint64_t{0})});
  rows.push_back({"a top object past the table", trailerWord(16, 1u << 20)});
  rows.push_back({"a table past the end", trailerWord(24, ~uint64_t{0} - 8)});
  rows.push_back({"a table inside the header", trailerWord(24, 4)});
  // The only object's offset is the table's own: its first byte, 0x09, would read as true.
  std::vector<uint8_t> atTable = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x08, 0x09};
  for (int i = 0; i < 6; ++i) atTable.push_back(0);
  atTable.insert(atTable.end(), {1, 1});
  PutBE(atTable, 1, 8);
  PutBE(atTable, 0, 8);
  PutBE(atTable, 9, 8);
  rows.push_back({"an object at the offset table's first byte", atTable});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Value out("stale");
    ErrorPtr err = ParseBytes(row.bytes, out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_EQ(err->code(), PropertyList::kUnreadable) << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

// A count whose items would pass the bytes present only once multiplied by their size is refused as
// passing them: a check that multiplied the count by the size of an item (2 bytes of UTF-16, a
// reference of 1 to 16 bytes, two for a dictionary's entry) would see the product wrap past 2^64 to
// nothing, or to the few bytes that follow, and then size or read millions of items by the count.
TEST(PropertyListReadersTest, CountsThatWrapWhenMultipliedByTheirItemsAreRefused) {
  namespace h = testsupport::hostileplist;
  struct Row {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  auto claim = [&](const std::string& what, uint8_t kind, int refWidth, uint64_t unit) {
    for (uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
      const uint64_t count = (uint64_t{1} << 63) / (unit / 2) + extra;  // count * unit = 2^64 + extra * unit
      std::vector<uint8_t> object = {static_cast<uint8_t>(kind | 0x0F), 0x13};
      h::PutBE(object, count, 8);
      // As many bytes as the wrapped product, each reference naming the text (object 1).
      for (uint64_t i = 0; i < (extra * unit) / static_cast<uint64_t>(refWidth); ++i)
        h::PutBE(object, 1, refWidth);
      rows.push_back({what + ", a count of " + std::to_string(count),
                      h::ListOfObjects({object, {0x51, 'k'}}, 0, refWidth)});
    }
  };
  claim("UTF-16 text", 0x60, 1, 2);
  for (int width : {1, 2, 4, 8, 16}) {
    const uint64_t w = static_cast<uint64_t>(width);
    if (w > 1) claim("an array of references of " + std::to_string(width) + " bytes", 0xA0, width, w);
    claim("a dictionary of references of " + std::to_string(width) + " bytes", 0xD0, width, 2 * w);
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Value out("stale");
    ErrorPtr err = ParseBytes(row.bytes, out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kUnreadable);
    EXPECT_NE(err->description().find("beyond the object area"), std::string::npos) << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

// The lists found from outside that aborted the program or took its memory: each is refused whole,
// with the error of what it holds, in a moment.
TEST(PropertyListReadersTest, ListsBehindWideCountsAreRefusedWhole) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t code;
  };
  auto misread = [](const std::string& name) {
    for (const testsupport::MisreadPlist& list : testsupport::MisreadPlists())
      if (list.name == name) return list.bytes;
    return std::vector<uint8_t>();
  };
  // A top array of a 16-byte count over arrays nested one level past the bound, and over ones
  // that fit: read, for nothing but the count's width differs from any other list.
  const std::vector<uint8_t> fits =
      testsupport::hostileplist::WideCountOverNestedArrays(PropertyList::kMaxDepth - 1);
  Value read;
  ASSERT_EQ(ParseBytes(fits, read), nullptr);
  EXPECT_EQ(read.at(0).size(), 1u);
  const Row rows[] = {
      {"a key k\\0 of a 16-byte length",
       misread(
           "a key k\\0 whose length is a 16-byte integer, binary (aborts a reader that trusts the length)"),
       PropertyList::kUnreadable},
      {"text a\\0b of a 16-byte length",
       misread("text a\\0b whose length is a 16-byte integer, binary (read as a)"),
       PropertyList::kUnreadable},
      {"text k\\uD800 of a 16-byte length",
       misread("text k\\uD800 whose length is a 16-byte integer, binary (read as k)"),
       PropertyList::kUnreadable},
      {"2^40 values under a 16-byte count", testsupport::WideCountExpandingBinaryPlist(),
       PropertyList::kTooDeep},
      {"500,000 levels under a 16-byte count", testsupport::hostileplist::WideCountOverNestedArrays(500000),
       PropertyList::kTooDeep},
      {"one level too many under a 16-byte count",
       testsupport::hostileplist::WideCountOverNestedArrays(PropertyList::kMaxDepth), PropertyList::kTooDeep},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.bytes.empty());
    Value out("stale");
    ErrorPtr err = ParseBytes(row.bytes, out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), row.code) << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

// The depth limit is the readers' own, exact in both formats: 256 levels read, 257 are refused as
// the list is read (not by the check of the tree read: a reader that built a tree 60,000 deep would
// overflow the stack as the tree is let go), and so is a list 60,000 deep whose values the budget
// holds, and a container read once and used again where it would stand deeper than the limit.
// The exact rows come first: a limit raised fails them before anything deeper is read.
TEST(PropertyListReadersTest, TheDepthLimitIsExactAndTheReadersOwn) {
  namespace h = testsupport::hostileplist;
  constexpr int kMost = PropertyList::kMaxDepth;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
  } rows[] = {
      {"binary, 256 levels", testsupport::DeepBinaryPlist(kMost), true},
      {"XML, 256 levels", testsupport::DeepXmlPlist(kMost), true},
      {"binary, 257 levels", testsupport::DeepBinaryPlist(kMost + 1), false},
      {"XML, 257 levels", testsupport::DeepXmlPlist(kMost + 1), false},
      {"binary, 60,000 levels", testsupport::DeepBinaryPlist(60000), false},
      {"XML, 60,000 levels", testsupport::DeepXmlPlist(60000), false},
      {"binary, a container of 200 levels used again 101 levels down", h::ReusedDeeper(200, 100), false},
  };
  ASSERT_LT(60000u, PropertyList::kMaxValues);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Value out("stale");
    ErrorPtr err = ParseBytes(row.bytes, out);
    if (row.read) {
      EXPECT_EQ(err, nullptr) << err->description();
      continue;
    }
    ASSERT_NE(err, nullptr) << "read";
    EXPECT_EQ(err->code(), PropertyList::kTooDeep);
    EXPECT_NE(err->description().find("a list nested deeper than 256 levels"), std::string::npos)
        << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

// What a read holds grows with what it has read and counted, never with what a count claims: 254
// dictionaries open at once, each claiming 65,535 entries over references they share (133 KB),
// are refused holding a few hundred kilobytes at most (room for the entries claimed would be
// about 780 MB). Containers open at once that each hold many values read within a bound set by
// the values counted, in both formats.
TEST(PropertyListReadersTest, WhatAReadHoldsIsBoundedByWhatItReadNotByCounts) {
  namespace h = testsupport::hostileplist;
  ASSERT_TRUE(testsupport::HeapPeak::Exact()) << "the suite runs under AddressSanitizer, whose hooks count";
  {
    const std::vector<uint8_t> claiming = h::NestedDictionariesClaimingFullCounts(254);
    EXPECT_LT(claiming.size(), 140u * 1024);
    testsupport::HeapPeak peak;
    Value out("stale");
    ErrorPtr err = ParseBytes(claiming, out);
    const size_t most = peak.Peak();
    ASSERT_NE(err, nullptr) << "read as " << out.size() << " entries";
    EXPECT_EQ(err->code(), PropertyList::kUnreadable);
    EXPECT_NE(err->description().find("a key named twice"), std::string::npos) << err->description();
    EXPECT_LT(most, size_t{1} << 20) << "bytes held at once by a read of a list of " << claiming.size();
  }
  // 255 containers open at once, each holding 250 values before the next: 64,005 values.
  constexpr int kLevels = 255, kWide = 250;
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "XML");
    Value tree(ValueArray{});
    for (int level = 0; level < kLevels; ++level) {
      ValueArray items(kWide, Value(level % 2 == 0));
      items.push_back(tree);
      tree = Value(std::move(items));
    }
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(tree, format, bytes), nullptr);
    testsupport::HeapPeak peak;
    Value out;
    ErrorPtr err = PropertyList::Parse(bytes, out);
    const size_t most = peak.Peak();
    ASSERT_EQ(err, nullptr) << err->description();
    // About 100 bytes a value counted (its place in its container, with room for it to grow, and
    // the container's own node), besides the list itself.
    constexpr size_t kPerValue = 160;
    EXPECT_LT(most, bytes.size() + kPerValue * (kLevels * (kWide + 1) + 1)) << bytes.size() << " bytes";
  }
}

// An XML list's attributes are counted as they are read, all its tags together, up to
// kMaxAttributes: as many on one tag or spread over many read, one more is refused, and 550,000 on
// one tag (7.6 MB) are refused holding no more than the bound's worth of names at once (under 3 MB).
TEST(PropertyListReadersTest, AttributesAreCountedAgainstTheirBound) {
  ASSERT_TRUE(testsupport::HeapPeak::Exact()) << "the suite runs under AddressSanitizer, whose hooks count";
  constexpr uint64_t kMost = PropertyList::kMaxAttributes;
  // A <plist> tag of `onPlist` attributes, around an array of `elements` <true/>, each of one.
  auto list = [](uint64_t onPlist, uint64_t elements) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"";
    for (uint64_t i = 1; i < onPlist; ++i) doc += " a" + std::to_string(i) + "=\"1.0\"";
    doc += "><array>";
    for (uint64_t i = 0; i < elements; ++i) doc += "<true a=\"\"/>";
    doc += "</array></plist>\n";
    return std::vector<uint8_t>(doc.begin(), doc.end());
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool read;
    size_t heldAtMost;  // bytes a read holds at once besides the list itself; 0: not measured
  } rows[] = {
      {"kMaxAttributes on <plist>", list(kMost, 0), true, 0},
      {"kMaxAttributes, one a tag", list(1, kMost - 1), true, 0},
      {"one more on <plist>", list(kMost + 1, 0), false, 0},
      {"one more, one a tag", list(1, kMost), false, 0},
      {"550,000 on <plist>", list(550000, 0), false, 4u << 20},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::HeapPeak peak;
    Value out("stale");
    ErrorPtr err = ParseBytes(row.bytes, out);
    const size_t most = peak.Peak();
    if (row.read) {
      EXPECT_EQ(err, nullptr) << err->description();
      continue;
    }
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kTooDeep);
    EXPECT_NE(err->description().find("more than 65536 attributes"), std::string::npos) << err->description();
    EXPECT_TRUE(out.isNull());
    if (row.heldAtMost != 0) {
      EXPECT_LT(most, row.heldAtMost) << "bytes held by a read of " << row.bytes.size();
    }
  }
}

// Keys that all share one value of the standard library's string hash read as any others, in both
// formats (the bench measures that they cost no more), and one of them named twice is still found.
TEST(PropertyListReadersTest, KeysSharingOneStandardHashReadAsAnyOthers) {
  const std::vector<std::string> keys = testsupport::CollidingKeys(2000);
  ValueDictionary entries;
  for (size_t i = 0; i < keys.size(); ++i) entries.append(keys[i], Value(static_cast<int64_t>(i)));
  const Value tree(entries);
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "XML");
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(tree, format, bytes), nullptr);
    Value read;
    ErrorPtr err = PropertyList::Parse(bytes, read);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(tree, read), "");
  }
  // The last key named again at the end.
  ValueDictionary twice = entries;
  twice.append(keys.back(), Value(-1));
  std::string xml = "<plist><dict>";
  for (const auto& [key, value] : twice)
    xml += "<key>" + key + "</key><integer>" + value.description() + "</integer>";
  xml += "</dict></plist>";
  const std::vector<std::vector<uint8_t>> lists = {
      testsupport::BinaryPlistWithWidths(Value(twice), {2, 4, 2}),
      std::vector<uint8_t>(xml.begin(), xml.end())};
  for (const std::vector<uint8_t>& list : lists) {
    Value out("stale");
    ErrorPtr err = ParseBytes(list, out);
    ASSERT_NE(err, nullptr) << "read as " << out.size() << " entries";
    EXPECT_NE(err->description().find("a key named twice"), std::string::npos) << err->description();
  }
}

// A binary list that refers to one long text or data many times is as large as what it stands
// for: past kMaxContentBytes it is refused, like a tree the writer is given (whose binary list
// would share the text and be small). At the bound both read and write.
TEST(PropertyListReadersTest, TextAndDataAreCountedAtEachUse) {
  const std::string mebibyte(size_t{1} << 20, 'x');
  const uint64_t uses = PropertyList::kMaxContentBytes / mebibyte.size();
  auto tree = [&](uint64_t n, size_t last) {
    ValueArray items(n - 1, Value(mebibyte));
    items.push_back(Value(mebibyte.substr(0, last)));
    return Value(std::move(items));
  };
  // The writer shares equal text: the list is a little over one mebibyte.
  Bytes bytes;
  ASSERT_EQ(PropertyList::Serialize(tree(uses, mebibyte.size()), PropertyListFormat::Binary, bytes), nullptr);
  ASSERT_LT(bytes.size(), 3 * mebibyte.size());
  Value read;
  ASSERT_EQ(PropertyList::Parse(bytes, read), nullptr);
  EXPECT_EQ(read.size(), uses);
  // One byte more is refused by the writer, in both formats, and by the reader.
  const Value over = Value(ValueArray{tree(uses, mebibyte.size()), Value("y")});
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    ErrorPtr err = PropertyList::Serialize(over, format, bytes);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), PropertyList::kTooLarge) << err->description();
  }
  namespace m = testsupport::misreadplist;
  // An array of 17 references to one text of a mebibyte.
  std::string object = std::string("\xAF\x10", 2) + static_cast<char>(uses + 1);
  for (uint64_t i = 0; i <= uses; ++i) object += '\x01';
  const std::vector<uint8_t> shared =
      testsupport::BinaryPlistWithWidths(Value(mebibyte), {4, 4, 1});  // the text alone, at offset 8
  std::vector<uint8_t> list = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  list.insert(list.end(), object.begin(), object.end());
  const size_t textAt = list.size();
  list.insert(list.end(), shared.begin() + 8, shared.end() - 32 - 4);  // the text object
  const size_t tableAt = list.size();
  testsupport::hostileplist::PutBE(list, 8, 4);
  testsupport::hostileplist::PutBE(list, textAt, 4);
  for (int i = 0; i < 6; ++i) list.push_back(0);
  list.push_back(4);
  list.push_back(1);
  testsupport::hostileplist::PutBE(list, 2, 8);
  testsupport::hostileplist::PutBE(list, 0, 8);
  testsupport::hostileplist::PutBE(list, tableAt, 8);
  Value out("stale");
  ErrorPtr err = ParseBytes(list, out);
  ASSERT_NE(err, nullptr) << "read " << out.size() << " texts";
  EXPECT_EQ(err->code(), PropertyList::kTooLarge) << err->description();
  EXPECT_TRUE(out.isNull());
}

// Every NaN is the one quiet NaN: a binary NaN with its sign or payload set reads as it, and each
// way a NaN is written (from a tree holding any NaN) reads back as it, in both formats.
TEST(PropertyListReadersTest, EveryNaNReadsBackAsTheOneNaN) {
  namespace m = testsupport::misreadplist;
  const double canonical = std::numeric_limits<double>::quiet_NaN();
  auto bitsOf = [](double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
  };
  auto real = [](uint64_t bits, int width) {
    std::string object(1, static_cast<char>(width == 8 ? 0x23 : 0x22));
    for (int i = width - 1; i >= 0; --i) object += static_cast<char>((bits >> (8 * i)) & 0xff);
    return object;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } lists[] = {
      {"a double NaN with its sign set", m::BinaryEntry(m::Ascii("r"), real(0xFFF8000000000000, 8))},
      {"a double NaN with a payload", m::BinaryEntry(m::Ascii("r"), real(0x7FF0000000000001, 8))},
      {"a float NaN with its sign set", m::BinaryEntry(m::Ascii("r"), real(0xFFC00001, 4))},
      {"an XML nan", m::XmlDictionary("<key>r</key><real>nan</real>")},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    Value read;
    ASSERT_EQ(ParseBytes(list.bytes, read), nullptr);
    Value current = read;
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(current["r"].isDouble());
      EXPECT_EQ(bitsOf(current["r"].doubleValue()), bitsOf(canonical)) << "save " << save;
      for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        Bytes bytes;
        ASSERT_EQ(PropertyList::Serialize(current, format, bytes), nullptr);
        Value back;
        ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
        EXPECT_EQ(bitsOf(back["r"].doubleValue()), bitsOf(canonical));
      }
    }
  }
  for (double nan : {-canonical, std::nan("7"), -std::nan("7")}) {
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      Bytes bytes;
      ASSERT_EQ(PropertyList::Serialize(Value(ValueArray{Value(nan)}), format, bytes), nullptr);
      Value back;
      ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
      EXPECT_EQ(bitsOf(back.at(0).doubleValue()), bitsOf(canonical));
    }
  }
}

// Text that XML 1.0 cannot hold (a control character but tab, line feed and CR, U+FFFE, U+FFFF)
// is refused by the XML writer, with what it is, and written in binary, where it reads back; what
// XML holds is escaped where it must be and reads back as it was. The XML reader refuses such
// characters, raw or by reference.
TEST(PropertyListReadersTest, TextXmlCannotHoldIsRefusedByTheXmlWriterAndReader) {
  const struct {
    std::string text;
    const char* named;
  } refused[] = {{"a\x01"
                  "b",
                  "U+0001"},
                 {"\x1F", "U+001F"},
                 {"\x0B", "U+000B"},
                 {"\x7F\x0C", "U+000C"},
                 {"\xEF\xBF\xBE", "U+FFFE"},
                 {"\xEF\xBF\xBF", "U+FFFF"}};
  for (const auto& row : refused) {
    SCOPED_TRACE(row.named);
    for (const Value& tree :
         {Value(ValueDictionary{{"k", Value(row.text)}}), Value(ValueDictionary{{row.text, Value(1)}})}) {
      Bytes bytes{1};
      ErrorPtr err = PropertyList::Serialize(tree, PropertyListFormat::Xml, bytes);
      ASSERT_NE(err, nullptr) << std::string(bytes.begin(), bytes.end());
      EXPECT_EQ(err->code(), PropertyList::kUnwritable);
      EXPECT_NE(err->description().find(row.named), std::string::npos) << err->description();
      EXPECT_TRUE(bytes.empty());
      ASSERT_EQ(PropertyList::Serialize(tree, PropertyListFormat::Binary, bytes), nullptr);
      Value back;
      ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
      EXPECT_EQ(StrictDiff(tree, back), "");
    }
  }
  for (const std::string& text : {std::string("tab\tline\nreturn\r"), std::string("]]> &amp; <!-- -->"),
                                  std::string("\xC2\x85\xC2\x9F\xE2\x80\xA8\xEF\xBF\xBD\xF4\x8F\xBF\xBF")}) {
    Bytes bytes;
    ASSERT_EQ(
        PropertyList::Serialize(Value(ValueDictionary{{text, Value(text)}}), PropertyListFormat::Xml, bytes),
        nullptr);
    Value back;
    ErrorPtr err = PropertyList::Parse(bytes, back);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(Value(ValueDictionary{{text, Value(text)}}), back), "");
  }
  namespace m = testsupport::misreadplist;
  for (const std::string& text : {std::string("a\x01"
                                              "b"),
                                  std::string("&#1;"), std::string("&#x1F;"), std::string("&#xFFFE;"),
                                  std::string("&#0;"), std::string("&#xD800;"), std::string("&#x110000;")}) {
    SCOPED_TRACE(text);
    Value out("stale");
    ErrorPtr err = ParseBytes(m::XmlLeaf("string", text), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kUnreadable);
  }
}

// The XML reader takes well-formed XML only, so no other XML reader finds another tree in the
// bytes; within that, the forms writers write read as they are, and so does what XML allows around
// them: a byte-order mark before the document, any number of zeros before a character's digits,
// any character but its quote in a system literal.
TEST(PropertyListReadersTest, XmlIsReadOnlyWhenWellFormed) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const char* refused[] = {
      "<plist version><string>a</string></plist>",
      "<plist version=\"1.0\" version=\"1.0\"><string>a</string></plist>",
      "<plist version=\"1.0\"x=\"1\"><string>a</string></plist>",
      "<plist a=\"<\"><string>a</string></plist>",
      "<plist><string>a</string><!-- a -- b --></plist>",
      "<plist><string>a]]>b</string></plist>",
      "<plist><string>&nbsp;</string></plist>",
      "<plist><string>a & b</string></plist>",
      "<plist><string>a</String></plist>",
      "<plist><array><string>a</string></dict></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string></dict></plist>",
      "<plist><array><key>a</key></array></plist>",
      "<plist><string>a</string><string>b</string></plist>",
      "<plist><array>text<true/></array></plist>",
      "<plist></plist>",
      "<plist/>",
      "<plist><string>a</string></plist><true/>",
      "<plist><string>a</string></plist>trailing",
      "<plist><foo/></plist>",
      "<plist><array><true/><key-less/></array></plist>",
      "<plist><true>x</true></plist>",
      "<?xml version=\"1.1\"?><plist><true/></plist>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><true/></plist>",
      " <?xml version=\"1.0\"?><plist><true/></plist>",
      "<?XML version=\"1.0\"?><plist><true/></plist>",
      "<plist><true/><?xml version=\"1.0\"?></plist>",
      "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><string>&a;</string></plist>",
      "<plist><!DOCTYPE plist><true/></plist>",
      "<plist><string>caf\xE9</string></plist>",
      "\xEF\xBB\xBF\xEF\xBB\xBF<plist><true/></plist>",
      "\xEF\xBB\xBF <?xml version=\"1.0\"?><plist><true/></plist>",
      "<plist><string>&#x00000000110000;</string></plist>",
      "<plist><string>&#00001114112;</string></plist>",
      "<plist><string>&#x00100000A;</string></plist>",
      "<plist><string>&#x;</string></plist>",
      "<plist><string>&#;</string></plist>",
      "<plist><string>&#X41;</string></plist>",
      "<plist><string>&#x41</string></plist>",
      "<plist><string>&#0x41;</string></plist>",
      "<!DOCTYPE plist SYSTEM \"a\"b\"><plist><true/></plist>",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    const std::string doc = std::string(body).rfind("<?", 0) == 0 || body[0] == ' ' || body[0] == '\xEF' ||
                                    std::string(body).rfind("<!DOCTYPE", 0) == 0
                                ? std::string(body)
                                : head + body;
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kUnreadable) << err->description();
  }
  const struct {
    std::string doc;
    Value read;
  } taken[] = {
      {head + "<!DOCTYPE plist SYSTEM 'plist.dtd'>\n<?note any text?><plist version='1.0' a=\"'\">\n"
              "<!-- before --><false/></plist>",
       Value(false)},
      {head +
           "<plist version=\"1.0\"><array><string>a<!-- inside -->b<![CDATA[<&>]]>&lt;&#x263A;&#65;</string >"
           "<true></true><string/><data/><dict/></array></plist>\n<!-- after -->\n",
       Value(ValueArray{Value("ab<&><\xE2\x98\xBA"
                              "A"),
                        Value(true), Value(""), Value::Data(Bytes{}), Value(ValueDictionary{})})},
      {"<dict><key/><integer>-3</integer></dict>", Value(ValueDictionary{{"", Value(-3)}})},
      {head + "<?xml-stylesheet href='a'?><plist><false/></plist>", Value(false)},
      {"\xEF\xBB\xBF" + head + "<plist><true/></plist>", Value(true)},
      {"\xEF\xBB\xBF<plist><true/></plist>", Value(true)},
      {"\xEF\xBB\xBF<?xml version='1.0'?>\r\n<plist><string>a\r\n&#x0000000041;</string></plist>",
       Value("a\nA")},
      {head + "<plist><string>&#x0000000041;&#0000000065;&#x000000000010FFFF;&#x" + std::string(100000, '0') +
           "263A;&#9;</string></plist>",
       Value("AA\xF4\x8F\xBF\xBF\xE2\x98\xBA\t")},
      {head + "<!DOCTYPE plist SYSTEM \"http://x/<plist>.dtd\"><plist><true/></plist>", Value(true)},
      {head + "<!DOCTYPE plist PUBLIC \"-//x//y\" 'a\"<&>[]'><plist><true/></plist>", Value(true)},
  };
  for (const auto& row : taken) {
    SCOPED_TRACE(row.doc);
    Value out;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(row.doc.data()), row.doc.size(), out);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(row.read, out), "") << out.description();
  }
}

// Attributes are read as XML and its namespaces allow them, and change nothing of the list: the
// declarations of a default namespace and of prefixes (xmlns, xmlns:p, xmlns:xml as XML binds it),
// XML's own xml:lang and xml:space, a prefix declared on the tag (before or after its use) or on one
// around it, a name that begins with "xml", and values holding references (&amp; and the rest, a
// character by number). Refused: a prefix declared nowhere in force (on a sibling that has ended, or
// only inside the element that uses it), declarations XML forbids (a prefix declared empty, the xmlns
// prefix, the xml prefix or its namespace named otherwise), one name twice on a tag (also as two
// prefixes of one namespace), a name of two colons or an empty part, and a value holding '<', a bare
// '&', a reference to no character, or no closing quote.
TEST(PropertyListReadersTest, AttributesAreReadAsXmlAndItsNamespacesAllowThem) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const Value list(ValueDictionary{{"k", Value("v")}});
  // The list above, its <plist>, <dict> and <key> tags given `onPlist`, `onDict` and `onKey`.
  auto doc = [&head](const std::string& onPlist, const std::string& onDict = "",
                     const std::string& onKey = "") {
    return head + "<plist version=\"1.0\"" + onPlist + "><dict" + onDict + "><key" + onKey +
           ">k</key><string>v</string></dict></plist>\n";
  };
  const std::string taken[] = {
      doc(" xmlns=\"http://www.example.com/plist-1.0\""),
      doc(" xmlns=\"\""),
      doc(" xml:lang=\"en-GB\" xml:space='preserve'"),
      doc(" title=\"Tom &amp; Jerry &lt;3 &gt; &quot;q&quot; &apos;a&apos; &#65;&#x42;\""),
      doc(" xmlns:a=\"urn:a\"", " a:note=\"x\"", " a:note=\"y\""),
      doc(" a:x=\"1\" xmlns:a=\"urn:a\""),
      doc(" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" a:x=\"1\" b:x=\"2\""),
      doc(" xmlns:a=\"urn:a\"", " xmlns:a=\"urn:b\" a:x=\"1\"", " a:x=\"2\""),
      doc(" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"fr\""),
      doc(" xmlns:a=\"urn:a&amp;b\" a:x=\"&#9;\""),
      doc(" xmlfoo=\"1\" XMLbar=\"2\""),
      doc("\n\txmlns='urn:x'\n\txml:lang='de'\n"),
  };
  for (const std::string& row : taken) {
    SCOPED_TRACE(row);
    Value out;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(row.data()), row.size(), out);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(list, out), "") << out.description();
  }
  const std::string refused[] = {
      doc(" a:x=\"1\""),
      doc("", " a:x=\"1\"", " xmlns:a=\"urn:a\""),
      head + "<plist><array><dict xmlns:a=\"urn:a\"/><dict a:x=\"1\"/></array></plist>",
      head + "<plist><array><dict xmlns:a=\"urn:a\"></dict><dict a:x=\"1\"/></array></plist>",
      doc(" xmlns:a=\"\""),
      doc(" xmlns:xmlns=\"urn:a\""),
      doc(" xmlns:xml=\"urn:a\""),
      doc(" xmlns:a=\"http://www.w3.org/XML/1998/namespace\""),
      doc(" xmlns=\"http://www.w3.org/2000/xmlns/\""),
      doc(" xmlns:a=\"http://www.w3.org/2000/xmlns/\""),
      doc(" xml:lang=\"en\" xml:lang=\"fr\""),
      doc(" xmlns=\"urn:a\" xmlns=\"urn:b\""),
      doc(" xmlns:a=\"urn:u\" xmlns:b=\"urn:u\" a:x=\"1\" b:x=\"2\""),
      doc(" a:b:c=\"1\" xmlns:a=\"urn:a\""),
      doc(" :a=\"1\""),
      doc(" a:=\"1\" xmlns:a=\"urn:a\""),
      doc(" title=\"a & b\""),
      doc(" title=\"&nbsp;\""),
      doc(" title=\"&#0;\""),
      doc(" title=\"a<b\""),
      doc(" title=\"a"),
  };
  for (const std::string& row : refused) {
    SCOPED_TRACE(row);
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(row.data()), row.size(), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kUnreadable) << err->description();
  }
}

// A document type with an internal subset is refused for it, even when its declarations would
// change nothing: they could declare entities and defaults, which this reader does not apply. Each
// row has that one fault; without the subset it reads.
TEST(PropertyListReadersTest, AnInternalSubsetIsRefusedForItself) {
  const char* subsets[] = {"[]", "[ <!ELEMENT plist ANY> ]", "[<!-- a comment -->]",
                           "[<!ATTLIST plist version CDATA \"1.0\">]"};
  for (const char* externalId : {"", " SYSTEM \"plist.dtd\"", " PUBLIC \"-//x//y\" \"plist.dtd\""}) {
    const std::string plain = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist" + std::string(externalId) +
                              ">\n<plist version=\"1.0\"><true/></plist>\n";
    Value read;
    ASSERT_EQ(PropertyList::Parse(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), read),
              nullptr)
        << plain;
    EXPECT_EQ(StrictDiff(Value(true), read), "");
    for (const char* subset : subsets) {
      const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist" + std::string(externalId) + " " +
                              subset + ">\n<plist version=\"1.0\"><true/></plist>\n";
      SCOPED_TRACE(doc);
      Value out("stale");
      ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), out);
      ASSERT_NE(err, nullptr) << "read as " << out.description();
      EXPECT_EQ(err->code(), PropertyList::kUnreadable);
      EXPECT_NE(err->description().find("a document type with an internal subset"), std::string::npos)
          << err->description();
    }
  }
}

// The writer's refusal of a date names the date refused, to the fraction, not one the range holds.
TEST(PropertyListReadersTest, ARefusedDateIsNamedAsItIs) {
  const struct {
    double date;
    const char* named;
  } rows[] = {{-2208988800.0, "1900-01-01T00:00:00Z"},
              {PropertyList::kEarliestDate - 0.5, "1932-12-13T20:45:52.5Z"},
              {PropertyList::kEarliestDate - 3e-7, "1932-12-13T20:45:52.99999"},
              {PropertyList::kLatestDate + 1.25, "2069-01-19T03:14:08.25Z"},
              {4102444800.0, "2100-01-01T00:00:00Z"},
              {1e300, "1.0000000000000001e+300 seconds since 1970"},
              {std::nan(""), "nan seconds since 1970"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.named);
    Bytes bytes;
    ErrorPtr err = PropertyList::Serialize(Value::Date(row.date), PropertyListFormat::Xml, bytes);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), PropertyList::kDateOutOfRange);
    const std::string text = err->description();
    EXPECT_NE(text.find(row.named), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace host
