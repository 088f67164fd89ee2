// Image: LZO image blocks to GL textures, and framebuffer copies. See Image.h.
//
// Image block (little-endian): int32 unused, int32 block length B (these 16 bytes included), int32
// unpacked length U, int32 unused, then B - 16 bytes of LZO1X stream giving U bytes of payload.
// Payload: a 52-byte GPU texture header (first int32 is 52: height at 4, width at 8, mipmap count at
// 12, pixel type in the low byte of 16, data size at 20, bits per pixel at 24) or the engine's own
// 9-byte header (format code at 4, uint16 width at 5, uint16 height at 7), then the texels.
#include "vuz/legacy/Image.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/gl/GlApi.h"
#include "host/gl/Pvrtc.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

using VUZ::Common::HardwareDevice;

namespace {

constexpr const char* kLogTag = "Image";

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadLe32Signed(const uint8_t* p) {
  return static_cast<int32_t>(ReadLe32(p));
}

uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

const char* NameOf(const char* name) {
  return name != nullptr ? name : "(unnamed)";
}

bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

bool IsPvrtc(int format) {
  return format == GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG || format == GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
}

// The format code of a GPU texture header's pixel type; the default code 3 for other types.
int CodeOfPixelType(int pixelType) {
  switch (pixelType) {
    case 0x13:
      return Image::FORMAT_RGB565;
    case 0x10:
      return Image::FORMAT_RGBA4444;
    case 0x11:
      return Image::FORMAT_RGBA5551;
    case 0x12:
      return Image::FORMAT_RGBA8888;
    case 0x18:
      return Image::FORMAT_PVRTC2;
    case 0x19:
      return Image::FORMAT_PVRTC4;
    default:
      return Image::FORMAT_RGBA8888;
  }
}

int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

}  // namespace

Image::Image(int mipmapSetting) : m_nType(GL_UNSIGNED_BYTE), m_nFormat(GL_RGBA), m_nMipmaps(mipmapSetting) {
  m_pAppearance = new Appearance();
  m_pAppearance->AllocBuffers();
}

Image::~Image() {
  FreePixels();
  deleteTexture();
  if (m_pAppearance != nullptr) m_pAppearance->DeallocBuffers();
  SAFE_DEL(m_pAppearance);
}

void Image::FreePixels() {
  SAFE_DEL_ARR(m_pPixels);
}

void Image::deleteTexture() {
  if (m_nTextureID != 0) {
    const GLuint name = m_nTextureID;
    host::gl::Api().glDeleteTextures(1, &name);
    m_nTextureID = 0;
  }
  if (m_pAppearance != nullptr) m_pAppearance->SetTextureID(0);
}

bool Image::FormatForCode(int code, int* format, int* type) {
  switch (code) {
    case FORMAT_RGB565:
      *format = GL_RGB;
      *type = GL_UNSIGNED_SHORT_5_6_5;
      return true;
    case FORMAT_RGBA4444:
      *format = GL_RGBA;
      *type = GL_UNSIGNED_SHORT_4_4_4_4;
      return true;
    case FORMAT_RGBA5551:
      *format = GL_RGBA;
      *type = GL_UNSIGNED_SHORT_5_5_5_1;
      return true;
    case FORMAT_RGBA8888:
      *format = GL_RGBA;
      *type = GL_UNSIGNED_BYTE;
      return true;
    case FORMAT_PVRTC2:
      *format = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
      return true;
    case FORMAT_PVRTC4:
      *format = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
      return true;
    default:
      return false;
  }
}

size_t Image::UncompressedSize(int width, int height, int type) {
  if (width <= 0 || height <= 0) return 0;
  size_t bytesPerPixel = 0;
  switch (type) {
    case GL_UNSIGNED_BYTE:
      bytesPerPixel = 4;
      break;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
      bytesPerPixel = 2;
      break;
    default:
      return 0;
  }
  return static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
}

size_t Image::CompressedLevelSize(int width, int height, int bitsPerPixel) {
  const int minWidth = bitsPerPixel == 2 ? 16 : 8;
  const size_t w = static_cast<size_t>(width > minWidth ? width : minWidth);
  const size_t h = static_cast<size_t>(height > 8 ? height : 8);
  return (w * h * static_cast<size_t>(bitsPerPixel) + 7) / 8;
}

bool Image::HasPvrtcSupport() {
  const GLubyte* list = host::gl::Api().glGetString(GL_EXTENSIONS);
  if (list == nullptr) return false;
  return std::strstr(reinterpret_cast<const char*>(list), "GL_IMG_texture_compression_pvrtc") != nullptr;
}

