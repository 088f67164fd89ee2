#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "tests/host/core/StrictValue.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableNow.h"
#include "tests/support/UnwritablePlists.h"

namespace host {
namespace {

using testsupport::StrictDiff;

Value SampleTree() {
  return Value(ValueDictionary{
      {"FBAccessTokenInformationKey",
       Value(ValueDictionary{{"token", Value("abc123")},
                             {"expiration", Value::Date(1.7e9)},
                             {"permissions", Value(ValueArray{Value("email"), Value("user_location")})}})},
      {"zeta first", Value(true)},
      {"count", Value(int64_t{42})},
      {"negative", Value(int64_t{-5})},
      {"big", Value(std::numeric_limits<int64_t>::max())},
      {"small", Value(std::numeric_limits<int64_t>::min())},
      {"ratio", Value(0.125)},
      {"whole double", Value(320.0)},
      {"text", Value("h\xC3\xA9llo <&> \xE2\x9C\x93")},
      {"empty", Value("")},
      {"blob", Value::Data(Bytes{0, 1, 2, 0xff})},
      {"list", Value(ValueArray{Value(false), Value(ValueArray{}), Value(ValueDictionary{})})},
  });
}

TEST(PropertyListTest, BothFormatsRoundTripTypesAndOrder) {
  for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "xml");
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(SampleTree(), format, bytes), nullptr);
    Value back;
    PropertyListFormat seen =
        format == PropertyListFormat::Binary ? PropertyListFormat::Xml : PropertyListFormat::Binary;
    ErrorPtr err = PropertyList::Parse(bytes, back, &seen);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(seen, format);
    EXPECT_EQ(StrictDiff(SampleTree(), back), "");
  }
}

TEST(PropertyListTest, ScalarRootsRoundTrip) {
  for (const Value& v : {Value("alone"), Value(int64_t{7}), Value(2.5), Value(true), Value::Data(Bytes{5})}) {
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(v, PropertyListFormat::Binary, bytes), nullptr);
    Value back;
    ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
    EXPECT_EQ(StrictDiff(v, back), "") << v.description();
  }
}

TEST(PropertyListTest, DatesCountFrom2001InTheFileAnd1970InValues) {
  struct Case {
    const char* xml;
    double secondsSince1970;
  };
  const Case cases[] = {
      {"2001-01-01T00:00:00Z", 978307200.0}, {"1970-01-01T00:00:00Z", 0.0},
      {"2001-09-09T01:46:40Z", 1e9},         {"2023-11-14T22:13:20Z", 1.7e9},
      {"1999-12-31T23:59:59Z", 946684799.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::string doc =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><date>") + c.xml +
        "</date></plist>\n";
    Value v;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), v);
    ASSERT_EQ(err, nullptr) << err->description();
    ASSERT_TRUE(v.isDate());
    EXPECT_DOUBLE_EQ(v.asDate(), c.secondsSince1970);

    Bytes written;
    ASSERT_EQ(PropertyList::Serialize(Value::Date(c.secondsSince1970), PropertyListFormat::Xml, written),
              nullptr);
    EXPECT_NE(std::string(written.begin(), written.end()).find(c.xml), std::string::npos);
  }
}

TEST(PropertyListTest, BinaryDatesKeepMicroseconds) {
  for (double t : {1.7e9 + 0.25, 978307200.0 - 1.5, 0.75, 1234567890.123456}) {
    Bytes bytes;
    ASSERT_EQ(PropertyList::Serialize(Value::Date(t), PropertyListFormat::Binary, bytes), nullptr);
    Value back;
    ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
    ASSERT_TRUE(back.isDate());
    EXPECT_NEAR(back.asDate(), t, 1e-6);
  }
}

