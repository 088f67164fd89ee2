/*
 * Checks ByteWriter at the byte level: field widths and byte order, range checks, length-prefixed
 * strings, the sticky first error and patching of bytes already written. Most writes go in through
 * Put or a typed method, and Finish() then hands over an Encoded holding either the bytes or an
 * error. Finish() is called on a moved writer, so it has to be the last use; tests that look at a
 * writer midway use bytes(), ok() and error() instead.
 */
#include <gtest/gtest.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/ByteWriter.h"

namespace bundle {
namespace {

using bundletest::B;

TEST(ByteWriterTest, FieldsHaveTheirWidthAndByteOrder) {
  struct Case {
    Field field;
    int64_t value;
    host::Bytes bytes;
  };
  // Values are picked so that a swapped byte order or a lost sign shows: 0x0102 reads differently
  // in each order, and -56 must become 0xC8, which is 256 - 56.
  const Case cases[] = {
      {Field::kU8, 0xAB, B({0xAB})},
      {Field::kI8, -1, B({0xFF})},
      {Field::kI8, -56, B({0xC8})},
      {Field::kU16LE, 0x0102, B({0x02, 0x01})},
      {Field::kI16LE, -2, B({0xFE, 0xFF})},
      {Field::kU16BE, 0x0102, B({0x01, 0x02})},
      {Field::kI16BE, -32768, B({0x80, 0x00})},
      {Field::kU32LE, 0x01020304, B({0x04, 0x03, 0x02, 0x01})},
      {Field::kI32LE, -2, B({0xFE, 0xFF, 0xFF, 0xFF})},
      {Field::kU32BE, 0xA1B2C3D4, B({0xA1, 0xB2, 0xC3, 0xD4})},
      {Field::kI32BE, INT32_MIN, B({0x80, 0x00, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << static_cast<int>(c.field) << " value " << c.value);
    ByteWriter w;
    w.Put(c.field, c.value, "value");
    Encoded e = std::move(w).Finish();
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.bytes, c.bytes);
    // Ties FieldSize to what Put really wrote, so the two cannot drift apart.
    EXPECT_EQ(FieldSize(c.field), c.bytes.size());
  }
}

TEST(ByteWriterTest, TypedWritersAndFloat) {
  ByteWriter w;
  w.U8(1);
  w.I8(-128);
  w.U16LE(0xBEEF);
  w.I16BE(-2);
  w.U32BE(7);
  w.I32LE(-1);
  // IEEE 754 single precision, low byte first: 1.0 is 0x3F800000 and -2.5 is 0xC0200000.
  w.F32LE(1.0f);
  w.F32LE(-2.5f);
  Encoded e = std::move(w).Finish();
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, B({0x01, 0x80, 0xEF, 0xBE, 0xFF, 0xFE, 0,    0,   0, 7, 0xFF, 0xFF, 0xFF, 0xFF,  //
                        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}));
}

TEST(ByteWriterTest, ValuesOutsideTheirFieldAreRefusedNotCut) {
  struct Case {
    Field field;
    int64_t value;
  };
  // Each value lies exactly one step outside its field, so a limit that is off by one would be
  // caught.
  const Case cases[] = {
      {Field::kU8, 256},
      {Field::kU8, -1},
      {Field::kI8, 128},
      {Field::kI8, -129},
      {Field::kU16LE, 65536},
      {Field::kI16LE, 32768},
      {Field::kI16BE, -32769},
      {Field::kU16BE, -1},
      {Field::kU32LE, 1ll << 32},
      {Field::kI32LE, 1ll << 31},
      {Field::kI32BE, -(1ll << 31) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << static_cast<int>(c.field) << " value " << c.value);
    EXPECT_FALSE(FitsField(c.field, c.value));
    ByteWriter w;
    // A good byte goes in first, so the empty result below shows that a failure also drops what
    // was written before it.
    w.U8(9);
    w.Put(c.field, c.value, "module count");
    Encoded e = std::move(w).Finish();
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error->domain(), kBundleErrorDomain);
    EXPECT_EQ(e.error->code(), static_cast<int64_t>(BundleError::kOutOfRange));
    // The last argument of Put has no effect on the bytes, but it must appear in the error text so
    // that a user can tell which value was too large.
    EXPECT_NE(e.error->localizedDescription().find("module count"), std::string::npos);
    EXPECT_TRUE(e.bytes.empty());
  }
}

TEST(ByteWriterTest, StringsCarryOneLengthByteAndStopAt255) {
  {
    ByteWriter w;
    w.String("abc", "name");
    w.String("", "empty");
    Encoded e = std::move(w).Finish();
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e.bytes, B({3, 'a', 'b', 'c', 0}));
  }
  {
    ByteWriter w;
    w.String(std::string(255, 'x'), "name");
    Encoded e = std::move(w).Finish();
    ASSERT_TRUE(e.ok());
    // One length byte plus 255 characters; 255 is the largest length that byte can hold.
    ASSERT_EQ(e.bytes.size(), 256u);
    EXPECT_EQ(e.bytes[0], 255);
  }
  {
    ByteWriter w;
    w.String(std::string(256, 'x'), "entry name");
    Encoded e = std::move(w).Finish();
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error->code(), static_cast<int64_t>(BundleError::kStringTooLong));
    EXPECT_NE(e.error->localizedDescription().find("entry name"), std::string::npos);
  }
}

TEST(ByteWriterTest, FirstErrorWinsAndLaterWritesAreIgnored) {
  ByteWriter w;
  w.U8(1);
  w.Put(Field::kU8, 300, "first");
  w.U8(2);
  w.Put(Field::kI8, 300, "second");
  // The failed write of 300 added nothing, and the valid U8(2) after it was dropped as well. The
  // earlier byte stays visible here, until Finish() is called.
  EXPECT_EQ(w.bytes(), B({1}));
  Encoded e = std::move(w).Finish();
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error->localizedDescription().find("first"), std::string::npos);
}

TEST(ByteWriterTest, PatchRewritesInPlaceAndIsChecked) {
  ByteWriter w;
  w.I32LE(0);
  w.U8(0xAA);
  w.PatchAt(0, Field::kI32LE, 0x11223344, "offset");
  EXPECT_EQ(w.bytes(), B({0x44, 0x33, 0x22, 0x11, 0xAA}));
  // Four bytes from offset 3 would end at 7, but only 5 bytes exist; a patch may not make the
  // buffer grow.
  w.PatchAt(3, Field::kI32LE, 1, "offset");  // would run past the end
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.error()->code(), static_cast<int64_t>(BundleError::kInvalid));

  ByteWriter narrow;
  narrow.U16BE(0);
  // The position is fine here and only the value is wrong, 70000 against a limit of 65535, hence
  // the other error code.
  narrow.PatchAt(0, Field::kU16BE, 70000, "language offset");
  ASSERT_FALSE(narrow.ok());
  EXPECT_EQ(narrow.error()->code(), static_cast<int64_t>(BundleError::kOutOfRange));
}

}  // namespace
}  // namespace bundle