bool Image::LoadImageFromStream(Stream* stream, bool doubleResolution, const char* name) {
  m_bDoubleResolution = doubleResolution;
  if (stream == nullptr) return false;
  uint8_t header[kBlockHeaderSize];
  if (stream->ReadBuffer(header, kBlockHeaderSize) != kBlockHeaderSize) {
    host::Log::Warningf(kLogTag, "%s: image block header cut short", NameOf(name));
    return false;
  }
  const int32_t blockLength = ReadLe32Signed(header + 4);
  const uint32_t unpacked = ReadLe32(header + 8);
  const int64_t left = static_cast<int64_t>(stream->Size()) - stream->Pos();
  if (blockLength < kBlockHeaderSize || blockLength - kBlockHeaderSize > left) {
    host::Log::Warningf(kLogTag, "%s: block length %d does not fit the %lld bytes left", NameOf(name),
                        blockLength, static_cast<long long>(left + kBlockHeaderSize));
    return false;
  }
  const uint32_t packedLength = static_cast<uint32_t>(blockLength - kBlockHeaderSize);
  uint8_t* packed = new (std::nothrow) uint8_t[packedLength > 0 ? packedLength : 1];
  if (packed == nullptr) return false;
  bool ok = false;
  if (stream->ReadBuffer(packed, static_cast<int>(packedLength)) != static_cast<int>(packedLength)) {
    host::Log::Warningf(kLogTag, "%s: image block cut short", NameOf(name));
  } else {
    ok = createTextureByLzoBuffer(packed, packedLength, unpacked, name);
  }
  delete[] packed;
  return ok;
}

bool Image::createTextureByLzoBuffer(const uint8_t* packed, uint32_t packedLength, uint32_t unpackedLength,
                                     const char* name) {
  if (packed == nullptr || unpackedLength < 4 || unpackedLength > kMaxUnpackedLength) {
    host::Log::Warningf(kLogTag, "%s: unpacked length %u is not one an image can have", NameOf(name),
                        unpackedLength);
    return false;
  }
  if (!LzoReady()) {
    host::Log::Errorf(kLogTag, "the LZO library did not start");
    return false;
  }
  uint8_t* payload = new (std::nothrow) uint8_t[unpackedLength];
  if (payload == nullptr) return false;

  bool ok = false;
  lzo_uint produced = unpackedLength;
  const int result = lzo1x_decompress_safe(packed, packedLength, payload, &produced, nullptr);
  if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced != unpackedLength) {
    host::Log::Warningf(kLogTag, "%s: corrupt LZO payload (code %d, %lu of %u bytes)", NameOf(name), result,
                        static_cast<unsigned long>(produced), unpackedLength);
  } else {
    int code = FORMAT_RGBA8888;
    int headerSize = kOwnHeaderSize;
    int compressedSize = 0;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    int mipmaps = m_nMipmaps;
    bool valid = true;
    if (ReadLe32(payload) == static_cast<uint32_t>(kGpuHeaderSize)) {
      headerSize = kGpuHeaderSize;
      if (unpackedLength < static_cast<uint32_t>(kGpuHeaderSize)) {
        valid = false;
      } else {
        height = ReadLe32Signed(payload + 4);
        width = ReadLe32Signed(payload + 8);
        mipmaps = ReadLe32Signed(payload + 12);
        const int pixelType = payload[16];
        const int dataSize = ReadLe32Signed(payload + 20);
        bitsPerPixel = ReadLe32Signed(payload + 24);
        code = CodeOfPixelType(pixelType);
        if (code == FORMAT_PVRTC2 || code == FORMAT_PVRTC4) {
          compressedSize = dataSize > 32 ? dataSize : 32;
          // The level sizes follow from the bits per pixel: they must match the format.
          if (bitsPerPixel != (code == FORMAT_PVRTC2 ? 2 : 4)) valid = false;
        }
        if (mipmaps < 0) valid = false;
      }
    } else {
      if (unpackedLength < static_cast<uint32_t>(kOwnHeaderSize)) {
        valid = false;
      } else {
        code = payload[4];
        width = ReadLe16(payload + 5);
        height = ReadLe16(payload + 7);
      }
    }
    if (valid && (width <= 0 || height <= 0 || width > kMaxTextureSize || height > kMaxTextureSize))
      valid = false;

    int format = m_nFormat;
    int type = m_nType;
    if (valid) FormatForCode(code, &format, &type);
    const size_t available = unpackedLength - static_cast<uint32_t>(headerSize);
    if (valid && compressedSize == 0) {
      // Texels behind the own header are never compressed.
      const size_t needed = IsPvrtc(format) ? 0 : UncompressedSize(width, height, type);
      if (needed == 0 || needed > available) valid = false;
    } else if (valid) {
      size_t needed = 0;
      int w = width;
      int h = height;
      for (int level = 0; level <= mipmaps && w > 0 && h > 0; ++level, w /= 2, h /= 2) {
        needed += CompressedLevelSize(w, h, bitsPerPixel);
      }
      if (needed > available) valid = false;
    }

    if (!valid) {
      host::Log::Warningf(kLogTag, "%s: image header (%d x %d, format %d) does not match its %u-byte payload",
                          NameOf(name), width, height, code, unpackedLength);
    } else {
      m_nWidth = width;
      m_nHeight = height;
      m_nFormat = format;
      m_nType = type;
      m_nMipmaps = mipmaps;
      Generate(width, height, type, format, compressedSize, bitsPerPixel, payload + headerSize);
      ok = m_nTextureID != 0;
    }
  }
  delete[] payload;
  return ok;
}

