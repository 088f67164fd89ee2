// Fuzz target for the texture pack reader. The input is written as a pack file into a scratch
// Documents folder, opened by the texture manager, and every entry of its directory is loaded
// (with the double-resolution twins of the default device) against the GL recorder, so uploads
// are checked against the bytes they claim. The same bytes are also decoded as a single image block
// in memory (ImageDecoder, no GL, no file) and read as one through an image.
// Seeds are packs from the bundle writer in every pixel format, under both headers, with LZO and
// stored blocks.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/gl/GlRecorder.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/ImageDecoder.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/MemoryStream.h"

namespace {

using bundle::ImageHeader;
using bundle::PixelFormat;

// A scratch data folder, the recorder and a quiet log for the life of the process.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/skyvexer-fuzz-texpack-XXXXXX";
    const char* made = mkdtemp(pattern);
    root_ = made != nullptr ? made : "/tmp";
    host::Paths::SetCurrent(std::make_shared<host::Paths>(root_));
    documents_ = host::Paths::Current().documents();
    host::Log::SetMinLevel(host::LogLevel::kError);
  }
  ~Scratch() {
    std::error_code ignored;
    if (root_ != "/tmp") std::filesystem::remove_all(root_, ignored);
  }

  std::string packPath() const { return documents_ + "/fuzz.bin"; }
  host::gl::GlRecorder& recorder() { return recorder_; }

 private:
  std::string root_;
  std::string documents_;
  host::gl::GlRecorder recorder_;
};

Scratch& Env() {
  static Scratch scratch;
  return scratch;
}

bundle::TextureEntry Entry(const std::string& name, PixelFormat format, ImageHeader header, int w, int h,
                           int mipmaps, bundle::BlockStorage storage) {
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

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using bundle::BlockStorage;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Scratch& env = Env();
  {
    std::ofstream out(env.packPath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    VUZ::Legacy::TextureManager manager;
    manager.OpenBinaryPack("fuzz.bin", Stream::FT_DOCUMENTS);
    for (int i = 0; i < manager.GetCount(); ++i) {
      manager.LoadTexture(i, i % 3);
      const VUZ::Legacy::Image* image = manager.GetImage(i);
      if (image != nullptr) (void)manager.GetImageByGLID(image->GetTextureID());
    }
    (void)manager.GetIndexByName("a.png");
  }
  {
    VUZ::Legacy::DecodedImage decoded;
    std::string error;
    size_t consumed = 0;
    if (VUZ::Legacy::ImageDecoder::DecodeBlock(data, size, 2, &decoded, &consumed, &error)) {
      // What the upload will read must lie inside the payload.
      if (decoded.texelOffset > decoded.payload.size() || consumed > size) std::abort();
    }
  }
  {
    MemoryStream block(data, static_cast<unsigned>(size));
    VUZ::Legacy::Image image(2);
    image.LoadImageFromStream(&block, size % 2 == 0, "fuzz");
  }
  env.recorder().ClearCalls();
  return 0;
}
