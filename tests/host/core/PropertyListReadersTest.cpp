// The property-list readers against bytes from outside: lists whose lengths, counts, offsets and
// references are integers of any width read as they are or are refused whole, never sized by what
// the bytes only claim; lists that expand past the bounds behind wide counts; what the writers could
// not write back as it was read (a UID, a set, text XML cannot hold); NaN, which reads back as the
// one NaN in both formats; XML that is not well-formed; and a refused date named as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "tests/host/core/StrictValue.h"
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
// as integer objects even where the marker would hold them) reads as the tree it lays out.
TEST(PropertyListReadersTest, CountsOffsetsAndReferencesOfEveryWidthRead) {
  for (int count : {1, 2, 4, 8, 16}) {
    for (int offset : {1, 2, 4, 8, 16}) {
      for (int reference : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(testing::Message()
                     << "count " << count << ", offset " << offset << ", reference " << reference);
        const Value tree = offset == 1 ? SmallTree() : WidthsTree();
        const std::vector<uint8_t> bytes =
            testsupport::BinaryPlistWithWidths(tree, {count, offset, reference});
        ASSERT_FALSE(bytes.empty());
        Value read;
        ErrorPtr err = ParseBytes(bytes, read);
        ASSERT_EQ(err, nullptr) << err->description();
        EXPECT_EQ(StrictDiff(tree, read), "");
      }
    }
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
       misread("a key k\\0 whose length is a 16-byte integer, binary (libplist aborts the process)"),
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
// bytes; within that, the forms writers write read as they are.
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
      "\xEF\xBB\xBF<plist><true/></plist>",
  };
  for (const char* body : refused) {
    SCOPED_TRACE(body);
    const std::string doc = std::string(body).rfind("<?", 0) == 0 || body[0] == ' ' || body[0] == '\xEF'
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
  };
  for (const auto& row : taken) {
    SCOPED_TRACE(row.doc);
    Value out;
    ErrorPtr err = PropertyList::Parse(reinterpret_cast<const uint8_t*>(row.doc.data()), row.doc.size(), out);
    ASSERT_EQ(err, nullptr) << err->description();
    EXPECT_EQ(StrictDiff(row.read, out), "") << out.description();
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
