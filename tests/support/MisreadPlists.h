// Property lists that a lenient reader reads as other than they are (or aborts on), so that a store which
// kept what it read would write back a different list and lose what the file held: keys that merge
// (lone UTF-16 halves dropped, a key cut at a NUL, a key named twice), text that changes, also
// behind lengths written as 16-byte integers, integers read as other numbers (outside int64, or in
// octal after a leading zero), a UID and a set (read as an integer and an array), XML reals, dates
// and data whose text no writer writes (read as some other value). Each is a small dictionary in the binary
// or the XML format, built here byte for byte (the writer makes none of them). Every reader takes them for
// damage. Shared by the property-list and store suites and the start of the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/HostilePlists.h"

namespace testsupport {

struct MisreadPlist {
  std::string name;  // what the list holds, the format, and what a lenient reader would read
  std::vector<uint8_t> bytes;
};

namespace misreadplist {

// A binary property list of `objects` (each already encoded: marker and contents), the first the
// root, with one-byte offsets and references (the whole list under 256 bytes).
inline std::vector<uint8_t> BinaryPlist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(out.size());
    out += object;
  }
  const size_t table = out.size();
  for (size_t offset : offsets) out += static_cast<char>(offset);
  out += std::string(6, '\0') + "\x01\x01";
  for (uint64_t v : {uint64_t{objects.size()}, uint64_t{0}, uint64_t{table}}) {
    for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Object encodings: UTF-16 text of big-endian units, ASCII text, one-byte and 16-byte integers,
// and a dictionary of two entries (keys objects 1 and 2, values 3 and 4).
inline std::string Utf16(const std::vector<uint16_t>& units) {
  std::string out(1, static_cast<char>(0x60 | units.size()));
  for (uint16_t u : units) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xff);
  }
  return out;
}
inline std::string Ascii(const std::string& text) {
  return std::string(1, static_cast<char>(0x50 | text.size())) + text;
}
inline std::string SmallInt(uint8_t v) {
  return std::string("\x10", 1) + static_cast<char>(v);
}
inline std::string Int128(uint64_t high, uint64_t low) {
  std::string out(1, '\x14');
  for (uint64_t half : {high, low}) {
    for (int i = 7; i >= 0; --i) out += static_cast<char>((half >> (8 * i)) & 0xff);
  }
  return out;
}
inline const std::string kTwoEntries("\xD2\x01\x02\x03\x04", 5);

// {key: value} in binary: the dictionary, its key and its value.
inline std::vector<uint8_t> BinaryEntry(const std::string& key, const std::string& value) {
  return BinaryPlist({std::string("\xD1\x01\x02", 3), key, value});
}

// An XML property list of one dictionary whose entries are `body`.
inline std::vector<uint8_t> XmlDictionary(const std::string& body) {
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                          body + "</dict>\n</plist>\n";
  return std::vector<uint8_t>(doc.begin(), doc.end());
}
inline std::vector<uint8_t> XmlInteger(const std::string& text) {
  return XmlDictionary("\t<key>n</key>\n\t<integer>" + text + "</integer>\n");
}
// {n: <element>text</element>} in XML: a real, a date or data.
inline std::vector<uint8_t> XmlLeaf(const std::string& element, const std::string& text) {
  return XmlDictionary("\t<key>n</key>\n\t<" + element + ">" + text + "</" + element + ">\n");
}

}  // namespace misreadplist

