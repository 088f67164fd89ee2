/*
 * Checks the texture pack encoder from both ends: some expected bytes are worked out by hand, and
 * image blocks are also unpacked again with the LZO library. Three layers are covered, each
 * wrapped by the next: EncodeImagePayload puts a header before the texels, EncodeImageBlock puts
 * that payload in an LZO1X stream behind a 16-byte block header, and EncodeTexturePack puts a
 * directory before the blocks. Unpack reverses the middle layer, so a test can compare payloads
 * without fixing the compressor's exact output. The tests share no state and run in any order.
 */
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/TexturePack.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Cat;
using bundletest::Code;
using bundletest::ErrorCode;
using bundletest::I32LEAt;
using bundletest::Slice;

// Reads the image block at offset as the engine does: header, then LZO1X into U bytes.
host::Bytes Unpack(const host::Bytes& file, size_t offset) {
  // The block length counts its own 16-byte header, so the LZO stream is blockLength - 16 bytes
  // long; the payload length is the size after decompression.
  int32_t blockLength = I32LEAt(file, offset + 4);
  int32_t payloadLength = I32LEAt(file, offset + 8);
  EXPECT_GE(blockLength, 16);
  EXPECT_LE(offset + blockLength, file.size());
  // EXPECT lets the function run on, and ASSERT cannot be used in a function that returns a value,
  // so the bounds are tested again before any pointer is formed. The test against 16 comes first
  // because a negative length would wrap in the unsigned sum after it.
  if (blockLength < 16 || offset + blockLength > file.size() || payloadLength < 0) return {};
  host::Bytes out(payloadLength);
  // Goes in as the capacity of the output and comes back as the bytes written. A stream longer
  // than the stated payload makes the decompressor return an error, and a shorter one shows in the
  // comparison with out.size().
  lzo_uint outLength = out.size();
  int rc =
      lzo1x_decompress_safe(file.data() + offset + 16, blockLength - 16, out.data(), &outLength, nullptr);
  EXPECT_EQ(rc, LZO_E_OK);
  EXPECT_EQ(outLength, out.size());
  return out;
}

// Sets only the sides and four bytes per texel, leaving format, header and mipmap count at their
// defaults. The cases below change one property at a time from this valid picture.
TextureImage Rgba(int w, int h) {
  TextureImage image;
  image.width = w;
  image.height = h;
  image.texels.assign(static_cast<size_t>(w) * h * 4, 0x7F);
  return image;
}

TEST(TexturePackTest, HandWorkedPackWithOwnAndGpuHeaders) {
  TexturePackDescription pack;
  TextureEntry own;
  own.name = "a.png";
  own.image.format = PixelFormat::kRGBA8888;
  own.image.header = ImageHeader::kOwn;
  own.image.width = 2;
  own.image.height = 1;
  own.image.texels = B({1, 2, 3, 4, 5, 6, 7, 8});
  own.storage = BlockStorage::kStored;
  TextureEntry gpu;
  gpu.name = TwinName(own.name);
  gpu.image.format = PixelFormat::kRGB565;
  gpu.image.header = ImageHeader::kGpu;
  gpu.image.width = 4;
  gpu.image.height = 2;
  // 4 x 2 texels of 2 bytes make 16 bytes, all different, so a shifted or reordered copy would
  // show.
  for (int i = 0; i < 16; ++i) gpu.image.texels.push_back(static_cast<uint8_t>(0xA0 + i));
  gpu.storage = BlockStorage::kCompressed;
  pack.entries = {own, gpu};

  Encoded e = EncodeTexturePack(pack);
  ASSERT_TRUE(e.ok()) << e.error->description();
  const host::Bytes& f = e.bytes;

  // Directory: count, then (unused, offset, name) per entry; blocks start at 1 + 14 + 17 = 32.
  const host::Bytes directory = Cat({B({2}),                                            //
                                     B({0, 0, 0, 0, 32, 0, 0, 0, 5}), B("a.png"),       //
                                     B({0, 0, 0, 0, 69, 0, 0, 0, 8}), B("a_2x.png")});  //
  // Stops here if the file is too short, since the slices and reads below use fixed offsets. Block
  // 0 takes 16 + 1 + 17 + 3 = 37 bytes, which puts block 1 at 32 + 37 = 69.
  ASSERT_GE(f.size(), 69u);
  EXPECT_EQ(Slice(f, 0, 32), directory);

  // Block 0, stored: 16-byte block header, then a 17-literal run of the 9-byte own header and texels.
  const host::Bytes payload0 = Cat({B({9, 0, 0, 0, 3, 2, 0, 1, 0}), own.image.texels});
  // LZO1X writes a short opening run of n literals as the byte n - 3, here 14, and ends its stream
  // with 0x11, 0, 0. That makes a stored block a valid stream that the same decompressor reads.
  const host::Bytes block0 = Cat({B({0, 0, 0, 0, 37, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0}),  //
                                  B({17 - 3}), payload0, B({0x11, 0, 0})});
  EXPECT_EQ(Slice(f, 32, 37), block0);
  EXPECT_EQ(Unpack(f, 32), payload0);

  // Block 1, compressed: it runs to the end of the file and unpacks to the GPU header and texels.
  EXPECT_EQ(I32LEAt(f, 69 + 4), static_cast<int32_t>(f.size() - 69));
  EXPECT_EQ(I32LEAt(f, 69 + 8), 52 + 16);
  // Seven 32-bit fields take 28 bytes and 24 zero bytes fill the header up to the 52 it states as
  // its size. Height comes before width, the reverse of the own header.
  const host::Bytes header1 =
      Cat({B({52,   0, 0, 0, 2,  0, 0, 0, 4,  0, 0, 0, 0, 0, 0, 0,  // size, h, w, mipmaps
              0x13, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0}),            // type, data size, bpp
           host::Bytes(24, 0)});
  EXPECT_EQ(Unpack(f, 69), Cat({header1, gpu.image.texels}));
}