TEST(PropertyListTest, TreesAPropertyListCannotHoldAreRefused) {
  Value deep(int64_t{1});
  for (int i = 0; i <= PropertyList::kMaxDepth; ++i) deep = Value(ValueArray{deep});
  struct Case {
    const char* name;
    Value value;
    int64_t code;
  };
  const Case cases[] = {
      {"null root", Value(), PropertyList::kUnwritable},
      {"null in an array", Value(ValueArray{Value(1), Value()}), PropertyList::kUnwritable},
      {"NUL in a string", Value(ValueDictionary{{"k", Value(std::string("a\0b", 3))}}),
       PropertyList::kUnwritable},
      {"NUL in a key", Value(ValueDictionary{{std::string("k\0", 2), Value(1)}}), PropertyList::kUnwritable},
      {"key not UTF-8", Value(ValueDictionary{{"\x9b\xe8\xaf+", Value(1)}}), PropertyList::kUnwritable},
      {"string not UTF-8", Value("caf\xE9"), PropertyList::kUnwritable},
      {"overlong UTF-8", Value("\xC0\xAF"), PropertyList::kUnwritable},
      {"three-byte overlong UTF-8", Value("\xE0\x80\xAF"), PropertyList::kUnwritable},
      {"UTF-8 surrogate", Value("\xED\xA0\x80"), PropertyList::kUnwritable},
      {"UTF-8 cut short", Value("\xE2\x9C"), PropertyList::kUnwritable},
      {"date in 2100", Value::Date(4102444800.0), PropertyList::kDateOutOfRange},
      {"date in 1900", Value::Date(-2208988800.0), PropertyList::kDateOutOfRange},
      {"too deep", deep, PropertyList::kTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      Bytes out{1};
      ErrorPtr err = PropertyList::Serialize(c.value, format, out);
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
      EXPECT_EQ(err->code(), c.code);
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(PropertyListTest, BadBytesGiveAnError) {
  Bytes good;
  ASSERT_EQ(PropertyList::Serialize(SampleTree(), PropertyListFormat::Binary, good), nullptr);
  std::string deepXml = "<plist version=\"1.0\">";
  for (int i = 0; i < 400; ++i) deepXml += "<array>";
  for (int i = 0; i < 400; ++i) deepXml += "</array>";
  deepXml += "</plist>";

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"text", "hello, world"},
      {"binary magic only", "bplist00"},
      {"binary header and junk", std::string("bplist00") + std::string(40, '\xff')},
      {"binary cut in half", std::string(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"binary without trailer", std::string(good.begin(), good.end() - 32)},
      {"unclosed xml", "<plist version=\"1.0\"><dict><key>a</key><string>b</string>"},
      {"xml with a stray tag", "<plist version=\"1.0\"><integer>1</string></plist>"},
      {"too deep", deepXml},
      {"xml cut inside a real's tag", "<plist><array><real"},
      {"xml cut inside a date's tag", "<plist><date"},
      {"xml cut inside data's tag", "<data"},
      {"xml cut after a real's tag", "<plist><array><real>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value out("stale");
    const Bytes bytes(c.bytes.begin(), c.bytes.end());  // no byte past the end to read
    ErrorPtr err = PropertyList::Parse(bytes.data(), bytes.size(), out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_TRUE(out.isNull());
  }
}

TEST(PropertyListTest, DeepNestingAndHugeObjectCountsAreRefusedInBoundedTime) {
  // Each of these overflows the stack of a recursive reader, or takes it minutes.
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    SCOPED_TRACE(hostile.name);
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(hostile.bytes.data(), hostile.bytes.size(), out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_EQ(err->code(), PropertyList::kTooDeep);
    EXPECT_TRUE(out.isNull());
  }
  // At the limits both formats still read. A binary list of n arrays, each referring twice to
  // the next, is a few hundred bytes and expands to 2^n - 1 values; an XML dictionary of n entries
  // holds 2n + 1 (its keys count).
  const int kEntries = static_cast<int>(PropertyList::kMaxValues / 2);
  for (const std::vector<uint8_t>& fits :
       {testsupport::DeepXmlPlist(PropertyList::kMaxDepth),
        testsupport::DeepBinaryPlist(PropertyList::kMaxDepth), testsupport::ExpandingBinaryPlist(16),
        testsupport::WideXmlPlist(kEntries * 2 - 1), testsupport::WideXmlDictionary(kEntries - 1)}) {
    Value out;
    EXPECT_EQ(PropertyList::Parse(fits.data(), fits.size(), out), nullptr);
  }
  for (const std::vector<uint8_t>& over :
       {testsupport::DeepXmlPlist(PropertyList::kMaxDepth + 1),
        testsupport::DeepBinaryPlist(PropertyList::kMaxDepth + 1), testsupport::ExpandingBinaryPlist(17),
        testsupport::ExpandingBinaryPlist(19), testsupport::WideXmlPlist(kEntries * 2),
        testsupport::WideXmlDictionary(kEntries)}) {
    Value out;
    ErrorPtr err = PropertyList::Parse(over.data(), over.size(), out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), PropertyList::kTooDeep);
  }
  // Tags inside comments and character data are not counted.
  const std::string commented =
      "<plist version=\"1.0\"><!-- <array><array> --><array><string><![CDATA[<dict>]]>"
      "</string></array></plist>";
  Value out;
  ASSERT_EQ(PropertyList::Parse(reinterpret_cast<const uint8_t*>(commented.data()), commented.size(), out),
            nullptr);
  ASSERT_TRUE(out.isArray());
  EXPECT_EQ(out.asArray().at(0).asString(), "<dict>");
}

TEST(PropertyListTest, MarkupTheDepthScanCouldEndElsewhereIsRefused) {
  // Each hides 200,000 levels from a scan that ends markup at another place than an XML reader
  // does (which skips quoted text, in a document type as in a tag), or stands where XML has no
  // place for it.
  auto nested = [](const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += open;
    for (int i = 0; i < 200000; ++i) s += close;
    return s;
  };
  const std::string arrays = nested("<array>", "</array>");
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"a quoted bracket in the document type",
       "<!DOCTYPE plist PUBLIC \"[\" \"x\"><plist>" + arrays + "</plist>"},
      {"an internal subset",
       "<!DOCTYPE plist [ <!ENTITY a \"><!--\"> ]><plist>" + arrays + "</plist><!-- -->"},
      {"a document type inside the list", "<plist><array><!DOCTYPE x \"[\">" + arrays + "</array></plist>"},
      {"a closing tag quoted in a tag",
       "<plist>" + nested("<array a=\"></array>\">", "</array>") + "</plist>"},
      {"a single-quoted closing tag", "<plist>" + nested("<array a='></array>'>", "</array>") + "</plist>"},
      {"a quote left open in a declaration", "<?xml version=\"?>\"?><plist>" + arrays + "</plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(c.xml.data()), c.xml.size(), out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_TRUE(out.isNull());
  }
  // What a writer puts before and around a list still reads.
  const std::string plain =
      "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE plist PUBLIC \"-//Skyvexer//DTD PLIST 1.0//EN\" "
      "\"PropertyList-1.0.dtd\">\n<plist "
      "version=\"1.0\"><dict><key>a</key><array><true/></array></dict></plist>\n";
  Value out;
  ASSERT_EQ(PropertyList::Parse(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), out), nullptr);
  EXPECT_TRUE(out.asDictionary().get("a").asArray().at(0).boolValue());
}

TEST(PropertyListTest, ABinaryListWhoseArrayHoldsItselfIsRefused) {
  // One array whose only element is the array itself.
  std::vector<uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08};
  for (int i = 0; i < 6; ++i) bytes.push_back(0);
  bytes.push_back(1);
  bytes.push_back(1);
  for (uint64_t v : {uint64_t{1}, uint64_t{0}, uint64_t{10}}) {
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  Value out;
  ErrorPtr err = PropertyList::Parse(bytes.data(), bytes.size(), out);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
}

// Whatever the reader gives back, the writer writes in both formats: a list that holds what the
// writer refuses (bytes of the writer's own output changed) is refused as it is read.
TEST(PropertyListTest, AListHoldingWhatTheWriterRefusesIsNotRead) {
  const std::vector<testsupport::UnwritablePlist> lists = testsupport::UnwritablePlists();
  ASSERT_EQ(lists.size(), 8u);
  for (const testsupport::UnwritablePlist& list : lists) {
    SCOPED_TRACE(list.name);
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(list.bytes.data(), list.bytes.size(), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_TRUE(out.isNull());
  }
}

// A list that a lenient reader would read as other than it is (keys merged, text or a number changed) is
// refused whole: a store that kept what was read would write back a different list, and what the
// file held would be lost for good.
TEST(PropertyListTest, AListAReaderCouldTakeAsOtherThanItIsIsRefused) {
  const std::vector<testsupport::MisreadPlist> lists = testsupport::MisreadPlists();
  ASSERT_EQ(lists.size(), 41u);
  for (const testsupport::MisreadPlist& list : lists) {
    SCOPED_TRACE(list.name);
    Value out("stale");
    ErrorPtr err = PropertyList::Parse(list.bytes.data(), list.bytes.size(), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->domain(), PropertyList::kErrorDomain);
    EXPECT_EQ(err->code(), PropertyList::kUnreadable) << err->description();
    EXPECT_TRUE(out.isNull());
  }
}

// What stands beside those refusals reads as it is: a surrogate pair is one character, an int64
// in the 16-byte form of the binary format reads as that number, and XML integers read to both
// ends of int64.
TEST(PropertyListTest, WhatBordersTheMisreadListsReadsAsItIs) {
  namespace m = testsupport::misreadplist;
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    Value expected;
  };
  const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
  const Row rows[] = {
      {"a surrogate pair", m::BinaryEntry(m::Ascii("s"), m::Utf16({'a', 0xD83D, 0xDE00})),
       Value(ValueDictionary{{"s", Value("a\xF0\x9F\x98\x80")}})},
      {"5 in 16 bytes", m::BinaryEntry(m::Ascii("n"), m::Int128(0, 5)),
       Value(ValueDictionary{{"n", Value(5)}})},
      {"-1 in 16 bytes", m::BinaryEntry(m::Ascii("n"), m::Int128(~uint64_t{0}, ~uint64_t{0})),
       Value(ValueDictionary{{"n", Value(-1)}})},
      {"-2^63 in 16 bytes", m::BinaryEntry(m::Ascii("n"), m::Int128(~uint64_t{0}, uint64_t{1} << 63)),
       Value(ValueDictionary{{"n", Value(least)}})},
      {"2^63 - 1, XML", m::XmlInteger("9223372036854775807"), Value(ValueDictionary{{"n", Value(most)}})},
      {"-2^63, XML", m::XmlInteger("-9223372036854775808"), Value(ValueDictionary{{"n", Value(least)}})},
      {"-0, XML", m::XmlInteger("-0"), Value(ValueDictionary{{"n", Value(0)}})},
      {"a zero before no digit, XML", m::XmlInteger("0"), Value(ValueDictionary{{"n", Value(0)}})},
      {"a zero after the first digit, XML", m::XmlInteger("-10"), Value(ValueDictionary{{"n", Value(-10)}})},
      {"two keys that differ, XML", m::XmlDictionary("<key>k</key><integer>1</integer><key>K</key><true/>"),
       Value(ValueDictionary{{"k", Value(1)}, {"K", Value(true)}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Value out;
    ErrorPtr err = PropertyList::Parse(row.bytes.data(), row.bytes.size(), out);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(row.expected, out), "");
  }
}

// A reader that cuts a binary date toward zero to the microsecond (losing its sign below one
// second) would read a date whose fraction the stored number holds a hair short of a microsecond
// earlier at each save, and one just before 2001 as just after. A date is read as the
// stored seconds' nearest microsecond, and that is the one its save keeps: read, written and read
// again, in either format, it stays as it was read, to the bit.
TEST(PropertyListTest, ADateReadIsTheOneItsSaveKeeps) {
  namespace m = testsupport::misreadplist;
  struct Row {
    double stored;  // seconds since 2001, as the binary format stores them
    double read;    // the Value date (seconds since 1970)
  };
  // Whole, a microsecond and a hair over or under, fractions that came back a microsecond short
  // once written, dates within a second before 2001, and one that moved at each of many saves.
  const Row rows[] = {
      {722000000.0, 1700307200.0},           {722000000.0 + 1.9e-6, 1700307200.000002},
      {0.000249, 978307200.000249},          {0.000251, 978307200.000251},
      {-5.0 - 0.000489, 978307194.999511},   {1e9 + 0.123457, 1978307200.123457},
      {722000000.000493, 1700307200.000493}, {-0.5, 978307199.5},
      {-0.000001, 978307199.999999},         {-0.9999996, 978307199.0},
      {1216563.936944, 979523763.936944},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << row.stored);
    uint64_t bits = 0;
    std::memcpy(&bits, &row.stored, sizeof bits);
    std::string date(1, '\x33');
    for (int i = 7; i >= 0; --i) date += static_cast<char>((bits >> (8 * i)) & 0xff);
    const std::vector<uint8_t> file = m::BinaryEntry(m::Ascii("d"), date);
    Value read;
    ASSERT_EQ(PropertyList::Parse(file.data(), file.size(), read), nullptr);
    const double first = read["d"].asDate();
    EXPECT_EQ(first, row.read) << std::setprecision(17) << "read as " << first;
    for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      Bytes saved;
      ASSERT_EQ(PropertyList::Serialize(read, format, saved), nullptr);
      Value again;
      ASSERT_EQ(PropertyList::Parse(saved.data(), saved.size(), again), nullptr);
      EXPECT_EQ(again["d"].asDate(), first) << "moved by " << (again["d"].asDate() - first) * 1e6 << " us";
    }
  }
}

// The program's own dates, saved and read back a hundred times in either format, never move:
// a table of dates at the edges (the range's ends, either side of 2001 and of a second, fractions
// a cutting reader moves) and a seeded sweep over the whole range, of whole microseconds (read back
// exactly from the first save) and of any double (read as its nearest microsecond, then kept).
TEST(PropertyListTest, OwnDatesSurviveAHundredSavesUnmoved) {
  ValueArray exact;
  for (double date : {978307199.5, 978307199.999999, 978307200.000001, 978307200.0, 979523763.936944,
                      979523763.936935, PropertyList::kEarliestDate, PropertyList::kEarliestDate + 0.000001,
                      PropertyList::kLatestDate, PropertyList::kLatestDate - 0.000001, 0.75, -0.5,
                      1.7e9 + 0.123456, 1234567890.123456, 3000000000.999999, -1000000000.000001}) {
    exact.push_back(Value::Date(date));
  }
  std::mt19937_64 random(20261216);
  const int64_t earliest = static_cast<int64_t>(PropertyList::kEarliestDate - PropertyList::kDateOffset);
  const int64_t latest = static_cast<int64_t>(PropertyList::kLatestDate - PropertyList::kDateOffset);
  std::uniform_int_distribution<int64_t> seconds(earliest, latest - 1);
  std::uniform_int_distribution<int64_t> micros(0, 999999);
  std::uniform_real_distribution<double> any(PropertyList::kEarliestDate, PropertyList::kLatestDate);
  ValueArray loose;
  for (int i = 0; i < 250; ++i) {
    const int64_t s = seconds(random), us = micros(random);
    exact.push_back(
        Value::Date(PropertyList::kDateOffset + static_cast<double>(s) + static_cast<double>(us) / 1e6));
    loose.push_back(Value::Date(any(random)));
  }
  for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
    SCOPED_TRACE(format == PropertyListFormat::Binary ? "binary" : "xml");
    const Value written(ValueDictionary{{"exact", Value(exact)}, {"loose", Value(loose)}});
    Value current = written;
    for (int save = 1; save <= 100; ++save) {
      Bytes bytes;
      ASSERT_EQ(PropertyList::Serialize(current, format, bytes), nullptr);
      Value back;
      ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
      for (size_t i = 0; i < exact.size(); ++i) {
        ASSERT_EQ(back["exact"].at(i).asDate(), exact[i].asDate())
            << std::setprecision(17) << "save " << save << ": " << exact[i].asDate() << " read as "
            << back["exact"].at(i).asDate();
      }
      for (size_t i = 0; i < loose.size(); ++i) {
        const double was = (save == 1 ? written : current)["loose"].at(i).asDate();
        const double now = back["loose"].at(i).asDate();
        if (save == 1) {
          ASSERT_LT(std::fabs(now - was), 0.5e-6) << std::setprecision(17) << was << " read as " << now;
        } else {
          ASSERT_EQ(now, was) << std::setprecision(17) << "save " << save << " moved " << was << " to "
                              << now;
        }
      }
      current = back;
    }
  }
}

