// Ribbons drawn inside the 2D pass through Mesa off-screen: the band along a curved spline covers
// the pixels within half its width of the curve and none beyond, an untextured ribbon shows its
// vertex colour whatever the queue bound before it, and additive mode adds it onto what is below.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "tests/vuz/legacy/GraphicsPixelFixture.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/render/RenderState.h"
#include "vuz/simplemeshes/Ribbon.h"

namespace VUZ::SimpleMeshes {
namespace {

using Rgba = std::array<uint8_t, 4>;
using VUZ::Legacy::Graphics;
using VUZ::Math::NaturalCubicSpline;
using VUZ::Math::Vector2;
using VUZ::Types::Color;

using legacytest::kScreenHeight;
using legacytest::kScreenWidth;
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kRed = {255, 0, 0, 255};
const Rgba kGreen = {0, 255, 0, 255};
const Rgba kYellow = {255, 255, 0, 255};

// Class 3 screen, frame begun on black, and a curve rising from the left, peaking mid-screen and
// falling to the right.
class RibbonPixelTest : public legacytest::GraphicsPixelFixture {
 protected:
  void SetUp() override {
    GraphicsPixelFixture::SetUp();
    for (const Vector2& p : {Vector2(40, 220), Vector2(240, 90), Vector2(440, 220)})
      spline_.AddPoint(p, false);
    spline_.RegenerateSplines();
  }

  // The pixel nearest to (x, y) in points from the top left.
  static Rgba At(float x, float y) {
    return legacytest::ScreenPixel(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  }
  // Pixels at `offset` points across the curve from cross-sections spread along its inner part.
  template <class Check>
  void ForEachAcross(float offset, Check check) {
    const float length = spline_.GetArcLength();
    for (int k = 1; k < 10; ++k) {
      const float s = length * k / 10.0f;
      const Vector2 p = spline_.GetPointAt(s);
      const Vector2 d = spline_.GetTangentAt(s);
      check(At(p.x + d.y * offset, p.y - d.x * offset), k);
    }
  }

  NaturalCubicSpline spline_;
};

TEST_F(RibbonPixelTest, BandCoversHalfItsWidthEachSideOfTheCurveAndNothingElse) {
  auto white = legacytest::MakeImage(4, 4);
  Ribbon ribbon(&spline_, 50, 20.0f);
  ribbon.SetSpline(&spline_, 50, 20.0f, static_cast<int>(0xFFFF0000u));
  ribbon.GetRenderState()->SetTexture(white.get());
  graphics_->Flush(&ribbon);
  graphics_->EndFrame();

  for (float inside : {0.0f, 7.0f, -7.0f}) {
    ForEachAcross(inside, [&](const Rgba& pixel, int k) { EXPECT_EQ(pixel, kRed) << inside << " at " << k; });
  }
  for (float outside : {13.0f, -13.0f, 40.0f}) {
    ForEachAcross(outside,
                  [&](const Rgba& pixel, int k) { EXPECT_EQ(pixel, kBlack) << outside << " at " << k; });
  }
  EXPECT_EQ(At(20, 220), kBlack);   // before the start
  EXPECT_EQ(At(460, 220), kBlack);  // past the end
  EXPECT_EQ(At(240, 300), kBlack);
}

TEST_F(RibbonPixelTest, UntexturedRibbonShowsItsColourAfterATexturedDraw) {
  // Blue texels: a ribbon sampling them by mistake would come out black (green x blue).
  std::vector<uint8_t> blue(8 * 8 * 4);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  auto image = legacytest::MakeImage(8, 8, blue);
  graphics_->DrawRegion(image.get(), 0, 0, 8, 8, 0, 0, 0);
  Ribbon ribbon(&spline_, 50, 20.0f);
  ribbon.SetSpline(&spline_, 50, 20.0f, static_cast<int>(0xFF00FF00u));
  graphics_->Flush(&ribbon);
  graphics_->EndFrame();

  EXPECT_EQ(At(4, 4), (Rgba{0, 0, 255, 255}));
  ForEachAcross(0.0f, [&](const Rgba& pixel, int k) { EXPECT_EQ(pixel, kGreen) << k; });
}

TEST_F(RibbonPixelTest, AdditiveRibbonAddsOntoTheQueueBelowIt) {
  graphics_->FillRect(0, 0, kScreenWidth, kScreenHeight, static_cast<int>(0xFFFF0000u));
  graphics_->EnableAdditive(true);
  Ribbon ribbon(&spline_, 50, 20.0f);
  ribbon.SetSpline(&spline_, 50, 20.0f, static_cast<int>(0xFF00FF00u));
  graphics_->Flush(&ribbon);
  graphics_->EnableAdditive(false);
  graphics_->EndFrame();

  ForEachAcross(0.0f, [&](const Rgba& pixel, int k) { EXPECT_EQ(pixel, kYellow) << k; });
  ForEachAcross(30.0f, [&](const Rgba& pixel, int k) { EXPECT_EQ(pixel, kRed) << k; });
}

}  // namespace
}  // namespace VUZ::SimpleMeshes
