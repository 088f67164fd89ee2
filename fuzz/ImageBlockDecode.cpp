// Fuzz target for the image decoder alone: any bytes are decoded as one image block in memory, with
// no GL context and no file. A decoded image must hold the texels its header announces. Seeds are
// blocks from the bundle writer in every pixel format, under both headers, LZO and stored.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/bundle/TexturePack.h"
#include "vuz/formats/TexturePackFormat.h"
#include "vuz/legacy/ImageDecoder.h"

namespace {

namespace format = VUZ::Formats::TexturePack;

// Bytes the decoded image's texels take: level 0 of an uncompressed format, every level of PVRTC.
size_t TexelBytes(const VUZ::Legacy::DecodedImage& image) {
  if (image.compressedSize == 0) {
    const bool known = format::IsKnownFormat(image.code);
    const size_t bytesPerPixel =
        known ? static_cast<size_t>(format::BitsPerPixel(static_cast<format::PixelFormat>(image.code)) / 8)
              : 4;
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * bytesPerPixel;
  }
  size_t total = 0;
  for (int level = 0, w = image.width, h = image.height; level <= image.mipmaps && w > 0 && h > 0;
       ++level, w /= 2, h /= 2) {
    total += format::CompressedLevelSize(w, h, image.bitsPerPixel);
  }
  return total;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using bundle::PixelFormat;
  std::vector<std::vector<uint8_t>> seeds;
  struct Seed {
    PixelFormat format;
    bundle::ImageHeader header;
    int w, h, mipmaps;
    bundle::BlockStorage storage;
  } const list[] = {
      {PixelFormat::kRGB565, bundle::ImageHeader::kOwn, 4, 4, 0, bundle::BlockStorage::kCompressed},
      {PixelFormat::kRGBA8888, bundle::ImageHeader::kOwn, 3, 2, 0, bundle::BlockStorage::kStored},
      {PixelFormat::kRGBA4444, bundle::ImageHeader::kGpu, 5, 3, 0, bundle::BlockStorage::kCompressed},
      {PixelFormat::kPVRTC4, bundle::ImageHeader::kGpu, 8, 8, 3, bundle::BlockStorage::kStored},
      {PixelFormat::kPVRTC2, bundle::ImageHeader::kGpu, 16, 8, 1, bundle::BlockStorage::kCompressed},
  };
  for (const Seed& s : list) {
    bundle::TextureImage image;
    image.format = s.format;
    image.header = s.header;
    image.width = s.w;
    image.height = s.h;
    image.mipmapCount = s.mipmaps;
    image.texels.resize(static_cast<size_t>(bundle::ExpectedTexelBytes(image)));
    for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = static_cast<uint8_t>(i * 31 + 7);
    const bundle::Encoded block = bundle::EncodeImageBlock(image, s.storage);
    if (block.ok()) seeds.push_back(block.bytes);
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VUZ::Legacy::DecodedImage image;
  std::string error;
  size_t consumed = 0;
  if (!VUZ::Legacy::ImageDecoder::DecodeBlock(data, size, 2, &image, &consumed, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (consumed > size || image.texelOffset > image.payload.size()) std::abort();
  if (image.width <= 0 || image.height <= 0 || image.width > VUZ::Legacy::ImageDecoder::kMaxTextureSize ||
      image.height > VUZ::Legacy::ImageDecoder::kMaxTextureSize) {
    std::abort();
  }
  if (TexelBytes(image) > image.payload.size() - image.texelOffset) std::abort();
  // The peek, from the block's first bytes, reads the header the decode read.
  VUZ::Legacy::DecodedImage header;
  if (!VUZ::Legacy::ImageDecoder::PeekBlock(
          data, std::min(size, VUZ::Legacy::ImageDecoder::PeekBytes(consumed, image.unpackedLength)), 2,
          &header, nullptr, &error) ||
      header.code != image.code || header.width != image.width || header.height != image.height ||
      header.mipmaps != image.mipmaps || header.compressedSize != image.compressedSize) {
    std::abort();
  }
  return 0;
}
