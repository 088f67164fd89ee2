// Image: decoded image blocks to GL textures, and framebuffer copies. See Image.h; the block
// format is described in vuz/formats/TexturePackFormat.h.
#include "vuz/legacy/Image.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/gl/GlApi.h"
#include "host/gl/Pvrtc.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/formats/ByteReader.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Legacy {

using VUZ::Common::HardwareDevice;

namespace {

// Turns a packed picture into a GL texture in stages: the block is read from a stream, unpacked
// and checked by ImageDecoder, and its size, format and mipmap count are stored before the texture
// is made from them. Framebuffer copies enter at that last stage with a blank picture and then
// fill it. The texture name is shared with the appearance, so both change together, and name 0
// means there is no texture. Uploads also note which parts are opaque, which later answers whether
// a region has full alpha. GL work needs a current context.
constexpr const char* kLogTag = "Image";

const char* NameOf(const char* name) {
  return name != nullptr ? name : "(unnamed)";
}

bool IsPvrtc(int format) {
  return format == GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG || format == GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
}

// Gives 1 for any n up to 1, and 512 for 320. The 1 << 30 bound stops the shift before it would
// overflow an int, so a larger n gets 1 << 30, which is less than n.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

}  // namespace

Image::Image(int mipmapSetting)
    : m_nMipmapSetting(mipmapSetting),
      m_nType(GL_UNSIGNED_BYTE),
      m_nFormat(GL_RGBA),
      m_nMipmaps(mipmapSetting) {
  // Generate and Upload use the appearance without a null test, so it has to exist from
  // construction on, before any texture does.
  m_pAppearance = new Appearance();
  m_pAppearance->m_pImage = this;
  m_pAppearance->AllocBuffers();
}

Image::~Image() {
  FreePixels();
  // Has to come before the appearance is deleted, because deleteTexture still writes to it. It
  // also calls GL, so an image holding a texture must be destroyed while its context is current.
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
  // The appearance keeps its own copy of the name; left alone, it would go on naming a texture
  // that has been deleted.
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
      // The PVRTC cases leave type as it was, since a compressed upload takes no texel type.
      // Callers must therefore set type beforehand, as Upload does.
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
  // Widened before multiplying, so the product is not formed in int. A 3 x 2 picture of 16-bit
  // texels takes 3 * 2 * 2 = 12 bytes.
  return static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
}

size_t Image::CompressedLevelSize(int width, int height, int bitsPerPixel) {
  return VUZ::Formats::TexturePack::CompressedLevelSize(width, height, bitsPerPixel);
}

bool Image::HasPvrtcSupport() {
  const GLubyte* list = host::gl::Api().glGetString(GL_EXTENSIONS);
  // With no extension list the answer is no, which sends PVRTC pictures through the CPU decoder.
  if (list == nullptr) return false;
  return std::strstr(reinterpret_cast<const char*>(list), "GL_IMG_texture_compression_pvrtc") != nullptr;
}

host::ReadOutcome Image::LoadOutcome() const {
  return host::OutcomeOf(m_pLoadError);
}

void Image::failLoad(int code, const std::string& why, const char* name) {
  host::Log::Warningf(kLogTag, "%s: %s", NameOf(name), why.c_str());
  // The sign of code picks the error's domain: ENOMEM stays a positive system error, while
  // -kCorrupt arrives as -2 and is stored as code 2 of kErrorDomain. LoadOutcome classifies the
  // failure from this error.
  m_pLoadError = code > 0 ? host::MakePosixError(code, why) : host::Error::Make(kErrorDomain, -code, why);
}

