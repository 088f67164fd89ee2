// TexturePack: writes texture packs (a directory of named image blocks) and single image blocks, the
// files the engine's texture manager opens. Used by mkbundle and by tests that need image fixtures.
// Stands on ByteWriter and Lzo.
//
// The layout is described once, in vuz/formats/TexturePackFormat.h, which the engine's reader
// uses too.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"
#include "vuz/formats/TexturePackFormat.h"

namespace bundle {

// The engine's format codes (the own header's byte 4); PVRTC data is pre-encoded by the caller.
using PixelFormat = VUZ::Formats::TexturePack::PixelFormat;

enum class ImageHeader {
  kOwn,  // the engine's 9-byte header: uncompressed formats, one level
  kGpu,  // the 52-byte GPU texture header: any format, with a mipmap chain
};

enum class BlockStorage {
  kCompressed,  // LZO1X-1 compressed
  kStored,      // an LZO1X stream of literal runs only: the payload appears verbatim in the file
};

// One image. texels holds every level the header announces, level after level:
// for level i = 0 .. mipmapCount, w = width >> i and h = height >> i (the chain ends early when
// either reaches 0); an uncompressed level takes w x h x bytes-per-pixel bytes, a PVRTC level
// (max(w, 16 for 2 bpp, 8 for 4 bpp) x max(h, 8) x bits-per-pixel + 7) / 8 bytes. With the own header
// mipmapCount must be 0 (the engine generates mipmaps of such images itself).
struct TextureImage {
  PixelFormat format = PixelFormat::kRGBA8888;
  ImageHeader header = ImageHeader::kOwn;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipmapCount = 0;
  host::Bytes texels;
};

struct TextureEntry {
  std::string name;  // a file name with its extension, as "bird.png"; at most 255 bytes
  TextureImage image;
  BlockStorage storage = BlockStorage::kCompressed;
};

struct TexturePackDescription {
  std::vector<TextureEntry> entries;  // at most 255
};

// Bits per pixel of a format, and the pixel type a GPU texture header gives it.
int BitsPerPixel(PixelFormat format);
uint8_t GpuPixelType(PixelFormat format);
// The byte count texels must have for the image's format, size and mipmap count; -1 when the sizes
// are negative.
int64_t ExpectedTexelBytes(const TextureImage& image);

// The decompressed payload of an image block (header then texels).
Encoded EncodeImagePayload(const TextureImage& image);
// One image block: the 16-byte block header and the LZO1X stream of the payload. A bundle file that
// holds a single image (read without a pack) is exactly this.
Encoded EncodeImageBlock(const TextureImage& image, BlockStorage storage);
// The image block around a ready LZO1X stream (a LzoStreamWriter's) of a payload of
// `payloadLength` bytes.
Encoded EncodeImageBlockOfStream(const host::Bytes& stream, uint32_t payloadLength);
// A whole pack.
Encoded EncodeTexturePack(const TexturePackDescription& pack);
// A pack of ready image blocks, each with its entry's name, in order.
Encoded EncodeTexturePackOfBlocks(const std::vector<std::pair<std::string, host::Bytes>>& blocks);

// The name of the double-resolution twin of an entry: "_2x" before the extension ("bird.png" gives
// "bird_2x.png"; a name without '.' gets "_2x" at its end). The twin goes right after its entry.
std::string TwinName(const std::string& name);

}  // namespace bundle