TEST(TexturePackTest, GpuHeaderOfEveryFormat) {
  struct Case {
    PixelFormat format;
    int type;
    int bpp;
  };
  const Case cases[] = {{PixelFormat::kRGB565, 0x13, 16},   {PixelFormat::kRGBA4444, 0x10, 16},
                        {PixelFormat::kRGBA5551, 0x11, 16}, {PixelFormat::kRGBA8888, 0x12, 32},
                        {PixelFormat::kPVRTC2, 0x18, 2},    {PixelFormat::kPVRTC4, 0x19, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TextureImage image;
    image.format = c.format;
    image.header = ImageHeader::kGpu;
    image.width = 16;
    image.height = 8;
    image.mipmapCount = 1;
    // With one mipmap the data size field covers both levels: for RGB565 16 x 8 gives 256 bytes
    // and 8 x 4 gives 64, so 320.
    image.texels.assign(ExpectedTexelBytes(image), 0x33);
    Encoded block = EncodeImageBlock(image, BlockStorage::kCompressed);
    ASSERT_TRUE(block.ok()) << block.error->description();
    host::Bytes payload = Unpack(block.bytes, 0);
    ASSERT_EQ(payload.size(), 52 + image.texels.size());
    EXPECT_EQ(I32LEAt(payload, 0), 52);
    EXPECT_EQ(I32LEAt(payload, 4), 8);
    EXPECT_EQ(I32LEAt(payload, 8), 16);
    EXPECT_EQ(I32LEAt(payload, 12), 1);
    EXPECT_EQ(I32LEAt(payload, 16), c.type);
    EXPECT_EQ(I32LEAt(payload, 20), static_cast<int32_t>(image.texels.size()));
    EXPECT_EQ(I32LEAt(payload, 24), c.bpp);
    EXPECT_EQ(Slice(payload, 52, image.texels.size()), image.texels);
  }
}

TEST(TexturePackTest, OwnHeaderOfEveryUncompressedFormat) {
  for (PixelFormat format :
       {PixelFormat::kRGB565, PixelFormat::kRGBA4444, PixelFormat::kRGBA5551, PixelFormat::kRGBA8888}) {
    SCOPED_TRACE(static_cast<int>(format));
    TextureImage image;
    image.format = format;
    image.width = 300;
    image.height = 2;
    image.texels.assign(ExpectedTexelBytes(image), 0x11);
    Encoded payload = EncodeImagePayload(image);
    ASSERT_TRUE(payload.ok());
    // The sides are 16-bit little-endian: 300 is 0x012C, stored as 0x2C, 0x01. A width over 255 is
    // needed to show that the high byte is written.
    EXPECT_EQ(Slice(payload.bytes, 0, 9), B({9, 0, 0, 0, static_cast<int>(format), 0x2C, 0x01, 2, 0}));
    EXPECT_EQ(payload.bytes.size(), 9 + image.texels.size());
  }
}

// The mipmap count leaves out the base level, so 3 mipmaps mean up to 4 levels. Sides halve per
// level, rounding down: RGB565 at 4 x 2 gives 16 bytes, 2 x 1 gives 4, and 1 x 0 ends the chain at
// 20.
TEST(TexturePackTest, TexelBytesFollowTheUploadedMipmapChain) {
  struct Case {
    const char* name;
    PixelFormat format;
    int w, h, mipmaps;
    int64_t bytes;
  };
  const Case cases[] = {
      // Every PVRTC-4 level of an 8 x 8 chain takes the 8 x 8 floor: 32 bytes each.
      {"pvrtc4 8x8, 3 mipmaps", PixelFormat::kPVRTC4, 8, 8, 3, 4 * 32},
      {"pvrtc4 32x32", PixelFormat::kPVRTC4, 32, 32, 0, 512},
      // 2 bpp has a 16 x 8 floor.
      {"pvrtc2 16x8, 1 mipmap", PixelFormat::kPVRTC2, 16, 8, 1, 32 + 32},
      // 32x16, 16x8, 8x4, 4x2, 2x1, then a side reaches 0 and the chain ends despite 10 mipmaps.
      {"pvrtc2 chain cut short", PixelFormat::kPVRTC2, 32, 16, 10, 128 + 32 + 32 + 32 + 32},
      {"rgba8888 4x4, 2 mipmaps", PixelFormat::kRGBA8888, 4, 4, 2, 64 + 16 + 4},
      {"rgb565 4x2 cut at 2x1", PixelFormat::kRGB565, 4, 2, 3, 16 + 4},
      {"rgba4444 3x3", PixelFormat::kRGBA4444, 3, 3, 0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureImage image;
    image.format = c.format;
    image.header = ImageHeader::kGpu;
    image.width = c.w;
    image.height = c.h;
    image.mipmapCount = c.mipmaps;
    EXPECT_EQ(ExpectedTexelBytes(image), c.bytes);
    image.texels.assign(c.bytes, 0);
    EXPECT_TRUE(EncodeImagePayload(image).ok());
    // The size must match exactly: one spare byte is refused just as a missing one is.
    image.texels.push_back(0);
    EXPECT_EQ(ErrorCode(EncodeImagePayload(image)), Code(BundleError::kInvalid));
  }
}

TEST(TexturePackTest, CompressedBlocksShrinkAndUnpackToTheSource) {
  TextureImage image = Rgba(64, 64);
  Encoded block = EncodeImageBlock(image, BlockStorage::kCompressed);
  ASSERT_TRUE(block.ok());
  // The 16,384 equal texel bytes must shrink below 1,638, block header included, which a stored
  // block could not do.
  EXPECT_LT(block.bytes.size(), image.texels.size() / 10);
  Encoded payload = EncodeImagePayload(image);
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(Unpack(block.bytes, 0), payload.bytes);
}

TEST(TexturePackTest, DescriptionsNoReaderCouldTakeAreRefused) {
  struct Case {
    const char* name;
    TexturePackDescription pack;
    BundleError code;
  };
  auto one = [](TextureImage image, std::string name = "x.png") {
    TexturePackDescription pack;
    pack.entries.push_back({std::move(name), std::move(image), BlockStorage::kCompressed});
    return pack;
  };
  TexturePackDescription tooMany;
  // The directory's entry count is a single byte, so 255 entries are the most it can hold.
  tooMany.entries.assign(256, TextureEntry{"t.png", Rgba(1, 1), BlockStorage::kStored});
  TextureImage wide = Rgba(65536, 1);
  TextureImage pvrtcOwn;
  pvrtcOwn.format = PixelFormat::kPVRTC4;
  pvrtcOwn.width = pvrtcOwn.height = 8;
  // 32 bytes is the right size for 8 x 8 at 4 bits per texel, so the refusal comes from the header
  // kind and not from the texel count.
  pvrtcOwn.texels.assign(32, 0);
  TextureImage shortTexels = Rgba(2, 2);
  shortTexels.texels.pop_back();
  TextureImage ownMipmaps = Rgba(2, 2);
  ownMipmaps.mipmapCount = 1;
  // 16 bytes for 2 x 2 plus 4 for 1 x 1 make 20, the correct size for this chain, which leaves the
  // mipmap count as the only fault.
  ownMipmaps.texels.resize(20);
  TextureImage negative = Rgba(1, 1);
  negative.height = -1;
  TextureImage badFormat = Rgba(1, 1);
  badFormat.format = static_cast<PixelFormat>(6);

  // The long name has 252 + 4 = 256 characters, one more than the directory's length byte can
  // state.
  const Case cases[] = {
      {"256 entries", tooMany, BundleError::kOutOfRange},
      {"name of 256 bytes", one(Rgba(1, 1), std::string(252, 'n') + ".png"), BundleError::kStringTooLong},
      {"width over 16 bits in the own header", one(wide), BundleError::kOutOfRange},
      {"PVRTC behind the own header", one(pvrtcOwn), BundleError::kInvalid},
      {"texels one byte short", one(shortTexels), BundleError::kInvalid},
      {"mipmaps behind the own header", one(ownMipmaps), BundleError::kInvalid},
      {"negative height", one(negative), BundleError::kOutOfRange},
      {"unknown format code", one(badFormat), BundleError::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Encoded e = EncodeTexturePack(c.pack);
    EXPECT_EQ(ErrorCode(e), Code(c.code)) << (e.error ? e.error->description() : "no error");
    // A refused pack must leave no partial output behind, even when the fault lies in an entry and
    // not in the count.
    EXPECT_TRUE(e.bytes.empty());
  }
}

TEST(TexturePackTest, EmptyPackIsOneZeroByte) {
  Encoded e = EncodeTexturePack({});
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, B({0}));
}

// A name without a dot takes the suffix at its end. Searching for the last dot instead would turn
// the third name into sky.tex_2x.pvr.
TEST(TexturePackTest, TwinNamesPutTheSuffixBeforeTheFirstDot) {
  EXPECT_EQ(TwinName("bird.png"), "bird_2x.png");
  EXPECT_EQ(TwinName("bird"), "bird_2x");
  EXPECT_EQ(TwinName("sky.tex.pvr"), "sky_2x.tex.pvr");
}

}  // namespace
}  // namespace bundle