bool Image::LoadImageFromStream(Stream* stream, bool doubleResolution, const char* name) {
  m_bDoubleResolution = doubleResolution;
  m_pLoadError = nullptr;
  // An image loaded again (from another pack) decodes with the setting it was made with, not the
  // mipmap count of the picture it held.
  m_nMipmaps = m_nMipmapSetting;
  if (stream == nullptr) {
    m_pLoadError = host::MakePosixError(EBADF, "no stream to read");
    return false;
  }
  // What the file holds from here: a read that stops short of it failed, it did not find the end.
  const int64_t atHand = static_cast<int64_t>(stream->Size()) - stream->Pos();
  uint8_t header[kBlockHeaderSize];
  // Cleared so that a value left by an earlier call is not taken for the reason of this read's
  // failure.
  errno = 0;
  if (stream->ReadBuffer(header, kBlockHeaderSize) != kBlockHeaderSize) {
    // A read that failed says why; one that found the file's end too soon finds the block cut short.
    if (errno == 0 && atHand < kBlockHeaderSize) {
      failLoad(-kCutShort, "image block header cut short", name);
    } else {
      failLoad(errno != 0 ? errno : EIO, "image block header cannot be read", name);
    }
    return false;
  }
  int32_t blockLength = 0;
  uint32_t unpacked = 0;
  VUZ::Formats::ByteReader::I32LEAt(header, kBlockHeaderSize, VUZ::Formats::TexturePack::kBlockLengthAt,
                                    blockLength);
  VUZ::Formats::ByteReader::U32LEAt(header, kBlockHeaderSize, VUZ::Formats::TexturePack::kUnpackedLengthAt,
                                    unpacked);
  const int64_t left = static_cast<int64_t>(stream->Size()) - stream->Pos();
  // The first test also stops negative lengths, so the subtraction in the second cannot go below
  // zero. A length equal to the header's passes with an empty payload, which the decoder then
  // refuses.
  if (blockLength < kBlockHeaderSize || blockLength - kBlockHeaderSize > left) {
    failLoad(-kCutShort,
             "block length " + std::to_string(blockLength) + " does not fit the " +
                 std::to_string(left + kBlockHeaderSize) + " bytes left",
             name);
    return false;
  }
  const uint32_t packedLength = static_cast<uint32_t>(blockLength - kBlockHeaderSize);
  // The nothrow form lets a shortage be reported as ENOMEM, which says nothing against the pack,
  // instead of leaving as an exception.
  uint8_t* packed = new (std::nothrow) uint8_t[packedLength > 0 ? packedLength : 1];
  if (packed == nullptr) {
    failLoad(ENOMEM, "no memory for its " + std::to_string(packedLength) + "-byte block", name);
    return false;
  }
  bool ok = false;
  // The block fits what the file holds (checked above): a read that stops short failed.
  errno = 0;
  if (stream->ReadBuffer(packed, static_cast<int>(packedLength)) != static_cast<int>(packedLength)) {
    failLoad(errno != 0 ? errno : EIO, "image block cannot be read", name);
  } else {
    ok = createTextureByLzoBuffer(packed, packedLength, unpacked, name);
  }
  // The decoder unpacks into a buffer of its own, so the packed bytes are no longer needed whether
  // or not the upload worked.
  delete[] packed;
  return ok;
}

bool Image::createTextureByLzoBuffer(const uint8_t* packed, uint32_t packedLength, uint32_t unpackedLength,
                                     const char* name) {
  DecodedImage decoded;
  std::string error;
  bool noMemory = false;
  m_pLoadError = nullptr;
  // m_nMipmaps goes in as the count for payloads that state none; a payload with a GPU header
  // replaces it with its own. Upload stores whichever count comes back.
  if (!ImageDecoder::DecodePayload(packed, packedLength, unpackedLength, m_nMipmaps, &decoded, &error,
                                   &noMemory)) {
    failLoad(noMemory ? ENOMEM : -kCorrupt, error, name);
    return false;
  }
  if (!decoded.note.empty()) host::Log::Warningf(kLogTag, "%s: %s", NameOf(name), decoded.note.c_str());
  return Upload(decoded);
}

bool Image::Upload(const DecodedImage& decoded) {
  int format = m_nFormat;
  int type = m_nType;
  FormatForCode(decoded.code, &format, &type);
  m_nWidth = decoded.width;
  m_nHeight = decoded.height;
  m_nFormat = format;
  m_nType = type;
  // Must be set before Generate, which reads it to choose the minifying filter, to ask for
  // generated mipmaps and to count compressed levels.
  m_nMipmaps = decoded.mipmaps;
  Generate(decoded.width, decoded.height, type, format, decoded.compressedSize, decoded.bitsPerPixel,
           decoded.texels());
  // Generate returns nothing; a PVRTC level that cannot be decoded shows here as a texture name of
  // 0.
  return m_nTextureID != 0;
}

