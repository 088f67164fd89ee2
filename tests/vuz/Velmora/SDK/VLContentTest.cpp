// Content units and content views: records and frames per orientation, showing modal and
// dialog units over a target view, the "vl://" dispatch (unknown commands, other origins,
// loadContext, launch, dismiss with its ping), callback ids as JSON strings, failures with codes
// 2 and 3, and the pool with the memory warning.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/ui/ApplicationNotices.h"
#include "host/ui/Screen.h"
#include "tests/peers/HttpPeer.h"
#include "tests/vuz/Velmora/SDK/FakePage.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLContent.h"
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"

namespace {

using host::Value;
using host::ValueDictionary;
using host::ui::Rect;
using host::ui::Screen;
using testpeers::HttpPeer;
using testpeers::PeerReply;

// The parser's result is dereferenced without a check, so only well-formed JSON may be passed
// here.
Value Parse(const std::string& json) {
  TKJsonParser parser;
  return *parser.objectWithString(json);
}

// A record needs a usable frame, a url and a transition, otherwise no object comes back. The
// transition becomes a number: 1 for "VL_MODAL", 2 for "VL_DIALOG" and 0 for a text that matches
// neither. The match is case-sensitive, so "vl_modal" gives a valid record with transition 0,
// while leaving the key out rejects the record.
TEST(VLContentRecordTest, Records) {
  struct Case {
    const char* json;
    bool valid;
    int transition;
  };
  const std::vector<Case> cases = {
      {R"({"frame":"VL_FULLSCREEN","url":"https://a/t","transition":"VL_MODAL"})", true, 1},
      {R"({"frame":{"VL_PORTRAIT":{"x":1,"y":2,"w":3,"h":4}},"url":"https://a/t","transition":"VL_DIALOG"})",
       true, 2},
      {R"({"frame":"VL_FULLSCREEN","url":"https://a/t","transition":"vl_modal"})", true, 0},
      {R"({"frame":"VL_FULLSCREEN","url":"https://a/t"})", false, 0},
      {R"({"frame":"VL_FULLSCREEN","transition":"VL_MODAL"})", false, 0},
      {R"({"url":"https://a/t","transition":"VL_MODAL"})", false, 0},
      {R"({"frame":7,"url":"https://a/t","transition":"VL_MODAL"})", false, 0},
      {R"({"frame":null,"url":"https://a/t","transition":"VL_MODAL"})", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto content = VLContent::contentWithDictionary(Parse(c.json));
    // An assertion rather than an expectation: a wrong null or non-null result ends the test
    // before the transition is read.
    ASSERT_EQ(content != nullptr, c.valid);
    if (content) {
      EXPECT_EQ(content->transition(), c.transition);
    }
  }
  // A null value and a plain text are refused like an incomplete dictionary, without an exception.
  EXPECT_FALSE(VLContent::contentWithDictionary(Value()));
  EXPECT_FALSE(VLContent::contentWithDictionary(Value("text")));
  auto c = VLContent::contentWithDictionary(Parse(
      R"({"frame":"VL_FULLSCREEN","url":"https://a/t","transition":"VL_MODAL","close_delay":2.5,"close_ping":"https://a/p","context":{"k":[1]}})"));
  EXPECT_EQ(c->closeButtonDelay(), 2.5);
  EXPECT_EQ(c->closeButtonURLPath(), "https://a/p");
  EXPECT_EQ(c->context()["k"].at(0), Value(1));
  // A negative delay is replaced by 10 seconds, whereas the 2.5 above was kept. This record also
  // shows how little is checked at creation: the frame "x" and the transition "t" are unknown
  // words, yet the object exists.
  EXPECT_EQ(
      VLContent::contentWithDictionary(Parse(R"({"frame":"x","url":"u","transition":"t","close_delay":-1})"))
          ->closeButtonDelay(),
      10.0);
}

// Orientations 1 and 2 are portrait, 3 and 4 landscape. A record may lack a frame for one of them;
// the lookup then returns a null rectangle, which the content view later turns into a failure with
// code 2.
TEST(VLContentRecordTest, FramesPerOrientation) {
  Screen::ResetForTesting();
  auto full = VLContent::contentWithDictionary(
      Parse(R"({"frame":"VL_FULLSCREEN","url":"u","transition":"VL_MODAL"})"));
  auto portraitOnly = VLContent::contentWithDictionary(Parse(
      R"({"frame":{"VL_PORTRAIT":{"x":10,"y":20,"w":300,"h":400}},"url":"u","transition":"VL_DIALOG"})"));
  auto textFrame = VLContent::contentWithDictionary(
      Parse(R"({"frame":"VL_PORTRAIT","url":"u","transition":"VL_DIALOG"})"));
  auto both = VLContent::contentWithDictionary(Parse(
      R"({"frame":{"VL_PORTRAIT":{"x":0,"y":0,"w":1,"h":1},"VL_LANDSCAPE":{"x":"5","y":6,"w":7,"h":8}},"url":"u","transition":"VL_DIALOG"})"));
  Screen::Main().setStatusBarOrientation(1);
  // The full-screen frame is the screen less the 20 point status bar: 480 - 20 = 460 high in
  // portrait and, further down, 320 - 20 = 300 high in landscape. Its origin stays at zero; the
  // status bar offset is added when the view is placed.
  EXPECT_EQ(full->frameForOrientation(1), Rect(0, 0, 320, 460));
  // Upside-down portrait shares the "VL_PORTRAIT" entry, so one entry serves both 1 and 2.
  EXPECT_EQ(portraitOnly->frameForOrientation(2), Rect(10, 20, 300, 400));
  EXPECT_TRUE(portraitOnly->frameForOrientation(3).isNull());
  // A frame given as text has a rectangle only when it is "VL_FULLSCREEN". The text "VL_PORTRAIT"
  // passes as a record but names no numbers, so the rectangle is null.
  EXPECT_TRUE(textFrame->frameForOrientation(1).isNull());
  EXPECT_TRUE(both->frameForOrientation(4).isNull());  // a text where a number belongs
  // The screen is turned before the landscape frame is asked for, so that the full-screen size and
  // the orientation passed in agree.
  Screen::Main().setStatusBarOrientation(4);
  EXPECT_EQ(full->frameForOrientation(4), Rect(0, 0, 480, 300));
  // The screen is shared by the whole process, so the orientation set here must not reach the next
  // test.
  Screen::ResetForTesting();
}

// The fixture is itself the delegate of the views it shows. Its counters add up over all views of
// one test, so a test that shows a second view or waits for another load has to set the counter in
// question back to zero first.
class VLContentViewTest : public velmoratest::VelmoraEnv, public VLContentViewDelegate {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    // The peer speaks https with its own certificate, so the client must be given the peer's CA
    // before the first request or the template would not load.
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    page_.Install();
    peer_.Route("GET", "/template", PeerReply::Text(200, "<html>template</html>"));
    peer_.Route("GET", "/other", PeerReply::Text(200, "<html>elsewhere</html>"));
    peer_.Route("GET", "/ping", PeerReply::Text(200, "pong"));
    window_ = std::make_shared<host::ui::Window>(Screen::Main().bounds());
    window_->makeKeyAndVisible();
    target_ = std::make_shared<host::ui::View>(Screen::Main().bounds());
    window_->addSubview(target_);
  }

  // Builds a view, hangs it over the target and waits for a load or a failure. A view that fails
  // inside show() has already lost its content, so there is nothing to wait for. If loaded_ or
  // failed_ is above zero from an earlier view, the wait returns at once.
  std::shared_ptr<VLContentView> Show(const std::string& json, bool animated = false) {
    auto content = VLContent::contentWithDictionary(Parse(json));
    auto view = VLContentView::initWithContent(content);
    view->setDelegate(this);
    // The view receives a bare pointer; target_ keeps the object alive until TearDown.
    view->setTargetView(target_.get());
    view->show(animated);
    if (view->content()) RunUntil([&] { return loaded_ > 0 || failed_ > 0; });
    return view;
  }
  std::string Unit(const std::string& transition = "VL_MODAL") {
    return R"({"frame":"VL_FULLSCREEN","url":")" + peer_.Url("/template") + R"(","transition":")" +
           transition + R"(","context":{"level":3},"close_ping":")" + peer_.Url("/ping") + "\"}";
  }

  // Gives up the target and the window before the base fixture's teardown, the reverse of the
  // order in SetUp.
  void TearDown() override {
    target_.reset();
    window_.reset();
    VelmoraEnv::TearDown();
  }

  void contentViewDidShow(VLContentView&) override { ++shown_; }
  void contentViewDidLoad(VLContentView&) override { ++loaded_; }
  void contentViewDidDismiss(VLContentView&) override { ++dismissed_; }
  void contentViewDidFailWithError(VLContentView&, const host::ErrorPtr& e) override {
    ++failed_;
    error_ = e;
  }

  HttpPeer peer_{HttpPeer::Options{true, 60}};
  velmoratest::FakePage page_;
  std::shared_ptr<host::ui::Window> window_;
  std::shared_ptr<host::ui::View> target_;
  int shown_ = 0, loaded_ = 0, dismissed_ = 0, failed_ = 0;
  host::ErrorPtr error_;
};

TEST_F(VLContentViewTest, ShowsAModalUnitAndHandsOverItsContext) {
  auto view = Show(Unit());
  EXPECT_EQ(loaded_, 1);
  EXPECT_EQ(shown_, 1);
  EXPECT_EQ(view->superview(), target_.get());
  // The record's full-screen frame starts at (0, 0); moved below the 20 point status bar it
  // becomes (0, 20, 320, 460).
  EXPECT_EQ(view->webView()->frame(), Rect(0, 20, 320, 460));
  EXPECT_FALSE(view->activityView()->isAnimating());
  EXPECT_EQ(host::UserDefaults::Standard().objectForKey("WebKitCacheModelPreferenceKey"), Value(0));
  // The last argument is the callback id. The answer must carry the same id and, as its response,
  // the "context" object from the record, here {"level":3}.
  velmoratest::FakePage::Send(*view->webView(), "vl://loadContext", "7");
  ASSERT_EQ(page_.callbacks.size(), 1u);
  EXPECT_EQ(page_.callbacks[0].callback, Value("7"));
  EXPECT_EQ(page_.callbacks[0].response["level"], Value(3));
  EXPECT_TRUE(page_.callbacks[0].error.isNull());
  // The protocol version has to be the first script the page sees, ahead of the callback script
  // that answers loadContext.
  EXPECT_EQ(page_.scripts.front(), "window.VelmoraDispatchProtocolVersion = 5");
  EXPECT_EQ(failed_, 0);
}

TEST_F(VLContentViewTest, DispatchRules) {
  auto view = Show(Unit());
  int custom = 0;
  view->redirectRequest("vl://custom", this, [&](const Value& ctx, const std::string& cb, VLContentView&) {
    ++custom;
    EXPECT_EQ(ctx["a"], Value(1));
    // The id reaches the handler as the page wrote it, with the quote intact and no escaping left
    // over.
    EXPECT_EQ(cb, "x\"y");
  });
  velmoratest::FakePage::Send(*view->webView(), "vl://custom", "x\"y", R"({"a":1})");
  EXPECT_EQ(custom, 1);
  // A context that is not an object arrives as null.
  view->redirectRequest("vl://custom", this, [&](const Value& ctx, const std::string&, VLContentView&) {
    ++custom;
    EXPECT_TRUE(ctx.isNull());
  });
  velmoratest::FakePage::Send(*view->webView(), "vl://custom", "1", "[1,2]");
  EXPECT_EQ(custom, 2);
  // An unknown vl command is swallowed; an ordinary address loads.
  velmoratest::FakePage::Send(*view->webView(), "vl://unknown", "1");
  EXPECT_FALSE(view->webView()->isLoading());
  // Without this reset the wait below would be satisfied by the template's own load.
  loaded_ = 0;
  HttpPeer elsewhere;  // plain http: another origin
  elsewhere.Route("GET", "/other", PeerReply::Text(200, "<html>elsewhere</html>"));
  host::ui::UiDriver::Navigate(*view->webView(), elsewhere.Url("/other"));
  ASSERT_TRUE(RunUntil([&] { return loaded_ > 0; }));
  // The page is now elsewhere: its commands count for nothing.
  velmoratest::FakePage::Send(*view->webView(), "vl://custom", "1", R"({"a":1})");
  velmoratest::FakePage::Send(*view->webView(), "vl://loadContext", "2");
  EXPECT_EQ(custom, 2);
  EXPECT_TRUE(page_.callbacks.empty());
  // Removing a handler.
  view->redirectRequest("vl://custom", nullptr, nullptr);
  EXPECT_FALSE(view->hasRedirect("vl://custom"));
}

TEST_F(VLContentViewTest, CallbackIdsEnterTheScriptAsJsonStrings) {
  auto view = Show(Unit());
  // Pasted raw between quotes, this id would close the callback's argument list and begin a second
  // statement. Encoded as a JSON string it stays one argument, and the page gets it back
  // unchanged.
  const std::string hostile = "1\");alert(\"x";
  EXPECT_TRUE(view->sendCallback(hostile, Value(ValueDictionary{{"ok", Value(true)}}), Value()));
  ASSERT_EQ(page_.callbacks.size(), 1u);
  EXPECT_EQ(page_.callbacks[0].callback, Value(hostile));
  // A missing id is written as the bare word null, not as an empty string or the text "null".
  EXPECT_TRUE(view->sendCallback(std::nullopt, Value(), Value()));
  EXPECT_TRUE(page_.callbacks[1].callback.isNull());
  EXPECT_NE(page_.scripts.back().find("VelmoraAPICallback(null,null,null)"), std::string::npos);
}

TEST_F(VLContentViewTest, APageWithoutTheCallbackFailsTheHandOverWithCode3) {
  auto view = Show(Unit("VL_DIALOG"));
  // The script's result tells the view whether the page took the callback. Any test that wants the
  // hand-over to fail sets this answer before sending the command.
  page_.answer = "{}";  // the caught exception, as JSON text
  velmoratest::FakePage::Send(*view->webView(), "vl://loadContext", "1");
  EXPECT_EQ(failed_, 1);
  ASSERT_NE(error_, nullptr);
  EXPECT_EQ(error_->code(), 3);
  // Failing clears the delegate, so the second dismissWithError below has nobody to report to and
  // failed_ stays at 1.
  EXPECT_EQ(view->delegate(), nullptr);
  view->dismissWithError(VLCreateError(3));  // fails at most once
  EXPECT_EQ(failed_, 1);
}

TEST_F(VLContentViewTest, MissingOrientationFailsWithCode2) {
  Screen::Main().setStatusBarOrientation(3);
  // The record has no landscape entry and the screen is in orientation 3, so the view fails
  // without the template being needed.
  auto view = Show(R"({"frame":{"VL_PORTRAIT":{"x":10,"y":20,"w":300,"h":400}},"url":")" +
                   peer_.Url("/template") + R"(","transition":"VL_DIALOG"})");
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(error_->code(), 2);
  // In portrait it shows, and turning to landscape fails it.
  Screen::Main().setStatusBarOrientation(1);
  // Back to zero, or the wait in Show would end on the first view's failure and the check for no
  // failure could not hold.
  failed_ = 0;
  auto second = Show(R"({"frame":{"VL_PORTRAIT":{"x":10,"y":20,"w":300,"h":400}},"url":")" +
                     peer_.Url("/template") + R"(","transition":"VL_DIALOG"})");
  EXPECT_EQ(failed_, 0);
  // The record's y of 20 plus the 20 point status bar gives 40; x and the size are taken over
  // unchanged. A dialog also gets a border one point wide.
  EXPECT_EQ(second->webView()->frame(), Rect(10, 40, 300, 400));
  EXPECT_EQ(second->webView()->borderWidth(), 1.0);
  // The view listens for orientation changes itself: turning the screen fails it at once, with no
  // run loop turn in between.
  Screen::Main().setStatusBarOrientation(4);
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(error_->code(), 2);
}

TEST_F(VLContentViewTest, LaunchOpensLinksAndAnswersWithTheFinalUrl) {
  peer_.Route("GET", "/go", PeerReply::Redirect("https://apps.store.test/app/id7"));
  auto view = Show(Unit());
  velmoratest::FakePage::Send(*view->webView(), "vl://launch", "L1",
                              "{\"url\":\"" + peer_.Url("/go") + "\"}");
  // The redirect is followed over the network, so the answer arrives later, unlike the one to
  // loadContext. The link opened is the redirect's target, not the address the page sent.
  ASSERT_TRUE(RunUntil([&] { return !page_.For("L1").empty(); }));
  EXPECT_EQ(page_.For("L1")[0].response["url"], Value("https://apps.store.test/app/id7"));
  EXPECT_TRUE(page_.For("L1")[0].error.isNull());
  EXPECT_EQ(opener_->opened(), std::vector<std::string>{"https://apps.store.test/app/id7"});
  // Other schemes and a missing url do nothing.
  velmoratest::FakePage::Send(*view->webView(), "vl://launch", "L2", R"j({"url":"javascript:alert(1)"})j");
  velmoratest::FakePage::Send(*view->webView(), "vl://launch", "L3", R"({"url":7})");
  // An empty loader list directly after the two commands shows that no request was started for
  // them.
  EXPECT_TRUE(VLURLLoader::allLoaders().empty());
  // A failing link answers with an error.
  velmoratest::FakePage::Send(*view->webView(), "vl://launch", "L4",
                              "{\"url\":\"" + peer_.Url("/nothing") + "\"}");
  ASSERT_TRUE(RunUntil([&] { return !page_.For("L4").empty(); }));
  // The peer has no route for "/nothing". The page still gets an answer, with the error as the
  // text "1" and not as a number.
  EXPECT_EQ(page_.For("L4")[0].error["error"], Value("1"));
}

TEST_F(VLContentViewTest, DismissPingsAndReturnsToThePool) {
  auto view = Show(Unit("VL_DIALOG"), /*animated=*/true);
  ASSERT_TRUE(RunUntil([&] { return shown_ > 0; }));
  velmoratest::FakePage::Send(*view->webView(), "vl://dismiss", "1",
                              "{\"ping\":\"" + peer_.Url("/ping") + "\"}");
  // The dismissal and the ping run independently, so the wait covers both; either may finish
  // first.
  ASSERT_TRUE(RunUntil([&] { return dismissed_ > 0 && peer_.RequestCount("/ping") > 0; }));
  EXPECT_TRUE(opener_->opened().empty());  // a ping is never opened
  // A dismissed view has dropped its content and its parent, which leaves it blank for another
  // unit.
  EXPECT_EQ(view->content(), nullptr);
  EXPECT_EQ(view->superview(), nullptr);
  auto& log = host::ui::View::AnimationLog();
  ASSERT_GE(log.size(), 4u);
  // The log is in order of time, so the two bounce steps of showing come before the animations of
  // the dismissal.
  EXPECT_EQ(log[0].name, "bounce");
  EXPECT_EQ(log[1].name, "bounce2");
  // A ping that is not a web address is not fired.
  auto second = Show(Unit());
  velmoratest::FakePage::Send(*second->webView(), "vl://dismiss", "1", R"({"ping":"file:///etc/passwd"})");
  EXPECT_TRUE(VLURLLoader::allLoaders().empty());
  VLContentView::enqueueContentViewInstance(view);
  EXPECT_EQ(VLContentView::allContentViews().size(), 1u);
  // The pool holds one view at this point. The memory warning empties it synchronously, and asking
  // an empty pool for a view yields null rather than a new view.
  host::NotificationCenter::Default().Post(host::ui::kApplicationDidReceiveMemoryWarning);
  EXPECT_TRUE(VLContentView::allContentViews().empty());
  EXPECT_EQ(VLContentView::dequeueContentViewInstance(), nullptr);
}

TEST_F(VLContentViewTest, CallbackNoticesReachEveryShownPage) {
  auto first = Show(Unit());
  // Reset so that Show really waits for the second page to load.
  loaded_ = 0;
  auto second = Show(Unit("VL_DIALOG"));
  VLPurchase purchase;
  purchase.callback = "P1";
  // The purchase knows only its callback id, not the page that asked, so the resolution goes out
  // as a notice and both pages receive it: two callbacks for "P1". Resolution 0 is reported as
  // "buy".
  purchase.reportResolution(0);
  ASSERT_EQ(page_.For("P1").size(), 2u);
  EXPECT_EQ(page_.For("P1")[0].response["resolution"], Value("buy"));
}

TEST(VLEmbeddedBitmapsTest, RecordsAndImages) {
  struct Case {
    std::span<const uint8_t> record;
    int w, h;
  };
  for (const Case& c : {Case{badge_image(), 29, 35}, Case{badge_2x_image(), 29, 35},
                        Case{close_image(), 29, 29}, Case{close_active_image(), 29, 29}}) {
    // A record is a 12 byte header followed by four bytes per pixel. For the 29 x 35 badge that is
    // 12 + 29 * 35 * 4 = 4072 bytes.
    ASSERT_EQ(c.record.size(), 12u + c.w * c.h * 4u);
    auto image = convertByteDataToUIImage(c.record);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.w);
    EXPECT_EQ(image->size().height, c.h);
    // Holds for the 2x record too: it has the same 29 x 35 pixels as the plain one and is not
    // given a scale of 2.
    EXPECT_EQ(image->scale(), 1.0);
    // Premultiplied: no colour channel exceeds alpha.
    for (size_t i = 0; i < image->pixels().size(); i += 4) {
      ASSERT_LE(image->pixels()[i], image->pixels()[i + 3]);
    }
  }
  EXPECT_FALSE(std::ranges::equal(badge_image(), badge_2x_image()));
  EXPECT_FALSE(std::ranges::equal(close_image(), close_active_image()));
  // One byte short of the size the header calls for is enough to refuse the record, which keeps
  // the conversion from reading past the end.
  std::vector<uint8_t> truncated(close_image().begin(), close_image().end() - 1);
  EXPECT_FALSE(convertByteDataToUIImage(truncated));
  std::vector<uint8_t> lying(close_image().begin(), close_image().end());
  // Byte 8 lies within the 12 byte header. Changing one bit there makes the header disagree with
  // the pixel data, whose length is untouched.
  lying[8] ^= 4;
  EXPECT_FALSE(convertByteDataToUIImage(lying));
  EXPECT_FALSE(convertByteDataToUIImage(nullptr, 0));
}

TEST(VLNetworkUtilTest, LogsResolution) {
  host::CaptureLog log;
  // The port and the path are stripped from the address before the lookup; only the host appears
  // in the log line.
  VLNetworkUtil::CheckNow("https://127.0.0.1:8443/base");
  EXPECT_TRUE(log.Contains("[Velmora-1.12.1] Resolved 127.0.0.1 -> 127.0.0.1"));
  // The top-level name "invalid" is reserved and does not resolve, so this case fails with or
  // without a network.
  VLNetworkUtil::CheckNow("https://no-such-host.invalid");
  EXPECT_TRUE(log.Contains("Could not resolve no-such-host.invalid"));
}

}  // namespace
