// ImageDecoder: one image block of a texture pack, from bytes to texels, with no GL and no file:
// the LZO stream unpacked, the payload's header read and checked against its length. Image
// uploads what it returns; tests and the fuzz target call it on bytes in memory. The peek reads a
// block's picture header alone (the first bytes of its stream), so a caller can weigh a pack's
// pictures before any is unpacked. Stands on LZO1X and the texture pack format (vuz/formats).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vuz/formats/TexturePackFormat.h"

namespace VUZ::Legacy {

struct DecodedImage {
  int32_t code = 0;   // the format code (TexturePack::PixelFormat)
  int32_t width = 0;  // texels
  int32_t height = 0;
  int32_t mipmaps = 0;           // the GPU header's mipmap count, or the caller's setting
  int32_t bitsPerPixel = 0;      // PVRTC only
  int32_t compressedSize = 0;    // above 0: PVRTC levels 0 .. mipmaps follow
  uint32_t unpackedLength = 0;   // the payload's length as its block states it
  std::vector<uint8_t> payload;  // the whole unpacked payload (empty after a peek)
  size_t texelOffset = 0;        // where the texels start in it (the header's size)
  // What was read in place of something the header does not name (an unknown format code or
  // pixel type, read as the default 32-bit format); empty when nothing was.
  std::string note;

  const uint8_t* texels() const { return payload.data() + texelOffset; }
  // What the picture takes once decoded: the larger of its unpacked payload and its level 0 as
  // 32-bit RGBA texels (what a GL without the format keeps, PVRTC decoded included).
  uint64_t DecodedBytes() const;
};

class ImageDecoder {
 public:
  // Largest unpacked payload a block may state: a 4096 x 4096 RGBA texture and its header.
  static constexpr uint32_t kMaxUnpackedLength =
      4096u * 4096u * 4u + VUZ::Formats::TexturePack::kGpuHeaderSize;
  // Largest texture side accepted.
  static constexpr int kMaxTextureSize = 4096;
  // The most an LZO1X stream unpacks to per byte of it: its longest instructions add 255 bytes of
  // output for every further byte of input (one more for a margin). A block that states a
  // longer payload than its stream could hold is refused before the payload is allocated.
  static constexpr uint64_t kMaxLzoExpansion = 256;

  // Unpacks a payload of `unpackedLength` bytes from `packed` and checks its header against its
  // length. `mipmapSetting` is the mipmap count of an image under the own header. False, with
  // the reason in `error`, when the length is not one an image can have, the stream is corrupt
  // or the header does not match the payload, or when there is no memory for the payload (then
  // `noMemory`, when given, is set: nothing is known against the bytes).
  static bool DecodePayload(const uint8_t* packed, size_t packedLength, uint32_t unpackedLength,
                            int mipmapSetting, DecodedImage* out, std::string* error,
                            bool* noMemory = nullptr);
  // One whole block (its 16-byte header, then the stream) at the start of `data`; `consumed`
  // (when given) receives the block's length.
  static bool DecodeBlock(const uint8_t* data, size_t size, int mipmapSetting, DecodedImage* out,
                          size_t* consumed, std::string* error);

  // The picture header of a block alone: unpacks only the first bytes of its stream (at most a
  // GPU header's), reads the header and checks it against the stated lengths as DecodeBlock
  // would; `out` gets everything but the payload. `data` may hold the block's first bytes only
  // (a header whose stream needs more of them is refused as cut short); `blockLength` (when
  // given) receives the length the block states.
  static bool PeekBlock(const uint8_t* data, size_t size, int mipmapSetting, DecodedImage* out,
                        size_t* blockLength, std::string* error);
  // How many of a block's first bytes PeekBlock may need, for a block of `blockLength` bytes that
  // states `unpackedLength`: its header, the length field of the instruction that reaches past
  // the picture header (a byte for every 255 bytes it yields, and it yields no more than the
  // payload) and a few instructions' worth besides.
  static size_t PeekBytes(size_t blockLength, uint32_t unpackedLength);
  static constexpr size_t kPeekSlack = 1024;
};

}  // namespace VUZ::Legacy
