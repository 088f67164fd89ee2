// The texture storage the process hands to GL, counted in the table a headless context loads:
// every level uploaded is charged to the bound texture, a level uploaded again replaces its old
// size, deleted textures and a destroyed context give their bytes back.
#include <gtest/gtest.h>

#include <vector>

#include "host/gl/GlContext.h"
#include "host/gl/TextureStorage.h"

namespace host::gl {
namespace {

TEST(TextureLevelBytesTest, BytesPerFormatAndType) {
  struct Case {
    GLenum format, type;
    size_t bytes;  // of a 4 x 2 level
  } cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 32},
      {GL_RGB, GL_UNSIGNED_BYTE, 24},
      {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16},
      {GL_ALPHA, GL_UNSIGNED_BYTE, 8},
      {GL_LUMINANCE, GL_UNSIGNED_BYTE, 8},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16},
      {GL_RGBA, GL_FLOAT, 0},
      {0x1234, GL_UNSIGNED_BYTE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextureLevelBytes(c.format, c.type, 4, 2), c.bytes) << c.format;
  EXPECT_EQ(TextureLevelBytes(GL_RGBA, GL_UNSIGNED_BYTE, 0, 8), 0u);
  EXPECT_EQ(TextureLevelBytes(GL_RGBA, GL_UNSIGNED_BYTE, -4, 8), 0u);
}

TEST(TextureStorageTest, LevelsUploadedAndNotDeletedAreCounted) {
  std::string error;
  auto context = GlContext::CreateHeadless({.width = 16, .height = 16}, &error);
  ASSERT_NE(context, nullptr) << error;
  const GlApi& gl = Api();
  const TextureStorageFigures before = TextureStorage();
  EXPECT_EQ(before.liveBytes, 0u) << "a new context holds no textures";

  GLuint names[2] = {};
  gl.glGenTextures(2, names);
  const std::vector<uint8_t> texels(64 * 64 * 4, 0x7f);
  // An RGBA texture of 64 x 64 with two levels, and a 16-bit one of 32 x 16.
  gl.glBindTexture(GL_TEXTURE_2D, names[0]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gl.glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gl.glBindTexture(GL_TEXTURE_2D, names[1]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 32, 16, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
  TextureStorageFigures now = TextureStorage();
  EXPECT_EQ(now.liveBytes, 64u * 64 * 4 + 32 * 32 * 4 + 32 * 16 * 2);
  EXPECT_EQ(now.liveTextures, 2);
  EXPECT_EQ(now.uploads - before.uploads, 3u);
  const std::vector<LiveTexture> live = LiveTextures();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].name, names[0]) << "largest first";
  EXPECT_EQ(live[0].width, 64);
  EXPECT_EQ(live[0].bytes, 64u * 64 * 4 + 32 * 32 * 4);

  // Level 0 of the first uploaded again, smaller: its new size replaces the old.
  gl.glBindTexture(GL_TEXTURE_2D, names[0]);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 64, 64, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels.data());
  now = TextureStorage();
  EXPECT_EQ(now.liveBytes, 64u * 64 + 32 * 32 * 4 + 32 * 16 * 2);
  EXPECT_EQ(now.peakBytes, 64u * 64 * 4 + 32 * 32 * 4 + 32 * 16 * 2);

  // A name that holds nothing and the default texture change nothing when deleted.
  const GLuint nothing[] = {0, 4711};
  gl.glDeleteTextures(2, nothing);
  EXPECT_EQ(TextureStorage().liveBytes, now.liveBytes);
  gl.glDeleteTextures(1, &names[0]);
  EXPECT_EQ(TextureStorage().liveBytes, 32u * 16 * 2);
  EXPECT_EQ(TextureStorage().liveTextures, 1);

  // The context goes, and its textures with it.
  context.reset();
  EXPECT_EQ(TextureStorage().liveBytes, 0u);
  EXPECT_EQ(TextureStorage().liveTextures, 0);
}

TEST(TextureStorageTest, LevelsTheDriverGeneratesAreCountedApart) {
  std::string error;
  auto context = GlContext::CreateHeadless({.width = 16, .height = 16}, &error);
  ASSERT_NE(context, nullptr) << error;
  const GlApi& gl = Api();
  GLuint names[2] = {};
  gl.glGenTextures(2, names);
  const std::vector<uint8_t> texels(64 * 16 * 4, 0x7f);
  gl.glBindTexture(GL_TEXTURE_2D, names[0]);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  gl.glBindTexture(GL_TEXTURE_2D, names[1]);  // no generated levels
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Below 64 x 16: 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1.
  constexpr uint64_t kChain = (256 + 64 + 16 + 4 + 2 + 1) * 4;
  EXPECT_EQ(TextureStorage().liveBytes, 2u * 64 * 16 * 4) << "uploaded levels only";
  EXPECT_EQ(TextureStorage().generatedBytes, kChain);
  EXPECT_EQ(LiveTextures()[0].generatedBytes + LiveTextures()[1].generatedBytes, kChain);
  gl.glDeleteTextures(1, &names[0]);
  EXPECT_EQ(TextureStorage().generatedBytes, 0u);
}

TEST(TextureStorageTest, CompressedLevelsCountTheirImageSize) {
  std::string error;
  auto context = GlContext::CreateHeadless({.width = 16, .height = 16}, &error);
  ASSERT_NE(context, nullptr) << error;
  if (!context->HasExtension("GL_OES_compressed_paletted_texture")) GTEST_SKIP() << "no paletted textures";
  const GlApi& gl = Api();
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  // A 16-colour RGBA palette (64 bytes) and 8 x 8 four-bit indices (32 bytes).
  const std::vector<uint8_t> data(64 + 32, 0x11);
  gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_PALETTE4_RGBA8_OES, 8, 8, 0,
                            static_cast<GLsizei>(data.size()), data.data());
  EXPECT_EQ(TextureStorage().liveBytes, data.size());
  gl.glDeleteTextures(1, &name);
  EXPECT_EQ(TextureStorage().liveBytes, 0u);
}

}  // namespace
}  // namespace host::gl
