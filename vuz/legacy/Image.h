// Image: one GL texture with its logical size and the appearance through which Graphics queues
// quads for it. The TextureManager creates images from the LZO blocks of a texture pack (decoded
// by ImageDecoder, then uploaded here); scene render states use the same images. Stands on
// host::gl::Api(), ImageDecoder, the PVRTC decoder of host/gl (for drivers without PVRTC) and
// Graphics' Appearance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/StoreFile.h"
#include "vuz/formats/TexturePackFormat.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/ImageDecoder.h"

class Stream;

namespace VUZ::Legacy {

class Image {
 public:
  // Bytes of the GPU texture header that opens a payload whose first int32 is 52.
  static constexpr int kGpuHeaderSize = VUZ::Formats::TexturePack::kGpuHeaderSize;
  // Bytes of the engine's own header: int32, format code, uint16 width, uint16 height.
  static constexpr int kOwnHeaderSize = VUZ::Formats::TexturePack::kOwnHeaderSize;
  // Bytes of an LZO block header: unused, block length (header included), unpacked length, unused.
  static constexpr int kBlockHeaderSize = VUZ::Formats::TexturePack::kBlockHeaderSize;
  // Largest unpacked payload a block may state: a 4096 x 4096 RGBA texture and its header.
  static constexpr uint32_t kMaxUnpackedLength = ImageDecoder::kMaxUnpackedLength;
  // Largest texture side accepted from a pack.
  static constexpr int kMaxTextureSize = ImageDecoder::kMaxTextureSize;

