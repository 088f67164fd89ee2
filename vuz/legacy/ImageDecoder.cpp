#include "vuz/legacy/ImageDecoder.h"

#include <lzo/lzo1x.h>

#include <cstdio>

#include "vuz/formats/ByteReader.h"

namespace VUZ::Legacy {

namespace format = VUZ::Formats::TexturePack;
using VUZ::Formats::ByteReader;

namespace {

bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string Printf(const char* pattern, long long a, long long b = 0, long long c = 0, long long d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

}  // namespace

bool ImageDecoder::DecodePayload(const uint8_t* packed, size_t packedLength, uint32_t unpackedLength,
                                 int mipmapSetting, DecodedImage* out, std::string* error) {
  if (packed == nullptr || out == nullptr || unpackedLength < 4 || unpackedLength > kMaxUnpackedLength) {
    return Fail(error, Printf("unpacked length %lld is not one an image can have", unpackedLength));
  }
  if (!LzoReady()) return Fail(error, "the LZO library did not start");
  out->note.clear();

  std::vector<uint8_t> payload(unpackedLength);
  lzo_uint produced = unpackedLength;
  const int result = lzo1x_decompress_safe(packed, packedLength, payload.data(), &produced, nullptr);
  if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced != unpackedLength) {
    return Fail(error, Printf("corrupt LZO payload (code %lld, %lld of %lld bytes)", result,
                              static_cast<long long>(produced), unpackedLength));
  }

  const uint8_t* p = payload.data();
  const size_t n = payload.size();
  int32_t code = static_cast<int32_t>(format::PixelFormat::kRGBA8888);
  size_t headerSize = format::kOwnHeaderSize;
  int32_t compressedSize = 0;
  int32_t bitsPerPixel = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipmaps = mipmapSetting;
  bool valid = true;
  uint32_t first = 0;
  ByteReader::U32LEAt(p, n, 0, first);
  if (first == static_cast<uint32_t>(format::kGpuHeaderSize)) {
    headerSize = format::kGpuHeaderSize;
    int32_t dataSize = 0;
    valid = n >= static_cast<size_t>(format::kGpuHeaderSize) &&
            ByteReader::I32LEAt(p, n, format::kGpuHeightAt, height) &&
            ByteReader::I32LEAt(p, n, format::kGpuWidthAt, width) &&
            ByteReader::I32LEAt(p, n, format::kGpuMipmapsAt, mipmaps) &&
            ByteReader::I32LEAt(p, n, format::kGpuDataSizeAt, dataSize) &&
            ByteReader::I32LEAt(p, n, format::kGpuBitsPerPixelAt, bitsPerPixel);
    if (valid) {
      const int pixelType = p[format::kGpuPixelTypeAt];
      const format::PixelFormat pixels = format::FormatOfGpuPixelType(pixelType);
      code = static_cast<int32_t>(pixels);
      if (format::GpuPixelType(pixels) != pixelType) {
        out->note = Printf("unknown pixel type 0x%02llx; read as 32-bit RGBA", pixelType);
      }
      if (format::IsPvrtc(pixels)) {
        compressedSize = dataSize > 32 ? dataSize : 32;
        // The level sizes follow from the bits per pixel: they must match the format.
        if (bitsPerPixel != format::BitsPerPixel(pixels)) valid = false;
      }
      if (mipmaps < 0) valid = false;
    }
  } else {
    uint16_t w = 0;
    uint16_t h = 0;
    valid = n >= static_cast<size_t>(format::kOwnHeaderSize) &&
            ByteReader::U16LEAt(p, n, format::kOwnWidthAt, w) &&
            ByteReader::U16LEAt(p, n, format::kOwnHeightAt, h);
    if (valid) {
      code = p[format::kOwnFormatAt];
      width = w;
      height = h;
      if (!format::IsKnownFormat(code)) {
        out->note = Printf("unknown pixel format code %lld; read as 32-bit RGBA", code);
      }
    }
  }
  if (valid && (width <= 0 || height <= 0 || width > kMaxTextureSize || height > kMaxTextureSize))
    valid = false;

  const size_t available = valid ? n - headerSize : 0;
  if (valid && compressedSize == 0) {
    // Texels behind the own header are never compressed; a code that names no format is read
    // as the default 32-bit format.
    const format::PixelFormat pixels = static_cast<format::PixelFormat>(code);
    const bool known = format::IsKnownFormat(code);
    const size_t bytesPerPixel = known ? static_cast<size_t>(format::BitsPerPixel(pixels) / 8) : 4;
    const size_t needed = known && format::IsPvrtc(pixels)
                              ? 0
                              : static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
    if (needed == 0 || needed > available) valid = false;
  } else if (valid) {
    size_t needed = 0;
    int w = width;
    int h = height;
    for (int level = 0; level <= mipmaps && w > 0 && h > 0; ++level, w /= 2, h /= 2) {
      needed += format::CompressedLevelSize(w, h, bitsPerPixel);
    }
    if (needed > available) valid = false;
  }
  if (!valid) {
    return Fail(error, Printf("image header (%lld x %lld, format %lld) does not match its %lld-byte payload",
                              width, height, code, unpackedLength));
  }

  out->code = code;
  out->width = width;
  out->height = height;
  out->mipmaps = mipmaps;
  out->bitsPerPixel = bitsPerPixel;
  out->compressedSize = compressedSize;
  out->payload = std::move(payload);
  out->texelOffset = headerSize;
  return true;
}

bool ImageDecoder::DecodeBlock(const uint8_t* data, size_t size, int mipmapSetting, DecodedImage* out,
                               size_t* consumed, std::string* error) {
  ByteReader reader(data, size);
  int32_t blockLength = 0;
  uint32_t unpacked = 0;
  if (!reader.Skip(format::kBlockLengthAt) || !reader.I32LE(blockLength) || !reader.U32LE(unpacked) ||
      !reader.Skip(format::kBlockHeaderSize - format::kUnpackedLengthAt - 4)) {
    return Fail(error, "image block header cut short");
  }
  if (blockLength < format::kBlockHeaderSize ||
      static_cast<size_t>(blockLength - format::kBlockHeaderSize) > reader.remaining()) {
    return Fail(error, Printf("block length %lld does not fit the %lld bytes left", blockLength,
                              static_cast<long long>(size)));
  }
  const uint8_t* packed = nullptr;
  reader.Bytes(static_cast<size_t>(blockLength - format::kBlockHeaderSize), packed);
  if (consumed != nullptr) *consumed = static_cast<size_t>(blockLength);
  return DecodePayload(packed != nullptr ? packed : data,
                       static_cast<size_t>(blockLength - format::kBlockHeaderSize), unpacked, mipmapSetting,
                       out, error);
}

}  // namespace VUZ::Legacy