// XML reals, dates and data are read as the text says, in every form a writer writes them
// (other writers' and the program's own: shortest decimal, exponents, -0.0, nan and the infinities
// in both spellings,
// a date's fraction, data in indented lines), and that text survives a save.
TEST(PropertyListTest, XmlRealsDatesAndDataReadAsWritersWriteThem) {
  namespace m = testsupport::misreadplist;
  struct Row {
    const char* element;
    const char* text;
    Value expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Row rows[] = {
      {"real", "1.5", Value(1.5)},
      {"real", "0.10000000000000001", Value(0.1)},
      {"real", "-0.0", Value(-0.0)},
      {"real", "-0", Value(-0.0)},
      {"real", "0", Value(0.0)},
      {"real", "320.0", Value(320.0)},
      {"real", "1.0000000000000001e+300", Value(1e300)},
      {"real", "1E-5", Value(1e-5)},
      {"real", "4.9406564584124654e-324", Value(5e-324)},
      {"real", "5e-324", Value(5e-324)},
      {"real", "+infinity", Value(inf)},
      {"real", "-infinity", Value(-inf)},
      {"real", "inf", Value(inf)},
      {"real", "-inf", Value(-inf)},
      {"date", "2001-01-01T00:00:00.5Z", Value::Date(978307200.5)},
      {"date", "2000-12-31T23:59:59.5Z", Value::Date(978307199.5)},
      {"date", "2001-01-14T02:06:03.936944Z", Value::Date(979437963.936944)},
      {"date", "2000-02-29T12:00:00Z", Value::Date(951825600.0)},
      {"date", "2069-01-19T03:14:07Z", Value::Date(PropertyList::kLatestDate)},
      {"data", "AAECA/8=", Value::Data(Bytes{0, 1, 2, 3, 0xff})},
      {"data", "\n\tAAEC\n\tAw==\n\t", Value::Data(Bytes{0, 1, 2, 3})},
      {"data", " AA E= ", Value::Data(Bytes{0, 1})},
      {"data", "\n\t", Value::Data(Bytes{})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.element) + " " + row.text);
    const std::vector<uint8_t> file = m::XmlLeaf(row.element, row.text);
    Value read;
    ErrorPtr err = PropertyList::Parse(file.data(), file.size(), read);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(Value(ValueDictionary{{"n", row.expected}}), read), "") << read.description();
  }
  const std::string nan = "<plist version=\"1.0\"><array><real>nan</real><data/></array></plist>";
  Value read;
  ASSERT_EQ(PropertyList::Parse(reinterpret_cast<const uint8_t*>(nan.data()), nan.size(), read), nullptr);
  EXPECT_EQ(StrictDiff(Value(ValueArray{Value(std::nan("")), Value::Data(Bytes{})}), read), "");
}

