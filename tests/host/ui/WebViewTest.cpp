// The web view stand-in against a loopback HTTPS peer: navigation offers for the load and each
// redirect, refusing a redirect, finish and failure, the main document's URL, page scripts and
// page navigation through the driver, and the windowed program's alert presentation.
#include <gtest/gtest.h>

#include "host/core/RunLoop.h"
#include "host/services/UrlOpener.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/UiDriver.h"
#include "host/ui/WebView.h"
#include "tests/peers/HttpPeer.h"

namespace host::ui {
namespace {

using testpeers::HttpPeer;
using testpeers::PeerReply;

// Pages are loaded from a local peer into a web view, and a recording delegate shows what the view
// asked and reported. Each navigation is logged and then allowed or refused by a function that a
// test can swap; the finish and failure counters tell how a load ended. The fixture routes /r1 to
// /r2 to /page and pumps the main run loop until one of those counters moves. The run loop, CA
// file, alert presenter and URL opener are process-wide, so they are put back afterwards.
struct Recorder : WebViewDelegate {
  std::vector<std::pair<std::string, NavigationType>> offers;
  std::function<bool(const std::string&)> allow = [](const std::string&) { return true; };
  int finished = 0, failed = 0;
  host::ErrorPtr error;
  bool shouldStartLoad(WebView&, const host::net::HttpRequest& request, NavigationType type) override {
    // The offer is logged before the answer, so refused navigations appear in the list too.
    offers.emplace_back(request.url, type);
    return allow(request.url);
  }
  void didFinishLoad(WebView&) override { ++finished; }
  void didFailLoad(WebView&, const host::ErrorPtr& e) override {
    ++failed;
    error = e;
  }
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer answers over real sockets, so this loop runs on the real clock.
    RunLoop::SetMain(std::make_shared<RunLoop>(Clock::Real()));
    UiDriver::Reset();
    // Adds the peer's own CA so that its HTTPS certificate can be verified.
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    peer_.Route("GET", "/page", PeerReply::Text(200, "<html>page</html>"));
    peer_.Route("GET", "/r1", PeerReply::Redirect(peer_.Url("/r2")));
    peer_.Route("GET", "/r2", PeerReply::Redirect(peer_.Url("/page")));
    view_->setDelegate(&recorder_);
  }
  void TearDown() override {
    // The setting is static and would otherwise keep pointing at this peer's file in later tests.
    host::net::HttpClient::SetExtraCAFile("");
    UiDriver::Reset();
    RunLoop::SetMain(nullptr);
  }
  // The counters add up over a test, so a second wait would succeed at once on the first result.
  // Tests that load twice set the counter back to zero in between.
  bool Wait() {
    return RunLoop::Main().RunUntil([&] { return recorder_.finished + recorder_.failed > 0; }, 10000);
  }

