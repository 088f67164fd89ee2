// The game's ad placements through VelmoraManager and the ad client's backend, against the
// loopback ad service: nothing before Init, the open reports outside the gate, the gate holding
// placements, the "_paid" names chosen by the app type, and a placement whose content will not
// show told so once.
#include <gtest/gtest.h>

#include "app/VLManagerBackend.h"
#include "host/core/Log.h"
#include "modules/VelmoraManager.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/peers/LoopbackListener.h"
#include "tests/vuz/Velmora/SDK/FakePage.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"
#include "vuz/Velmora/SDK/VLPublisherContentRequest.h"

namespace {

using testpeers::AdServicePeer;
using testpeers::PeerReply;
using velmoratest::kSecret;
using velmoratest::kToken;

class AdPlacementsTest : public velmoratest::VelmoraEnv {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    UseService(peer_.BaseUrl(), peer_.caFile());
    VelmoraManager::ResetInstanceForTesting();
    manager_ = VelmoraManager::GetInstance();
    manager_->SetBackend(std::make_shared<VLManagerBackend>());
  }
  void TearDown() override {
    VelmoraManager::ResetInstanceForTesting();
    VelmoraEnv::TearDown();
  }
  std::vector<std::string> Placements() const {
    std::vector<std::string> names;
    for (const auto& call : peer_.Calls("/v3/publisher/content/"))
      names.push_back(call.query.at("placement_id"));
    return names;
  }
  bool Settle(size_t opens, size_t placements) {
    return RunUntil([&] {
      return peer_.Calls("/v3/publisher/open/").size() >= opens &&
             peer_.Calls("/v3/publisher/content/").size() >= placements &&
             VLAPIRequest::allRequests().empty();
    });
  }

  AdServicePeer peer_{kToken, kSecret};
  VelmoraManager* manager_ = nullptr;
};

TEST_F(AdPlacementsTest, PlacementsByAppTypeAndGate) {
  // Before Init nothing goes out, the gate open or not; the open report says so always.
  host::CaptureLog log;
  manager_->SendRequest("main_menu", false);
  manager_->ReportAppOpen();
  EXPECT_TRUE(log.Contains("VelmoraManager -> Not initialised"));

  // Start-up: identity, gate closed, the opening reported; a placement is held.
  manager_->Init(kToken, kSecret);
  manager_->SetCanSendRequest(false);
  manager_->ReportAppOpen();
  manager_->SendRequest(VelmoraManager::PlacementFor("game_launch", 1).c_str(), false);
  ASSERT_TRUE(Settle(1, 0));

  struct Case {
    const char* base;
    int appType;
    const char* sent;
  } cases[] = {
      {"game_launch", 1, "game_launch"}, {"game_launch", 2, "game_launch_paid"},
      {"main_menu", 0, "main_menu"},     {"main_menu", 2, "main_menu_paid"},
      {"game_over", 1, "game_over"},     {"game_over", 2, "game_over_paid"},
      {"more_games", 2, "more_games"},   {"game_resume", 2, "game_resume_paid"},
      {"game_resume", 1, "game_resume"},
  };
  manager_->SetCanSendRequest(true);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(VelmoraManager::PlacementFor(c.base, c.appType), c.sent);
    manager_->SendRequest(VelmoraManager::PlacementFor(c.base, c.appType).c_str(), false);
    expected.push_back(c.sent);
    ASSERT_TRUE(Settle(1, expected.size()));
  }
  EXPECT_EQ(Placements(), expected);

  // A purchase closes the gate: a resumption still reports the opening, its placement waits.
  manager_->SetCanSendRequest(false);
  manager_->ReportAppResume();
  manager_->SendRequest(VelmoraManager::PlacementFor("game_resume", 2).c_str(), false);
  ASSERT_TRUE(Settle(2, expected.size()));
  // The purchase ends: the next placement is the first to go out after the held ones.
  manager_->SetCanSendRequest(true);
  manager_->SendRequest("main_menu", false);
  expected.push_back("main_menu");
  ASSERT_TRUE(Settle(2, expected.size()));
  EXPECT_EQ(Placements(), expected);
  EXPECT_EQ(peer_.Calls("/v3/publisher/open/").size(), 2u);
  for (const auto& call : peer_.Calls()) EXPECT_TRUE(call.signatureValid);
}

// A placement asked for by a caller that wants to hear when its content will not show (the
// more-games key) is told so once by the ad client, whatever kept it from showing: the service
// unreachable (a loopback port nothing listens on), an error reply, a reply with nothing to show,
// a page that cannot be loaded. Content that shows tells nothing, nor does its dismissal after.
TEST_F(AdPlacementsTest, APlacementWhoseContentWillNotShowIsToldOnce) {
  velmoratest::FakePage page;
  page.Install();
  const std::string closed = [] {
    const testpeers::LoopbackListener gone("a port nothing listens on");
    return "https://127.0.0.1:" + std::to_string(gone.port());
  }();
  auto unit = [&](const std::string& path) {
    return AdServicePeer::Envelope("{\"frame\":\"VL_FULLSCREEN\",\"url\":\"" + peer_.BaseUrl() + path +
                                   "\",\"transition\":\"VL_MODAL\"}");
  };
  peer_.http().Route("GET", "/media/template.html", PeerReply::Text(200, "<html>template</html>"));
  peer_.http().Route("GET", "/media/gone.html", PeerReply::Drop());
  manager_->Init(kToken, kSecret);
  struct Row {
    const char* what;
    std::string service;  // the API's base URL
    PeerReply reply;      // the placement's
    bool told;
  };
  const Row rows[] = {
      {"the service unreachable", closed, PeerReply::Text(200, unit("/media/template.html")), true},
      {"an error reply", peer_.BaseUrl(), PeerReply::Text(500, "{}"), true},
      {"an error in the envelope", peer_.BaseUrl(),
       PeerReply::Text(200, "{\"error\":\"no\",\"response\":null}"), true},
      {"nothing to show", peer_.BaseUrl(), PeerReply::Text(200, AdServicePeer::Envelope("{}")), true},
      {"its page cannot be loaded", peer_.BaseUrl(), PeerReply::Text(200, unit("/media/gone.html")), true},
      {"content that shows", peer_.BaseUrl(), PeerReply::Text(200, unit("/media/template.html")), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UseService(row.service, peer_.caFile());
    peer_.SetPlacementReply("more_games", row.reply);
    int told = 0;
    manager_->SendRequest("more_games", false, [&told] { ++told; });
    auto request = VLPublisherContentRequest::existingRequestForApp(kToken, kSecret, "more_games");
    ASSERT_TRUE(request);
    if (row.told) {
      ASSERT_TRUE(RunUntil([&] { return told != 0 && VLAPIRequest::allRequests().empty(); }))
          << "told " << told << " times, " << VLAPIRequest::allRequests().size() << " requests live";
      EXPECT_EQ(told, 1);
      continue;
    }
    ASSERT_TRUE(RunUntil([&] {
      return request->contentViews().size() == 1 &&
             !request->contentViews()[0]->webView()->mainDocumentUrl().empty();
    })) << "the content never showed";
    velmoratest::FakePage::Send(*request->contentViews()[0]->webView(), "vl://dismiss", "d", "{}");
    ASSERT_TRUE(RunUntil([&] { return VLAPIRequest::allRequests().empty(); })) << "the content never went";
    EXPECT_EQ(told, 0);
  }
}

}  // namespace
