// The content request against the loopback ad service: states and delegate calls, one request
// per placement, preloading, units that are missing or broken, the overlay and the close
// button (timer, page command, placement in every orientation), sub-content, rewards and
// purchases with valid and tampered signatures, dismissals and cancelling.
#include <gtest/gtest.h>

#include <cmath>

#include "host/core/NotificationCenter.h"
#include "host/gl/Screenshot.h"
#include "host/ui/ApplicationNotices.h"
#include "host/ui/Screen.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/vuz/Velmora/SDK/FakePage.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"

namespace {

using host::Value;
using host::ValueDictionary;
using host::ui::Screen;
using testpeers::AdServicePeer;
using testpeers::PeerReply;
using velmoratest::FakePage;
using velmoratest::kSecret;
using velmoratest::kToken;

// Writes the calls down in order and keeps what they delivered. Several tests read the order of
// events, so a new callback added here changes what they compare.
struct Delegate : VLPublisherContentRequestDelegate {
  std::vector<std::string> events;
  std::vector<VLReward> rewards;
  std::vector<VLPurchase> purchases;
  host::ErrorPtr error;
  std::string dismissType;
  bool withType = true;
  void requestWillGetContent(VLPublisherContentRequest&) override { events.push_back("will-get"); }
  void requestDidGetContent(VLPublisherContentRequest&) override { events.push_back("did-get"); }
  void contentWillDisplay(VLPublisherContentRequest&, const VLContent&) override {
    events.push_back("will-display");
  }
  void contentDidDisplay(VLPublisherContentRequest&, const VLContent&) override {
    events.push_back("did-display");
  }
  // Chooses between the two dismissal callbacks: with withType set to false the request has to use
  // the untyped one.
  bool respondsToContentDidDismissWithType() const override { return withType; }
  void contentDidDismissWithType(VLPublisherContentRequest&, const std::string& type) override {
    events.push_back("dismiss");
    dismissType = type;
  }
  void requestContentDidDismiss(VLPublisherContentRequest&) override { events.push_back("dismiss-untyped"); }
  void requestDidFailWithError(VLAPIRequest&, const host::ErrorPtr& e) override {
    events.push_back("fail");
    error = e;
  }
  void unlockedReward(VLPublisherContentRequest&, const VLReward& r) override { rewards.push_back(r); }
  void makePurchase(VLPublisherContentRequest&, const VLPurchase& p) override { purchases.push_back(p); }
  std::optional<host::ui::Color> borderColorForContent(VLPublisherContentRequest&,
                                                       const VLContent&) override {
    return host::ui::Color{0, 0.5, 1, 1};
  }
  // True once a dismissal or a failure has been recorded. Used as the condition of the waits, so
  // that a request that fails early ends the wait instead of running into its time limit.
  bool ended() const {
    for (const auto& e : events) {
      if (e == "dismiss" || e == "dismiss-untyped" || e == "fail") return true;
    }
    return false;
  }
};

class VLPublisherContentRequestTest : public velmoratest::VelmoraEnv {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    // The service address and CA must be set before the first request is made, as the requests go
    // to whatever address is configured.
    UseService(peer_.BaseUrl(), peer_.caFile());
    page_.Install();
    peer_.http().Route("GET", "/template", PeerReply::Text(200, "<html>unit</html>"));
    peer_.http().Route("GET", "/ping", PeerReply::Text(200, "pong"));
    window_ = std::make_shared<host::ui::Window>(Screen::Main().bounds());
    // A known colour behind the overlay lets the screenshot checks tell dimmed background from
    // page.
    window_->setBackgroundColor(host::ui::Color{0.2, 0.6, 0.3, 1});
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_.reset();
    VelmoraEnv::TearDown();
  }
  // Carries a frame for both orientations, so turning the screen does not fail the unit. The
  // button positions worked out further down rest on these numbers.
  std::string Unit(const std::string& transition = "VL_DIALOG", const std::string& extra = "") {
    return R"({"frame":{"VL_PORTRAIT":{"x":20,"y":60,"w":280,"h":300},"VL_LANDSCAPE":{"x":40,"y":100,"w":400,"h":180}},"url":")" +
           peer_.BaseUrl() + R"(/template","transition":")" + transition + "\"" + extra + "}";
  }
  void Script(const std::string& placement, const std::string& unit) {
    peer_.SetPlacementReply(placement, PeerReply::Text(200, AdServicePeer::Envelope(unit)));
  }
  // Sends a request for the placement and waits until its first page has loaded.
  std::shared_ptr<VLPublisherContentRequest> Show(const std::string& placement, Delegate& d) {
    // The request gets a bare pointer to the delegate, so d must outlive the calls the request can
    // still make.
    auto request = VLPublisherContentRequest::requestForApp(kToken, kSecret, placement, &d);
    request->send();
    EXPECT_TRUE(RunUntil([&] {
      return d.ended() || std::find(d.events.begin(), d.events.end(), "did-display") != d.events.end();
    }));
    return request;
  }
  // Index 0 is the first unit and sub-content follows it. A missing index throws instead of
  // returning a wrong page.
  host::ui::WebView& Page(VLPublisherContentRequest& r, size_t index = 0) {
    return *r.contentViews().at(index)->webView();
  }
  std::string RewardJson(const std::string& name, int quantity, const std::string& receipt, bool tamper) {
    // The signature is the SHA-1 of name, quantity, VLGID(), receipt and secret, joined by colons;
    // for five gems it starts "gems:5:". The request has to rebuild the same text, in this order,
    // to accept the reward.
    std::string sig = AdServicePeer::Sha1Hex(name + ":" + std::to_string(quantity) + ":" + VLGID() + ":" +
                                             receipt + ":" + kSecret);
    // Replaces the first hex digit by a different one. The signature keeps its length and form, so
    // only the comparison can reject it.
    if (tamper) sig[0] = sig[0] == 'a' ? 'b' : 'a';
    return "{\"reward\":\"" + name + "\",\"quantity\":" + std::to_string(quantity) + ",\"receipt\":\"" +
           receipt + "\",\"signature\":\"" + sig + "\"}";
  }

  AdServicePeer peer_{kToken, kSecret};
  FakePage page_;
  std::shared_ptr<host::ui::Window> window_;
};

