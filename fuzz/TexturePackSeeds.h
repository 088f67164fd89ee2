// The texture packs the texture pack fuzz targets start from, written with the bundle's pack
// writer: every pixel format, under both picture headers, with LZO and stored blocks, and a
// picture with its double-resolution twin.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/bundle/TexturePack.h"

namespace texturepackfuzz {

// An entry whose texels are a simple pattern.
inline bundle::TextureEntry Entry(const std::string& name, bundle::PixelFormat format,
                                  bundle::ImageHeader header, int w, int h, int mipmaps,
                                  bundle::BlockStorage storage) {
  bundle::TextureImage image;
  image.format = format;
  image.header = header;
  image.width = w;
  image.height = h;
  image.mipmapCount = mipmaps;
  image.texels.resize(static_cast<size_t>(bundle::ExpectedTexelBytes(image)));
  for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = static_cast<uint8_t>(i * 13 + 1);
  return bundle::TextureEntry{name, std::move(image), storage};
}

inline std::vector<std::vector<uint8_t>> Seeds() {
  using bundle::BlockStorage;
  using bundle::ImageHeader;
  using bundle::PixelFormat;
  std::vector<bundle::TexturePackDescription> packs(3);
  packs[0].entries = {
      Entry("a.png", PixelFormat::kRGB565, ImageHeader::kOwn, 4, 4, 0, BlockStorage::kCompressed),
      Entry("a_2x.png", PixelFormat::kRGBA8888, ImageHeader::kOwn, 8, 8, 0, BlockStorage::kStored)};
  packs[1].entries = {
      Entry("b.pvr", PixelFormat::kPVRTC4, ImageHeader::kGpu, 8, 8, 3, BlockStorage::kCompressed),
      Entry("c.pvr", PixelFormat::kPVRTC2, ImageHeader::kGpu, 16, 8, 1, BlockStorage::kStored),
      Entry("d.png", PixelFormat::kRGBA4444, ImageHeader::kGpu, 3, 5, 0, BlockStorage::kCompressed)};
  packs[2].entries = {
      Entry("e.png", PixelFormat::kRGBA5551, ImageHeader::kOwn, 5, 3, 0, BlockStorage::kStored),
      Entry("f.png", PixelFormat::kRGBA8888, ImageHeader::kGpu, 4, 4, 2, BlockStorage::kCompressed)};
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& pack : packs) seeds.push_back(bundle::EncodeTexturePack(pack).bytes);
  return seeds;
}

}  // namespace texturepackfuzz
