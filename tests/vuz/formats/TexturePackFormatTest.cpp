// Tests of the shared format description: the byte reader stops at the end and stays stopped,
// and the texture pack layout read with it matches what the bundle writer writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/bundle/TexturePack.h"
#include "vuz/formats/ByteReader.h"
#include "vuz/formats/TexturePackFormat.h"

namespace {

using VUZ::Formats::ByteReader;
namespace format = VUZ::Formats::TexturePack;

// The five reads consume the ten bytes exactly, so the next read finds nothing left and the
// reader's permanent failure can be checked.
TEST(ByteReaderTest, ReadsEachWidthAndByteOrderAndFailsForGoodAtTheEnd) {
  // Split as 01, then 34 12 low byte first, 12 34 high byte first, 78 56 34 12 low byte first, and
  // FF, which is -1 as a signed byte.
  const std::vector<uint8_t> bytes = {0x01, 0x34, 0x12, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12, 0xFF};
  ByteReader reader(bytes.data(), bytes.size());
  uint8_t u8 = 0;
  uint16_t le = 0, be = 0;
  uint32_t u32 = 0;
  int8_t i8 = 0;
  ASSERT_TRUE(reader.U8(u8) && reader.U16LE(le) && reader.U16BE(be) && reader.U32LE(u32) && reader.I8(i8));
  EXPECT_EQ(u8, 1);
  EXPECT_EQ(le, 0x1234);
  EXPECT_EQ(be, 0x1234);
  EXPECT_EQ(u32, 0x12345678u);
  EXPECT_EQ(i8, -1);
  EXPECT_EQ(reader.remaining(), 0u);
  uint32_t untouched = 7;
  // A failed read must leave its output alone, so the 7 set beforehand has to survive.
  EXPECT_FALSE(reader.U32LE(untouched));
  EXPECT_EQ(untouched, 7u);
  EXPECT_FALSE(reader.ok());
  // Position 0 lies inside the data, so only the earlier failure can make this seek fail.
  EXPECT_FALSE(reader.Seek(0)) << "a failed reader stays failed";
}

TEST(ByteReaderTest, ASkipOrSliceLongerThanWhatIsLeftFailsWithoutMoving) {
  const std::vector<uint8_t> bytes(6, 0);
  ByteReader reader(bytes.data(), bytes.size());
  const uint8_t* slice = nullptr;
  EXPECT_TRUE(reader.Skip(2));
  // Four bytes are left after the skip, so a slice of five fails, the position stays at 2 and the
  // pointer stays null.
  EXPECT_FALSE(reader.Bytes(5, slice));
  EXPECT_EQ(slice, nullptr);
  EXPECT_EQ(reader.pos(), 2u);
  int32_t value = 0;
  // A four-byte read from offset 3 would end at 7, past the six bytes. SIZE_MAX guards against a
  // bounds check that adds 4 and wraps round to 3. Offset 2 ends exactly at 6 and is allowed.
  EXPECT_FALSE(ByteReader::I32LEAt(bytes.data(), bytes.size(), 3, value));
  EXPECT_FALSE(ByteReader::I32LEAt(bytes.data(), bytes.size(), SIZE_MAX, value));
  EXPECT_TRUE(ByteReader::I32LEAt(bytes.data(), bytes.size(), 2, value));
}

TEST(TexturePackFormatTest, TheWritersPackReadsBackThroughTheSharedLayout) {
  bundle::TexturePackDescription pack;
  bundle::TextureEntry entry;
  entry.name = "bird.png";
  entry.image.format = bundle::PixelFormat::kRGBA4444;
  entry.image.header = bundle::ImageHeader::kGpu;
  entry.image.width = 4;
  entry.image.height = 2;
  entry.image.texels.assign(static_cast<size_t>(bundle::ExpectedTexelBytes(entry.image)), 0xAB);
  pack.entries.push_back(entry);
  const bundle::Encoded encoded = bundle::EncodeTexturePack(pack);
  ASSERT_TRUE(encoded.ok());

  ByteReader reader(encoded.bytes.data(), encoded.bytes.size());
  uint8_t count = 0, nameLength = 0;
  int32_t unused = -1, offset = 0;
  ASSERT_TRUE(reader.U8(count) && reader.I32LE(unused) && reader.I32LE(offset) && reader.U8(nameLength));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(nameLength, 8);
  ASSERT_TRUE(reader.Seek(static_cast<size_t>(offset)));
  int32_t blockLength = 0;
  // The block length counts from the block's own start. With a single entry, offset plus length
  // must therefore land on the end of the pack.
  ASSERT_TRUE(ByteReader::I32LEAt(encoded.bytes.data(), encoded.bytes.size(),
                                  static_cast<size_t>(offset) + format::kBlockLengthAt, blockLength));
  EXPECT_EQ(static_cast<size_t>(offset + blockLength), encoded.bytes.size());

  EXPECT_EQ(format::FormatOfGpuPixelType(format::GpuPixelType(format::PixelFormat::kPVRTC2)),
            format::PixelFormat::kPVRTC2);
  // A pixel type that the table does not know falls back to RGBA8888.
  EXPECT_EQ(format::FormatOfGpuPixelType(0x77), format::PixelFormat::kRGBA8888);
  // One texel at 2 bits would need less than a byte, but a compressed level has a minimum of 32
  // bytes. Above the minimum the size is plain arithmetic: 32 x 16 x 4 / 8 = 256.
  EXPECT_EQ(format::CompressedLevelSize(1, 1, 2), 32u);
  EXPECT_EQ(format::CompressedLevelSize(32, 16, 4), 256u);
}

}  // namespace