TEST_F(VLPublisherContentRequestTest, ShowsTheUnitOverTheOverlay) {
  Script("main_menu", Unit());
  Delegate d;
  auto request = Show("main_menu", d);
  EXPECT_EQ(d.events, (std::vector<std::string>{"will-get", "did-get", "will-display", "did-display"}));
  EXPECT_EQ(request->state(), VLPublisherContentRequest::kShowing);
  auto call = peer_.Calls("/v3/publisher/content/").back();
  EXPECT_TRUE(call.signatureValid);
  EXPECT_EQ(call.query["placement_id"], "main_menu");
  EXPECT_EQ(call.query["preload"], "0");
  EXPECT_EQ(call.query["isa"], "0");
  EXPECT_EQ(call.query["stime"], "0");
  // The window has a single new child, the overlay. The content view and the close button sit
  // inside it, so removing the overlay clears everything at once.
  ASSERT_EQ(window_->subviews().size(), 1u);
  const auto& overlay = window_->subviews()[0];
  EXPECT_EQ(overlay->backgroundColor(), host::ui::Color::Black(0.5));
  ASSERT_EQ(request->contentViews().size(), 1u);
  EXPECT_EQ(Page(*request).borderColor(), (host::ui::Color{0, 0.5, 1, 1}));
  // The close button waits for the timer or the page.
  EXPECT_TRUE(request->closeButton()->hidden());
  // The last subview is drawn on top, so the button must stay behind none of the pages or it could
  // not be seen or tapped.
  EXPECT_EQ(overlay->subviews().back(), request->closeButton());
  // The button's centre is the frame's top right corner below the status bar: x = 20 + 280 = 300,
  // y = 60 + 20 = 80.
  EXPECT_EQ(request->closeButton()->center(), (host::ui::Point{300, 80}));
  // The same placement gives the same request, with the new delegate.
  Delegate other;
  // An unfinished request is found again by its placement. The new delegate takes over from the
  // old one, so two callers asking for the same placement share one request and the later one gets
  // the calls.
  EXPECT_EQ(VLPublisherContentRequest::requestForApp(kToken, kSecret, "main_menu", &other), request);
  EXPECT_EQ(request->delegate(), &other);
  // A different placement creates its own request. Nobody here keeps the pointer, yet it is still
  // in the list of requests at the end of the test.
  EXPECT_NE(VLPublisherContentRequest::requestForApp(kToken, kSecret, "game_over", nullptr), request);
  // Hands the calls back to d; otherwise the dismissal at the end would be reported to other.
  request->setDelegate(&d);
  FakePage::Send(Page(*request), "vl://closeButton", "c1", R"({"hidden":false})");
  EXPECT_FALSE(request->closeButton()->hidden());
  EXPECT_EQ(page_.For("c1")[0].response, Value(ValueDictionary{{"hidden", Value(false)}}));

  // While the bounce runs, the page is scaled and its edges are not where the pixel checks expect
  // them.
  ASSERT_TRUE(RunUntil([&] { return Page(*request).transform().isIdentity(); }));  // the bounce is over
  const host::ui::Canvas shot = host::ui::UiDriver::Snapshot();
  host::gl::RgbaImage image{shot.pixelWidth(), shot.pixelHeight(), shot.straightRgba()};
  std::string error;
  ASSERT_TRUE(host::gl::WritePng(::testing::TempDir() + "velmora_dialog_portrait.png", image, &error))
      << error;
  // The page fills its frame exactly: (20, 80) to (300, 380) in points.
  EXPECT_EQ(image.At(44, 300)[0], 255);
  EXPECT_EQ(image.At(41, 300)[2], 255);  // the blue border
  EXPECT_LT(image.At(38, 300)[0], 100);
  // The lower edge is at 80 + 300 = 380 points, or pixel 760, so 755 is still page and 762 is
  // backdrop.
  EXPECT_EQ(image.At(300, 755)[0], 255);
  EXPECT_LT(image.At(300, 762)[0], 100);
  // Dimmed backdrop, the page inside its frame, the close button at the frame's corner.
  EXPECT_LT(image.At(5, 5)[1], 100);
  EXPECT_EQ(image.At(300, 400)[0], 255);
  const auto button = image.At(600, 160);
  EXPECT_GT(button[0], 200);  // the white ring or cross of the button

  ASSERT_TRUE(host::ui::UiDriver::Tap(request->closeButton().get()));
  EXPECT_EQ(d.dismissType, VLPublisherNativeCloseButtonTriggeredDismiss);
  EXPECT_EQ(request->state(), VLPublisherContentRequest::kFinished);
  // The tap ends the request synchronously: by this point the overlay is gone and the request has
  // left the list, with no run loop turn needed.
  EXPECT_TRUE(window_->subviews().empty());
  EXPECT_TRUE(VLAPIRequest::allRequests().size() == 1u);  // the "game_over" one
}

