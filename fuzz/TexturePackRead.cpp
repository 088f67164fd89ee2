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

#include "fuzz/ScratchDocuments.h"
#include "fuzz/TexturePackSeeds.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/gl/GlRecorder.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/ImageDecoder.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/types/MemoryStream.h"

namespace {

// A scratch data folder, the recorder and a quiet log for the life of the process.
class Scratch : public texturepackfuzz::ScratchDocuments {
 public:
  Scratch() : ScratchDocuments("/tmp/skyvexer-fuzz-texpack") {}
  host::gl::GlRecorder& recorder() { return recorder_; }

 private:
  host::gl::GlRecorder recorder_;
};

Scratch& Env() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  return texturepackfuzz::Seeds();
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