// Whatever the writer takes, it writes as text that reads back to it exactly, in both formats:
// a date's fraction, -0.0, the smallest and largest doubles, and text that XML would otherwise
// read as other text (a CR, which XML reads as a line feed; markup characters).
TEST(PropertyListTest, EveryValueTheWriterTakesReadsBackAsItWas) {
  const double inf = std::numeric_limits<double>::infinity();
  const Value values[] = {
      Value::Date(978307199.5),
      Value::Date(1.7e9 + 0.123456),
      Value::Date(PropertyList::kEarliestDate + 0.25),
      Value(-0.0),
      Value(5e-324),
      Value(-std::numeric_limits<double>::max()),
      Value(0.1),
      Value(inf),
      Value(-inf),
      Value(std::nan("")),
      Value("a\rb"),
      Value("\r\n"),
      Value("line\r"),
      Value(" <![CDATA[x]]> &amp; &#13; "),
      Value("\t  spaced  \n"),
      Value::Data(Bytes{}),
      Value::Data(Bytes{0xff}),
      Value::Data(Bytes(200, 0xa5)),
      Value(ValueDictionary{{"key\r", Value(1)}, {"key\n", Value(2)}, {"<&>", Value(3)}}),
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.description());
    for (const PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      Bytes bytes;
      ASSERT_EQ(PropertyList::Serialize(Value(ValueArray{v}), format, bytes), nullptr);
      Value back;
      ErrorPtr err = PropertyList::Parse(bytes, back);
      ASSERT_EQ(err, nullptr) << err->description() << "\n" << std::string(bytes.begin(), bytes.end());
      EXPECT_EQ(StrictDiff(Value(ValueArray{v}), back), "")
          << (format == PropertyListFormat::Binary ? "binary" : "xml") << ": read back as "
          << back.description();
    }
  }
}

