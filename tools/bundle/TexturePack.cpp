/*
 * Builds texture files from the inside out: header and texels form a payload, the payload becomes
 * an LZO1X stream, the stream gets a block header, and named blocks are gathered behind a
 * directory. Each layer returns an Encoded, and a failure in an inner one is passed outward
 * instead of being wrapped in more bytes. The functions that take a ready stream or ready blocks
 * let a caller enter the chain halfway.
 */
#include "tools/bundle/TexturePack.h"

#include "tools/bundle/ByteWriter.h"
#include "tools/bundle/Lzo.h"

namespace bundle {

namespace {

namespace format = VUZ::Formats::TexturePack;

constexpr int32_t kOwnHeaderSize = format::kOwnHeaderSize;
constexpr int32_t kGpuHeaderSize = format::kGpuHeaderSize;
constexpr size_t kBlockHeaderSize = format::kBlockHeaderSize;

bool IsKnown(PixelFormat pixels) {
  return format::IsKnownFormat(static_cast<int>(pixels));
}

// PVRTC levels have a minimum size, so small mipmaps cost more than their area suggests; raw
// levels are plain width times height times whole bytes per pixel. The 64-bit sides keep the raw
// product from overflowing int.
int64_t LevelBytes(PixelFormat pixels, int64_t w, int64_t h) {
  if (format::IsPvrtc(pixels)) {
    return static_cast<int64_t>(
        format::CompressedLevelSize(static_cast<int>(w), static_cast<int>(h), bundle::BitsPerPixel(pixels)));
  }
  return w * h * (bundle::BitsPerPixel(pixels) / 8);
}

host::ErrorPtr Check(const TextureImage& image) {
  if (!IsKnown(image.format)) {
    return MakeBundleError(BundleError::kInvalid,
                           "unknown pixel format " + std::to_string(static_cast<int>(image.format)));
  }
  if (image.width < 0 || image.height < 0 || image.mipmapCount < 0) {
    return MakeBundleError(BundleError::kOutOfRange,
                           "image width, height and mipmap count must not be negative");
  }
  if (image.header == ImageHeader::kOwn) {
    if (format::IsPvrtc(image.format)) {
      return MakeBundleError(
          BundleError::kInvalid,
          "PVRTC data needs the GPU texture header; the own header is for raw pixels only");
    }
    if (image.mipmapCount != 0) {
      return MakeBundleError(BundleError::kInvalid,
                             "the own header carries one level; mipmap count must be 0");
    }
  }
  // Unknown formats and negative sizes were refused above, so the -1 that ExpectedTexelBytes can
  // return never reaches this comparison.
  int64_t expected = ExpectedTexelBytes(image);
  if (static_cast<int64_t>(image.texels.size()) != expected) {
    return MakeBundleError(BundleError::kInvalid, "texels hold " + std::to_string(image.texels.size()) +
                                                      " bytes; the format, size and mipmap count need " +
                                                      std::to_string(expected));
  }
  return nullptr;
}

}  // namespace

int BitsPerPixel(PixelFormat pixels) {
  return format::BitsPerPixel(pixels);
}

uint8_t GpuPixelType(PixelFormat pixels) {
  return format::GpuPixelType(pixels);
}

// For a 4x2 image at 32 bits per pixel with mipmapCount 2, the levels are 32 bytes (4x2) and 8
// bytes (2x1); the next would be 1x0, so the sum stops at 40. An image with a zero side needs 0
// bytes.
int64_t ExpectedTexelBytes(const TextureImage& image) {
  if (image.width < 0 || image.height < 0 || image.mipmapCount < 0 || !IsKnown(image.format)) return -1;
  int64_t total = 0;
  int64_t w = image.width;
  int64_t h = image.height;
  // Same walk as the engine's upload: levels 0 .. mipmapCount, stopping once a side halves to 0.
  for (int32_t level = 0; level <= image.mipmapCount && w > 0 && h > 0; ++level) {
    total += LevelBytes(image.format, w, h);
    w /= 2;
    h /= 2;
  }
  return total;
}

Encoded EncodeImagePayload(const TextureImage& image) {
  if (host::ErrorPtr error = Check(image)) return {{}, error};
  ByteWriter out;
  if (image.header == ImageHeader::kOwn) {
    out.I32LE(kOwnHeaderSize);
    out.U8(static_cast<uint8_t>(image.format));
    // Sides are unsigned 16-bit here, so 65536 fails, while the GPU header has room for 32 bits.
    out.Put(Field::kU16LE, image.width, "image width");
    out.Put(Field::kU16LE, image.height, "image height");
  } else {
    out.I32LE(kGpuHeaderSize);
    // Height goes before width in this header, the reverse of the own header.
    out.I32LE(image.height);
    out.I32LE(image.width);
    out.I32LE(image.mipmapCount);
    out.U32LE(bundle::GpuPixelType(image.format));
    out.Put(Field::kI32LE, static_cast<int64_t>(image.texels.size()), "texel data size");
    // The seven 4-byte fields end at byte 28; zeros fill the rest so that the texels start exactly
    // at the announced header size.
    out.I32LE(bundle::BitsPerPixel(image.format));
    while (out.ok() && out.size() < static_cast<size_t>(kGpuHeaderSize)) out.U8(0);
  }
  out.Raw(image.texels);
  return std::move(out).Finish();
}

Encoded EncodeImageBlock(const TextureImage& image, BlockStorage storage) {
  Encoded payload = EncodeImagePayload(image);
  if (!payload.ok()) return payload;
  // Both choices yield an LZO1X stream, so the block has no marker for which one was used.
  Encoded stream = storage == BlockStorage::kCompressed
                       ? LzoCompress(payload.bytes.data(), payload.bytes.size())
                       : LzoStore(payload.bytes.data(), payload.bytes.size());
  if (!stream.ok()) return stream;
  return EncodeImageBlockOfStream(stream.bytes, static_cast<uint32_t>(payload.bytes.size()));
}

Encoded EncodeImageBlockOfStream(const host::Bytes& stream, uint32_t payloadLength) {
  ByteWriter out;
  out.I32LE(0);
  // The length includes the 16-byte block header: a stream of 100 bytes gives 116.
  out.Put(Field::kI32LE, static_cast<int64_t>(kBlockHeaderSize + stream.size()), "image block length");
  out.Put(Field::kI32LE, static_cast<int64_t>(payloadLength), "image payload length");
  out.I32LE(0);
  out.Raw(stream);
  return std::move(out).Finish();
}

Encoded EncodeTexturePack(const TexturePackDescription& pack) {
  std::vector<std::pair<std::string, host::Bytes>> blocks;
  for (const TextureEntry& entry : pack.entries) {
    Encoded block = EncodeImageBlock(entry.image, entry.storage);
    if (!block.ok()) {
      // Keeps the inner error's code and puts the entry name in front of its text, so the failing
      // image can be found in a large pack.
      return {
          {},
          MakeBundleError(static_cast<BundleError>(block.error->code()),
                          "texture entry \"" + entry.name + "\": " + block.error->localizedDescription())};
    }
    blocks.emplace_back(entry.name, std::move(block.bytes));
  }
  return EncodeTexturePackOfBlocks(blocks);
}

// The whole directory precedes the first block, and names vary in length, so block positions are
// unknown while it is written. The place of each offset slot is remembered and filled in by the
// second loop.
Encoded EncodeTexturePackOfBlocks(const std::vector<std::pair<std::string, host::Bytes>>& blocks) {
  ByteWriter out;
  out.Put(Field::kU8, static_cast<int64_t>(blocks.size()), "texture pack entry count");
  std::vector<size_t> offsetAt;
  for (const auto& [name, block] : blocks) {
    out.I32LE(0);
    offsetAt.push_back(out.size());
    out.I32LE(0);  // patched once the block's place is known
    // Only the error label is cut to 32 bytes; the file gets the full name.
    out.String(name, "texture entry name \"" + name.substr(0, 32) + "\"");
  }
  for (size_t i = 0; i < blocks.size() && out.ok(); ++i) {
    // Offsets count from the start of the pack, unlike the lengths inside a block.
    out.PatchAt(offsetAt[i], Field::kI32LE, static_cast<int64_t>(out.size()), "image block offset");
    out.Raw(blocks[i].second);
  }
  return std::move(out).Finish();
}

std::string TwinName(const std::string& name) {
  // The first dot counts, not the last: "a.b.png" becomes "a_2x.b.png".
  size_t dot = name.find('.');
  if (dot == std::string::npos) return name + "_2x";
  return name.substr(0, dot) + "_2x" + name.substr(dot);
}

}  // namespace bundle
