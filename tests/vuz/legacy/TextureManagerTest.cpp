// Texture packs made by the bundle writers, loaded through the texture manager: every pixel format
// under both headers, compressed and stored LZO blocks, PVRTC uploaded directly or decoded when the
// driver lacks it, double-resolution twins, look-up by name, removal and suspension, a pack drawn
// through Mesa, and a table of corrupted packs that must each fail cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ScratchDocuments.h"
#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"
#include "host/gl/GlContext.h"
#include "host/gl/GlRecorder.h"
#include "host/gl/Pvrtc.h"
#include "host/gl/Screenshot.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/bundle/Lzo.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::Legacy {
namespace {

using bundle::BlockStorage;
using bundle::ImageHeader;
using bundle::PixelFormat;
using host::gl::GlRecorder;
using legacytest::DeviceClassScope;
using legacytest::FoldersScope;

bundle::TextureImage MakeTexels(PixelFormat format, ImageHeader header, int w, int h, int mipmaps = 0) {
  bundle::TextureImage image;
  image.format = format;
  image.header = header;
  image.width = w;
  image.height = h;
  image.mipmapCount = mipmaps;
  image.texels.resize(static_cast<size_t>(bundle::ExpectedTexelBytes(image)));
  for (size_t i = 0; i < image.texels.size(); ++i) image.texels[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

bundle::TextureEntry Entry(const std::string& name, bundle::TextureImage image,
                           BlockStorage storage = BlockStorage::kCompressed) {
  return bundle::TextureEntry{name, std::move(image), storage};
}

void WriteFile(const std::string& path, const host::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TextureManagerTest : public testing::Test {
 protected:
  // Writes the pack into Documents and opens it.
  bool Open(const std::vector<bundle::TextureEntry>& entries, const char* name = "pack.bin") {
    bundle::TexturePackDescription pack;
    pack.entries = entries;
    bundle::Encoded encoded = bundle::EncodeTexturePack(pack);
    EXPECT_TRUE(encoded.ok());
    WriteFile(folders_.documents() + "/" + name, encoded.bytes);
    return manager_.OpenBinaryPack(name, Stream::FT_DOCUMENTS);
  }

  DeviceClassScope device_{"3"};
  FoldersScope folders_;
  GlRecorder recorder_;
  TextureManager manager_;
};

// --- Formats -----------------------------------------------------------------------------------

TEST_F(TextureManagerTest, EveryUncompressedFormatUploadsItsTexels) {
  struct Case {
    const char* name;
    PixelFormat format;
    ImageHeader header;
    BlockStorage storage;
    int w, h;
    GLenum glFormat, glType;
  };
  const Case cases[] = {
      {"565 own lzo", PixelFormat::kRGB565, ImageHeader::kOwn, BlockStorage::kCompressed, 4, 4, GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5},
      // Rows of 6 bytes: read packed, not padded to words.
      {"4444 own stored odd width", PixelFormat::kRGBA4444, ImageHeader::kOwn, BlockStorage::kStored, 3, 5,
       GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
      {"5551 gpu lzo", PixelFormat::kRGBA5551, ImageHeader::kGpu, BlockStorage::kCompressed, 8, 2, GL_RGBA,
       GL_UNSIGNED_SHORT_5_5_5_1},
      {"8888 gpu stored", PixelFormat::kRGBA8888, ImageHeader::kGpu, BlockStorage::kStored, 4, 4, GL_RGBA,
       GL_UNSIGNED_BYTE},
      {"8888 own lzo", PixelFormat::kRGBA8888, ImageHeader::kOwn, BlockStorage::kCompressed, 16, 16, GL_RGBA,
       GL_UNSIGNED_BYTE},
      {"565 gpu lzo", PixelFormat::kRGB565, ImageHeader::kGpu, BlockStorage::kCompressed, 2, 8, GL_RGB,
       GL_UNSIGNED_SHORT_5_6_5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle::TextureImage texels = MakeTexels(c.format, c.header, c.w, c.h);
    ASSERT_TRUE(Open({Entry("img.png", texels, c.storage)}));
    manager_.LoadTexture(0, 0);
    Image* image = manager_.GetImage(0);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetTextureID(), 0u);
    EXPECT_EQ(image->GetWidth(), c.w);
    EXPECT_EQ(image->GetHeight(), c.h);
    EXPECT_EQ(image->GetFormat(), static_cast<int>(c.glFormat));
    EXPECT_EQ(image->GetType(), static_cast<int>(c.glType));
    const host::gl::GlTextureInfo* info = recorder_.Texture(image->GetTextureID());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->levels.size(), 1u);
    const host::gl::GlTextureLevel& level = info->levels.at(0);
    EXPECT_EQ(level.width, c.w);
    EXPECT_EQ(level.format, c.glFormat);
    EXPECT_EQ(level.type, c.glType);
    EXPECT_EQ(level.data, texels.texels);
  }
}

TEST_F(TextureManagerTest, MipmapSettingChoosesFiltersAndGeneration) {
  struct Case {
    ImageHeader header;
    int mipmapArgument;
    int headerMipmaps;
    GLint minFilter;
    GLint generate;
  };
  const Case cases[] = {
      {ImageHeader::kOwn, 0, 0, GL_LINEAR, GL_FALSE},
      {ImageHeader::kOwn, 2, 0, GL_LINEAR_MIPMAP_LINEAR, GL_TRUE},  // the default of LoadTexture(int)
      {ImageHeader::kGpu, 2, 0, GL_LINEAR, GL_FALSE},               // the header's count wins
      {ImageHeader::kGpu, 0, 2, GL_LINEAR_MIPMAP_LINEAR, GL_TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mipmapArgument * 10 + c.headerMipmaps);
    bundle::TextureImage texels = MakeTexels(PixelFormat::kRGBA8888, c.header, 8, 8, c.headerMipmaps);
    ASSERT_TRUE(Open({Entry("img.png", texels)}));
    recorder_.ClearCalls();
    manager_.LoadTexture(0, c.mipmapArgument);
    ASSERT_NE(manager_.GetImage(0)->GetTextureID(), 0u);
    GLint minFilter = 0;
    GLint generate = -1;
    for (const auto* call : recorder_.Find("glTexParameteri")) {
      if (call->Int(1) == GL_TEXTURE_MIN_FILTER) minFilter = static_cast<GLint>(call->Int(2));
      if (call->Int(1) == GL_GENERATE_MIPMAP) generate = static_cast<GLint>(call->Int(2));
    }
    EXPECT_EQ(minFilter, c.minFilter);
    EXPECT_EQ(generate, c.generate);
    EXPECT_TRUE(manager_.GetImage(0)->IsMagFilterLinear());
  }
}

TEST_F(TextureManagerTest, PvrtcIsDecodedWhenTheDriverLacksIt) {
  struct Case {
    PixelFormat format;
    int w, h, mipmaps;
    host::gl::PvrtcBits bits;
    int levels;
  };
  const Case cases[] = {
      {PixelFormat::kPVRTC4, 8, 8, 3, host::gl::PvrtcBits::k4, 4},
      {PixelFormat::kPVRTC2, 32, 16, 2, host::gl::PvrtcBits::k2, 3},
      {PixelFormat::kPVRTC2, 16, 8, 0, host::gl::PvrtcBits::k2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 100 + c.mipmaps);
    bundle::TextureImage texels = MakeTexels(c.format, ImageHeader::kGpu, c.w, c.h, c.mipmaps);
    ASSERT_TRUE(Open({Entry("img.pvr", texels)}));
    manager_.LoadTexture(0);
    Image* image = manager_.GetImage(0);
    ASSERT_NE(image->GetTextureID(), 0u);
    const host::gl::GlTextureInfo* info = recorder_.Texture(image->GetTextureID());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(static_cast<int>(info->levels.size()), c.levels);
    size_t offset = 0;
    for (int i = 0; i < c.levels; ++i) {
      const int w = c.w >> i;
      const int h = c.h >> i;
      const size_t size = Image::CompressedLevelSize(w, h, c.format == PixelFormat::kPVRTC2 ? 2 : 4);
      const host::gl::GlTextureLevel& level = info->levels.at(i);
      EXPECT_FALSE(level.compressed);
      EXPECT_EQ(level.width, w);
      EXPECT_EQ(level.format, static_cast<GLenum>(GL_RGBA));
      std::string error;
      EXPECT_EQ(level.data, host::gl::DecodePvrtc(texels.texels.data() + offset, size, w, h, c.bits, &error));
      offset += size;
    }
  }
}

TEST_F(TextureManagerTest, PvrtcFourWithThreeMipmapsUploadsFourLevelsOfAtLeast32Bytes) {
  recorder_.SetExtensions("GL_OES_framebuffer_object GL_IMG_texture_compression_pvrtc");
  bundle::TextureImage texels = MakeTexels(PixelFormat::kPVRTC4, ImageHeader::kGpu, 8, 8, 3);
  ASSERT_TRUE(Open({Entry("img.pvr", texels)}));
  manager_.LoadTexture(0);
  Image* image = manager_.GetImage(0);
  ASSERT_NE(image->GetTextureID(), 0u);
  EXPECT_EQ(image->GetFormat(), GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG);
  const host::gl::GlTextureInfo* info = recorder_.Texture(image->GetTextureID());
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->levels.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const host::gl::GlTextureLevel& level = info->levels.at(i);
    EXPECT_TRUE(level.compressed);
    EXPECT_EQ(level.width, 8 >> i);
    EXPECT_EQ(level.internalFormat, static_cast<GLenum>(GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG));
    EXPECT_EQ(level.data, host::Bytes(texels.texels.begin() + 32 * i, texels.texels.begin() + 32 * (i + 1)));
  }
}

// --- Twins, names, lifetime ----------------------------------------------------------------------

TEST_F(TextureManagerTest, TwinNames) {
  struct Case {
    const char* name;
    const char* twin;
    bool isTwin;
  };
  const Case cases[] = {
      {"a.png", "a_2x.png", true},   {"a.png", "a_2X.png", true},  {"a.png", "a_2x.jpg", true},
      {"a.png", "ab_2x.png", false}, {"a.png", "a_3x.png", false}, {"a.png", "a_2xpng", false},
      {"bird", "bird_2x", true},     {"bird", "bird_2y", false},   {"a.png", "b_2x.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextureManager::IsTwinName(c.name, c.twin), c.isTwin) << c.name << " / " << c.twin;
  }
}

TEST_F(TextureManagerTest, DoubleResolutionDeviceTakesTheTwinIntoTheFirstSlot) {
  struct Case {
    const char* deviceClass;
    const char* twinName;
    int texelWidth;  // 8 from the plain entry, 16 from the twin
  };
  const Case cases[] = {
      {"4", "a_2x.png", 16},
      {"4", "a_2x.jpg", 16},
      {"4", "ab_2x.png", 8},
      {"3", "a_2x.png", 8},  // no double-size art on this device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deviceClass) + " " + c.twinName);
    DeviceClassScope device(c.deviceClass);
    ASSERT_TRUE(Open({Entry("a.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 8, 8)),
                      Entry(c.twinName, MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 16, 16))}));
    manager_.LoadTexture(0);
    Image* image = manager_.GetImage(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetTexelWidth(), c.texelWidth);
    EXPECT_EQ(image->GetWidth(), 8);  // the first entry's logical size either way
    EXPECT_EQ(image->GetHeight(), 8);
    EXPECT_EQ(manager_.GetImage(1), nullptr);
  }
}

TEST_F(TextureManagerTest, FindsEntriesByNameWithoutCaseBlanksOrExtension) {
  ASSERT_TRUE(Open({Entry("bird.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 2, 2)),
                    Entry("my_image.pvr", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 2, 2)),
                    Entry(".hidden", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 2, 2))}));
  EXPECT_EQ(manager_.GetIndexByName("My Image.png"), 1);
  EXPECT_EQ(manager_.GetIndexByName("BIRD"), 0);
  EXPECT_EQ(manager_.GetIndexByName(".hidden"), 2);
  EXPECT_EQ(manager_.GetIndexByName("fish.png"), -1);
  EXPECT_EQ(manager_.GetIndexByName(nullptr), -1);
  EXPECT_EQ(manager_.GetCount(), 3);
  EXPECT_STREQ(manager_.GetName(1), "my_image.pvr");
  // Nothing fills the alternate-name table.
  const VUZ::Types::String alternate = manager_.GetAlternateFilename("bird.png");
  EXPECT_TRUE(alternate.toCharArray() == nullptr || alternate.toCharArray()[0] == '\0');
}

TEST_F(TextureManagerTest, LoadsOnceRemovesAndSuspends) {
  ASSERT_TRUE(Open({Entry("a.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4)),
                    Entry("b.png", MakeTexels(PixelFormat::kRGB565, ImageHeader::kOwn, 4, 4))}));
  EXPECT_EQ(manager_.GetImage(-1), nullptr);
  EXPECT_EQ(manager_.GetImage(2), nullptr);
  manager_.LoadTexture(-1);
  manager_.LoadTexture(2);
  manager_.LoadTextureIfNotAlready(0);
  Image* a = manager_.GetImage(0);
  ASSERT_NE(a, nullptr);
  manager_.LoadTextureIfNotAlready(0);
  manager_.LoadTexture(0);
  EXPECT_EQ(manager_.GetImage(0), a);
  EXPECT_EQ(a->m_nPackIndex, 0);
  EXPECT_EQ(manager_.GetImageByGLID(a->GetTextureID()), a);
  EXPECT_EQ(manager_.GetImageByGLID(9999), nullptr);

  Image stranger(0);
  manager_.RemoveTexture(&stranger);
  manager_.RemoveTexture(nullptr);
  EXPECT_EQ(manager_.GetImage(0), a);
  const GLuint name = a->GetTextureID();
  manager_.RemoveTexture(a);
  EXPECT_EQ(manager_.GetImage(0), nullptr);
  EXPECT_EQ(recorder_.Texture(name), nullptr);  // the GL texture went with it

  manager_.LoadTexture(1);
  manager_.RemoveTextures();
  EXPECT_EQ(manager_.GetImage(1), nullptr);
  EXPECT_TRUE(manager_.IsTextureCreateSuspended());
  manager_.LoadTexture(0);
  ASSERT_NE(manager_.GetImage(0), nullptr);
  EXPECT_EQ(manager_.GetImage(0)->GetTextureID(), 0u);  // an empty image until the pack is opened again

  ASSERT_TRUE(manager_.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
  EXPECT_EQ(manager_.GetImage(0), nullptr);
  manager_.LoadTexture(0);
  EXPECT_NE(manager_.GetImage(0)->GetTextureID(), 0u);
}

TEST_F(TextureManagerTest, PackInTheBundleOpensFromTheBundle) {
  bundle::TexturePackDescription pack;
  pack.entries = {Entry("a.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4))};
  WriteFile(folders_.bundle() + "/0_iphone_textures.bin", bundle::EncodeTexturePack(pack).bytes);
  ASSERT_TRUE(manager_.OpenBinaryPack("0_iphone_textures.bin", Stream::FT_BUNDLE));
  manager_.LoadTexture(0);
  EXPECT_NE(manager_.GetImage(0)->GetTextureID(), 0u);
  EXPECT_FALSE(manager_.OpenBinaryPack("0_iphone_textures.bin", Stream::FT_DOCUMENTS));
  EXPECT_EQ(manager_.GetCount(), 0);
}

// --- Corrupt packs ----------------------------------------------------------------------------------

void PutLe32(host::Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One image block around an LZO stream of payload; statedLength replaces U when not negative.
host::Bytes Block(const host::Bytes& payload, int64_t statedLength = -1) {
  bundle::Encoded lzo = bundle::LzoCompress(payload.data(), payload.size());
  host::Bytes block(16, 0);
  PutLe32(block, 4, static_cast<uint32_t>(16 + lzo.bytes.size()));
  PutLe32(block, 8,
          static_cast<uint32_t>(statedLength >= 0 ? statedLength : static_cast<int64_t>(payload.size())));
  block.insert(block.end(), lzo.bytes.begin(), lzo.bytes.end());
  return block;
}

// A pack of one entry "img.png" holding block.
host::Bytes PackOf(const host::Bytes& block) {
  host::Bytes pack = {1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 'i', 'm', 'g', '.', 'p', 'n', 'g'};
  PutLe32(pack, 5, static_cast<uint32_t>(pack.size()));
  pack.insert(pack.end(), block.begin(), block.end());
  return pack;
}

host::Bytes OwnPayload(uint8_t code, int w, int h, size_t texelBytes) {
  host::Bytes p = {9,
                   0,
                   0,
                   0,
                   code,
                   static_cast<uint8_t>(w),
                   static_cast<uint8_t>(w >> 8),
                   static_cast<uint8_t>(h),
                   static_cast<uint8_t>(h >> 8)};
  p.resize(p.size() + texelBytes, 0x5A);
  return p;
}

host::Bytes GpuPayload(uint8_t pixelType, int w, int h, int mipmaps, int bitsPerPixel, size_t texelBytes) {
  host::Bytes p(52, 0);
  PutLe32(p, 0, 52);
  PutLe32(p, 4, static_cast<uint32_t>(h));
  PutLe32(p, 8, static_cast<uint32_t>(w));
  PutLe32(p, 12, static_cast<uint32_t>(mipmaps));
  PutLe32(p, 16, pixelType);
  PutLe32(p, 20, static_cast<uint32_t>(texelBytes));
  PutLe32(p, 24, static_cast<uint32_t>(bitsPerPixel));
  p.resize(p.size() + texelBytes, 0x5A);
  return p;
}

TEST_F(TextureManagerTest, CorruptPacksFailCleanly) {
  const host::Bytes good = PackOf(Block(OwnPayload(3, 4, 4, 64)));
  struct Case {
    const char* name;
    std::function<host::Bytes()> bytes;  // null: no file at all
    int entries;
    bool texture;
    // How the read of the pack ended, for every failure noted (the stores' one rule): 'D' damaged
    // (its bytes found bad), 'M' missing (no file), 0 no failure.
    char failure = 'D';
  };
  const Case cases[] = {
      {"valid pack", [&] { return good; }, 1, true, 0},
      {"unknown own format code keeps RGBA bytes", [] { return PackOf(Block(OwnPayload(9, 4, 4, 64))); }, 1,
       true, 0},
      {"no file", nullptr, 0, false, 'M'},
      {"empty file", [] { return host::Bytes(); }, 0, false},
      {"directory cut short",
       [&] {
         host::Bytes b = good;
         b[0] = 2;
         b.resize(17 + 5);
         return b;
       },
       0, false},
      {"name cut short", [&] { return host::Bytes(good.begin(), good.begin() + 14); }, 0, false},
      {"offset past the end",
       [&] {
         host::Bytes b = good;
         PutLe32(b, 5, 100000);
         return b;
       },
       1, false},
      {"negative offset",
       [&] {
         host::Bytes b = good;
         PutLe32(b, 5, 0xFFFFFFF0u);
         return b;
       },
       1, false},
      {"block longer than the file",
       [&] {
         host::Bytes b = good;
         PutLe32(b, 17 + 4, 1u << 30);
         return b;
       },
       1, false},
      {"block shorter than its header",
       [&] {
         host::Bytes b = good;
         PutLe32(b, 17 + 4, 8);
         return b;
       },
       1, false},
      {"file cut inside the block", [&] { return host::Bytes(good.begin(), good.end() - 5); }, 1, false},
      {"huge stated size", [] { return PackOf(Block(OwnPayload(3, 4, 4, 64), 0x7FFFFFFF)); }, 1, false},
      {"stated size above the payload", [] { return PackOf(Block(OwnPayload(3, 4, 4, 64), 200)); }, 1, false},
      {"stated size below the payload", [] { return PackOf(Block(OwnPayload(3, 4, 4, 64), 40)); }, 1, false},
      {"stated size below a header", [] { return PackOf(Block(OwnPayload(3, 4, 4, 64), 2)); }, 1, false},
      {"garbage stream",
       [&] {
         host::Bytes b = good;
         for (size_t i = 17 + 16; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xF0 ^ i);
         return b;
       },
       1, false},
      {"own header larger than its texels", [] { return PackOf(Block(OwnPayload(3, 64, 64, 64))); }, 1,
       false},
      {"own header of zero width", [] { return PackOf(Block(OwnPayload(3, 0, 4, 64))); }, 1, false},
      {"own header with PVRTC", [] { return PackOf(Block(OwnPayload(5, 4, 4, 64))); }, 1, false},
      {"own header shorter than 9 bytes",
       [] {
         return PackOf(Block(host::Bytes{9, 0, 0, 0, 3, 4}));
       },
       1, false},
      {"GPU header larger than its texels", [] { return PackOf(Block(GpuPayload(0x12, 16, 16, 0, 32, 64))); },
       1, false},
      {"GPU header of negative height", [] { return PackOf(Block(GpuPayload(0x12, 4, -4, 0, 32, 64))); }, 1,
       false},
      {"GPU header too wide", [] { return PackOf(Block(GpuPayload(0x12, 8192, 1, 0, 32, 64))); }, 1, false},
      {"GPU header cut short", [] { return PackOf(Block(GpuPayload(0x12, 4, 4, 0, 32, 64), 30)); }, 1, false},
      {"PVRTC with the wrong bits per pixel", [] { return PackOf(Block(GpuPayload(0x19, 8, 8, 0, 32, 32))); },
       1, false},
      {"PVRTC with negative mipmaps", [] { return PackOf(Block(GpuPayload(0x19, 8, 8, -1, 4, 32))); }, 1,
       false},
      {"PVRTC mipmaps beyond the data", [] { return PackOf(Block(GpuPayload(0x19, 8, 8, 3, 4, 64))); }, 1,
       false},
      // The payload reads; the GL refuses the texture (not the pack's fault, not noted).
      {"PVRTC of a size it cannot hold", [] { return PackOf(Block(GpuPayload(0x19, 12, 8, 0, 4, 48))); }, 1,
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folders_.documents() + "/bad.bin";
    std::remove(path.c_str());
    if (c.bytes) WriteFile(path, c.bytes());
    host::CaptureLog log;
    manager_.OpenBinaryPack("bad.bin", Stream::FT_DOCUMENTS);
    EXPECT_EQ(manager_.GetCount(), c.entries);
    manager_.LoadTexture(0);
    Image* image = manager_.GetImage(0);
    if (c.entries == 0) {
      EXPECT_EQ(image, nullptr);
    } else {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->GetTextureID() != 0, c.texture);
    }
    if (!c.texture) {
      EXPECT_FALSE(log.lines().empty());
    }
    const std::vector<TextureManager::LoadFailure>& failures = manager_.GetLoadFailures();
    if (c.failure == 0) {
      EXPECT_TRUE(failures.empty());
    } else {
      ASSERT_FALSE(failures.empty());
      for (const TextureManager::LoadFailure& failure : failures)
        EXPECT_EQ(failure.outcome,
                  c.failure == 'D' ? host::ReadOutcome::kDamaged : host::ReadOutcome::kMissing)
            << failure.index << ": " << failure.reason;
    }
    if (std::string(c.name).rfind("unknown own format", 0) == 0) {
      // Taken as the default format, but not without a word.
      EXPECT_TRUE(log.Contains("unknown pixel format code 9", "Image")) << log.text();
    }
  }
}

// A switch to another pack keeps every image object where it is and loads it again from the new
// pack: what holds an image (an animated sprite, a round's splash) draws the new picture, never a
// deleted one. A picture the new pack lacks keeps its image as it was.
TEST_F(TextureManagerTest, ASwitchToAnotherPackKeepsTheImagesAndLoadsThemAgain) {
  ASSERT_TRUE(Open({Entry("a.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4)),
                    Entry("b.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4)),
                    Entry("c.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4))},
                   "first.bin"));
  manager_.LoadTexture(0);
  manager_.LoadTexture(2, 0);
  Image* a = manager_.GetImage(0);
  Image* c = manager_.GetImage(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  const GLuint before = a->GetTextureID();
  bundle::TexturePackDescription second;
  second.entries = {Entry("a.png", MakeTexels(PixelFormat::kRGB565, ImageHeader::kOwn, 8, 2)),
                    Entry("b.png", MakeTexels(PixelFormat::kRGB565, ImageHeader::kOwn, 2, 2))};
  WriteFile(folders_.documents() + "/second.bin", bundle::EncodeTexturePack(second).bytes);
  ASSERT_TRUE(manager_.SwitchBinaryPack("second.bin", Stream::FT_DOCUMENTS));
  EXPECT_STREQ(manager_.m_pPath, "second.bin");
  ASSERT_EQ(manager_.GetCount(), 2);
  EXPECT_EQ(manager_.GetImage(0), a) << "the same image";
  EXPECT_EQ(a->GetTexelWidth(), 8) << "now the second pack's picture";
  EXPECT_EQ(a->GetTexelHeight(), 2);
  EXPECT_NE(a->GetTextureID(), 0u);
  EXPECT_EQ(recorder_.Texture(before), nullptr) << "the first pack's texture went";
  EXPECT_EQ(manager_.GetImage(1), nullptr) << "not loaded before, not loaded now";
  EXPECT_EQ(manager_.GetImage(2), nullptr) << "not in the second pack";
  EXPECT_EQ(c->GetTexelWidth(), 4) << "kept as it was for whoever holds it";
  EXPECT_TRUE(manager_.GetLoadFailures().empty());
}

// A failed load is handed to the handler as the last thing the call does: the handler may switch
// to another pack, and the caller that asks for the picture right after its load gets the other
// pack's. One report per call, the first failure of that call.
TEST_F(TextureManagerTest, AFailedLoadIsHandedToTheHandlerWhichMaySwitchPacks) {
  WriteFile(folders_.documents() + "/bad.bin", PackOf(Block(OwnPayload(3, 4, 4, 64), 200)));
  bundle::TexturePackDescription good;
  good.entries = {Entry("img.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4))};
  WriteFile(folders_.documents() + "/good.bin", bundle::EncodeTexturePack(good).bytes);
  std::vector<TextureManager::LoadFailure> reported;
  manager_.SetLoadFailureHandler([&](const TextureManager::LoadFailure& failure) {
    reported.push_back(failure);
    manager_.SwitchBinaryPack("good.bin", Stream::FT_DOCUMENTS);
  });
  ASSERT_TRUE(manager_.OpenBinaryPack("bad.bin", Stream::FT_DOCUMENTS));
  EXPECT_TRUE(reported.empty());
  manager_.LoadTexture(0);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].index, 0);
  EXPECT_EQ(reported[0].outcome, host::ReadOutcome::kDamaged);
  ASSERT_NE(manager_.GetImage(0), nullptr);
  EXPECT_NE(manager_.GetImage(0)->GetTextureID(), 0u) << "the good pack's picture";
  // A pack that is not there: reported once, missing.
  manager_.SetLoadFailureHandler(
      [&](const TextureManager::LoadFailure& failure) { reported.push_back(failure); });
  EXPECT_FALSE(manager_.OpenBinaryPack("missing.bin", Stream::FT_DOCUMENTS));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].index, -1);
  EXPECT_EQ(reported[1].outcome, host::ReadOutcome::kMissing);
  manager_.SetLoadFailureHandler(nullptr);
}

// Out of descriptors, the pack cannot be opened for a picture: it cannot be read now, which says
// nothing against the pack. A pack whose directory could not be read is read again at the next load,
// once descriptors are back. A folder in the pack's place is no file of ours: damaged.
TEST_F(TextureManagerTest, WithoutDescriptorsAPictureIsNotReadAndNotFoundBad) {
  ASSERT_TRUE(Open({Entry("a.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4)),
                    Entry("b.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4)),
                    Entry("c.png", MakeTexels(PixelFormat::kRGBA8888, ImageHeader::kOwn, 4, 4))}));
  // A picture loaded and removed first: the sanitizer's checks of the objects a load makes and
  // a removal deletes, which need descriptors the first time, are done before there are none.
  manager_.LoadTexture(2);
  manager_.RemoveTexture(manager_.GetImage(2));
  // So is its check of the error a failed open makes.
  host::OutcomeOf(host::MakePosixError(EMFILE, "warm-up"));
  {
    const testsupport::DescriptorsExhausted none;
    ASSERT_TRUE(none.exhausted());
    manager_.LoadTexture(0);
  }
  ASSERT_EQ(manager_.GetLoadFailures().size(), 1u);
  EXPECT_EQ(manager_.GetLoadFailures()[0].outcome, host::ReadOutcome::kCannotReadNow)
      << manager_.GetLoadFailures()[0].reason;
  bool opened = true;
  {
    const testsupport::DescriptorsExhausted none;
    opened = manager_.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS);
  }
  EXPECT_FALSE(opened);
  ASSERT_EQ(manager_.GetLoadFailures().size(), 1u);
  EXPECT_EQ(manager_.GetLoadFailures()[0].outcome, host::ReadOutcome::kCannotReadNow);
  manager_.LoadTexture(1);
  EXPECT_EQ(manager_.GetCount(), 3) << "the directory read again";
  ASSERT_NE(manager_.GetImage(1), nullptr);
  EXPECT_NE(manager_.GetImage(1)->GetTextureID(), 0u);
  // A folder where the pack should be: opened, its read refused (EISDIR), no pack of ours.
  std::filesystem::create_directories(folders_.documents() + "/folder.bin/inside");
  EXPECT_FALSE(manager_.OpenBinaryPack("folder.bin", Stream::FT_DOCUMENTS));
  ASSERT_EQ(manager_.GetLoadFailures().size(), 1u);
  EXPECT_EQ(manager_.GetLoadFailures()[0].outcome, host::ReadOutcome::kDamaged)
      << manager_.GetLoadFailures()[0].reason;
  manager_.LoadTexture(0);
  EXPECT_EQ(manager_.GetCount(), 0) << "a damaged directory is not read again";
}

// The texture pack fuzz targets' scratch folder carries its process's id: one a run left behind (an
// abort on a finding skips its removal) goes when the next run starts; a running process's stays,
// as does whatever else is in the folder. The run's own goes when it ends.
TEST(TexturePackFuzzScratch, FoldersOfEndedRunsGoWhenTheNextRunStarts) {
  namespace fs = std::filesystem;
  const testsupport::TempDir dir;
  const std::string prefix = (dir / "scratch").string();
  // A process that has ended: a child, waited for.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const fs::path ended = prefix + "-" + std::to_string(child) + "-Ab12Cd";
  const fs::path running = prefix + "-" + std::to_string(getppid()) + "-Ab12Cd";
  const fs::path other = dir / "other-1-Ab12Cd";
  for (const fs::path& folder : {ended, running, other}) {
    fs::create_directories(folder / "Documents");
    std::ofstream(folder / "Documents" / "fuzz.bin") << "pack";
  }
  // The scratch takes the log's level and the current folders: both are given back afterwards.
  const host::LogLevel level = host::Log::MinLevel();
  const std::shared_ptr<host::Paths> paths =
      host::Paths::SetCurrent(std::make_shared<host::Paths>(dir.str()));
  fs::path own;
  {
    const texturepackfuzz::ScratchDocuments scratch(prefix);
    own = fs::path(scratch.packPath()).parent_path().parent_path();
    EXPECT_EQ(own.filename().string().rfind("scratch-" + std::to_string(getpid()) + "-", 0), 0u) << own;
    EXPECT_TRUE(fs::exists(own));
    EXPECT_FALSE(fs::exists(ended)) << "the folder of a run that ended stays";
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
  }
  EXPECT_FALSE(fs::exists(own));
  host::Log::SetMinLevel(level);
  host::Paths::SetCurrent(paths);
}

// A downloaded pack names its entries: a name with control bytes and bytes that are no UTF-8
// reaches the log escaped, so the line stays one line of text.
TEST_F(TextureManagerTest, AHostileEntryNameReachesTheLogEscaped) {
  host::Bytes pack = PackOf(Block(OwnPayload(3, 4, 4, 64)));
  const std::string name = "evil\x1b[2J\n[E] forged: line\r\xff\x7f";
  pack.erase(pack.begin() + 10, pack.begin() + 17);  // "img.png"
  pack[9] = static_cast<uint8_t>(name.size());
  pack.insert(pack.begin() + 10, name.begin(), name.end());
  PutLe32(pack, 5, 1u << 20);  // past the end of the file
  WriteFile(folders_.documents() + "/hostile.bin", pack);
  host::CaptureLog log;
  manager_.OpenBinaryPack("hostile.bin", Stream::FT_DOCUMENTS);
  ASSERT_EQ(manager_.GetCount(), 1);
  EXPECT_TRUE(
      log.Contains("entry 0 (evil\\x1b[2J\\x0a[E] forged: line\\x0d\\xff\\x7f) points outside the file"))
      << log.text();
  for (const auto& line : log.lines()) {
    for (char c : line.tag + line.message)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
          << log.text();
  }
}

// --- Drawn through Mesa ---------------------------------------------------------------------------

TEST(TextureManagerPixelTest, PackImagesDrawByIndex) {
  DeviceClassScope device("3");
  FoldersScope folders;
  std::string error;
  auto context = host::gl::GlContext::CreateHeadless({.width = 480, .height = 320}, &error);
  ASSERT_TRUE(context) << error;
  {
    // 565: red, green, blue, white texels in a 2 x 2 image; 4444: opaque yellow.
    bundle::TextureImage rgb = MakeTexels(PixelFormat::kRGB565, ImageHeader::kOwn, 2, 2);
    const uint16_t texels565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::memcpy(rgb.texels.data(), texels565, sizeof texels565);
    bundle::TextureImage yellow = MakeTexels(PixelFormat::kRGBA4444, ImageHeader::kGpu, 2, 2);
    for (size_t i = 0; i < 4; ++i) {
      yellow.texels[2 * i] = 0x0F;      // blue 0, alpha F
      yellow.texels[2 * i + 1] = 0xFF;  // red F, green F
    }
    bundle::TexturePackDescription pack;
    pack.entries = {Entry("rgb.png", rgb), Entry("yellow.png", yellow, BlockStorage::kStored)};
    WriteFile(folders.documents() + "/pack.bin", bundle::EncodeTexturePack(pack).bytes);

    TextureManager manager;
    ASSERT_TRUE(manager.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
    manager.LoadTexture(0, 0);
    manager.LoadTexture(1, 0);
    Graphics::SetTextureManager(&manager);
    Graphics g(480, 320);
    VUZ::Types::Color black = VUZ::Types::Color::BLACK;
    g.InitGraphics(black);
    g.BeginFrame();
    // One texel is 3 x 3 pixels, so the middle pixel of each samples its texel's centre.
    g.PushScale(3, 3);
    g.DrawRegion(static_cast<int16_t>(0), 0, 0, 2, 2, 1, 1, 0, -1);
    g.DrawRegionf(static_cast<int16_t>(1), 0.0f, 0.0f, 2.0f, 2.0f, 4.0f, 1.0f, 0, -1);
    g.DrawRegion(static_cast<int16_t>(7), 0, 0, 2, 2, 8, 1, 0, -1);  // not in the pack: nothing
    g.PopTransform();
    EXPECT_EQ(g.EndFrame(), 4);
    Graphics::SetTextureManager(nullptr);

    auto at = [](int x, int y) { return host::gl::ReadPixel(x, 320 - 1 - y); };
    using Rgba = std::array<uint8_t, 4>;
    EXPECT_EQ(at(4, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(7, 4), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(4, 7), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(7, 7), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(14, 5), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(at(26, 5), (Rgba{0, 0, 0, 255}));
  }
}

}  // namespace
}  // namespace VUZ::Legacy
