// The animated-sprite player drawing through Mesa off-screen: a frame puts its mesh where the
// tracks place it, in the track colour; a hidden mesh leaves the screen alone; the untextured flag
// paints in the caller's colour; a textured mesh shows only the picture inside its texture.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "tests/vuz/legacy/GraphicsPixelFixture.h"
#include "tests/vuz/runny/RunnyFixtures.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnyRunnableSynth.h"

namespace VUZ::Runny {
namespace {

using Rgba = std::array<uint8_t, 4>;
using bundle::AnimatedSpriteMesh;
using runnytest::Key;
using runnytest::Load;
using runnytest::SpriteOf;
using runnytest::SquareMesh;
using VUZ::Legacy::Graphics;
using VUZ::Types::Color;

const Rgba kBlack = {0, 0, 0, 255};

// A 40 x 40 square (half side 0.025 file units) centred on (240, 160), coloured by the tracks.
AnimatedSpriteMesh Square(double red, double green, double blue, double visible = 1) {
  AnimatedSpriteMesh mesh = SquareMesh(0, 0.025, 1.0);
  const double values[10] = {30, 20, 0, 100, 100, red, green, blue, 255, visible};
  for (int t = 0; t < 10; ++t) mesh.tracks[t] = {Key(0, values[t], 1, values[t])};
  return mesh;
}

// Class 3 screen, frame begun on black; the fixture clears the texture manager a test sets.
class RunnyAnimPixelTest : public legacytest::GraphicsPixelFixture {
 protected:
  // Plays animation 0 of the sprite for one frame with the given flags and colour.
  void DrawFrame(RunnySprite* sprite, int flags = 0, Color colour = Color::WHITE) {
    RunnyAnim anim(sprite);
    anim.SetAnim(0, VUZ::Legacy::ANIM_PLAY_ONCE, true);
    anim.SetFlags(flags);
    anim.Update(0.1f);
    anim.Render(graphics_.get(), colour);
    graphics_->EndFrame();
  }
};

TEST_F(RunnyAnimPixelTest, FrameDrawsTheMeshInTheTrackColour) {
  auto sprite = Load(SpriteOf({{Square(255, 128, 0)}}));
  ASSERT_NE(sprite, nullptr);
  DrawFrame(sprite.get());
  const Rgba orange = {255, 128, 0, 255};
  EXPECT_EQ(At(240, 160), orange);
  EXPECT_EQ(At(222, 142), orange);
  EXPECT_EQ(At(257, 177), orange);
  EXPECT_EQ(At(216, 160), kBlack);
  EXPECT_EQ(At(264, 160), kBlack);
  EXPECT_EQ(At(240, 136), kBlack);
}

TEST_F(RunnyAnimPixelTest, LaterMeshesCoverEarlierOnesAndHiddenOnesDrawNothing) {
  AnimatedSpriteMesh under = Square(255, 0, 0);
  AnimatedSpriteMesh over = Square(0, 0, 255);
  over.tracks[bundle::kTrackScaleX] = {Key(0, 50, 1, 50)};  // the left and right quarters stay red
  AnimatedSpriteMesh hidden = Square(0, 255, 0, 0);
  auto sprite = Load(SpriteOf({{under, over, hidden}}));
  DrawFrame(sprite.get());
  EXPECT_EQ(At(240, 160), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(225, 160), (Rgba{255, 0, 0, 255}));
}

TEST_F(RunnyAnimPixelTest, UntexturedFlagPaintsInTheCallersColour) {
  auto sprite = Load(SpriteOf({{Square(255, 128, 0)}}));
  DrawFrame(sprite.get(), RunnyRunnableSynth::FLAG_UNTEXTURED, Color(0, 255, 255, 255));
  EXPECT_EQ(At(240, 160), (Rgba{0, 255, 255, 255}));
  EXPECT_EQ(At(264, 160), kBlack);
}

TEST_F(RunnyAnimPixelTest, TexturedMeshShowsOnlyThePictureInsideItsTexture) {
  // An 8 x 8 texture whose 6 x 6 picture is green; the texels outside it are red. The square's
  // texture coordinates run 0 to 1 across the picture, so no red may show. (The outermost pixels
  // are left out: linear filtering there blends in the texels across the wrapped edge.)
  legacytest::FoldersScope folders;
  bundle::TextureImage image;
  image.width = 8;
  image.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x < 6 && y < 6;
      image.texels.insert(image.texels.end(), {uint8_t(inside ? 0 : 255), uint8_t(inside ? 255 : 0), 0, 255});
    }
  }
  bundle::TexturePackDescription pack;
  pack.entries.push_back({"pic.png", image, bundle::BlockStorage::kStored});
  {
    const host::Bytes bytes = bundle::EncodeTexturePack(pack).bytes;
    std::ofstream out(folders.documents() + "/pack.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Legacy::TextureManager manager;
  ASSERT_TRUE(manager.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
  Graphics::SetTextureManager(&manager);

  bundle::AnimatedSpriteDescription description = SpriteOf({{Square(255, 255, 255)}});
  description.textures[0].width = 6;
  description.textures[0].height = 6;
  auto sprite = Load(description);
  ASSERT_NE(sprite, nullptr);
  ASSERT_NE(sprite->GetAnim(0)->GetMesh(0)->m_pImage, nullptr);
  DrawFrame(sprite.get());
  for (int x : {226, 240, 254}) {
    for (int y : {146, 160, 174}) {
      const Rgba p = At(x, y);
      EXPECT_EQ(p[0], 0) << x << "," << y;
      EXPECT_GE(p[1], 250) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace VUZ::Runny
