// Notification badges: the renderer registry, badge sizes from the text metrics and the badge
// bitmap, the centre kept across size changes, refreshing through the metadata request and
// clearing on failure; a drawn badge.
#include <gtest/gtest.h>

#include "host/gl/Screenshot.h"
#include "host/ui/TextMetrics.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLNotificationView.h"

namespace {

using host::Value;
using host::ValueDictionary;
using testpeers::AdServicePeer;
using testpeers::PeerReply;

Value Data(const char* type, const char* value) {
  return Value(ValueDictionary{{"type", Value(type)}, {"value", Value(value)}});
}

// A renderer with a fixed size that no badge text would give, so a width of 100 proves that this
// class was used.
struct Wide : VLNotificationRenderer {
  host::ui::Size sizeForNotification(const Value&) const override { return {100, 10}; }
};
// Does not derive from the renderer base, to try a registration that must not take effect.
struct NotARenderer {};

class VLNotificationViewTest : public velmoratest::VelmoraEnv {
 protected:
  void TearDown() override {
    // The registry is static and outlives the view; without the reset the "sparkle" renderer would
    // still be known to later tests.
    VLNotificationView::ResetRegistryForTesting();
    VelmoraEnv::TearDown();
  }
};

TEST_F(VLNotificationViewTest, SizesFollowTheData) {
  auto view = VLNotificationView::initWithApp("t", "s", "more_games");
  view->setCenter({100, 50});
  // Measured with the bold 17 point font instead of written as a constant, since the width depends
  // on the font's metrics. The badge is this width plus 20, and as high as its 35 pixel bitmap.
  const double digits = host::ui::TextMetrics::Measure("12", host::ui::Font{17, true})->width;
  struct Case {
    Value data;
    host::ui::Size size;
  };
  // The first case gives the badge a size and the rest must shrink it to nothing again: a count of
  // "0", a type without a renderer, null data and data without a type. One view is used for all of
  // them, so leftovers from the previous case would show.
  const std::vector<Case> cases = {
      {Data("badge", "12"), {digits + 20, 35}},
      {Data("badge", "0"), {0, 0}},
      {Data("sparkle", "3"), {0, 0}},
      {Value(), {0, 0}},
      {Value(ValueDictionary{{"value", Value("4")}}), {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.description());
    view->setNotificationData(c.data);
    EXPECT_NEAR(view->bounds().width(), c.size.width, 1e-9);
    EXPECT_NEAR(view->bounds().height(), c.size.height, 1e-9);
    // Only the bounds change with the data. The centre set at the start must survive growing and
    // shrinking, or a badge pinned to a button's corner would wander.
    EXPECT_EQ(view->center(), (host::ui::Point{100, 50}));
  }
  // The class is accepted by the call but has no effect, so "sparkle" still has no size.
  // Registering a real renderer afterwards works, and shows once the data is set again.
  VLNotificationView::setRendererClassForType<NotARenderer>("sparkle");
  view->setNotificationData(Data("sparkle", "3"));
  EXPECT_EQ(view->bounds().width(), 0);
  VLNotificationView::setRendererClassForType<Wide>("sparkle");
  view->setNotificationData(Data("sparkle", "3"));
  EXPECT_EQ(view->bounds().width(), 100);
  view->test();
  EXPECT_EQ(view->notificationData(), Data("badge", "1"));
}

TEST_F(VLNotificationViewTest, RefreshesFromTheService) {
  // The peer checks requests against this token and secret, so the view below has to be created
  // with the same pair.
  AdServicePeer peer(velmoratest::kToken, velmoratest::kSecret);
  UseService(peer.BaseUrl(), peer.caFile());
  peer.SetNotification("more_games", R"({"type":"badge","value":"7"})");
  auto view = VLNotificationView::initWithApp(velmoratest::kToken, velmoratest::kSecret, "more_games");
  view->refresh();
  // Ignored because the first refresh has not been answered yet; the single call counted below
  // confirms it.
  view->refresh();  // one refresh at a time
  EXPECT_TRUE(view->refreshing());
  ASSERT_TRUE(RunUntil([&] { return !view->refreshing(); }));
  EXPECT_EQ(peer.Calls("/v3/publisher/content/").size(), 1u);
  EXPECT_EQ(view->notificationData()["value"], Value("7"));
  // An empty text would already give 20, so a greater width means the digit was measured.
  EXPECT_GT(view->bounds().width(), 20);

  host::ui::Window window(host::ui::Rect(0, 0, 60, 40));
  host::ui::Canvas canvas(120, 80);
  view->setCenter({30, 20});
  // The canvas is 120 x 80 pixels for an area of 60 x 40 points, hence the scale of 2. With its
  // centre at (30, 20) the badge lies in the middle.
  view->render(canvas, view->transformToSuperview().concat(host::ui::Transform::Scale(2, 2)), 1.0);
  // The canvas is converted to straight alpha, so the thresholds below compare actual colours and
  // not values dimmed at the soft edges.
  host::gl::RgbaImage image{canvas.pixelWidth(), canvas.pixelHeight(), canvas.straightRgba()};
  std::string error;
  ASSERT_TRUE(host::gl::WritePng(::testing::TempDir() + "velmora_badge.png", image, &error)) << error;
  int red = 0, white = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 120; ++x) {
      auto p = image.At(x, y);
      // Each condition adds 0 or 1, which counts the nearly opaque pixels that are clearly red or
      // clearly white. The limits are far below the badge's area, so small differences in font
      // drawing do not matter.
      red += p[3] > 200 && p[0] > 150 && p[1] < 90;
      white += p[3] > 200 && p[0] > 230 && p[1] > 230 && p[2] > 230;
    }
  }
  EXPECT_GT(red, 300);
  EXPECT_GT(white, 50);

  // A failed refresh clears the badge; clearing forgets a refresh under way.
  peer.SetNotification("more_games", "null");
  // Nothing is expected to listen on port 1, so the refresh ends in a refused connection. The old
  // value "7" must go and not linger as a stale badge.
  host::Settings::Current().Set(velmora::kApiBaseUrlSetting, "https://127.0.0.1:1");
  view->refresh();
  ASSERT_TRUE(RunUntil([&] { return !view->refreshing(); }));
  EXPECT_TRUE(view->notificationData().isNull());
  EXPECT_EQ(view->bounds().width(), 0);
  // Puts a badge back so that clear() has both data to remove and a refresh to abandon. The flag
  // is checked without running the loop: clear() itself ends the refresh.
  view->test();
  view->refresh();
  view->clear();
  EXPECT_FALSE(view->refreshing());
  EXPECT_TRUE(view->notificationData().isNull());
}

}  // namespace