// XML reads a line end in text as a line feed, whether the file has CR LF, a lone CR or LF (so a
// list whose keys differ only so names one key twice, and is refused); a CR is kept only as a
// character reference.
TEST(PropertyListTest, XmlTextReadsLineEndsAsXmlDoes) {
  const struct {
    const char* text;
    const char* read;
  } rows[] = {{"a\rb", "a\nb"},
              {"a\r\nb", "a\nb"},
              {"a\r\r\nb\r", "a\n\nb\n"},
              {"a&#13;b", "a\rb"},
              {"a&#13;\nb", "a\r\nb"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string doc = std::string("<plist version=\"1.0\"><dict><key>k\r\n</key><string>") + row.text +
                            "</string></dict></plist>\r\n";
    Value read;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), read);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(Value(ValueDictionary{{"k\n", Value(row.read)}}), read), "") << read.description();
  }
}

// A reader that keeps a date's seconds since 2001 in an int32 reads every date beyond that range,
// in either format and either way, as its first second; so the writer's range starts one second
// later, and such a date is never taken for one of ours. The range is the one stated
// (kEarliestDate to kLatestDate), to the fraction of a second at both ends.
TEST(PropertyListTest, DatesBeyondTheRangeAreNotReadAsItsFirstSecond) {
  const double first = PropertyList::kDateOffset + std::numeric_limits<int32_t>::min();
  const double last = PropertyList::kDateOffset + std::numeric_limits<int32_t>::max();
  EXPECT_EQ(PropertyList::kEarliestDate, first + 1);
  EXPECT_EQ(PropertyList::kLatestDate, last);
  for (double date : {first + 1, first + 1.5, last - 0.25, last}) {
    SCOPED_TRACE(date);
    for (PropertyListFormat format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
      Bytes bytes;
      ASSERT_EQ(PropertyList::Serialize(Value::Date(date), format, bytes), nullptr);
      Value back;
      ASSERT_EQ(PropertyList::Parse(bytes, back), nullptr);
      EXPECT_NEAR(back.asDate(), date, format == PropertyListFormat::Binary ? 1e-6 : 1.0);
    }
  }
  for (double date : {first, first - 0.5, first + 0.5, first + 0.999, last + 0.001, last + 0.25, last + 1}) {
    Bytes bytes;
    ErrorPtr err = PropertyList::Serialize(Value::Date(date), PropertyListFormat::Binary, bytes);
    ASSERT_NE(err, nullptr) << std::fixed << date;
    EXPECT_EQ(err->code(), PropertyList::kDateOutOfRange);
  }
  // Binary lists of one date (seconds since 2001), beyond the range on either side, and XML text.
  for (double rel :
       {-3e9, 3e9, -2147483648.0, -2147483647.5, 2147483647.5, 2147483647.000001, -2147483647.000001,
        -4.23e25, 1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(rel);
    std::string bytes = "bplist00" + testsupport::unwritableplist::BinaryDate(rel) + "\x08" +
                        std::string(6, '\0') + "\x01\x01";
    for (uint64_t v : {uint64_t{1}, uint64_t{0}, uint64_t{17}}) {
      for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    Value out;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    ASSERT_NE(err, nullptr) << "read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kDateOutOfRange);
  }
  for (const char* text : {"1901-12-13T20:45:52Z", "2100-01-01T00:00:00Z", "1932-12-13T20:45:52Z"}) {
    const std::string doc = std::string("<plist version=\"1.0\"><date>") + text + "</date></plist>";
    Value out;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), out);
    ASSERT_NE(err, nullptr) << text << " read as " << out.description();
    EXPECT_EQ(err->code(), PropertyList::kDateOutOfRange);
  }
}