void Image::Generate(int width, int height, int type, int format, int compressedSize, int bitsPerPixel,
                     const void* texels) {
  const host::gl::GlApi& gl = host::gl::Api();
  m_nWidth = width;
  m_nHeight = height;
  deleteTexture();
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  m_nTextureID = name;
  m_pAppearance->SetTextureID(name);
  gl.glBindTexture(GL_TEXTURE_2D, name);

  const bool compressed = compressedSize > 0;
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, !compressed && m_nMipmaps > 1 ? GL_TRUE : GL_FALSE);
  m_bLinearMag = !m_bNearestFilter;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     m_nMipmaps < 2 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_bNearestFilter ? GL_NEAREST : GL_LINEAR);

  if (!compressed) {
    // Rows of 16-bit texels need not fill whole words: read them packed.
    const size_t rowBytes = UncompressedSize(width, 1, type);
    const bool packedRows = rowBytes % 4 != 0;
    if (packedRows) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLenum>(format),
                    static_cast<GLenum>(type), texels);
    if (packedRows) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return;
  }
  uploadCompressed(width, height, format, bitsPerPixel, static_cast<const uint8_t*>(texels));
}

void Image::uploadCompressed(int width, int height, int format, int bitsPerPixel, const uint8_t* data) {
  const host::gl::GlApi& gl = host::gl::Api();
  const bool direct = !IsPvrtc(format) || HasPvrtcSupport();
  const host::gl::PvrtcBits bits = bitsPerPixel == 2 ? host::gl::PvrtcBits::k2 : host::gl::PvrtcBits::k4;
  int w = width;
  int h = height;
  for (int level = 0; level <= m_nMipmaps && w > 0 && h > 0; ++level, w /= 2, h /= 2) {
    const size_t size = CompressedLevelSize(w, h, bitsPerPixel);
    if (direct) {
      gl.glCompressedTexImage2D(GL_TEXTURE_2D, level, static_cast<GLenum>(format), w, h, 0,
                                static_cast<GLsizei>(size), data);
    } else {
      // No PVRTC in this driver: decode the level and upload it as RGBA.
      std::string error;
      const std::vector<uint8_t> rgba = host::gl::DecodePvrtc(data, size, w, h, bits, &error);
      if (rgba.empty()) {
        host::Log::Warningf(kLogTag, "PVRTC level %d (%d x %d) not decoded: %s", level, w, h, error.c_str());
        deleteTexture();
        return;
      }
      gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    data += size;
  }
}

void Image::CopyFrameBuffer(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const host::gl::GlApi& gl = host::gl::Api();
  const bool rotated = HardwareDevice::HasRotation();
  const int tw = NextPowerOfTwo(w);
  const int th = NextPowerOfTwo(h);
  const int texWidth = rotated ? th : tw;
  const int texHeight = rotated ? tw : th;
  if (m_nTextureID != 0 && (m_nWidth != texWidth || m_nHeight != texHeight)) deleteTexture();
  if (m_nTextureID == 0) {
    m_nFormat = GL_RGB;
    m_nType = GL_UNSIGNED_SHORT_5_6_5;
    m_nMipmaps = 0;
    m_bNearestFilter = true;
    const std::vector<uint8_t> zeros(UncompressedSize(texWidth, texHeight, m_nType), 0);
    Generate(texWidth, texHeight, m_nType, m_nFormat, 0, 0, zeros.data());
  }
  gl.glBindTexture(GL_TEXTURE_2D, m_nTextureID);
  const int screenWidth = HardwareDevice::GetScreenWidth();
  const int screenHeight = HardwareDevice::GetScreenHeight();
  if (rotated) {
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, screenHeight - y - h, screenWidth - x - w, th, tw);
  } else {
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, screenHeight - y - h, tw, th);
  }
}

}  // namespace VUZ::Legacy
