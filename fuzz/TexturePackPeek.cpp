// Fuzz target for weighing a texture pack from its pictures' headers (TextureManager::PeekEntry),
// which every downloaded theme's pack goes through before any of its pictures is unpacked. The
// input is written as a pack file into a scratch Documents folder, its directory is read and every
// entry peeked (and a few indices outside it). Where an entry's block also decodes whole
// (ImageDecoder::DecodeBlock on the same bytes), the peek must have read that picture's header:
// the same format, size, mipmaps and stated length, and so the same weight, never less than the
// decoded payload (a peek that says less than the picture takes would let a pack past its
// budget); and a block that decodes whole must peek (a pack that unpacks is not refused by its
// weighing). A difference aborts. Seeds are packs from the bundle writer, one whose picture
// unpacks to a megabyte from a few kilobytes, and packs whose streams unpack the picture header
// through every kind of LZO instruction that reaches it, long matches among them (whole pictures a
// fuzzer seldom makes by itself, and liblzo2 gives it no coverage to find them by).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ScratchDocuments.h"
#include "fuzz/TexturePackSeeds.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "vuz/legacy/ImageDecoder.h"
#include "vuz/legacy/TextureManager.h"

namespace {

using VUZ::Legacy::DecodedImage;
using VUZ::Legacy::ImageDecoder;

// The mipmap setting the weighing reads the pictures with.
constexpr int kMipmapSetting = 2;

// A scratch data folder and a quiet log for the life of the process.
class Scratch : public texturepackfuzz::ScratchDocuments {
 public:
  Scratch() : ScratchDocuments("/tmp/skyvexer-fuzz-texpeek") {}
};

Scratch& Env() {
  static Scratch scratch;
  return scratch;
}

[[noreturn]] void Mismatch(int index, const char* what) {
  std::fprintf(stderr, "entry %d: %s\n", index, what);
  std::abort();
}

// The peek of entry `index` against the whole decode of its block in `data`.
void Compare(const VUZ::Legacy::TextureManager& pack, int index, const uint8_t* data, size_t size) {
  DecodedImage peeked;
  std::string peekError;
  const bool peekedOk = pack.PeekEntry(index, &peeked, &peekError);
  const int32_t offset = pack.m_pEntries[index].m_nOffset;
  if (offset < 0 || static_cast<size_t>(offset) >= size) {
    if (peekedOk) Mismatch(index, "a block outside the file peeked");
    return;
  }
  DecodedImage decoded;
  std::string decodeError;
  if (!ImageDecoder::DecodeBlock(data + offset, size - static_cast<size_t>(offset), kMipmapSetting, &decoded,
                                 nullptr, &decodeError)) {
    return;
  }
  if (!peekedOk) Mismatch(index, ("a block that decodes does not peek: " + peekError).c_str());
  if (peeked.code != decoded.code || peeked.width != decoded.width || peeked.height != decoded.height ||
      peeked.mipmaps != decoded.mipmaps || peeked.bitsPerPixel != decoded.bitsPerPixel ||
      peeked.compressedSize != decoded.compressedSize || peeked.unpackedLength != decoded.unpackedLength ||
      peeked.texelOffset != decoded.texelOffset) {
    Mismatch(index, "the peeked header is not the decoded one");
  }
  if (peeked.DecodedBytes() != decoded.DecodedBytes() || peeked.DecodedBytes() < decoded.payload.size())
    Mismatch(index, "the peeked weight is not the decoded picture's");
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds = texturepackfuzz::Seeds();
  bundle::TexturePackDescription large;
  large.entries = {
      texturepackfuzz::Entry("big.png", bundle::PixelFormat::kRGBA8888, bundle::ImageHeader::kGpu, 512, 512,
                             0, bundle::BlockStorage::kCompressed),
      texturepackfuzz::Entry("small.png", bundle::PixelFormat::kRGB565, bundle::ImageHeader::kOwn, 2, 2, 0,
                             bundle::BlockStorage::kCompressed)};
  seeds.push_back(bundle::EncodeTexturePack(large).bytes);
  for (std::vector<uint8_t>& seed : texturepackfuzz::InstructionSeeds()) seeds.push_back(std::move(seed));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Scratch& env = Env();
  {
    std::ofstream out(env.packPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  VUZ::Legacy::TextureManager pack;
  pack.OpenBinaryPack("fuzz.bin", Stream::FT_DOCUMENTS);
  for (int i = 0; i < pack.GetCount(); ++i) Compare(pack, i, data, size);
  // Indices outside the directory, and no header to fill, are refused.
  DecodedImage header;
  std::string error;
  for (const int outside : {-1, pack.GetCount(), 256}) {
    if (pack.PeekEntry(outside, &header, &error)) Mismatch(outside, "an index outside the directory peeked");
  }
  if (pack.GetCount() > 0 && pack.PeekEntry(0, nullptr, &error)) Mismatch(0, "a peek without a header");
  return 0;
}