  HttpPeer peer_{HttpPeer::Options{true, 60}};
  std::shared_ptr<WebView> view_ = std::make_shared<WebView>(Rect(0, 0, 300, 400));
  Recorder recorder_;
};

TEST_F(WebViewTest, LoadsThroughRedirectsOfferingEachOne) {
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/r1")));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(recorder_.finished, 1);
  ASSERT_EQ(recorder_.offers.size(), 3u);
  EXPECT_EQ(recorder_.offers[0].first, peer_.Url("/r1"));
  EXPECT_EQ(recorder_.offers[2].first, peer_.Url("/page"));
  // Offer 1 is the redirect to /r2; a redirect is not reported as a clicked link.
  EXPECT_EQ(recorder_.offers[1].second, NavigationType::Other);
  EXPECT_EQ(view_->mainDocumentUrl(), peer_.Url("/page"));
  EXPECT_EQ(view_->text(), "<html>page</html>");
  // No page script is installed, so nothing evaluates the expression and the result is empty
  // rather than 2.
  EXPECT_EQ(view_->EvaluateScript("1+1"), "");
}

TEST_F(WebViewTest, RefusedNavigationsLoadNothing) {
  // The first request may go out; only its redirect is refused.
  recorder_.allow = [&](const std::string& url) { return url != peer_.Url("/r2"); };
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/r1")));
  // A refused redirect ends with neither finish nor failure, so Wait would run to its limit.
  // Requiring the request count as well keeps the condition from holding before /r1 has been
  // fetched.
  RunLoop::Main().RunUntil([&] { return peer_.RequestCount("/r1") > 0 && !view_->isLoading(); }, 5000);
  EXPECT_EQ(recorder_.finished + recorder_.failed, 0);
  EXPECT_EQ(peer_.RequestCount("/r2"), 0u);
  recorder_.allow = [](const std::string&) { return false; };
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/page")));
  // The loop is not run in between: a load refused at its first offer is already over when
  // LoadRequest returns.
  EXPECT_FALSE(view_->isLoading());
}

TEST_F(WebViewTest, FailuresAreReported) {
  peer_.Route("GET", "/drop", PeerReply::Drop());
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/drop")));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(recorder_.failed, 1);
  // Without this the next Wait would return on the dropped connection's failure.
  recorder_.failed = 0;
  view_->LoadRequest(host::net::HttpRequest("file:///etc/passwd"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(recorder_.failed, 1);
}

TEST_F(WebViewTest, PageScriptsAndNavigationThroughTheDriver) {
  std::vector<std::string> scripts;
  // The handler stands for the page's script engine: it receives the script text, and what it
  // returns becomes the result of EvaluateScript.
  UiDriver::SetPageScript([&](WebView& v, const std::string& script) {
    scripts.push_back(script);
    return v.mainDocumentUrl();
  });
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/page")));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(view_->EvaluateScript("where()"), peer_.Url("/page"));
  EXPECT_EQ(scripts, std::vector<std::string>{"where()"});
  recorder_.allow = [](const std::string& url) { return url.rfind("vl://", 0) != 0; };
  UiDriver::Navigate(*view_, "vl://dismiss?callback=1");
  EXPECT_EQ(recorder_.offers.back().first, "vl://dismiss?callback=1");
  EXPECT_EQ(recorder_.offers.back().second, NavigationType::LinkClicked);
  // A refused link must not count as a failed load.
  EXPECT_EQ(recorder_.failed, 0);
}

TEST_F(WebViewTest, WindowedProgramShowsPagesAsAlerts) {
  auto presenter = std::make_shared<HeadlessAlertPresenter>();
  AlertPresenter::SetCurrent(presenter);
  auto opener = std::make_shared<host::services::RecordingUrlOpener>();
  auto previous = host::services::UrlOpener::SetCurrent(opener);
  WebView::SetPresentPagesAsAlerts(true);
  bool closed = false;
  view_->setCloseAction([&] { closed = true; });
  // The answers are used in order, one for each page shown.
  presenter->QueueAnswer("Open in browser");
  presenter->QueueAnswer("Close");
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/page")));
  ASSERT_TRUE(Wait());
  // Finishing the load and acting on the answer are separate events, so the opened URL is waited
  // for on its own.
  RunLoop::Main().RunUntil([&] { return !opener->opened().empty(); }, 2000);
  ASSERT_EQ(presenter->shown().size(), 1u);
  EXPECT_EQ(presenter->shown()[0].title, "127.0.0.1:" + std::to_string(peer_.port()));
  EXPECT_EQ(opener->opened(), std::vector<std::string>{peer_.Url("/page")});
  // Opening the page in the browser does not run the close action.
  EXPECT_FALSE(closed);
  recorder_.finished = 0;
  view_->LoadRequest(host::net::HttpRequest(peer_.Url("/page")));
  ASSERT_TRUE(Wait());
  RunLoop::Main().RunUntil([&] { return closed; }, 2000);
  EXPECT_TRUE(closed);
  // The count still includes the first load's URL, so staying at 1 shows that Close opened
  // nothing.
  EXPECT_EQ(opener->opened().size(), 1u);
  host::services::UrlOpener::SetCurrent(previous);
  AlertPresenter::SetCurrent(nullptr);
}

}  // namespace
}  // namespace host::ui