  // Format codes of the payload headers (TexturePack::PixelFormat).
  enum TFormatCode {
    FORMAT_RGB565 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kRGB565),
    FORMAT_RGBA4444 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kRGBA4444),
    FORMAT_RGBA5551 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kRGBA5551),
    FORMAT_RGBA8888 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kRGBA8888),
    FORMAT_PVRTC2 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kPVRTC2),
    FORMAT_PVRTC4 = static_cast<int>(VUZ::Formats::TexturePack::PixelFormat::kPVRTC4),
  };

  explicit Image(int mipmapSetting);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Reads one LZO image block at the stream's position and creates the texture. False, with a
  // log line, when the block is short or malformed; the image then has no texture.
  bool LoadImageFromStream(Stream* stream, bool doubleResolution, const char* name);
  // Decodes a payload (ImageDecoder::DecodePayload) and uploads it (Upload). False when the
  // payload is corrupt (logged).
  bool createTextureByLzoBuffer(const uint8_t* packed, uint32_t packedLength, uint32_t unpackedLength,
                                const char* name);
  // Creates the texture from a decoded image; false when no texture came of it.
  bool Upload(const DecodedImage& decoded);
  // Creates the GL texture from texels (compressed when compressedSize > 0). PVRTC data is decoded
  // to RGBA on the CPU when the context lacks the PVRTC extension.
  void Generate(int width, int height, int type, int format, int compressedSize, int bitsPerPixel,
                const void* texels);
  // Copies a framebuffer rectangle (logical points) into the image; drawn back with
  // Graphics::DrawImageNoClip.
  void CopyFrameBuffer(int x, int y, int w, int h);

  // Whether every texel that a draw of the texel rectangle [x0, x1] x [y0, y1] can sample (a
  // texel of margin on every side, for linear filtering) has full alpha. Known for uncompressed
  // textures without a mipmap chain, or with one when only level 0 is sampled (baseLevelOnly),
  // and for any texture with no alpha at all; false otherwise.
  bool IsTexelRegionOpaque(float x0, float y0, float x1, float y1, bool baseLevelOnly = false) const;
  // Side of the square texel blocks whose opacity is kept.
  static constexpr int kOpacityBlock = 8;

  // Logical size: texels, halved for double-resolution art.
  int GetWidth() const { return m_bDoubleResolution ? m_nWidth / 2 : m_nWidth; }
  int GetHeight() const { return m_bDoubleResolution ? m_nHeight / 2 : m_nHeight; }
  int GetTexelWidth() const { return m_nWidth; }
  int GetTexelHeight() const { return m_nHeight; }
  uint32_t GetTextureID() const { return m_nTextureID; }
  bool IsMagFilterLinear() const { return m_bLinearMag; }
  // The filters the texture was made with. Where they differ, the rasteriser works out a level of
  // detail for every pixel; a draw that never shrinks the texture samples it with the magnifying
  // filter alone, so Graphics::Flush sets that one as the minifying filter for such draws (the
  // same pixels, less work) and sets the texture's own back before it returns.
  int GetOwnMinFilter() const { return m_nOwnMinFilter; }
  int GetMagFilter() const { return m_nMagFilter; }
  int GetMinFilter() const { return m_nMinFilterNow; }
  // Sets the minifying filter of the texture, which must be bound to the active unit; no GL call
  // when it is already that one.
  void SetMinFilter(int filter) const;
  bool IsDoubleResolution() const { return m_bDoubleResolution; }
  Appearance* GetAppearance() const { return m_pAppearance; }
  int GetMipmapSetting() const { return m_nMipmaps; }
  int GetType() const { return m_nType; }
  int GetFormat() const { return m_nFormat; }
  void FreePixels();

  // The GL format and type of a format code; false (outputs untouched) for a code above 5.
  static bool FormatForCode(int code, int* format, int* type);
  // Bytes of width x height uncompressed texels of that GL type (0 for an unknown type).
  static size_t UncompressedSize(int width, int height, int type);
  // Bytes of one compressed level as the loader counts them.
  static size_t CompressedLevelSize(int width, int height, int bitsPerPixel);
  // Whether the current context takes PVRTC data directly.
  static bool HasPvrtcSupport();

  // Why the last LoadImageFromStream or createTextureByLzoBuffer did not read its picture (null when
  // it did; a texture the GL did not make is not the pack's fault): an error of kErrorDomain for a
  // block cut short or a stream or payload that is not a picture, a system error for a read that
  // failed before the file's end or no memory for the picture.
  const host::ErrorPtr& GetLoadError() const { return m_pLoadError; }
  // That failure by the stores' one rule (host::OutcomeOf): kRead when there was none, kDamaged
  // when the pack's bytes were read and are not a picture, kCannotReadNow when they could not be
  // read this time (nothing is known against the pack).
  host::ReadOutcome LoadOutcome() const;
  // The domain of the errors that say the pack's bytes are no picture, and their codes.
  static constexpr const char* kErrorDomain = "vuz.image";
  enum LoadErrorCode { kCutShort = 1, kCorrupt = 2 };

  bool m_bDoubleResolution = false;
  // The mipmap setting the image was made with (its loads pass it to the decoder).
  const int32_t m_nMipmapSetting;
  uint32_t m_nTextureID = 0;
  int32_t m_nPackIndex = 0;
  uint8_t* m_pPixels = nullptr;
  int32_t m_nType;
  int32_t m_nFormat;
  bool m_bNearestFilter = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  bool m_bLinearMag = true;
  int32_t m_nMipmaps = 0;
  Appearance* m_pAppearance = nullptr;
  int32_t m_nIndex = 0;

 private:
  // Notes (and logs) why a load failed: a system error of code `code` when it is above 0, else the
  // damage -code of kErrorDomain.
  void failLoad(int code, const std::string& why, const char* name);
  void deleteTexture();
  // Notes which texel blocks of an uncompressed level 0 have full alpha everywhere.
  void noteOpacity(int width, int height, int type, int format, const void* texels);

  // Filters (GL enums; 0 before the texture is made): as made, and the minifying one set now.
  int32_t m_nOwnMinFilter = 0;
  int32_t m_nMagFilter = 0;
  mutable int32_t m_nMinFilterNow = 0;

  // Opacity of level 0: every texel opaque, or per kOpacityBlock-square block (row by row).
  bool m_bAllOpaque = false;
  int32_t m_nBlocksWide = 0;
  int32_t m_nBlocksHigh = 0;
  std::vector<uint8_t> m_OpaqueBlocks;
  host::ErrorPtr m_pLoadError;
  // Uploads compressed levels, decoding PVRTC when needed; false when data runs short.
  void uploadCompressed(int width, int height, int format, int bitsPerPixel, const uint8_t* data);
};

}  // namespace VUZ::Legacy
