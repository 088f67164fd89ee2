// The frame-rate read-out over the game, drawn through Mesa off-screen on every device class: a
// round (the read-out lies over the score multiplier's row) and the end screen (over its medal).
// Each frame is painted three times from one state: without the read-out, with it, and with its
// text drawn in opaque white in its place; where the read-out's glyphs cover anything, what shows
// is white at alpha 120 over what lies beneath. Writes "readout/<class>-round.png",
// "readout/<class>-end.png" and the same frames without the read-out ("-beneath") into the
// test's build folder for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "game/gameplay/ExampleGame.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "host/core/Device.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/common/FramesPerSecond.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/platform/FPSControl.h"

namespace {

using VUZ::Managers::InputActions;

// The read-out's alpha over what lies beneath, and where two of its glyphs overlap (its letter
// spacing is negative), drawn one after the other: twice.
constexpr double kAlpha = 120.0 / 255.0;
constexpr double kTwice = 1.0 - (1.0 - kAlpha) * (1.0 - kAlpha);
// A pixel counts as covered by the read-out where its opaque white draw changes a channel by more.
constexpr int kCovered = 24;
// How far a channel may lie from the blend: the opaque draw and the translucent one each round to 8
// bits, and the rasteriser multiplies the text's alpha by the glyph's in 8 bits, an error that
// grows with the distance between the glyph's colour and what lies beneath.
double Tolerance(int opaque, int beneath) {
  return 2.0 + std::abs(opaque - beneath) / 40.0;
}

// The read-out's text in opaque white, in the read-out's place: what an opaque draw would show.
class OpaqueReadOut : public VUZ::GUI::Control {
 public:
  OpaqueReadOut(VUZ::GUI::Control* parent, VUZ::Common::FPSControl* readOut)
      : VUZ::GUI::Control(parent), readOut_(readOut) {}
  void OnPaint(VUZ::GUI::Types::GraphicsInfo& info) override {
    VUZ::Legacy::Font* font = GetFont();
    if (font == nullptr) return;
    info.graphics->BeginBatch(false);
    font->DrawString(info.graphics, readOut_->GetText(), 0, 0, VUZ::GUI::Types::kAnchorLeftTop, -1);
    info.graphics->EndBatch();
  }

