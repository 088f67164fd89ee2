// The 2D context drawing through Mesa off-screen: fills, gradients, image regions (plain and
// flipped), the clip rectangle, additive blending and a framebuffer copy drawn back, checked on the
// pixels read back from the framebuffer.
#include <gtest/gtest.h>

#include <array>

#include "tests/vuz/legacy/GraphicsPixelFixture.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"

namespace VUZ::Legacy {
namespace {

using Rgba = std::array<uint8_t, 4>;
using VUZ::Types::Color;

using legacytest::kScreenHeight;
using legacytest::kScreenWidth;

// Class 3 screen, frame begun on black; At(x, y) reads the pixel at (x, y) from the top left.
using GraphicsPixelTest = legacytest::GraphicsPixelFixture;

// Draws through an off-screen GL context and compares single pixels with exact colours or narrow
// ranges. A test queues its draws, ends the frame so that they reach the framebuffer, and then
// samples points, often on both sides of an edge so that a shift of one pixel shows. Colours go in
// as packed ARGB and come back as RGBA bytes: 0xFFFF0000 is read as {255, 0, 0, 255}.
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kRedPixel = {255, 0, 0, 255};
const Rgba kGreenPixel = {0, 255, 0, 255};
const Rgba kBluePixel = {0, 0, 255, 255};
const Rgba kWhitePixel = {255, 255, 255, 255};

TEST_F(GraphicsPixelTest, FilledRectangleCoversExactlyItsPixels) {
  // The far edges are exclusive: 10 + 30 = 40 and 20 + 40 = 60 are the first column and row left
  // black, so (39, 59) is the last red pixel.
  g().FillRect(10, 20, 30, 40, static_cast<int>(0xFFFF0000u));
  g().EndFrame();
  EXPECT_EQ(At(10, 20), kRedPixel);
  EXPECT_EQ(At(39, 59), kRedPixel);
  EXPECT_EQ(At(9, 20), kBlack);
  EXPECT_EQ(At(40, 20), kBlack);
  EXPECT_EQ(At(10, 19), kBlack);
  EXPECT_EQ(At(10, 60), kBlack);
}

TEST_F(GraphicsPixelTest, ShadedRectangleRunsFromTopColourToBottomColour) {
  // With 101 rows, row 150 is the exact middle, half way from 255 to 0. The end rows are sampled
  // at their centres, half a row in, so they come close to pure white and black without having to
  // reach them.
  g().FillRectHorizDegrade(100, 100, 20, 101, Color::WHITE, Color::BLACK);
  g().EndFrame();
  const Rgba top = At(110, 100);
  const Rgba middle = At(110, 150);
  const Rgba bottom = At(110, 200);
  EXPECT_GE(top[0], 250);
  EXPECT_NEAR(middle[0], 128, 4);
  EXPECT_EQ(middle[0], middle[2]);
  EXPECT_LE(bottom[0], 5);
}

TEST_F(GraphicsPixelTest, ImageRegionLandsOnTheDestination) {
  auto image = legacytest::MakeImage(8, 8, legacytest::QuadrantTexels(8, 8));
  // The right half of the image (green above white) at (200, 100), whole image at (300, 100).
  g().DrawRegion(image.get(), 4, 0, 4, 8, 200, 100, 0);
  g().DrawImage(image.get(), 300, 100, Graphics::LEFT | Graphics::TOP);
  g().EndFrame();
  EXPECT_EQ(At(201, 101), kGreenPixel);
  EXPECT_EQ(At(202, 106), kWhitePixel);
  // The region is 4 wide, so columns 200 to 203 are drawn and 204 is the first one beyond it.
  EXPECT_EQ(At(204, 101), kBlack);
  EXPECT_EQ(At(301, 101), kRedPixel);
  EXPECT_EQ(At(306, 101), kGreenPixel);
  EXPECT_EQ(At(301, 106), kBluePixel);
  EXPECT_EQ(At(306, 106), kWhitePixel);
}

TEST_F(GraphicsPixelTest, FlippedRegionIsMirrored) {
  auto image = legacytest::MakeImage(8, 8, legacytest::QuadrantTexels(8, 8));
  // A flip mirrors the texels inside an unchanged destination: column 1 of the result shows column
  // 6 of the image, which is in the green half.
  g().DrawRegion(image.get(), 0, 0, 8, 8, 50, 50, Graphics::FLIP_X);
  g().DrawRegion(image.get(), 0, 0, 8, 8, 70, 50, Graphics::FLIP_Y);
  g().EndFrame();
  EXPECT_EQ(At(51, 51), kGreenPixel);
  EXPECT_EQ(At(56, 51), kRedPixel);
  EXPECT_EQ(At(51, 56), kWhitePixel);
  EXPECT_EQ(At(71, 51), kBluePixel);
  EXPECT_EQ(At(76, 56), kGreenPixel);
}

TEST_F(GraphicsPixelTest, TintedRegionModulatesTheTexture) {
  auto image = legacytest::MakeImage(8, 8);  // white
  g().DrawRegionC(image.get(), 0, 0, 8, 8, 10, 10, 0, static_cast<int>(0xFF00FF00u));
  g().EndFrame();
  EXPECT_EQ(At(14, 14), kGreenPixel);
}

TEST_F(GraphicsPixelTest, DrawingOutsideTheClipLeavesPixelsAlone) {
  // The clip covers 100 to 149 both ways. The fill must be queued before SetDefaultClip, which
  // draws the waiting queue under the old box.
  g().SetClip(100, 100, 50, 50);
  g().FillRect(0, 0, kScreenWidth, kScreenHeight, static_cast<int>(0xFF0000FFu));
  g().SetDefaultClip();
  g().EndFrame();
  EXPECT_EQ(At(100, 100), kBluePixel);
  EXPECT_EQ(At(149, 149), kBluePixel);
  EXPECT_EQ(At(99, 120), kBlack);
  EXPECT_EQ(At(150, 120), kBlack);
  EXPECT_EQ(At(120, 150), kBlack);
}

TEST_F(GraphicsPixelTest, TransformedDrawLandsWhereTheStackPutsIt) {
  // The scale is pushed last and so applies first: 0 to 5 becomes 0 to 20, which the translation
  // then moves to x 200 to 220 and y 100 to 120.
  g().PushTranslate(200, 100);
  g().PushScale(4, 4);
  g().FillRect(0, 0, 5, 5, static_cast<int>(0xFFFF0000u));
  g().PopTransform();
  g().PopTransform();
  g().EndFrame();
  EXPECT_EQ(At(200, 100), kRedPixel);
  EXPECT_EQ(At(219, 119), kRedPixel);
  EXPECT_EQ(At(220, 119), kBlack);
}

TEST_F(GraphicsPixelTest, AdditiveDrawAddsColours) {
  g().FillRect(0, 0, 20, 20, static_cast<int>(0xFFFF0000u));
  g().EnableAdditive(true);
  g().FillRect(0, 0, 20, 20, static_cast<int>(0xFF0000FFu));
  g().EnableAdditive(false);
  // The same two fills without additive blending are the control: opaque blue replaces red instead
  // of adding up to magenta.
  g().FillRect(30, 0, 20, 20, static_cast<int>(0xFFFF0000u));
  g().FillRect(30, 0, 20, 20, static_cast<int>(0xFF0000FFu));
  g().EndFrame();
  EXPECT_EQ(At(10, 10), (Rgba{255, 0, 255, 255}));
  EXPECT_EQ(At(40, 10), kBluePixel);
}

TEST_F(GraphicsPixelTest, FramebufferCopyDrawsBackInPlace) {
  g().FillRect(40, 60, 10, 10, static_cast<int>(0xFFFF0000u));
  g().FillRect(50, 60, 10, 10, static_cast<int>(0xFF00FF00u));
  g().EndFrame();
  Image copy(0);
  // The copy reads the framebuffer, so it has to follow EndFrame. The 20 x 10 area gets a texture
  // of the next powers of two, 32 x 16.
  copy.CopyFrameBuffer(40, 60, 20, 10);
  EXPECT_EQ(copy.GetWidth(), 32);
  EXPECT_EQ(copy.GetHeight(), 16);

  Color black = Color::BLACK;
  g().InitGraphics(black);
  g().BeginFrame();
  // The old rectangles are gone here, so the red and green found later can only come from the
  // copy.
  EXPECT_EQ(At(45, 65), kBlack);
  g().DrawImageNoClip(&copy, 140, 60, 20, 10, 0);
  g().EndFrame();
  EXPECT_EQ(At(141, 61), kRedPixel);
  EXPECT_EQ(At(148, 68), kRedPixel);
  EXPECT_EQ(At(151, 61), kGreenPixel);
  EXPECT_EQ(At(158, 68), kGreenPixel);
  EXPECT_EQ(At(161, 65), kBlack);
}

}  // namespace
}  // namespace VUZ::Legacy