inline std::vector<MisreadPlist> MisreadPlists() {
  namespace m = misreadplist;
  using std::string;
  return {
      {"keys k\\uD800 and k\\uDC00, binary (both read as k)",
       m::BinaryPlist({m::kTwoEntries, m::Utf16({'k', 0xD800}), m::Utf16({'k', 0xDC00}), m::SmallInt(1),
                       m::SmallInt(2)})},
      {"a high surrogate before a letter, binary (dropped)",
       m::BinaryEntry(m::Ascii("s"), m::Utf16({0xD83D, 'b'}))},
      {"a lone low surrogate, binary (dropped)", m::BinaryEntry(m::Ascii("s"), m::Utf16({'a', 0xDE00}))},
      {"a key named twice, binary (the last value kept)",
       m::BinaryPlist({string("\xD2\x01\x01\x02\x03", 5), m::Ascii("k"), m::SmallInt(1), m::SmallInt(2)})},
      {"a key k\\0 whose length is a 16-byte integer, binary (aborts a reader that trusts the length)",
       hostileplist::FromHex(
           "62706c6973743030d101026f1400000000000000000000000000000002006b000009080b21000000"
           "0000000101000000000000000300000000000000000000000000000022")},
      {"text a\\0b whose length is a 16-byte integer, binary (read as a)",
       hostileplist::FromHex("62706c69737430305f140000000000000000000000000000000361006208000000000000010100"
                             "000000000000010000000000000000000000000000001d")},
      {"text k\\uD800 whose length is a 16-byte integer, binary (read as k)",
       hostileplist::FromHex("62706c69737430306f1400000000000000000000000000000002006bd8000800000000000001010"
                             "0000000000000010000000000000000000000000000001e")},
      {"a UID, binary (read as an integer)", m::BinaryEntry(m::Ascii("u"), string("\x80\x05", 2))},
      {"a set, binary (read as an array)",
       m::BinaryPlist({string("\xD1\x01\x02", 3), m::Ascii("s"), string("\xC1\x03", 2), m::SmallInt(1)})},
      {"2^64 + 5 in 16 bytes, binary (read as 5)", m::BinaryEntry(m::Ascii("n"), m::Int128(1, 5))},
      {"2^64 - 1 in 16 bytes, binary (read as -1)",
       m::BinaryEntry(m::Ascii("n"), m::Int128(0, ~uint64_t{0}))},
      {"-2^64 in 16 bytes, binary (read as 0)", m::BinaryEntry(m::Ascii("n"), m::Int128(~uint64_t{0}, 0))},
      {"keys a\\0x and a\\0y, XML (both read as a)",
       m::XmlDictionary("\t<key>" + string("a\0x", 3) + "</key>\n\t<integer>1</integer>\n\t<key>" +
                        string("a\0y", 3) + "</key>\n\t<integer>2</integer>\n")},
      {"a key a\\0x, XML (read as a)",
       m::XmlDictionary("\t<key>" + string("a\0x", 3) + "</key>\n\t<integer>1</integer>\n")},
      {"a key named twice, XML (the last value kept)",
       m::XmlDictionary("\t<key>k</key>\n\t<integer>1</integer>\n\t<key>k</key>\n\t<integer>2</integer>\n")},
      {"a key named twice, once by a character reference, XML",
       m::XmlDictionary(
           "\t<key>k</key>\n\t<integer>1</integer>\n\t<key>&#107;</key>\n\t<integer>2</integer>\n")},
      {"18446744073709551615, XML (read as -1)", m::XmlInteger("18446744073709551615")},
      {"9223372036854775808, XML (read as -2^63)", m::XmlInteger("9223372036854775808")},
      {"-9223372036854775809, XML (read as 2^63 - 1)", m::XmlInteger("-9223372036854775809")},
      {"99999999999999999999999, XML (read as -1)", m::XmlInteger("99999999999999999999999")},
      {"12ab, XML (read as 12)", m::XmlInteger("12ab")},
      {"0x10, XML (read as 16)", m::XmlInteger("0x10")},
      {"071512, XML (read as octal, 29514)", m::XmlInteger("071512")},
      {"-010, XML (read as octal, -8)", m::XmlInteger("-010")},
      {"an empty integer, XML (read as 0)", m::XmlInteger("")},
      {"an integer without content, XML (read as 0)", m::XmlDictionary("\t<key>n</key>\n\t<integer/>\n")},
      {"keys a\\r and a\\n, XML (both read as a\\n, as XML reads a line end)",
       [] {
         const std::string doc = "<dict><key>a\r</key><true/><key>a\n</key><true/></dict>";
         return std::vector<uint8_t>(doc.begin(), doc.end());
       }()},
      {"a real 12ab, XML (read as 12)", m::XmlLeaf("real", "12ab")},
      {"a real 1,5, XML (read as 1)", m::XmlLeaf("real", "1,5")},
      {"a real abc, XML (read as 0)", m::XmlLeaf("real", "abc")},
      {"a real 0x10, XML (read as 16)", m::XmlLeaf("real", "0x10")},
      {"a real 1e999, XML (read as infinity)", m::XmlLeaf("real", "1e999")},
      {"a real without content, XML (read as 0)", m::XmlDictionary("\t<key>n</key>\n\t<real/>\n")},
      {"a date bad, XML (read as 1970-01-01)", m::XmlLeaf("date", "bad")},
      {"a date 2001-02-30, XML (read as March 2)", m::XmlLeaf("date", "2001-02-30T00:00:00Z")},
      {"a date at +02:00, XML (the offset ignored)", m::XmlLeaf("date", "2001-01-01T00:00:00+02:00")},
      {"a date of seven fraction digits, XML (the fraction dropped)",
       m::XmlLeaf("date", "2001-01-01T00:00:00.1234567Z")},
      {"a date of thirty fraction digits, XML (the fraction dropped)",
       m::XmlLeaf("date", "2001-01-01T00:00:00." + string(30, '6') + "Z")},
      {"data !!!!, XML (read as no bytes)", m::XmlLeaf("data", "!!!!")},
      {"data AAE=C, XML (read as 00 01)", m::XmlLeaf("data", "AAE=C")},
      {"data AAF=, XML (bits left over, read as 00 01)", m::XmlLeaf("data", "AAF=")},
  };
}

}  // namespace testsupport
