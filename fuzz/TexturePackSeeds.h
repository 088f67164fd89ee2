// The texture packs the texture pack fuzz targets start from, written with the bundle's pack
// writer: every pixel format, under both picture headers, with LZO and stored blocks, and a
// picture with its double-resolution twin; and packs whose blocks' streams, put down instruction
// by instruction (the bundle's LZO stream writer), unpack their picture header through every kind
// of instruction that can reach it, long lengths among them (a match over the whole picture that
// starts inside the header), with the far kinds after it: pictures a fuzzer rarely makes whole by
// itself, on which a peek at the header must agree with the whole decode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/bundle/Lzo.h"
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

// The bytes of a little-endian 32-bit value.
inline host::Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A block whose stream the writer put down; empty when it is not the picture `payloadLength` says.
inline host::Bytes BlockOf(const bundle::LzoStreamWriter& writer, uint32_t payloadLength) {
  const bundle::Encoded stream = writer.Finish();
  if (!stream.ok() || writer.output().size() != payloadLength) return {};
  return bundle::EncodeImageBlockOfStream(stream.bytes, payloadLength).bytes;
}

// Fills a picture's texels up to `payloadLength` bytes with a long match (`distance` back), the
// writer standing after a match or a literal run.
inline void FillWithMatch(bundle::LzoStreamWriter& writer, uint32_t payloadLength, size_t distance) {
  const size_t rest = payloadLength - writer.output().size();
  if (rest >= 3) writer.M3(distance, rest);
}

// Pictures whose header comes out of chosen instructions.
inline std::vector<host::Bytes> InstructionBlocks() {
  std::vector<host::Bytes> blocks;
  {
    // The own header and one texel as the stream's first literals, then one match over the rest of
    // a 512 x 512 picture, 4 bytes back, starting inside the 52 bytes a peek reads: its length
    // field is some four thousand zero bytes long.
    const uint32_t length = 9 + 512 * 512 * 4;
    bundle::LzoStreamWriter w;
    w.Literals({9, 0, 0, 0, 3, 0, 2, 0, 2, 0x7C, 0x7C, 0x7C, 0x7C});
    FillWithMatch(w, length, 4);
    blocks.push_back(BlockOf(w, length));
  }
  {
    // The GPU header (256 x 256, 32-bit RGBA) from a first literal run, an M2 match, a match's own
    // literals, a near M1, a literal run after a match and a short M3; then the texels: a long
    // literal run, a far M1, long M3 and M4 matches.
    const uint32_t texels = 256 * 256 * 4;
    const uint32_t length = 52 + texels;
    bundle::LzoStreamWriter w;
    w.Literals({52, 0, 0, 0, 0, 1});  // header size, height 256 (its first two bytes)
    w.M2(4, 6);                       // the height's last bytes, width 256
    w.Literals({0, 0});               // the M2's own literals: the mipmap count's first bytes
    w.M1(2);                          // its last two
    host::Bytes fields = {static_cast<uint8_t>(bundle::GpuPixelType(bundle::PixelFormat::kRGBA8888)), 0, 0,
                          0};
    for (const host::Bytes& field : {Le32(texels), Le32(32)})
      fields.insert(fields.end(), field.begin(), field.end());
    w.Literals(fields);  // pixel type, data size, bits per pixel
    w.M3(3, 24);         // the header's 24 zero bytes
    host::Bytes noise(2100);
    uint32_t x = 2463534242u;
    for (uint8_t& b : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    w.Literals(noise);
    w.M1(2049);
    w.M3(2000, 20000);
    w.M4(20000, 30000);
    w.Literals({1, 2, 3});
    w.M4(16385, 5);
    FillWithMatch(w, length, 4);
    blocks.push_back(BlockOf(w, length));
  }
  {
    // The own header inside a long literal run (its length in the long form) at the stream's
    // start, then a long M3 from inside the run over the rest of a 256 x 512 picture.
    const uint32_t length = 9 + 256 * 512 * 4;
    host::Bytes run = {9, 0, 0, 0, 3, 0, 1, 0, 2};
    for (int i = 0; i < 300; ++i) run.push_back(static_cast<uint8_t>(i * 7 + 1));
    bundle::LzoStreamWriter w;
    w.Literals(run);
    FillWithMatch(w, length, 256);
    blocks.push_back(BlockOf(w, length));
  }
  {
    // A short first literal run (the instruction after it is a match), a near M1 of two bytes that
    // ends the header's size field and gives the format (RGB 565), a literal run of the sizes (256
    // x 1024) and a first texel, then an M3 with a long length field from the eleventh byte on.
    const uint32_t length = 9 + 256 * 1024 * 2;
    bundle::LzoStreamWriter w;
    w.Literals({9, 0, 0});
    w.M1(1);
    w.Literals({0, 1, 0, 4, 0x55, 0xAA});
    FillWithMatch(w, length, 2);
    blocks.push_back(BlockOf(w, length));
  }
  return blocks;
}

// Packs of those pictures: one for each, and one of them all.
inline std::vector<std::vector<uint8_t>> InstructionSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<std::pair<std::string, host::Bytes>> all;
  int n = 0;
  for (const host::Bytes& block : InstructionBlocks()) {
    if (block.empty()) continue;
    const std::string name = "lzo" + std::to_string(n++) + ".png";
    all.emplace_back(name, block);
    seeds.push_back(bundle::EncodeTexturePackOfBlocks({{name, block}}).bytes);
  }
  seeds.push_back(bundle::EncodeTexturePackOfBlocks(all).bytes);
  return seeds;
}

}  // namespace texturepackfuzz
