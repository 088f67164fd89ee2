// The ad client end to end, driven the way the game drives it: VelmoraManager with the
// client's backend against the loopback ad service over TLS. An open report (signature
// accepted, its session signed into the next request, its precache served later without
// traffic); a "main_menu" placement whose page loads its context, grants a valid and a
// tampered reward, stacks sub-content, launches a link through three redirects to the store,
// and dismisses itself with a ping; failing open reports that keep the session counters.
#include <gtest/gtest.h>

#include "modules/VelmoraManager.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/vuz/Velmora/SDK/FakePage.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "app/VLManagerBackend.h"
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace {

using host::Value;
using testpeers::AdServicePeer;
using testpeers::PeerReply;
using velmoratest::FakePage;
using velmoratest::kSecret;
using velmoratest::kToken;

struct Game : VLPublisherContentRequestDelegate {
  std::vector<VLReward> rewards;
  std::string dismissed;
  bool respondsToContentDidDismissWithType() const override { return true; }
  void contentDidDismissWithType(VLPublisherContentRequest&, const std::string& type) override {
    dismissed = type;
  }
  void unlockedReward(VLPublisherContentRequest&, const VLReward& reward) override {
    rewards.push_back(reward);
  }
};

class AdClientEndToEndTest : public velmoratest::VelmoraEnv {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    UseService(peer_.BaseUrl(), peer_.caFile());
    page_.Install();
    VelmoraManager::ResetInstanceForTesting();
    manager_ = VelmoraManager::GetInstance();
    manager_->SetBackend(std::make_shared<VLManagerBackend>());
    manager_->Init(kToken, kSecret);
    auto& http = peer_.http();
    http.Route("GET", "/media/precache.html",
               PeerReply::Text(200, "<html>precached</html>").WithHeader("Cache-Control", "max-age=600"));
    http.Route("GET", "/media/template.html", PeerReply::Text(200, "<html>template</html>"));
    http.Route("GET", "/media/sub.json",
               PeerReply::Text(200, AdServicePeer::Envelope(Unit("/media/template.html", "VL_DIALOG"))));
    http.Route("GET", "/go/1", PeerReply::Redirect(peer_.BaseUrl() + "/go/2"));
    http.Route("GET", "/go/2", PeerReply::Redirect(peer_.BaseUrl() + "/go/3"));
    http.Route("GET", "/go/3", PeerReply::Redirect("https://shop.apps.store.test/app/id123"));
    http.Route("GET", "/ping/close", PeerReply::Text(200, "ok"));
    peer_.SetOpenResponse("{\"precache\":[\"" + peer_.BaseUrl() + "/media/precache.html\"]}");
    peer_.SetPlacementReply(
        "main_menu", PeerReply::Text(200, AdServicePeer::Envelope(Unit("/media/template.html", "VL_MODAL"))));
  }
  void TearDown() override {
    VelmoraManager::ResetInstanceForTesting();
    VelmoraEnv::TearDown();
  }
  std::string Unit(const std::string& path, const std::string& transition) {
    return "{\"frame\":\"VL_FULLSCREEN\",\"url\":\"" + peer_.BaseUrl() + path + "\",\"transition\":\"" +
           transition + "\",\"context\":{\"offer\":\"gems\"},\"close_ping\":\"" + peer_.BaseUrl() +
           "/ping/close\"}";
  }
  std::string Reward(int quantity, bool tamper) {
    std::string sig =
        AdServicePeer::Sha1Hex("gems:" + std::to_string(quantity) + ":" + VLGID() + ":rcpt:" + kSecret);
    if (tamper) sig.back() = sig.back() == '0' ? '1' : '0';
    return "{\"reward\":\"gems\",\"quantity\":" + std::to_string(quantity) +
           ",\"receipt\":\"rcpt\",\"signature\":\"" + sig + "\"}";
  }
  bool OpenReportsSettle(size_t calls) {
    return RunUntil([&] {
      return peer_.Calls("/v3/publisher/open/").size() >= calls && VLAPIRequest::allRequests().empty();
    });
  }

  AdServicePeer peer_{kToken, kSecret};
  FakePage page_;
  VelmoraManager* manager_ = nullptr;
};