 private:
  VUZ::Common::FPSControl* readOut_;
};

// The three paints of one frame.
struct Paints {
  host::gl::RgbaImage beneath;
  host::gl::RgbaImage shown;
  host::gl::RgbaImage opaque;
};

// What the comparison of the three found.
struct Blend {
  int covered = 0;      // pixels the read-out's glyphs change
  int once = 0;         // of those, pixels white at alpha 120 over what lies beneath
  int wrong = 0;        // pixels neither that nor two such glyphs one over the other
  int asOpaque = 0;     // pixels the same as the opaque draw
  int overYellow = 0;   // pixels whose opaque draw is white over the current multiplier's yellow
  int yellowShows = 0;  // of those, pixels where the yellow still shows
  std::string first;    // the first wrong pixel, its three values
};

// Where the opaque draw moved a pixel from what lies beneath (b) to o, the read-out moves it to t,
// a fraction of the way: kAlpha under one glyph, up to kTwice under two.
Blend Compare(const Paints& p) {
  Blend out;
  for (int y = 0; y < p.beneath.height; ++y) {
    for (int x = 0; x < p.beneath.width; ++x) {
      const auto b = p.beneath.At(x, y);
      const auto t = p.shown.At(x, y);
      const auto o = p.opaque.At(x, y);
      int change = 0;
      for (int i = 0; i < 3; ++i) change = std::max(change, std::abs(o[i] - b[i]));
      if (change <= kCovered) continue;
      ++out.covered;
      bool once = true;
      bool right = true;
      bool same = true;
      for (int i = 0; i < 3; ++i) {
        const double d = o[i] - b[i];
        const double lo = b[i] + kAlpha * d;
        const double hi = b[i] + kTwice * d;
        const double tolerance = Tolerance(o[i], b[i]);
        once = once && std::abs(t[i] - lo) <= tolerance;
        right = right && t[i] >= std::min(lo, hi) - tolerance && t[i] <= std::max(lo, hi) + tolerance;
        same = same && std::abs(t[i] - o[i]) <= 1;
      }
      out.once += once ? 1 : 0;
      out.asOpaque += same ? 1 : 0;
      const bool yellowBeneath = b[0] > 200 && b[1] > 180 && b[2] < 80;
      const bool whiteOpaque = o[0] > 245 && o[1] > 245 && o[2] > 245;
      if (yellowBeneath && whiteOpaque) {
        ++out.overYellow;
        out.yellowShows += t[0] - t[2] >= 60 ? 1 : 0;
      }
      if (!right && out.wrong++ == 0) {
        std::ostringstream s;
        s << "(" << x << "," << y << ") beneath " << +b[0] << "," << +b[1] << "," << +b[2] << " opaque "
          << +o[0] << "," << +o[1] << "," << +o[2] << " shown " << +t[0] << "," << +t[1] << "," << +t[2];
        out.first = s.str();
      }
    }
  }
  return out;
}

class ReadOutPixels : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    host_ = std::make_unique<testsupport::GameHost>(false);
    host_->Set(host::Device::kClassKey, GetParam());
    int w = 0, h = 0, pw = 0, ph = 0;
    float s = 1.0f;
    VUZ::Common::HardwareDevice::GetSize(w, h, pw, ph, s);
    width_ = static_cast<int>(static_cast<float>(pw) * s);
    height_ = static_cast<int>(static_cast<float>(ph) * s);
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = width_, .height = height_}, &error);
    ASSERT_TRUE(context_) << error;
    testsupport::InstallDefaultBundle(host_->bundle());
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    ASSERT_TRUE(frames_->RunUntil([&] { return Loading::Instance()->done; }, 60));
    ExampleApp* app = host_->app();
    app->firstRun = false;
    frames_->Frames(2);
    MainMenuState::introPage = 0;
    Tap(app->GetWidth() / 2, app->GetHeight() / 2);
    ASSERT_EQ(app->getState(), MainMenuState::Instance());
    // As the frame loop places it: 130 x 50 at the Desktop's top right, 5 points down.
    readOut_ = new VUZ::Common::FPSControl(app, &meter_);
    readOut_->SetSize(130, 50);
    readOut_->SetPosition(app->GetWidth() - 130, 5);
    opaque_ = new OpaqueReadOut(app, readOut_);
    opaque_->SetSize(130, 50);
    opaque_->SetPosition(app->GetWidth() - 130, 5);
    opaque_->SetVisible(false);
  }
  void TearDown() override {
    delete opaque_;
    delete readOut_;
    frames_.reset();
    host_.reset();
    context_.reset();
  }
  void Tap(int x, int y) {
    host_->app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    host_->app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  host::gl::RgbaImage Paint(bool readOut, bool opaque) {
    readOut_->SetVisible(readOut);
    opaque_->SetVisible(opaque);
    readOut_->BringToFront();
    opaque_->BringToFront();
    host_->app()->PerformPaint();
    return host::gl::ReadPixels(0, 0, width_, height_);
  }
  // The current frame painted three ways, the first twice: a paint changes nothing of the state.
  Paints PaintThreeWays(const std::string& name) {
    Paints p;
    p.beneath = Paint(false, false);
    Save(name + "-beneath");
    p.shown = Paint(true, false);
    Save(name);
    p.opaque = Paint(false, true);
    EXPECT_EQ(Paint(false, false).pixels, p.beneath.pixels) << name << ": a second paint differs";
    return p;
  }
  void Save(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SKYVEXER_SCREENSHOT_DIR) / "readout";
    std::filesystem::create_directories(dir);
    std::string error;
    EXPECT_TRUE(host::gl::SaveScreenshot((dir / (std::string(GetParam()) + "-" + name + ".png")).string(),
                                         width_, height_, &error))
        << error;
  }
  // Most pixels under the read-out's glyphs are white at alpha 120 over what lies beneath, none is
  // as the opaque draw, and where one glyph's dark edge overlaps the next glyph's white, a few lie
  // outside what one or two white glyphs give. Where the read-out covers the current multiplier's
  // yellow with its white, the yellow still shows.
  void ExpectWhiteAtAlpha120(const Paints& p, const std::string& name) {
    const Blend b = Compare(p);
    SCOPED_TRACE(name + ": " + std::to_string(b.covered) + " pixels under the read-out, " +
                 std::to_string(b.once) + " white at alpha 120, " + std::to_string(b.asOpaque) +
                 " as the opaque draw, " + std::to_string(b.wrong) +
                 " neither that nor two glyphs so (first " + b.first + ")");
    EXPECT_GT(b.covered, 100) << "the read-out shows";
    EXPECT_EQ(b.asOpaque, 0) << "the read-out hides what lies under it";
    EXPECT_GT(b.once, b.covered * 3 / 4) << "the read-out is not white at alpha 120";
    EXPECT_LE(b.wrong, b.covered / 20) << "the read-out is not white at alpha 120";
    EXPECT_EQ(b.yellowShows, b.overYellow) << "the current multiplier does not show under the read-out";
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  VUZ::Common::FramesPerSecond meter_;
  VUZ::Common::FPSControl* readOut_ = nullptr;
  OpaqueReadOut* opaque_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  char finger_ = 0;
};

// In a round the read-out lies over the multiplier's row, which stays readable under it: where its
// glyphs cover the current multiplier's yellow, the yellow still shows (on the small screens; on
// the wider ones the read-out lies over the next multipliers' white, on class 5 right of the row).
// On the end screen it lies over the medal.
TEST_P(ReadOutPixels, OverTheRoundAndTheEndScreenItIsWhiteAtAlpha120) {
  ExampleApp* app = host_->app();
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  frames_->Frames(40);
  const Paints round = PaintThreeWays("round");
  ExpectWhiteAtAlpha120(round, "round");
  // On the small screens the current multiplier lies under the read-out at the round's start.
  const int width = app->GetWidth();
  if (width == 480) {
    EXPECT_GT(Compare(round).overYellow, 0) << "the multiplier under the read-out";
  }

  app->ChangeState(EndStats::Instance());
  frames_->Frames(3);
  Tap(app->GetWidth() / 2, app->GetHeight() / 2);  // past the count-up
  ASSERT_TRUE(frames_->RunUntil([&] { return EndStats::Instance()->resultChosen; }, 600)) << "the end screen";
  frames_->Frames(20);
  ExpectWhiteAtAlpha120(PaintThreeWays("end"), "end");
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceClass, ReadOutPixels,
                         ::testing::Values("0", "1", "2", "3", "4", "5", "6", "7", "8", "9"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Class") + info.param;
                         });

}  // namespace
