// Tests of the pure image decode: every format and header the bundle writer makes decodes to its
// size, format and texels with no GL context; cut-short and lying blocks are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/TexturePackSeeds.h"
#include "tests/support/HeapBytes.h"
#include "tools/bundle/Lzo.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/ImageDecoder.h"

namespace VUZ::Legacy {
namespace {

bundle::TextureImage MakeImage(bundle::PixelFormat format, bundle::ImageHeader header, int w, int h,
                               int mipmaps) {
  bundle::TextureImage image;
  image.format = format;
  image.header = header;
  image.width = w;
  image.height = h;
  image.mipmapCount = mipmaps;
  image.texels.resize(static_cast<size_t>(bundle::ExpectedTexelBytes(image)));
  for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

TEST(ImageDecoderTest, EveryWrittenFormatDecodesToItsSizeFormatAndTexels) {
  using F = bundle::PixelFormat;
  using H = bundle::ImageHeader;
  struct Case {
    F format;
    H header;
    int w, h, mipmaps;
    bundle::BlockStorage storage;
  } cases[] = {
      {F::kRGB565, H::kOwn, 5, 3, 0, bundle::BlockStorage::kCompressed},
      {F::kRGBA8888, H::kOwn, 4, 4, 0, bundle::BlockStorage::kStored},
      {F::kRGBA5551, H::kGpu, 3, 7, 0, bundle::BlockStorage::kCompressed},
      {F::kPVRTC4, H::kGpu, 8, 8, 3, bundle::BlockStorage::kStored},
      {F::kPVRTC2, H::kGpu, 16, 8, 1, bundle::BlockStorage::kCompressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const bundle::TextureImage image = MakeImage(c.format, c.header, c.w, c.h, c.mipmaps);
    const bundle::Encoded block = bundle::EncodeImageBlock(image, c.storage);
    ASSERT_TRUE(block.ok());
    DecodedImage decoded;
    std::string error;
    size_t consumed = 0;
    ASSERT_TRUE(
        ImageDecoder::DecodeBlock(block.bytes.data(), block.bytes.size(), 0, &decoded, &consumed, &error))
        << error;
    EXPECT_EQ(consumed, block.bytes.size());
    EXPECT_EQ(decoded.code, static_cast<int>(c.format));
    EXPECT_EQ(decoded.width, c.w);
    EXPECT_EQ(decoded.height, c.h);
    EXPECT_EQ(decoded.mipmaps, c.mipmaps);
    const std::vector<uint8_t> texels(decoded.payload.begin() + static_cast<long>(decoded.texelOffset),
                                      decoded.payload.end());
    EXPECT_EQ(texels, image.texels);
  }
}

TEST(ImageDecoderTest, AnUnknownFormatIsReadAsTheDefaultWithANote) {
  // Own header: int32 9, format code 9, 2 x 2; then 2 x 2 texels of 4 bytes.
  std::vector<uint8_t> own = {9, 0, 0, 0, 9, 2, 0, 2, 0};
  own.resize(own.size() + 16, 0x5A);
  // GPU header: pixel type 0x77 (none), 2 x 2, no mipmaps, then 16 bytes of texels.
  std::vector<uint8_t> gpu(52, 0);
  gpu[0] = 52;
  gpu[4] = 2;
  gpu[8] = 2;
  gpu[16] = 0x77;
  gpu[20] = 16;
  gpu.resize(gpu.size() + 16, 0x5A);
  for (const auto& [payload, note] :
       {std::pair{own, "unknown pixel format code 9"}, std::pair{gpu, "unknown pixel type 0x77"}}) {
    SCOPED_TRACE(note);
    const bundle::Encoded packed = bundle::LzoStore(payload.data(), payload.size());
    ASSERT_TRUE(packed.ok());
    DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(ImageDecoder::DecodePayload(packed.bytes.data(), packed.bytes.size(),
                                            static_cast<uint32_t>(payload.size()), 0, &decoded, &error))
        << error;
    EXPECT_EQ(decoded.width, 2);
    EXPECT_NE(decoded.note.find(note), std::string::npos) << decoded.note;
    EXPECT_NE(decoded.note.find("32-bit RGBA"), std::string::npos);
  }
}

TEST(ImageDecoderTest, CutShortOrLyingBlocksAreRefusedWithAReason) {
  const bundle::Encoded block =
      bundle::EncodeImageBlock(MakeImage(bundle::PixelFormat::kRGBA4444, bundle::ImageHeader::kOwn, 4, 4, 0),
                               bundle::BlockStorage::kStored);
  ASSERT_TRUE(block.ok());
  std::vector<uint8_t> bytes = block.bytes;
  DecodedImage decoded;
  std::string error;
  EXPECT_FALSE(ImageDecoder::DecodeBlock(bytes.data(), 10, 0, &decoded, nullptr, &error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  EXPECT_FALSE(ImageDecoder::DecodeBlock(bytes.data(), bytes.size() - 1, 0, &decoded, nullptr, &error));
  EXPECT_NE(error.find("does not fit"), std::string::npos);
  // The block header states one byte more of payload than its stream holds.
  std::vector<uint8_t> lying = bytes;
  lying[8] = static_cast<uint8_t>(lying[8] + 1);
  EXPECT_FALSE(ImageDecoder::DecodeBlock(lying.data(), lying.size(), 0, &decoded, nullptr, &error));
  EXPECT_NE(error.find("corrupt LZO"), std::string::npos);
  EXPECT_TRUE(decoded.payload.empty()) << "nothing is handed out on failure";
}

// The peek reads the header the whole decode reads, from no more than the block's first bytes:
// pictures whose streams open with a long literal run (noise), a long match (one colour) or
// nothing but literals (stored), in every header kind.
TEST(ImageDecoderTest, APeekReadsTheDecodedHeaderFromTheBlocksFirstBytes) {
  using F = bundle::PixelFormat;
  using H = bundle::ImageHeader;
  struct Case {
    const char* name;
    F format;
    H header;
    int w, h, mipmaps;
    bundle::BlockStorage storage;
    int fill;  // 0: the test pattern, 1: noise, 2: one colour
  } cases[] = {
      {"565 own", F::kRGB565, H::kOwn, 5, 3, 0, bundle::BlockStorage::kCompressed, 0},
      {"8888 own stored", F::kRGBA8888, H::kOwn, 4, 4, 0, bundle::BlockStorage::kStored, 0},
      {"5551 gpu", F::kRGBA5551, H::kGpu, 3, 7, 0, bundle::BlockStorage::kCompressed, 0},
      {"pvrtc4 stored", F::kPVRTC4, H::kGpu, 8, 8, 3, bundle::BlockStorage::kStored, 0},
      {"pvrtc2", F::kPVRTC2, H::kGpu, 16, 8, 1, bundle::BlockStorage::kCompressed, 0},
      {"noise", F::kRGBA8888, H::kOwn, 512, 512, 0, bundle::BlockStorage::kCompressed, 1},
      {"noise gpu", F::kRGBA4444, H::kGpu, 256, 512, 0, bundle::BlockStorage::kCompressed, 1},
      {"noise stored", F::kRGBA8888, H::kOwn, 300, 200, 0, bundle::BlockStorage::kStored, 1},
      {"one colour", F::kRGBA8888, H::kOwn, 1024, 1024, 0, bundle::BlockStorage::kCompressed, 2},
      {"one colour gpu", F::kRGB565, H::kGpu, 1024, 512, 0, bundle::BlockStorage::kCompressed, 2},
  };
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle::TextureImage image = MakeImage(c.format, c.header, c.w, c.h, c.mipmaps);
    for (uint8_t& texel : image.texels) {
      seed = seed * 1103515245u + 12345u;
      if (c.fill == 1) texel = static_cast<uint8_t>(seed >> 24);
      if (c.fill == 2) texel = 0x7C;
    }
    const bundle::Encoded block = bundle::EncodeImageBlock(image, c.storage);
    ASSERT_TRUE(block.ok());
    DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(
        ImageDecoder::DecodeBlock(block.bytes.data(), block.bytes.size(), 2, &decoded, nullptr, &error))
        << error;
    const size_t first = ImageDecoder::PeekBytes(block.bytes.size(), decoded.unpackedLength);
    ASSERT_LE(first, block.bytes.size());
    if (block.bytes.size() > 64 * 1024) {
      EXPECT_LT(first, block.bytes.size() / 8) << "a peek of a large block reads its first bytes only";
    }
    DecodedImage peeked;
    size_t blockLength = 0;
    ASSERT_TRUE(ImageDecoder::PeekBlock(block.bytes.data(), first, 2, &peeked, &blockLength, &error))
        << error;
    EXPECT_EQ(blockLength, block.bytes.size());
    EXPECT_EQ(peeked.code, decoded.code);
    EXPECT_EQ(peeked.width, decoded.width);
    EXPECT_EQ(peeked.height, decoded.height);
    EXPECT_EQ(peeked.mipmaps, decoded.mipmaps);
    EXPECT_EQ(peeked.bitsPerPixel, decoded.bitsPerPixel);
    EXPECT_EQ(peeked.compressedSize, decoded.compressedSize);
    EXPECT_EQ(peeked.texelOffset, decoded.texelOffset);
    EXPECT_EQ(peeked.unpackedLength, decoded.payload.size());
    EXPECT_EQ(peeked.DecodedBytes(), decoded.DecodedBytes());
    EXPECT_TRUE(peeked.payload.empty());
    // A 16-bit picture weighs its texels as 32-bit RGBA, more than its payload.
    EXPECT_EQ(peeked.DecodedBytes(),
              std::max<uint64_t>(decoded.payload.size(),
                                 static_cast<uint64_t>(c.w) * static_cast<uint64_t>(c.h) * 4));
    // The header's own bytes cut short.
    EXPECT_FALSE(ImageDecoder::PeekBlock(block.bytes.data(), 20, 2, &peeked, nullptr, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
  }
}

// A stream that follows the picture header with one match over the whole picture (the length
// field of which is a long run of zero bytes, one for every 255 bytes it yields), as a compressor
// other than ours may write it: the peek still finds the header in the bytes it reads.
TEST(ImageDecoderTest, APeekReadsPastTheLengthOfAMatchOverTheWholePicture) {
  constexpr int kSide = 1024;
  // The own header: format 3 (32-bit RGBA), 1024 x 1024.
  const std::vector<uint8_t> payload = {9, 0, 0, 0, 3, 0, kSide >> 8, 0, kSide >> 8};
  const uint32_t length = 9 + kSide * kSide * 4;
  // A literal run of the header and one texel, then a match 4 bytes back over the rest.
  std::vector<uint8_t> stream = {17 + 13};
  stream.insert(stream.end(), payload.begin(), payload.end());
  stream.insert(stream.end(), {0x7C, 0x7C, 0x7C, 0x7C});
  const uint32_t rest = length - 13;  // bytes the match yields: its field + 2
  const uint32_t field = rest - 2 - 31;
  stream.push_back(0x20);
  stream.insert(stream.end(), field / 255 - (field % 255 == 0 ? 1 : 0), 0);
  stream.push_back(static_cast<uint8_t>(field % 255 == 0 ? 255 : field % 255));
  stream.insert(stream.end(), {3 << 2, 0});   // 4 bytes back, no literals after it
  stream.insert(stream.end(), {0x11, 0, 0});  // the end of the stream
  std::vector<uint8_t> block = {0, 0, 0, 0};
  const uint32_t blockLength = static_cast<uint32_t>(16 + stream.size());
  for (uint32_t v : {blockLength, length, 0u})
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
  block.insert(block.end(), stream.begin(), stream.end());
  DecodedImage decoded;
  std::string error;
  ASSERT_TRUE(ImageDecoder::DecodeBlock(block.data(), block.size(), 2, &decoded, nullptr, &error)) << error;
  ASSERT_EQ(decoded.width, kSide);
  EXPECT_EQ(decoded.payload.back(), 0x7C);
  DecodedImage peeked;
  const size_t first = ImageDecoder::PeekBytes(block.size(), length);
  ASSERT_TRUE(ImageDecoder::PeekBlock(block.data(), first, 2, &peeked, nullptr, &error)) << error;
  EXPECT_EQ(peeked.width, kSide);
  EXPECT_EQ(peeked.height, kSide);
  EXPECT_EQ(peeked.DecodedBytes(), decoded.DecodedBytes());
}

// Streams put down instruction by instruction (the fuzz targets' seeds of texture packs): the
// picture header comes out of each kind of LZO instruction that can reach it, long lengths among
// them (matches over the whole picture that start inside the header, a long first literal run), the
// far kinds after it. Each block decodes whole, and the peek reads the header the decode reads from
// the block's first bytes alone.
TEST(ImageDecoderTest, APeekReadsTheHeaderWhicheverInstructionsUnpackIt) {
  const std::vector<host::Bytes> blocks = texturepackfuzz::InstructionBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const host::Bytes& block = blocks[i];
    ASSERT_FALSE(block.empty()) << "the writer refused the stream";
    DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(ImageDecoder::DecodeBlock(block.data(), block.size(), 2, &decoded, nullptr, &error)) << error;
    const size_t first = ImageDecoder::PeekBytes(block.size(), decoded.unpackedLength);
    DecodedImage peeked;
    ASSERT_TRUE(ImageDecoder::PeekBlock(block.data(), first, 2, &peeked, nullptr, &error)) << error;
    EXPECT_EQ(peeked.code, decoded.code);
    EXPECT_EQ(peeked.width, decoded.width);
    EXPECT_EQ(peeked.height, decoded.height);
    EXPECT_EQ(peeked.texelOffset, decoded.texelOffset);
    EXPECT_EQ(peeked.DecodedBytes(), decoded.DecodedBytes());
  }
}

// The stream writer refuses what a stream cannot hold at that point, and says so.
TEST(ImageDecoderTest, TheLzoStreamWriterRefusesAnInstructionItsStreamCannotTake) {
  struct Case {
    const char* name;
    std::function<void(bundle::LzoStreamWriter&)> write;
  };
  const Case cases[] = {
      {"a match first", [](bundle::LzoStreamWriter& w) { w.M3(1, 4); }},
      {"a match before the output",
       [](bundle::LzoStreamWriter& w) {
         w.Literals({1, 2, 3, 4}).M2(5, 3);
       }},
      {"two literal runs in a row",
       [](bundle::LzoStreamWriter& w) {
         w.Literals({1, 2, 3, 4}).Literals({5, 6, 7, 8});
       }},
      {"a near M1 after a literal run",
       [](bundle::LzoStreamWriter& w) {
         w.Literals({1, 2, 3, 4}).M1(2);
       }},
      {"an M2 of 9 bytes",
       [](bundle::LzoStreamWriter& w) {
         w.Literals({1, 2, 3, 4}).M2(4, 9);
       }},
      {"an M4 from nearby",
       [](bundle::LzoStreamWriter& w) {
         w.Literals({1, 2, 3, 4}).M4(4, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle::LzoStreamWriter w;
    c.write(w);
    const bundle::Encoded stream = w.Finish();
    EXPECT_FALSE(stream.ok());
  }
}

// A block that states a payload far larger than its stream could ever unpack to (the largest a
// block may state, from a few dozen bytes) is refused before a byte of it is allocated.
TEST(ImageDecoderTest, ALengthItsStreamCannotHoldIsRefusedBeforeItIsAllocated) {
  const bundle::Encoded block =
      bundle::EncodeImageBlock(MakeImage(bundle::PixelFormat::kRGBA8888, bundle::ImageHeader::kOwn, 4, 4, 0),
                               bundle::BlockStorage::kStored);
  ASSERT_TRUE(block.ok());
  std::vector<uint8_t> lying = block.bytes;
  const uint32_t stated = ImageDecoder::kMaxUnpackedLength;
  for (int i = 0; i < 4; ++i) lying[8 + i] = static_cast<uint8_t>(stated >> (8 * i));
  DecodedImage decoded;
  std::string error;
  const testsupport::HeapPeak heap;
  EXPECT_FALSE(ImageDecoder::DecodeBlock(lying.data(), lying.size(), 0, &decoded, nullptr, &error));
  EXPECT_NE(error.find("more than a"), std::string::npos) << error;
  EXPECT_LT(heap.Peak(), 1024u * 1024) << "the stated length was allocated";
  EXPECT_FALSE(ImageDecoder::PeekBlock(lying.data(), lying.size(), 0, &decoded, nullptr, &error));
  EXPECT_NE(error.find("more than a"), std::string::npos) << error;
}

}  // namespace
}  // namespace VUZ::Legacy
