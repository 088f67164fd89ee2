// The report's field encoder: widths, byte order, string cutting, and the checksum.
#include <gtest/gtest.h>

#include "analytics/OstrelProtocolData.h"
#include "analytics/OstrelUtil.h"

namespace {

using PD = OstrelProtocolData;

// Appends values to a buffer and compares the whole result with bytes written out by hand, so a
// wrong width, a wrong order or a stray byte fails the check. Numbers, times, strings and
// length-prefixed data each have their own test, and the checksum is compared with known values
// last.
host::Bytes Hex(std::initializer_list<int> bytes) {
  host::Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(OstrelProtocolDataTest, NumbersAreBigEndianWithTheirWidths) {
  host::Bytes d;
  PD::appendBoolean(true, d);
  // Values wider than their field lose the high bits: 0x1FF is written as FF, and 0x12345 below as
  // 23 45.
  PD::appendByte(0x1FF, d);
  PD::appendUshort(0x12345, d);
  PD::appendInt(-2, d);
  PD::appendLong(0x0102030405060708LL, d);
  PD::appendFloat(1.0f, d);
  PD::appendDouble(-2.0, d);
  EXPECT_EQ(d, Hex({1, 0xFF, 0x23, 0x45, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 5, 6,
                    7, 8,    0x3F, 0x80, 0,    0,    0xC0, 0,    0, 0, 0, 0, 0, 0}));
}

TEST(OstrelProtocolDataTest, TimestampsAreMillisecondsTruncatedAndAbsentIsZero) {
  host::Bytes d;
  PD::appendTimestamp(1.9999, d);
  PD::appendTimestamp(std::nullopt, d);
  // -0.0015 s is -1.5 ms, cut toward zero to -1, which is eight FF bytes; rounding down would give
  // -2.
  PD::appendTimestamp(-0.0015, d);
  EXPECT_EQ(d, Hex({0, 0, 0, 0, 0,    0,    0x07, 0xCF, 0,    0,    0,    0,
                    0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(PD::timeIntervalFrom(10.0, 11.5), 1500);
  EXPECT_EQ(PD::timeIntervalFrom(std::nullopt, 11.5), 0);
}

// The limit counts UTF-16 units but the length field counts bytes: 253 letters and one emoji make
// 255 units yet 257 bytes, more than one length byte could hold.
TEST(OstrelProtocolDataTest, StringsAreCutTo255Utf16UnitsAtACodePointBoundary) {
  struct Case {
    std::string text;
    size_t bytes;  // length field expected
  } cases[] = {
      {std::string(300, 'a'), 255},
      {"\xC3\xA9", 2},                                    // "é" is one unit of two bytes
      {std::string(254, 'a') + "\xF0\x9F\x98\x80", 254},  // the pair would be units 255 and 256: dropped
      {std::string(253, 'a') + "\xF0\x9F\x98\x80", 257},  // fits exactly
      {std::string(255, 'a') + "\xC3\xA9", 255},
      {"", 0},
  };
  for (const auto& c : cases) {
    host::Bytes d;
    PD::appendString(c.text, d);
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ((d[0] << 8) | d[1], static_cast<int>(c.bytes)) << c.text.size();
    EXPECT_EQ(d.size(), c.bytes + 2);
    EXPECT_EQ(std::string(d.begin() + 2, d.end()), c.text.substr(0, c.bytes));
  }
  host::Bytes missing;
  PD::appendString(std::nullopt, missing);
  EXPECT_EQ(missing, Hex({0, 0}));
}

TEST(OstrelProtocolDataTest, DataFieldsCarryTheirLengthWidths) {
  host::Bytes d;
  PD::appendTinyData(Hex({9}), d);
  PD::appendShortData(Hex({8, 7}), d);
  PD::appendLargeData(Hex({6}), d);
  EXPECT_EQ(d, Hex({1, 9, 0, 2, 8, 7, 0, 0, 0, 1, 6}));
}

TEST(OstrelProtocolDataTest, ChecksumIsTheStandardCrc32) {
  EXPECT_EQ(OstrelUtil::dataChecksum(host::Bytes{'a', 'b', 'c'}), 0x352441C2u);
  // With no input, the CRC's starting value and its final inversion cancel out to 0.
  EXPECT_EQ(OstrelUtil::dataChecksum(host::Bytes{}), 0u);
}

}  // namespace
