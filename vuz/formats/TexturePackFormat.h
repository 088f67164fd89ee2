// The texture pack format: a directory of named image blocks, each an LZO1X stream of one image
// payload. The engine's texture manager and images read it (vuz/legacy), the bundle writers write
// it (tools/bundle). Stands on nothing.
//
// Pack file (little-endian):
//   uint8 N entries (at most 255); N directory entries, each: int32 0 (not read), int32 absolute
//   offset of the entry's image block, uint8 name length and the name; then the image blocks.
// Image block:
//   int32 0 (not read), int32 block length B (these 16 bytes included), int32 payload length U,
//   int32 0 (not read), then B - 16 bytes of LZO1X stream that decompresses to the U-byte payload.
// Payload, one of two kinds told apart by its first int32:
//   own header (9 bytes): int32 (anything but 52), uint8 format code, uint16 width, uint16
//     height, then the level-0 texels; uncompressed formats only.
//   GPU texture header (52 bytes): int32 52, int32 height, int32 width, int32 mipmap count, int32
//     flags whose low byte is the pixel type, int32 texel data size, int32 bits per pixel, 24
//     bytes of zero (not read); then the texels of levels 0 to the mipmap count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VUZ::Formats::TexturePack {

// Directory.
constexpr int kMaxEntries = 255;
constexpr int kEntryFixedSize = 9;  // int32 unused, int32 offset, uint8 name length
constexpr int kEntryOffsetAt = 4;
constexpr int kEntryNameLengthAt = 8;

// Image block header.
constexpr int kBlockHeaderSize = 16;
constexpr int kBlockLengthAt = 4;
constexpr int kUnpackedLengthAt = 8;

// Own header.
constexpr int kOwnHeaderSize = 9;
constexpr int kOwnFormatAt = 4;
constexpr int kOwnWidthAt = 5;
constexpr int kOwnHeightAt = 7;

// GPU texture header.
constexpr int kGpuHeaderSize = 52;
constexpr int kGpuHeightAt = 4;
constexpr int kGpuWidthAt = 8;
constexpr int kGpuMipmapsAt = 12;
constexpr int kGpuPixelTypeAt = 16;  // low byte of the flags
constexpr int kGpuDataSizeAt = 20;
constexpr int kGpuBitsPerPixelAt = 24;

// The format codes of the own header, also what a GPU header's pixel type stands for.
enum class PixelFormat : uint8_t {
  kRGB565 = 0,    // 16-bit 5-6-5
  kRGBA4444 = 1,  // 16-bit 4-4-4-4
  kRGBA5551 = 2,  // 16-bit 5-5-5-1
  kRGBA8888 = 3,  // 32-bit 8-8-8-8
  kPVRTC2 = 4,    // PVRTC, 2 bits per pixel
  kPVRTC4 = 5,    // PVRTC, 4 bits per pixel
};
constexpr int kFormatCount = 6;

constexpr bool IsKnownFormat(int code) {
  return code >= 0 && code < kFormatCount;
}
constexpr bool IsPvrtc(PixelFormat format) {
  return format == PixelFormat::kPVRTC2 || format == PixelFormat::kPVRTC4;
}

// Bits per pixel of a format (0 for an unknown code).
constexpr int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRGB565:
    case PixelFormat::kRGBA4444:
    case PixelFormat::kRGBA5551:
      return 16;
    case PixelFormat::kRGBA8888:
      return 32;
    case PixelFormat::kPVRTC2:
      return 2;
    case PixelFormat::kPVRTC4:
      return 4;
  }
  return 0;
}

// The pixel type a GPU texture header gives a format.
constexpr uint8_t GpuPixelType(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRGB565:
      return 0x13;
    case PixelFormat::kRGBA4444:
      return 0x10;
    case PixelFormat::kRGBA5551:
      return 0x11;
    case PixelFormat::kRGBA8888:
      return 0x12;
    case PixelFormat::kPVRTC2:
      return 0x18;
    case PixelFormat::kPVRTC4:
      return 0x19;
  }
  return 0;
}

// The format of a GPU header's pixel type; RGBA8888 for a type that names none.
constexpr PixelFormat FormatOfGpuPixelType(int pixelType) {
  for (int code = 0; code < kFormatCount; ++code) {
    if (GpuPixelType(static_cast<PixelFormat>(code)) == pixelType) return static_cast<PixelFormat>(code);
  }
  return PixelFormat::kRGBA8888;
}

// Bytes of one PVRTC level: at least 16 x 8 texels at 2 bits per pixel, 8 x 8 at 4.
constexpr size_t CompressedLevelSize(int width, int height, int bitsPerPixel) {
  const int minWidth = bitsPerPixel == 2 ? 16 : 8;
  const size_t w = static_cast<size_t>(width > minWidth ? width : minWidth);
  const size_t h = static_cast<size_t>(height > 8 ? height : 8);
  return (w * h * static_cast<size_t>(bitsPerPixel) + 7) / 8;
}

}  // namespace VUZ::Formats::TexturePack