// A store's dictionary ends in the outcome of the one rule: only what was read and is no
// dictionary, or no file of ours, is set aside; a missing file is a first start.
TEST(PropertyListTest, AStoreDictionaryIsReadMissingOrDamaged) {
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  ASSERT_EQ(PropertyList::WriteToFile((dir / "good.plist").string(), Value(ValueDictionary{{"a", Value(1)}}),
                                      PropertyListFormat::Binary),
            nullptr);
  ASSERT_EQ(PropertyList::WriteToFile((dir / "array.plist").string(), Value(ValueArray{Value(1)}),
                                      PropertyListFormat::Xml),
            nullptr);
  std::ofstream(dir / "garbage.plist") << "not a list";
  std::filesystem::create_directory(dir / "folder.plist");
  struct Case {
    const char* name;
    ReadOutcome outcome;
    bool setAside;
  };
  const Case cases[] = {{"good.plist", ReadOutcome::kRead, false},
                        {"missing.plist", ReadOutcome::kMissing, false},
                        {"folder.plist", ReadOutcome::kDamaged, true},
                        {"garbage.plist", ReadOutcome::kDamaged, true},
                        {"array.plist", ReadOutcome::kDamaged, true}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Lists that hold what the writer refuses: a store that kept one could never save it again.
  const std::vector<testsupport::UnwritablePlist> unwritable =
      testsupport::UnwritablePlists({{"a", Value(1)}});
  ASSERT_EQ(unwritable.size(), 8u);
  std::vector<std::string> names;
  for (size_t i = 0; i < unwritable.size(); ++i) names.push_back("unwritable" + std::to_string(i) + ".plist");
  for (size_t i = 0; i < unwritable.size(); ++i) {
    std::ofstream(dir / names[i], std::ios::binary)
        .write(reinterpret_cast<const char*>(unwritable[i].bytes.data()),
               static_cast<std::streamsize>(unwritable[i].bytes.size()));
    all.push_back({names[i].c_str(), ReadOutcome::kDamaged, true});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ValueDictionary out{{"stale", Value(true)}};
    const std::string path = (dir / c.name).string();
    CaptureLog log;
    ErrorPtr error;
    EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test", &error), c.outcome);
    EXPECT_EQ(out.find("stale"), nullptr);
    EXPECT_EQ(std::filesystem::exists(path + ".corrupt"), c.setAside);
    EXPECT_EQ(log.Contains("kept as " + path + ".corrupt", "test"), c.setAside) << log.text();
    EXPECT_FALSE(IsHeld(path));
    if (c.outcome == ReadOutcome::kRead) {
      EXPECT_EQ(error, nullptr);
      ASSERT_NE(out.find("a"), nullptr);
      EXPECT_EQ(out.find("a")->intValue(), 1);
    } else {
      EXPECT_NE(error, nullptr);
    }
  }
}

// Without permission to read it, or without a descriptor to open it with, a store's dictionary
// cannot be read now: it stays where it is, unchanged, and no write of the run replaces it; once it
// can be read it gives what it held.
TEST(PropertyListTest, AStoreDictionaryThatCannotBeReadNowIsLeftAndHeld) {
  for (const testsupport::UnreadableWay& way : testsupport::kUnreadableWays) {
    SCOPED_TRACE(way.name);
    ReleaseHoldsForTesting();
    testsupport::TempDir dir;
    const std::string path = (dir / "prefs.plist").string();
    ASSERT_EQ(PropertyList::WriteToFile(path, Value(ValueDictionary{{"kept", Value(7)}}),
                                        PropertyListFormat::Binary),
              nullptr);
    CaptureLog log;
    ValueDictionary out;
    ErrorPtr error;
    {
      testsupport::Unreadable unreadable(way, path);
      ASSERT_TRUE(unreadable.made());
      EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test", &error), ReadOutcome::kCannotReadNow);
      EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test", &error), ReadOutcome::kCannotReadNow);
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), way.outOfDescriptors ? EMFILE : EACCES);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    EXPECT_EQ(log.Count(LogLevel::kError), 1u) << "one line a file and run\n" << log.text();
    EXPECT_TRUE(log.Contains(path + " cannot be read now", "test")) << log.text();
    EXPECT_NE(PropertyList::WriteToFile(path, Value(ValueDictionary{}), PropertyListFormat::Binary), nullptr);

    EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test"), ReadOutcome::kRead);
    ASSERT_NE(out.find("kept"), nullptr);
    EXPECT_EQ(out.find("kept")->intValue(), 7);
  }
  ReleaseHoldsForTesting();
}