// The overlay does not turn with the device, so position and angle are worked out anew for each
// orientation. The limits keep the button's centre 20 points inside the application frame, even
// where a frame's corner would lie closer to the edge.
TEST_F(VLPublisherContentRequestTest, CloseButtonPlacementInEveryOrientation) {
  Script("p", Unit("VL_DIALOG"));
  Delegate d;
  auto request = Show("p", d);
  struct Case {
    int orientation;
    host::ui::Point center;
    double angle;
  };
  // Application frame 320 x 460 (portrait) or 300 x 480; status bar 20.
  const std::vector<Case> cases = {
      {1, {300, 80}, 0},          // x = min(300, 300), y = max(40, 60 + 20)
      {2, {20, 400}, M_PI},       // x = max(20, 320 - 300), y = min(440, 460 - 60)
      {3, {200, 440}, M_PI / 2},  // x = min(280, 300 - 100), y = min(460, 440)
      {4, {120, 40}, -M_PI / 2},  // x = max(40, 100 + 20), y = max(20, 480 - 440)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    // The button is moved by the orientation change itself, so the checks can follow directly.
    Screen::Main().setStatusBarOrientation(c.orientation);
    EXPECT_NEAR(request->closeButton()->center().x, c.center.x, 1e-9);
    EXPECT_NEAR(request->closeButton()->center().y, c.center.y, 1e-9);
    // Upside down is compared with -M_PI and not M_PI. Both look the same, but the sine of each is
    // a tiny rounding value of opposite sign, so the two matrices are not equal.
    EXPECT_EQ(request->closeButton()->transform(),
              host::ui::Transform::Rotation(c.orientation == 2 ? -M_PI : c.angle));
  }
  Screen::Main().setStatusBarOrientation(3);
  // The button is still hidden at this stage; the page has to reveal it for the screenshot to show
  // it.
  FakePage::Send(Page(*request), "vl://closeButton", "show", R"({"hidden":false})");
  ASSERT_TRUE(RunUntil([&] { return Page(*request).transform().isIdentity(); }));
  const host::ui::Canvas shot = host::ui::UiDriver::Snapshot();
  host::gl::RgbaImage image{shot.pixelWidth(), shot.pixelHeight(), shot.straightRgba()};
  std::string error;
  ASSERT_TRUE(host::gl::WritePng(::testing::TempDir() + "velmora_dialog_landscape.png", image, &error))
      << error;
  // Unlike finish by tap or by the page, cancel() adds no event, so the last one remains the
  // display.
  request->cancel();
  EXPECT_TRUE(d.events.back() == "did-display");  // cancelling tells nobody
}