void Image::Generate(int width, int height, int type, int format, int compressedSize, int bitsPerPixel,
                     const void* texels) {
  const host::gl::GlApi& gl = host::gl::Api();
  m_nWidth = width;
  m_nHeight = height;
  // Frees the texture of an earlier picture before its name is overwritten, which would otherwise
  // leak it.
  deleteTexture();
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  m_nTextureID = name;
  m_pAppearance->SetTextureID(name);
  // The parameter calls and uploads below act on the bound texture, and it is still bound on
  // return.
  gl.glBindTexture(GL_TEXTURE_2D, name);

  const bool compressed = compressedSize > 0;
  gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // Set before the upload because GL builds the chain when level 0 is specified. Compressed
  // pictures bring their own levels.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, !compressed && m_nMipmaps > 1 ? GL_TRUE : GL_FALSE);
  m_bLinearMag = !m_bNearestFilter;
  // Uses the same threshold of 2 as mipmap generation above. A mipmapping filter on an
  // uncompressed texture without its chain would leave it incomplete, and GL would then draw as if
  // texturing were off.
  m_nOwnMinFilter = m_nMipmaps < 2 ? GL_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
  m_nMinFilterNow = m_nOwnMinFilter;
  m_nMagFilter = m_bNearestFilter ? GL_NEAREST : GL_LINEAR;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_nOwnMinFilter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_nMagFilter);

  noteOpacity(width, height, type, format, compressed ? nullptr : texels);
  if (!compressed) {
    // Rows of 16-bit texels need not fill whole words: read them packed.
    const size_t rowBytes = UncompressedSize(width, 1, type);
    // Three RGB565 texels make a 6-byte row, which GL would expect padded to 8 under its default
    // alignment of 4. The default is put back afterwards for other uploads.
    const bool packedRows = rowBytes % 4 != 0;
    if (packedRows) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, static_cast<GLenum>(format),
                    static_cast<GLenum>(type), texels);
    if (packedRows) gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return;
  }
  uploadCompressed(width, height, format, bitsPerPixel, static_cast<const uint8_t*>(texels));
}

void Image::noteOpacity(int width, int height, int type, int format, const void* texels) {
  // Reset first, so that each early return below leaves either a known answer or "not known",
  // never the notes of the previous picture.
  m_bAllOpaque = false;
  m_nBlocksWide = 0;
  m_nBlocksHigh = 0;
  m_OpaqueBlocks.clear();
  if (texels == nullptr || width <= 0 || height <= 0) return;
  if (format == GL_RGB) {
    m_bAllOpaque = true;
    return;
  }
  if (format != GL_RGBA) return;
  // Whether texel (x, y) has full alpha, by the texel type; null for a type not known here.
  const uint8_t* bytes = static_cast<const uint8_t*>(texels);
  // 16-bit texels are read in the host's order, bytewise (the data need not be aligned).
  bool (*opaque)(const uint8_t*, size_t) = nullptr;
  if (type == GL_UNSIGNED_BYTE) {
    opaque = [](const uint8_t* b, size_t i) { return b[i * 4 + 3] == 0xFF; };
  } else if (type == GL_UNSIGNED_SHORT_4_4_4_4) {
    opaque = [](const uint8_t* b, size_t i) {
      uint16_t v = 0;
      std::memcpy(&v, b + i * 2, sizeof v);
      return (v & 0xF) == 0xF;
    };
  } else if (type == GL_UNSIGNED_SHORT_5_5_5_1) {
    opaque = [](const uint8_t* b, size_t i) {
      uint16_t v = 0;
      std::memcpy(&v, b + i * 2, sizeof v);
      return (v & 0x1) == 0x1;
    };
  } else {
    return;
  }
  // Rounded up so that a partial block at the edge counts: a width of 20 gives (20 + 7) / 8 = 3
  // blocks.
  m_nBlocksWide = (width + kOpacityBlock - 1) / kOpacityBlock;
  m_nBlocksHigh = (height + kOpacityBlock - 1) / kOpacityBlock;
  m_OpaqueBlocks.assign(static_cast<size_t>(m_nBlocksWide) * m_nBlocksHigh, 1);
  bool all = true;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (opaque(bytes, static_cast<size_t>(y) * width + x)) continue;
      // Blocks start as opaque and one texel without full alpha clears its block. In a picture 20
      // wide, texel (17, 9) falls in block 1 * 3 + 2 = 5. The scan goes on after the first such
      // texel because every block needs its own answer.
      m_OpaqueBlocks[static_cast<size_t>(y / kOpacityBlock) * m_nBlocksWide + x / kOpacityBlock] = 0;
      all = false;
    }
  }
  m_bAllOpaque = all;
}

