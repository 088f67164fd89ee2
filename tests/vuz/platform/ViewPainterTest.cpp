// The view painter through Mesa off-screen (class 3, 480 x 320): fills under transforms and
// alpha, images uploaded once and released when no longer painted, stretchable images in nine
// parts, clipping of scroll views, and text in the overlay's bitmap fonts laid out where host/ui's
// text metrics put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "host/ui/Bitmap.h"
#include "host/ui/Button.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TextMetrics.h"
#include "host/ui/View.h"
#include "tests/vuz/legacy/GraphicsPixelFixture.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/bundle/CharacterList.h"
#include "tools/mkbundle/BitmapFonts.h"
#include "tools/mkbundle/OverlayFonts.h"
#include "vuz/legacy/Font.h"
#include "vuz/platform/ViewPainter.h"

namespace {

using host::ui::Bitmap;
using host::ui::Color;
using host::ui::Rect;
using host::ui::Transform;
using host::ui::View;
using Rgba = std::array<uint8_t, 4>;

// A bitmap of w x h texels, column x coloured by colours[x % n].
std::shared_ptr<Bitmap> Columns(int w, int h, const std::vector<Rgba>& colours) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        px[static_cast<size_t>((y * w + x) * 4 + k)] = colours[x % colours.size()][k];
  return Bitmap::FromPremultipliedRgba(w, h, px.data(), px.size());
}

class ViewPainterTest : public legacytest::GraphicsPixelFixture {
 protected:
  void SetUp() override {
    GraphicsPixelFixture::SetUp();
    root_ = std::make_shared<View>(Rect(0, 0, 480, 320));
    painter_ = std::make_unique<ViewPainter>(graphics_.get());
  }
  void TearDown() override {
    painter_.reset();
    VUZ::Legacy::Font::Release();
    GraphicsPixelFixture::TearDown();
  }
  // Writes the character list and the overlay fonts into the scope's bundle.
  void WriteFonts() {
    const std::string chars = mkbundle::CharacterListText();
    ASSERT_FALSE(
        bundle::WriteBundleFile(folders_.bundle() + "/fontdesc", bundle::EncodeCharacterList(chars)));
    ASSERT_FALSE(mkbundle::WriteOverlayFonts(folders_.bundle(), chars));
  }
  void Paint() {
    painter_->Paint(*root_, Transform::Identity());
    g().EndFrame();
  }
  static bool Lit(const Rgba& p) { return p[0] > 60 || p[1] > 60 || p[2] > 60; }

  legacytest::FoldersScope folders_;
  std::shared_ptr<View> root_;
  std::unique_ptr<ViewPainter> painter_;
};

TEST_F(ViewPainterTest, BackgroundsFollowTransformsAndAlpha) {
  auto red = std::make_shared<View>(Rect(100, 100, 40, 20));
  red->setBackgroundColor({1, 0, 0, 1});
  auto turned = std::make_shared<View>(Rect(300, 100, 80, 20));
  turned->setBackgroundColor({0, 1, 0, 1});
  turned->setTransform(Transform::Rotation(1.5707963267948966));  // now 20 wide, 80 tall about (340, 110)
  auto faint = std::make_shared<View>(Rect(10, 250, 40, 40));
  faint->setBackgroundColor({1, 1, 1, 1});
  faint->setAlpha(0.5);
  root_->addSubview(red);
  root_->addSubview(turned);
  root_->addSubview(faint);
  Paint();
  EXPECT_EQ(At(101, 101), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(139, 119), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(At(141, 110), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(340, 75), (Rgba{0, 255, 0, 255}));  // inside the turned bar, above its old frame
  EXPECT_EQ(At(305, 110), (Rgba{0, 0, 0, 255}));   // the old frame's left end is empty now
  EXPECT_NEAR(At(30, 270)[0], 128, 3);
}

TEST_F(ViewPainterTest, ImagesAreUploadedOnceAndReleasedWhenNoLongerPainted) {
  auto image = std::make_shared<host::ui::ImageView>(Columns(4, 4, {{255, 0, 0, 255}, {0, 0, 255, 255}}));
  image->setFrame(Rect(50, 50, 40, 40));  // each texel column 10 points wide
  root_->addSubview(image);
  Paint();
  // Texel columns 10 points wide, filtered linearly.
  EXPECT_GE(At(52, 60)[0], 240);
  EXPECT_LE(At(52, 60)[2], 15);
  EXPECT_LE(At(65, 60)[0], 15);
  EXPECT_GE(At(65, 60)[2], 240);
  EXPECT_GE(At(50, 60)[0], 240);  // the edge takes nothing of the far side
  EXPECT_EQ(painter_->textureCount(), 1);
  for (int i = 0; i < 3; ++i) painter_->Paint(*root_, Transform::Identity());
  EXPECT_EQ(painter_->textureCount(), 1);
  image->removeFromSuperview();
  for (int i = 0; i <= ViewPainter::kTextureKeepPaints; ++i) painter_->Paint(*root_, Transform::Identity());
  EXPECT_EQ(painter_->textureCount(), 0);
}

TEST_F(ViewPainterTest, StretchableImagesKeepTheirCapsAndStretchTheTexelAfterThem) {
  // Red, red | green | blue, blue: caps of two texels, the green one stretched.
  auto bitmap =
      Columns(5, 2,
              {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}})
          ->stretchable(2, 0);
  auto image = std::make_shared<host::ui::ImageView>(bitmap);
  image->setFrame(Rect(100, 200, 100, 10));
  root_->addSubview(image);
  Paint();
  // Caps of two points at either end, the stretched texel between them unmixed.
  EXPECT_EQ(At(100, 205), (Rgba{255, 0, 0, 255}));
  EXPECT_GE(At(101, 205)[0], 120);
  for (int x : {102, 103, 150, 196, 197}) EXPECT_EQ(At(x, 205), (Rgba{0, 255, 0, 255})) << x;
  EXPECT_GE(At(198, 205)[2], 120);
  EXPECT_EQ(At(199, 205), (Rgba{0, 0, 255, 255}));
}

