#include "vuz/legacy/ImageDecoder.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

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

// The picture header at the start of a payload of `length` bytes, of which `p` holds the first
// `n` (the whole payload, or at least its header after a peek), checked against that length.
bool ReadHeader(const uint8_t* p, size_t n, uint32_t length, int mipmapSetting, DecodedImage* out,
                std::string* error) {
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
  out->note.clear();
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
  if (valid && (width <= 0 || height <= 0 || width > ImageDecoder::kMaxTextureSize ||
                height > ImageDecoder::kMaxTextureSize))
    valid = false;
  if (valid && headerSize > length) valid = false;

  const size_t available = valid ? length - headerSize : 0;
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
                              width, height, code, length));
  }
  out->code = code;
  out->width = width;
  out->height = height;
  out->mipmaps = mipmaps;
  out->bitsPerPixel = bitsPerPixel;
  out->compressedSize = compressedSize;
  out->unpackedLength = length;
  out->texelOffset = headerSize;
  return true;
}

// Whether `length` bytes of payload can come out of a stream of `packedLength` bytes at all.
bool PlausibleLength(size_t packedLength, uint32_t length, std::string* error) {
  if (static_cast<uint64_t>(length) > ImageDecoder::kMaxLzoExpansion * packedLength) {
    return Fail(error, Printf("unpacked length %lld is more than a %lld-byte stream can hold", length,
                              static_cast<long long>(packedLength)));
  }
  return true;
}

// The first `want` bytes of what an LZO1X stream unpacks to, without unpacking the rest: the
// stream's instructions are followed only until `want` bytes are out. False when the stream (or
// the part of it at hand) ends first or refers before its own start.
bool UnpackPrefix(const uint8_t* in, size_t inLength, uint8_t* out, size_t want) {
  size_t ip = 0;
  size_t op = 0;
  // Literal bytes from the stream; true once `want` bytes are out.
  auto literals = [&](size_t count, bool& done) {
    const size_t take = std::min(count, want - op);
    if (inLength - ip < take) return false;
    std::memcpy(out + op, in + ip, take);
    op += take;
    ip += take;
    done = op == want;
    if (!done && inLength - ip < count - take) return false;
    ip += count - take;
    return true;
  };
  // A match `back` bytes behind the output's end.
  auto match = [&](size_t back, size_t count, bool& done) {
    if (back == 0 || back > op) return false;
    const size_t take = std::min(count, want - op);
    for (size_t i = 0; i < take; ++i, ++op) out[op] = out[op - back];
    done = op == want;
    return true;
  };
  auto next = [&](size_t& value) {
    if (ip >= inLength) return false;
    value = in[ip++];
    return true;
  };
  // A length continued by zero bytes: 255 for each, then the first non-zero byte and `base`.
  auto extended = [&](size_t& t, size_t base) {
    size_t zeros = 0;
    while (ip < inLength && in[ip] == 0) {
      ++zeros;
      ++ip;
    }
    size_t last = 0;
    if (!next(last)) return false;
    t = zeros * 255 + base + last;
    return true;
  };
  if (want == 0) return true;
  bool done = false;
  size_t t = 0;
  if (!next(t)) return false;
  // The state between instructions: 0 at the start of a literal run, 1 right after the first
  // (or a long) literal run, 2 after a match with up to three literals of its own.
  int state = 0;
  if (t > 17) {
    t -= 17;
    if (t < 4) {
      if (!literals(t, done)) return false;
      if (done) return true;
      state = 2;
    } else {
      if (!literals(t, done)) return false;
      if (done) return true;
      state = 1;
    }
    if (!next(t)) return false;
  } else {
    --ip;
  }
  for (;;) {
    if (state == 0) {
      if (!next(t)) return false;
      if (t < 16) {
        if (t == 0 && !extended(t, 15)) return false;
        if (!literals(t + 3, done)) return false;
        if (done) return true;
        if (!next(t)) return false;
        state = 1;
        continue;
      }
      state = 2;
    }
    size_t back = 0;
    size_t count = 0;
    size_t b = 0;
    if (t >= 64) {
      if (!next(b)) return false;
      back = 1 + ((t >> 2) & 7) + (b << 3);
      count = (t >> 5) + 1;
    } else if (t >= 32) {
      size_t length = t & 31;
      if (length == 0 && !extended(length, 31)) return false;
      size_t lo = 0;
      size_t hi = 0;
      if (!next(lo) || !next(hi)) return false;
      back = 1 + (lo >> 2) + (hi << 6);
      count = length + 2;
    } else if (t >= 16) {
      size_t length = t & 7;
      const size_t far = (t & 8) << 11;
      if (length == 0 && !extended(length, 7)) return false;
      size_t lo = 0;
      size_t hi = 0;
      if (!next(lo) || !next(hi)) return false;
      back = far + (lo >> 2) + (hi << 6);
      if (back == 0) return false;  // the end of the stream, before `want` bytes
      back += 0x4000;
      count = length + 2;
    } else if (state == 1) {
      // Right after a literal run: three bytes from further back.
      if (!next(b)) return false;
      back = 1 + 0x0800 + (t >> 2) + (b << 2);
      count = 3;
    } else {
      if (!next(b)) return false;
      back = 1 + (t >> 2) + (b << 2);
      count = 2;
    }
    if (!match(back, count, done)) return false;
    if (done) return true;
    // The match's own literals: the low two bits of the byte before the last one read.
    const size_t own = in[ip - 2] & 3;
    if (own == 0) {
      state = 0;
      continue;
    }
    if (!literals(own, done)) return false;
    if (done) return true;
    if (!next(t)) return false;
    state = 2;
  }
}

}  // namespace