void Image::SetMinFilter(int filter) const {
  // GL is called only on a change, so m_nMinFilterNow must match the texture's real state;
  // Generate sets both together.
  if (m_nTextureID == 0 || filter == m_nMinFilterNow) return;
  host::gl::Api().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  m_nMinFilterNow = filter;
}

bool Image::IsTexelRegionOpaque(float x0, float y0, float x1, float y1, bool baseLevelOnly) const {
  if (m_nTextureID == 0) return false;
  // Needs no bounds test: repeating or averaging texels that all have full alpha still gives full
  // alpha.
  if (m_bAllOpaque) return true;
  // Mipmap levels mix texels from beyond the region; only the whole texture answers for them.
  if (m_OpaqueBlocks.empty() || (m_nMipmaps > 1 && !baseLevelOnly)) return false;
  // A texel of margin for linear filtering; past an edge the texture repeats, so the region must
  // stay inside.
  const int left = static_cast<int>(std::floor(std::min(x0, x1))) - 1;
  const int top = static_cast<int>(std::floor(std::min(y0, y1))) - 1;
  const int right = static_cast<int>(std::ceil(std::max(x0, x1))) + 1;
  const int bottom = static_cast<int>(std::ceil(std::max(y0, y1))) + 1;
  // Right and bottom are exclusive. Texels 8 to 16 widen to 7 and 17, which touches blocks 0, 1
  // and 2. A region that reaches the texture's edge is refused because of the margin, even if its
  // blocks are opaque.
  if (left < 0 || top < 0 || right > m_nWidth || bottom > m_nHeight) return false;
  for (int by = top / kOpacityBlock; by <= (bottom - 1) / kOpacityBlock; ++by) {
    for (int bx = left / kOpacityBlock; bx <= (right - 1) / kOpacityBlock; ++bx) {
      if (m_OpaqueBlocks[static_cast<size_t>(by) * m_nBlocksWide + bx] == 0) return false;
    }
  }
  return true;
}

void Image::uploadCompressed(int width, int height, int format, int bitsPerPixel, const uint8_t* data) {
  const host::gl::GlApi& gl = host::gl::Api();
  const bool direct = !IsPvrtc(format) || HasPvrtcSupport();
  const host::gl::PvrtcBits bits = bitsPerPixel == 2 ? host::gl::PvrtcBits::k2 : host::gl::PvrtcBits::k4;
  int w = width;
  int h = height;
  // Level 0 comes on top of the mipmap count, and the loop stops early once a side halves to 0: an
  // 8 x 8 picture with a count of 5 uploads 8, 4, 2 and 1. ImageDecoder's header check sums the
  // same levels, which keeps data inside the payload, so the two loops must stay alike.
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
        // Earlier levels may already be uploaded; dropping the whole texture avoids a partial
        // chain and makes Upload report failure.
        deleteTexture();
        return;
      }
      gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    // Advances by the compressed size even when the level was decoded to RGBA, since data walks
    // the packed levels.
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
  // A texture of the right size is reused by later copies, and only a change of size makes a new
  // one.
  if (m_nTextureID != 0 && (m_nWidth != texWidth || m_nHeight != texHeight)) deleteTexture();
  if (m_nTextureID == 0) {
    // RGB has no alpha, so a texture made here is noted as fully opaque, and that stays true when
    // later copies replace its pixels without a new scan.
    m_nFormat = GL_RGB;
    m_nType = GL_UNSIGNED_SHORT_5_6_5;
    m_nMipmaps = 0;
    m_bNearestFilter = true;
    const std::vector<uint8_t> zeros(UncompressedSize(texWidth, texHeight, m_nType), 0);
    // A compressed size of 0 selects the plain texel upload, which gives the copy below storage to
    // write into.
    Generate(texWidth, texHeight, m_nType, m_nFormat, 0, 0, zeros.data());
  }
  gl.glBindTexture(GL_TEXTURE_2D, m_nTextureID);
  const int screenWidth = HardwareDevice::GetScreenWidth();
  const int screenHeight = HardwareDevice::GetScreenHeight();
  if (rotated) {
    // On a rotated screen the logical axes are swapped in the framebuffer, so y gives the
    // horizontal origin and x the vertical one, and the sides swap to match texWidth and
    // texHeight.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, screenHeight - y - h, screenWidth - x - w, th, tw);
  } else {
    // GL counts rows from the bottom and y counts from the top: on a screen 480 high, y = 10 and h
    // = 100 start at row 370.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, screenHeight - y - h, tw, th);
  }
}

}  // namespace VUZ::Legacy