TEST_F(AdClientEndToEndTest, OpenReportPlacementAndFailures) {
  // Start-up: the gate closes, the opening is reported.
  manager_->SetCanSendRequest(false);
  manager_->ReportAppOpen();
  ASSERT_TRUE(OpenReportsSettle(1));
  auto open = peer_.Calls("/v3/publisher/open/")[0];
  EXPECT_TRUE(open.signatureValid);
  EXPECT_TRUE(open.missing.empty());
  EXPECT_EQ(VLAPIRequest::session(), "session-1");
  ASSERT_TRUE(RunUntil([&] { return peer_.http().RequestCount("/media/precache.html") == 1; }));
  auto cache = std::dynamic_pointer_cast<VLURLCache>(host::net::SharedUrlCache());
  ASSERT_TRUE(cache);
  ASSERT_TRUE(RunUntil([&] { return cache->isCached(peer_.BaseUrl() + "/media/precache.html"); }));

  // The loading screen is done: the gate opens and the main menu asks for its placement.
  manager_->SetCanSendRequest(true);
  manager_->SendRequest("main_menu", false);
  auto request = VLPublisherContentRequest::existingRequestForApp(kToken, kSecret, "main_menu");
  ASSERT_TRUE(request);
  Game game;
  request->setDelegate(&game);
  ASSERT_TRUE(RunUntil([&] {
    return request->contentViews().size() == 1 &&
           !request->contentViews()[0]->webView()->mainDocumentUrl().empty();
  }));
  auto content = peer_.Calls("/v3/publisher/content/").back();
  EXPECT_TRUE(content.signatureValid);
  EXPECT_EQ(content.query["session"], "session-1");  // the session is signed into the next request
  EXPECT_EQ(content.query["placement_id"], "main_menu");
  auto& page = *request->contentViews()[0]->webView();

  FakePage::Send(page, "vl://loadContext", "ctx");
  ASSERT_EQ(page_.For("ctx").size(), 1u);
  EXPECT_EQ(page_.For("ctx")[0].response["offer"], Value("gems"));

  FakePage::Send(page, "vl://reward", "rw",
                 "{\"rewards\":[" + Reward(50, false) + "," + Reward(5000, true) + "]}");
  ASSERT_EQ(game.rewards.size(), 1u);
  EXPECT_EQ(game.rewards[0].quantity, 50);

  FakePage::Send(page, "vl://subcontent", "sub", "{\"url\":\"" + peer_.BaseUrl() + "/media/sub.json\"}");
  ASSERT_TRUE(RunUntil([&] { return !page_.For("sub").empty(); }));
  EXPECT_EQ(request->contentViews().size(), 2u);
  EXPECT_TRUE(page_.For("sub")[0].error.isNull());

  FakePage::Send(page, "vl://launch", "go", "{\"url\":\"" + peer_.BaseUrl() + "/go/1\"}");
  ASSERT_TRUE(RunUntil([&] { return !page_.For("go").empty(); }));
  EXPECT_EQ(page_.For("go")[0].response["url"], Value("https://shop.apps.store.test/app/id123"));
  // The chain stops before the store host is asked (it does not resolve: asking would fail).
  EXPECT_TRUE(page_.For("go")[0].error.isNull());
  EXPECT_EQ(opener_->opened(), std::vector<std::string>{"https://shop.apps.store.test/app/id123"});
  EXPECT_EQ(peer_.http().RequestCount("/go/3"), 1u);

  // The pages dismiss themselves; the first one pings its close address.
  FakePage::Send(*request->contentViews()[1]->webView(), "vl://dismiss", "d1", "{}");
  ASSERT_TRUE(RunUntil([&] { return request->contentViews().size() == 1; }));
  FakePage::Send(page, "vl://dismiss", "d2", "{\"ping\":\"" + peer_.BaseUrl() + "/ping/close\"}");
  ASSERT_TRUE(
      RunUntil([&] { return !game.dismissed.empty() && peer_.http().RequestCount("/ping/close") == 1; }));
  EXPECT_EQ(game.dismissed, VLPublisherContentUnitTriggeredDismiss);
  EXPECT_EQ(opener_->opened().size(), 1u);

  // The precached page comes from the cache: no new request.
  host::net::HttpClient client(host::RunLoop::Main());
  bool done = false;
  host::net::HttpRequest again(peer_.BaseUrl() + "/media/precache.html");
  again.cachePolicy = host::net::CachePolicy::kReturnCacheDataElseLoad;
  client.Start(
      again, [&](const host::ErrorPtr& e, const host::net::HttpResponse&, const host::Bytes&) { done = !e; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(peer_.http().RequestCount("/media/precache.html"), 1u);

  // Resumes whose reports fail keep the counters for the next report.
  const int64_t count = VLTimeInGame::getInstance().getCountSessions();
  size_t calls = peer_.Calls("/v3/publisher/open/").size();
  for (PeerReply reply : {PeerReply::Text(200, R"({"error":"bad app","response":null})"),
                          PeerReply::Text(500, "<html>500</html>"), PeerReply::Drop()}) {
    peer_.SetOpenReply(reply);
    manager_->ReportAppResume();
    ASSERT_TRUE(OpenReportsSettle(++calls));
  }
  EXPECT_EQ(VLTimeInGame::getInstance().getCountSessions(), count + 3);
  EXPECT_EQ(VLAPIRequest::session(), "session-1");
  peer_.SetOpenReply(std::nullopt);
  manager_->ReportAppResume();
  ASSERT_TRUE(OpenReportsSettle(++calls));
  EXPECT_EQ(peer_.Calls("/v3/publisher/open/").back().query["scount"], std::to_string(count + 3));
  EXPECT_EQ(VLTimeInGame::getInstance().getCountSessions(), 1);
  EXPECT_EQ(VLAPIRequest::session(), "session-2");
}

}  // namespace