TEST(PropertyListTest, ADamagedStoreDictionarySaysWhereItWasKeptOrThatItCouldNotBeMoved) {
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  const std::string path = (dir / "state.plist").string();
  {
    std::ofstream(path) << "not a list";
    CaptureLog log;
    ValueDictionary out;
    EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test"), ReadOutcome::kDamaged);
    EXPECT_TRUE(log.Contains("is damaged", "test")) << log.text();
    EXPECT_TRUE(log.Contains("kept as " + path + ".corrupt", "test")) << log.text();
  }
  // Every name for a copy is taken: the file stays where it is, and the log says it was not moved.
  std::ofstream(path) << "not a list either";
  for (int i = 1; i <= 1000; ++i) std::ofstream(path + ".corrupt." + std::to_string(i));
  CaptureLog log;
  ValueDictionary out;
  EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test"), ReadOutcome::kDamaged);
  EXPECT_TRUE(log.Contains("could not be moved aside", "test")) << log.text();
  EXPECT_FALSE(log.Contains("kept as", "test")) << log.text();
  EXPECT_TRUE(std::filesystem::exists(path));
}

// A binary property list of one dictionary {key: value} whose two strings are UTF-16 text.
std::string Utf16Dictionary(const std::string& keyUnits, const std::string& valueUnits) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const std::string& object :
       {std::string("\xd1\x01\x02"),
        std::string(1, static_cast<char>(0x60 | (keyUnits.size() / 2))) + keyUnits,
        std::string(1, static_cast<char>(0x60 | (valueUnits.size() / 2))) + valueUnits}) {
    offsets.push_back(out.size());
    out += object;
  }
  const size_t table = out.size();
  for (size_t o : offsets) out += static_cast<char>(o);
  out += std::string(6, '\0') + "\x01\x01";
  for (uint64_t v : {uint64_t{3}, uint64_t{0}, uint64_t{table}}) {
    for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  return out;
}

TEST(PropertyListTest, TextWithANulCharacterIsRefusedNotFatal) {
  const std::string a("\0a", 2), nul("\0\0", 2), x("\0x", 2);
  const std::string clean = Utf16Dictionary(a, x);
  Value v;
  ASSERT_EQ(PropertyList::Parse(reinterpret_cast<const uint8_t*>(clean.data()), clean.size(), v), nullptr);
  EXPECT_EQ(v["a"].asString(), "x");

  for (const std::string& doc : {Utf16Dictionary(a + nul, x), Utf16Dictionary(a, x + nul)}) {
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), v);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->code(), PropertyList::kUnreadable);
  }
}

TEST(PropertyListTest, FilesAreWrittenAtomicallyWithTheModeAsked) {
  testsupport::TempDir dir;
  const std::string path = (dir / "prefs.plist").string();
  ASSERT_EQ(PropertyList::WriteToFile(path, SampleTree(), PropertyListFormat::Binary), nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Value back;
  PropertyListFormat format = PropertyListFormat::Xml;
  ASSERT_EQ(PropertyList::ReadFromFile(path, back, &format), nullptr);
  EXPECT_EQ(format, PropertyListFormat::Binary);
  EXPECT_EQ(StrictDiff(SampleTree(), back), "");

  // A refused tree leaves the old file as it was.
  EXPECT_NE(PropertyList::WriteToFile(path, Value(), PropertyListFormat::Xml), nullptr);
  ASSERT_EQ(PropertyList::ReadFromFile(path, back), nullptr);
  EXPECT_EQ(StrictDiff(SampleTree(), back), "");

  ErrorPtr err = PropertyList::ReadFromFile((dir / "missing.plist").string(), back);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), ENOENT);
}