TEST_F(ViewPainterTest, ScrollViewsClipTheirContent) {
  auto scroll = std::make_shared<host::ui::ScrollView>(Rect(100, 100, 100, 50));
  auto content = std::make_shared<View>(Rect(-50, -50, 300, 300));
  content->setBackgroundColor({1, 1, 1, 1});
  scroll->addSubview(content);
  auto after = std::make_shared<View>(Rect(300, 10, 10, 10));  // painted after the clip is gone
  after->setBackgroundColor({1, 1, 1, 1});
  root_->addSubview(scroll);
  root_->addSubview(after);
  Paint();
  EXPECT_EQ(At(150, 125), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(100, 100), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(99, 125), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(150, 150), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(200, 125), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(305, 15), (Rgba{255, 255, 255, 255}));
}

TEST_F(ViewPainterTest, TextIsDrawnInTheBitmapFontsWhereTheMetricsLaidItOut) {
  WriteFonts();
  struct Case {
    double size;
    bool bold;
    int fontSize;  // the bitmap font chosen
  };
  const Case cases[] = {{12, false, 12}, {16, false, 16}, {20, true, 20}, {13, false, 14}, {30, true, 20}};
  int y = 10;
  std::vector<std::pair<std::shared_ptr<host::ui::Label>, Case>> labels;
  for (const Case& c : cases) {
    auto label = std::make_shared<host::ui::Label>(Rect(40, y, 400, 40));
    label->setText("Skyvexer Wall 42");
    label->setFontSize(c.size);
    label->setBold(c.bold);
    label->setTextColor(Color::White());
    root_->addSubview(label);
    labels.emplace_back(label, c);
    y += 60;
  }
  Paint();
  ASSERT_EQ(painter_->fontCount(), static_cast<int>(mkbundle::OverlayFontSizes().size()));
  // host/ui's own rasteriser draws the same tree: the ink must start and end in the same columns
  // and stay in the same rows.
  host::ui::Canvas canvas(480, 320);
  root_->render(canvas, Transform::Identity(), 1.0);
  auto canvasLit = [&](int x, int y) {
    uint8_t p[4];
    canvas.at(x, y, p);
    return p[3] > 60;
  };
  auto glLit = [&](int x, int y) { return Lit(At(x, y)); };
  struct Ink {
    int x0 = 10000, x1 = -1, y0 = 10000, y1 = -1;
  };
  auto inkOf = [](int top, const std::function<bool(int, int)>& lit) {
    Ink ink;
    for (int y = top - 5; y < top + 40; ++y)
      for (int x = 0; x < 480; ++x)
        if (lit(x, y))
          ink = {std::min(ink.x0, x), std::max(ink.x1, x), std::min(ink.y0, y), std::max(ink.y1, y)};
    return ink;
  };
  for (const auto& [label, c] : labels) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(painter_->FontSizeFor({c.size, c.bold}), c.fontSize);
    const int top = static_cast<int>(label->frame().minY());
    const Ink want = inkOf(top, canvasLit);
    const Ink got = inkOf(top, glLit);
    ASSERT_GE(want.x1, 0);
    EXPECT_NEAR(got.x0, want.x0, 2);
    EXPECT_NEAR(got.x1, want.x1, 2);
    EXPECT_NEAR(got.y0, want.y0, 2);
    EXPECT_NEAR(got.y1, want.y1, 2);
  }
}