TEST_F(VLPublisherContentRequestTest, PreloadThenSendShowsWithoutASecondCall) {
  Script("game_over", Unit("VL_MODAL"));
  Delegate d;
  auto request = VLPublisherContentRequest::requestForApp(kToken, kSecret, "game_over", &d);
  request->preload();
  // A preload stops at kFetched: the unit's record is there, but no overlay is put on the window
  // until send() is called.
  ASSERT_TRUE(RunUntil([&] { return request->state() == VLPublisherContentRequest::kFetched; }));
  EXPECT_EQ(peer_.Calls("/v3/publisher/content/").back().query["preload"], "1");
  EXPECT_TRUE(window_->subviews().empty());
  request->send();
  ASSERT_TRUE(
      RunUntil([&] { return std::find(d.events.begin(), d.events.end(), "did-display") != d.events.end(); }));
  // Still one call: send() used the fetched record. The call recorded was the one with preload
  // "1".
  EXPECT_EQ(peer_.Calls("/v3/publisher/content/").size(), 1u);
  // The record from Unit has a portrait frame of 280 x 300, yet a modal unit fills the application
  // frame. Only dialogs use the record's rectangle.
  EXPECT_EQ(Page(*request).frame(), host::ui::Rect(0, 20, 320, 460));
}

TEST_F(VLPublisherContentRequestTest, FailuresEndTheRequest) {
  struct Case {
    const char* placement;
    PeerReply reply;
    const char* outcome;  // "fail" or the dismissal type
  };
  // Two outcomes are kept apart. A well-formed answer without a usable unit is a dismissal for
  // lack of content; an error in the answer, a bad status, a body that is not JSON or a dropped
  // connection is a failure.
  const std::vector<Case> cases = {
      {"none", PeerReply::Text(200, AdServicePeer::Envelope("{\"frame\":\"VL_FULLSCREEN\"}")),
       VLPublisherNoContentTriggeredDismiss},
      {"null", PeerReply::Text(200, AdServicePeer::Envelope("null")), VLPublisherNoContentTriggeredDismiss},
      {"apierror", PeerReply::Text(200, R"({"error":"no fill","response":null})"), "fail"},
      {"status500", PeerReply::Text(500, "<html>oops</html>"), "fail"},
      {"notjson", PeerReply::Text(200, "oops"), "fail"},
      {"dropped", PeerReply::Drop(), "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    peer_.SetPlacementReply(c.placement, c.reply);
    Delegate d;
    auto request = VLPublisherContentRequest::requestForApp(kToken, kSecret, c.placement, &d);
    request->setShowsOverlayImmediately(true);
    request->send();
    // Checked before the loop runs, so the overlay cannot have waited for the answer. It must then
    // be removed on both outcomes, or it would block the screen.
    EXPECT_EQ(window_->subviews().size(), 1u);  // the overlay at once
    ASSERT_TRUE(RunUntil([&] { return d.ended(); }));
    if (std::string(c.outcome) == "fail")
      EXPECT_EQ(d.events.back(), "fail");
    else
      EXPECT_EQ(d.dismissType, c.outcome);
    EXPECT_EQ(request->state(), VLPublisherContentRequest::kFinished);
    EXPECT_TRUE(window_->subviews().empty());
  }
  // A page that cannot load fails the request through the content view.
  peer_.SetPlacementReply(
      "badpage",
      PeerReply::Text(
          200, AdServicePeer::Envelope(
                   R"({"frame":"VL_FULLSCREEN","url":"https://127.0.0.1:1/x","transition":"VL_MODAL"})")));
  Delegate d;
  // With the typed callback switched off, the failure must still arrive as "fail" and not as an
  // untyped dismissal.
  d.withType = false;
  // The returned pointer is dropped at once. The request carries on, because unfinished requests
  // are kept in the shared list.
  VLPublisherContentRequest::requestForApp(kToken, kSecret, "badpage", &d)->send();
  ASSERT_TRUE(RunUntil([&] { return d.ended(); }));
  EXPECT_EQ(d.events.back(), "fail");
}

TEST_F(VLPublisherContentRequestTest, RewardsPurchasesAndSubcontent) {
  Script("main_menu", Unit());
  peer_.http().Route("GET", "/sub", PeerReply::Text(200, AdServicePeer::Envelope(Unit("VL_MODAL"))));
  peer_.http().Route("GET", "/subnone", PeerReply::Text(200, AdServicePeer::Envelope("{}")));
  Delegate d;
  auto request = Show("main_menu", d);
  // One command with four entries: a correct reward, one with a changed signature, a number and an
  // incomplete object. The bad ones are skipped singly, so the good one still gets through, and
  // the page receives one answer for the whole command.
  FakePage::Send(Page(*request), "vl://reward", "r1",
                 "{\"rewards\":[" + RewardJson("gems", 5, "rc1", false) + "," +
                     RewardJson("gems", 500, "rc2", true) + ",7,{\"reward\":\"x\"}]}");
  ASSERT_EQ(d.rewards.size(), 1u);
  EXPECT_EQ(d.rewards[0].name, "gems");
  EXPECT_EQ(d.rewards[0].quantity, 5);
  EXPECT_EQ(d.rewards[0].receipt, "rc1");
  ASSERT_EQ(page_.For("r1").size(), 1u);
  EXPECT_TRUE(page_.For("r1")[0].response.isNull());
  // A missing list and, below, a list of the wrong type unlock nothing. The command without a list
  // is answered all the same, so the page is not left waiting.
  FakePage::Send(Page(*request), "vl://reward", "r2", "{}");
  EXPECT_EQ(page_.For("r2").size(), 1u);
  FakePage::Send(Page(*request), "vl://reward", "r3", R"({"rewards":"all"})");
  EXPECT_EQ(d.rewards.size(), 1u);

  // For purchases the signed text is product, name, quantity, VLGID(), receipt and secret. The
  // second entry reuses this signature with a quantity of 20, which changes the text to be signed,
  // so it is dropped.
  const std::string sig = AdServicePeer::Sha1Hex("com.x.battery:Batteries:2:" + VLGID() + ":pr1:" + kSecret);
  FakePage::Send(Page(*request), "vl://purchase", "p1",
                 "{\"purchases\":[{\"product\":\"com.x.battery\",\"name\":\"Batteries\",\"quantity\":2,"
                 "\"receipt\":\"pr1\","
                 "\"signature\":\"" +
                     sig +
                     "\"},{\"product\":\"com.x.battery\",\"name\":\"Batteries\",\"quantity\":20,"
                     "\"receipt\":\"pr1\",\"signature\":\"" +
                     sig + "\"}]}");
  ASSERT_EQ(d.purchases.size(), 1u);
  EXPECT_EQ(d.purchases[0].productIdentifier, "com.x.battery");
  EXPECT_EQ(d.purchases[0].callback, "p1");
  EXPECT_TRUE(page_.For("p1").empty());  // answered only by the resolution
  // The purchase remembers the callback id "p1", so the game can answer later, when the outcome is
  // known. Resolution 1 is reported as "cancel".
  d.purchases[0].reportResolution(1);
  EXPECT_EQ(page_.For("p1")[0].response["resolution"], Value("cancel"));

  // Sub-content stacks a second view and answers the page.
  FakePage::Send(Page(*request), "vl://subcontent", "s1", "{\"url\":\"" + peer_.BaseUrl() + "/sub\"}");
  ASSERT_TRUE(RunUntil([&] { return !page_.For("s1").empty(); }));
  ASSERT_EQ(request->contentViews().size(), 2u);
  // The response to the page is the record of the new unit itself, which is why its transition can
  // be read here.
  EXPECT_EQ(page_.For("s1")[0].response["transition"], Value("VL_MODAL"));
  // The second view is in the list before its page has arrived. It needs a main document before
  // commands can be sent in that page's name.
  ASSERT_TRUE(RunUntil([&] { return !Page(*request, 1).mainDocumentUrl().empty(); }));
  FakePage::Send(Page(*request, 1), "vl://subcontent", "s2", "{\"url\":\"" + peer_.BaseUrl() + "/subnone\"}");
  ASSERT_TRUE(RunUntil([&] { return !page_.For("s2").empty(); }));
  // The answer "{}" holds no unit: the page gets the error "1" and no third view is added.
  EXPECT_EQ(page_.For("s2")[0].error["error"], Value("1"));
  // Remembered to prove that the three commands below reach no server: the first url has the wrong
  // scheme for this service, the second another host, and the last command has no url. Each is
  // still answered, hence three entries for "s3".
  const size_t calls = peer_.http().RequestCount();
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(peer_.http().port()) + "/sub",
                                 std::string("https://elsewhere.test/sub")}) {
    FakePage::Send(Page(*request, 1), "vl://subcontent", "s3", "{\"url\":\"" + url + "\"}");
  }
  FakePage::Send(Page(*request, 1), "vl://subcontent", "s3", "{}");
  EXPECT_EQ(page_.For("s3").size(), 3u);
  EXPECT_EQ(peer_.http().RequestCount(), calls);

  // The top page dismisses itself; the first one stays; then the last one ends the request.
  FakePage::Send(Page(*request, 1), "vl://dismiss", "d1", "{}");
  // Dismissing the top view removes that view alone. The request goes on showing until its last
  // view is gone, and then reports that the unit itself asked for the dismissal.
  ASSERT_TRUE(RunUntil([&] { return request->contentViews().size() == 1u; }));
  EXPECT_EQ(request->state(), VLPublisherContentRequest::kShowing);
  FakePage::Send(Page(*request), "vl://dismiss", "d2", "{}");
  ASSERT_TRUE(RunUntil([&] { return d.ended(); }));
  EXPECT_EQ(d.dismissType, VLPublisherContentUnitTriggeredDismiss);
}

TEST_F(VLPublisherContentRequestTest, BackgroundingDismisses) {
  Script("game_resume", Unit("VL_MODAL"));
  Delegate d;
  auto request = Show("game_resume", d);
  host::NotificationCenter::Default().Post(host::ui::kApplicationDidEnterBackground);
  EXPECT_EQ(d.dismissType, VLPublisherApplicationBackgroundTriggeredDismiss);
  // By now the request is finished, so a second notice must not produce another dismissal.
  host::NotificationCenter::Default().Post(host::ui::kApplicationDidEnterBackground);
  EXPECT_EQ(std::count(d.events.begin(), d.events.end(), "dismiss"), 1);
}

TEST_F(VLPublisherContentRequestTest, SlowServiceCloseButtonAfterFourSeconds) {
  // The run loop with the manual clock is installed before the request exists, so that the
  // request's timer is set on it and time moves only by AdvanceMs.
  auto clock = std::make_shared<host::ManualClock>();
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock));
  // The reply is held back for 30 seconds, longer than the test advances the clock, to keep the
  // request in its waiting state.
  peer_.SetPlacementReply("slow", PeerReply::Text(200, AdServicePeer::Envelope(Unit())).WithDelay(30000));
  Delegate d;
  auto request = VLPublisherContentRequest::requestForApp(kToken, kSecret, "slow", &d);
  request->setShowsOverlayImmediately(true);
  request->send();
  EXPECT_EQ(window_->subviews().size(), 1u);
  EXPECT_TRUE(request->closeButton()->hidden());
  // One millisecond short of four seconds the button is still hidden; the next millisecond makes
  // 4000 and reveals it. The loop must be run after each step, since moving the clock alone fires
  // nothing.
  clock->AdvanceMs(3999);
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(request->closeButton()->hidden());
  clock->AdvanceMs(1);
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_FALSE(request->closeButton()->hidden());
  ASSERT_TRUE(host::ui::UiDriver::Tap(request->closeButton().get()));
  EXPECT_EQ(d.dismissType, VLPublisherNativeCloseButtonTriggeredDismiss);
  // The user left before the service answered, so the dismissal came without a "did-get".
  EXPECT_EQ(std::count(d.events.begin(), d.events.end(), "did-get"), 0);
  // The page's close-button command without "hidden" cancels the timer and reports the button
  // hidden; four seconds later it is still hidden.
  Delegate d2;
  auto second = VLPublisherContentRequest::requestForApp(kToken, kSecret, "slow", &d2);
  // The placement is the same, but the first request has finished, so it is not handed out again.
  EXPECT_NE(second, request);
  second->send();
  // No page has loaded, so the command is passed to the request directly, with an empty view
  // standing as its sender.
  auto source = VLContentView::initWithContent(nullptr);
  second->requestCloseButton(Value(ValueDictionary{}), "cb", *source);
  // Five seconds is past the four second mark, so a timer still running would have shown the
  // button.
  clock->AdvanceMs(5000);
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(second->closeButton()->hidden());
  // Finishing twice does nothing the second time.
  second->finish();
  second->finish();
  EXPECT_EQ(second->state(), VLPublisherContentRequest::kFinished);
  // finish() called from code reports no dismissal, so at most the opening event is on record.
  EXPECT_TRUE(d2.events.empty() || d2.events.back() == "will-get");
  // Empties the shared request list while the two local delegates still exist.
  VLAPIRequest::ResetForTesting();
}

}  // namespace