// A store's list reads back at the largest its writer takes, in both formats: the most bytes (a
// file of exactly the bound the writer and the reader are given) and the most values; one byte or
// one value more is refused by the writer, and the file on disk stays as it was.
TEST(PropertyListTest, AStoresListReadsBackAtTheLargestItsWriterTakes) {
  ReleaseHoldsForTesting();
  testsupport::TempDir dir;
  struct Row {
    PropertyListFormat format;
    size_t bound;
  };
  for (const Row& row : {Row{PropertyListFormat::Binary, PropertyList::kMaxFileBytes},
                         Row{PropertyListFormat::Xml, size_t{1} << 20}}) {
    const bool binary = row.format == PropertyListFormat::Binary;
    SCOPED_TRACE(binary ? "binary" : "xml");
    const std::string path = (dir / (binary ? "bytes.plist" : "bytes.xml")).string();
    auto tree = [](size_t size) { return Value(ValueDictionary{{"text", Value(std::string(size, 'a'))}}); };
    auto write = [&](size_t size) {
      return PropertyList::WriteToFile(path, tree(size), row.format, 0600, row.bound) == nullptr;
    };
    // A list grows byte for byte with a long text in it: what it adds is found on one of half the
    // bound (its lengths and offsets then take as many bytes as at the bound).
    Bytes half;
    ASSERT_EQ(PropertyList::Serialize(tree(row.bound / 2), row.format, half), nullptr);
    const size_t size = row.bound - (half.size() - row.bound / 2);
    ASSERT_TRUE(write(size));
    ASSERT_EQ(std::filesystem::file_size(path), row.bound);
    ValueDictionary back;
    ASSERT_EQ(PropertyList::ReadStoreDictionary(path, back, "test", nullptr, row.bound), ReadOutcome::kRead);
    EXPECT_EQ(back.find("text")->asString().size(), size);
    back = {};
    const ErrorPtr over = PropertyList::WriteToFile(path, tree(size + 1), row.format, 0600, row.bound);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->code(), PropertyList::kTooLarge);
    EXPECT_EQ(std::filesystem::file_size(path), row.bound);

    // The most values: the root, a key and an array, and the rest of the bound in the array.
    const std::string wide = (dir / (binary ? "values.plist" : "values.xml")).string();
    auto values = [](size_t elements) {
      return Value(ValueDictionary{{"list", Value(ValueArray(elements, Value(int64_t{7})))}});
    };
    const size_t most = PropertyList::kMaxValues - 3;
    ASSERT_EQ(PropertyList::WriteToFile(wide, values(most), row.format), nullptr);
    ASSERT_EQ(PropertyList::ReadStoreDictionary(wide, back, "test"), ReadOutcome::kRead);
    EXPECT_EQ(back.find("list")->asArray().size(), most);
    const ErrorPtr more = PropertyList::WriteToFile(wide, values(most + 1), row.format);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->code(), PropertyList::kTooDeep);
    ASSERT_EQ(PropertyList::ReadStoreDictionary(wide, back, "test"), ReadOutcome::kRead);
    EXPECT_EQ(back.find("list")->asArray().size(), most);
  }
}

// A list its store could not write back within the file's bound is damaged, though it was read
// within it: text that another writer kept as single bytes takes two a character in ours.
TEST(PropertyListTest, AStoresListThatWouldBeWrittenBackPastItsBoundIsDamaged) {
  ReleaseHoldsForTesting();
  namespace m = testsupport::misreadplist;
  testsupport::TempDir dir;
  const std::string path = (dir / "wide.plist").string();
  const std::string text = std::string(148, 'a') + "\xC3\xA9";  // as single bytes, one character of two
  const std::vector<uint8_t> bytes =
      m::BinaryEntry(m::Ascii("s"), std::string("\x5F\x10", 2) + static_cast<char>(text.size()) + text);
  constexpr size_t kBound = 240;
  ASSERT_LE(bytes.size(), kBound);
  Value read;
  ASSERT_EQ(PropertyList::Parse(bytes.data(), bytes.size(), read), nullptr);
  ASSERT_EQ(read["s"].asString(), text);
  Bytes back;
  ASSERT_EQ(PropertyList::Serialize(read, PropertyListFormat::Binary, back), nullptr);
  ASSERT_GT(back.size(), kBound);

  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ValueDictionary out;
  ErrorPtr error;
  EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test", &error, 2 * kBound), ReadOutcome::kRead);
  CaptureLog log;
  EXPECT_EQ(PropertyList::ReadStoreDictionary(path, out, "test", &error, kBound), ReadOutcome::kDamaged);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), PropertyList::kTooLarge) << error->description();
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(log.Contains(path + " is damaged", "test")) << log.text();
  std::ifstream in(path + ".corrupt", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            bytes);
}

}  // namespace
}  // namespace host