uint64_t DecodedImage::DecodedBytes() const {
  const uint64_t rgba =
      static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0) * 4;
  return rgba > unpackedLength ? rgba : unpackedLength;
}

bool ImageDecoder::DecodePayload(const uint8_t* packed, size_t packedLength, uint32_t unpackedLength,
                                 int mipmapSetting, DecodedImage* out, std::string* error, bool* noMemory) {
  if (noMemory != nullptr) *noMemory = false;
  if (packed == nullptr || out == nullptr || unpackedLength < 4 || unpackedLength > kMaxUnpackedLength) {
    return Fail(error, Printf("unpacked length %lld is not one an image can have", unpackedLength));
  }
  if (!PlausibleLength(packedLength, unpackedLength, error)) return false;
  if (!LzoReady()) return Fail(error, "the LZO library did not start");
  out->note.clear();

  std::vector<uint8_t> payload;
  try {
    payload.resize(unpackedLength);
  } catch (const std::bad_alloc&) {
    if (noMemory != nullptr) *noMemory = true;
    return Fail(error, Printf("no memory for a payload of %lld bytes", unpackedLength));
  }
  lzo_uint produced = unpackedLength;
  const int result = lzo1x_decompress_safe(packed, packedLength, payload.data(), &produced, nullptr);
  if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced != unpackedLength) {
    return Fail(error, Printf("corrupt LZO payload (code %lld, %lld of %lld bytes)", result,
                              static_cast<long long>(produced), unpackedLength));
  }
  if (!ReadHeader(payload.data(), payload.size(), unpackedLength, mipmapSetting, out, error)) return false;
  out->payload = std::move(payload);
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

size_t ImageDecoder::PeekBytes(size_t blockLength, uint32_t unpackedLength) {
  const size_t header = format::kBlockHeaderSize;
  if (blockLength <= header) return blockLength;
  const size_t stream = blockLength - header;
  return header + std::min<size_t>(stream, unpackedLength / 255 + kPeekSlack);
}

bool ImageDecoder::PeekBlock(const uint8_t* data, size_t size, int mipmapSetting, DecodedImage* out,
                             size_t* blockLength, std::string* error) {
  ByteReader reader(data, size);
  int32_t length = 0;
  uint32_t unpacked = 0;
  if (out == nullptr || !reader.Skip(format::kBlockLengthAt) || !reader.I32LE(length) ||
      !reader.U32LE(unpacked) || !reader.Skip(format::kBlockHeaderSize - format::kUnpackedLengthAt - 4)) {
    return Fail(error, "image block header cut short");
  }
  if (length < format::kBlockHeaderSize) return Fail(error, Printf("block length %lld is too short", length));
  if (blockLength != nullptr) *blockLength = static_cast<size_t>(length);
  const size_t packedLength = static_cast<size_t>(length - format::kBlockHeaderSize);
  if (unpacked < 4 || unpacked > kMaxUnpackedLength) {
    return Fail(error, Printf("unpacked length %lld is not one an image can have", unpacked));
  }
  if (!PlausibleLength(packedLength, unpacked, error)) return false;
  // The header is the payload's first bytes: a GPU header's worth, or the whole of a shorter one.
  uint8_t head[format::kGpuHeaderSize];
  const size_t want = std::min<size_t>(unpacked, sizeof head);
  const size_t atHand = std::min(packedLength, reader.remaining());
  if (!UnpackPrefix(data + format::kBlockHeaderSize, atHand, head, want)) {
    return Fail(error,
                atHand < packedLength ? "image header cut short" : "corrupt LZO payload before its header");
  }
  out->payload.clear();
  return ReadHeader(head, want, unpacked, mipmapSetting, out, error);
}

}  // namespace VUZ::Legacy