// Word spaces keep the width the metrics give them: the pen moves by the face's fractional
// advances and only each glyph's place is rounded, so the blank run between two words starts and
// ends where host/ui's own rasteriser puts it (whole-texel advances added up shrank a space of
// 3.8 points at size 12 to about 2).
TEST_F(ViewPainterTest, WordSpacesKeepTheirWidth) {
  WriteFonts();
  struct Case {
    double size;
    bool bold;
  };
  const Case cases[] = {{12, false}, {14, false}, {17, false}, {16, true}};
  const std::string text = "earn are kept with";
  constexpr int kWords = 4;
  int y = 10;
  std::vector<std::pair<std::shared_ptr<host::ui::Label>, Case>> labels;
  for (const Case& c : cases) {
    auto label = std::make_shared<host::ui::Label>(Rect(40, y, 400, 40));
    label->setText(text);
    label->setFontSize(c.size);
    label->setBold(c.bold);
    label->setTextColor(Color::White());
    root_->addSubview(label);
    labels.emplace_back(label, c);
    y += 60;
  }
  Paint();
  host::ui::Canvas canvas(480, 320);
  root_->render(canvas, Transform::Identity(), 1.0);
  // The blank column runs between the first and the last ink column of the label's rows.
  struct Run {
    int start, end;  // blank columns start .. end - 1
  };
  auto blanks = [&](int top, const std::function<bool(int, int)>& lit) {
    std::vector<bool> ink(480, false);
    for (int yy = top; yy < top + 40; ++yy)
      for (int x = 0; x < 480; ++x)
        if (lit(x, yy)) ink[static_cast<size_t>(x)] = true;
    std::vector<Run> runs;
    int x = 0;
    while (x < 480 && !ink[static_cast<size_t>(x)]) ++x;
    while (x < 480) {
      if (ink[static_cast<size_t>(x)]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < 480 && !ink[static_cast<size_t>(end)]) ++end;
      if (end < 480) runs.push_back({x, end});
      x = end;
    }
    return runs;
  };
  auto canvasLit = [&](int x, int yy) {
    uint8_t p[4];
    canvas.at(x, yy, p);
    return p[3] > 60;
  };
  auto glLit = [&](int x, int yy) { return Lit(At(x, yy)); };
  for (const auto& [label, c] : labels) {
    SCOPED_TRACE(testing::Message() << c.size << (c.bold ? " bold" : ""));
    const int top = static_cast<int>(label->frame().minY());
    // The word spaces are the widest blank runs of host/ui's picture.
    std::vector<Run> want = blanks(top, canvasLit);
    ASSERT_GE(want.size(), static_cast<size_t>(kWords - 1));
    std::sort(want.begin(), want.end(),
              [](const Run& a, const Run& b) { return a.end - a.start > b.end - b.start; });
    want.resize(kWords - 1);
    std::sort(want.begin(), want.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    // The engine's picture has a blank run at the middle of each, as wide, give or take a column
    // at either edge.
    const std::vector<Run> got = blanks(top, glLit);
    for (size_t k = 0; k < want.size(); ++k) {
      const int middle = (want[k].start + want[k].end) / 2;
      const auto run = std::find_if(got.begin(), got.end(),
                                    [&](const Run& r) { return r.start <= middle && middle < r.end; });
      ASSERT_NE(run, got.end()) << "space " << k << " is filled with ink";
      EXPECT_NEAR(run->start, want[k].start, 1) << "space " << k;
      EXPECT_NEAR(run->end, want[k].end, 1) << "space " << k;
    }
  }
}

TEST_F(ViewPainterTest, TextWithoutFontsIsLeftOutAndOtherDrawsGoOn) {
  auto label = std::make_shared<host::ui::Label>(Rect(40, 40, 300, 40));
  label->setText("No fonts here");
  label->setTextColor(Color::White());
  auto box = std::make_shared<View>(Rect(10, 10, 10, 10));
  box->setBackgroundColor({1, 0, 0, 1});
  root_->addSubview(label);
  root_->addSubview(box);
  Paint();
  EXPECT_EQ(painter_->fontCount(), 0);
  EXPECT_EQ(At(15, 15), (Rgba{255, 0, 0, 255}));
  for (int x = 40; x < 200; ++x) EXPECT_FALSE(Lit(At(x, 55))) << x;
}

TEST_F(ViewPainterTest, FitTransformCentresAPortraitScreenInTheLandscapeContext) {
  const Transform fit = painter_->FitTransform(320, 480);
  const auto a = fit.apply({0, 0});
  const auto b = fit.apply({320, 480});
  EXPECT_NEAR(a.y, 0, 1e-9);
  EXPECT_NEAR(b.y, 320, 1e-9);
  EXPECT_NEAR(a.x, 480 - b.x, 1e-9);
  EXPECT_NEAR(b.x - a.x, 320.0 * 320 / 480, 1e-9);
}

}  // namespace
