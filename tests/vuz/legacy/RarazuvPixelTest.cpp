// Sprite frames drawn through Mesa off-screen: the modules of a frame land where the anchor puts
// them, plain and mirrored, with the texels of their image regions.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "host/gl/GlContext.h"
#include "tests/vuz/legacy/GraphicsPixelFixture.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/legacy/SpriteFixtures.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::Legacy {
namespace {

using Rgba = std::array<uint8_t, 4>;

using legacytest::kScreenHeight;
using legacytest::kScreenWidth;
using legacytest::ScreenPixel;
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kWhite = {255, 255, 255, 255};

TEST(RarazuvPixelTest, FrameModulesLandAroundTheAnchorPlainAndMirrored) {
  legacytest::DeviceClassScope device("3");
  legacytest::FoldersScope folders;
  std::string error;
  auto context =
      host::gl::GlContext::CreateHeadless({.width = kScreenWidth, .height = kScreenHeight}, &error);
  ASSERT_TRUE(context) << error;

  ASSERT_EQ(bundle::WriteBundleFile(folders.bundle() + "/pack.bin",
                                    bundle::EncodeTexturePack(spritefixtures::SpritePack())),
            nullptr);
  ASSERT_EQ(bundle::WriteBundleFile(folders.bundle() + "/bank.bin",
                                    spritefixtures::Encode(spritefixtures::SampleBank())),
            nullptr);
  TextureManager textures;
  ASSERT_TRUE(textures.OpenBinaryPack("pack.bin", Stream::FT_BUNDLE));
  textures.LoadTexture(0);
  Graphics::SetTextureManager(&textures);
  Rarazuv bank("bank.bin", Stream::FT_BUNDLE);
  ASSERT_TRUE(bank.IsLoaded());
  bank.SetImage(0);

  {
    Graphics g(kScreenWidth, kScreenHeight);
    VUZ::Types::Color black = VUZ::Types::Color::BLACK;
    g.InitGraphics(black);
    g.BeginFrame();
    // Frame 3 (32 x 16, anchor 0, 0): a 10 x 6 white module at (0, 0) and the 16 x 16 green
    // quadrant at (16, 0). Mirrored, both move to the left of the anchor, in reverse order.
    bank.PaintFrame(&g, 3, 100, 50, 0);
    bank.PaintFrame(&g, 3, 300, 50, Rarazuv::FLAG_FLIP_X);
    g.EndFrame();
  }
  Graphics::SetTextureManager(nullptr);

  struct Probe {
    int x, y;
    Rgba colour;
  };
  const Probe probes[] = {
      // Plain: white 100..109 x 50..55, gap, green 116..131 x 50..65.
      {100, 50, kWhite},
      {109, 55, kWhite},
      {110, 50, kBlack},
      {100, 56, kBlack},
      {116, 50, kGreen},
      {131, 65, kGreen},
      {132, 50, kBlack},
      {116, 66, kBlack},
      {99, 50, kBlack},
      // Mirrored: green 268..283 x 50..65, white 290..299 x 50..55, nothing right of the anchor.
      {268, 50, kGreen},
      {283, 65, kGreen},
      {267, 50, kBlack},
      {284, 50, kBlack},
      {290, 50, kWhite},
      {299, 55, kWhite},
      {300, 50, kBlack},
      {289, 52, kBlack},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(ScreenPixel(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << ")";
  }
}

}  // namespace
}  // namespace VUZ::Legacy
