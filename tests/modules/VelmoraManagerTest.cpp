// Tests of the ad-placement manager: first Init wins, the request gate, the "not initialised"
// reports, a placement not shown told once, and that the token and secret never reach the log.
#include <gtest/gtest.h>

#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "modules/VelmoraManager.h"

namespace {

// Puts a recording backend behind the manager and compares what reaches it with and without Init
// and with the gate open or closed. Calls take effect at once, so no run loop is needed. The
// manager is a singleton that keeps its first token and its gate, so the fixture resets it after
// each test and the table test before each row as well. Both constants must equal the configured
// values, or the last test fails.
constexpr const char* kToken = "6b8b0a5d4f8c6f769b4b6a0e6a2d5d39";
constexpr const char* kSecret = "3a8a76b379634d0fced1cc2081f954df";

struct RecordingAds : VelmoraManager::Backend {
  void SendOpen(const std::string& token, const std::string& secret) override {
    opens.push_back(token + "/" + secret);
  }
  void SendPlacementRequest(const std::string&, const std::string&, const std::string& placement,
                            bool immediately, VelmoraManager::NotShown notShown) override {
    // The mark records the immediately flag in the same string: more_games becomes more_games!.
    placements.push_back(placement + (immediately ? "!" : ""));
    // The callback is kept and not called, so a test can fire it later. A request without one adds
    // to placements alone.
    if (notShown) waiting.push_back(std::move(notShown));
  }
  std::vector<VelmoraManager::NotShown> waiting;
  std::vector<std::string> opens;
  std::vector<std::string> placements;
};

class VelmoraManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = VelmoraManager::GetInstance();
    manager_->SetBackend(ads_);
  }
  void TearDown() override { VelmoraManager::ResetInstanceForTesting(); }

  std::shared_ptr<RecordingAds> ads_ = std::make_shared<RecordingAds>();
  VelmoraManager* manager_ = nullptr;
};

TEST_F(VelmoraManagerTest, NothingIsSentBeforeInit) {
  host::CaptureLog log;
  EXPECT_TRUE(manager_->CanSendRequest()) << "the gate is open at construction";
  manager_->ReportAppOpen();
  manager_->ReportAppResume();
  manager_->SendRequest("game_resume", false);
  EXPECT_TRUE(ads_->opens.empty());
  EXPECT_TRUE(ads_->placements.empty());
  // Three calls leave two lines, so one of them is refused without a report.
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.Contains("VelmoraManager -> Not initialised"));
}

TEST_F(VelmoraManagerTest, FirstInitIsKept) {
  manager_->Init(kToken, kSecret);
  manager_->Init("other-token", "other-secret");
  // These are C strings, so their contents must be compared; EXPECT_EQ would compare addresses.
  EXPECT_STREQ(manager_->m_pToken, kToken);
  EXPECT_STREQ(manager_->m_pSecret, kSecret);
  manager_->ReportAppOpen();
  EXPECT_EQ(ads_->opens, std::vector<std::string>{std::string(kToken) + "/" + kSecret});
}

TEST_F(VelmoraManagerTest, GateHoldsPlacementsButNotOpenReports) {
  manager_->Init(kToken, kSecret);
  manager_->SetCanSendRequest(false);
  manager_->ReportAppResume();
  manager_->SendRequest("game_resume", false);
  // The single open shows that a resume is reported through SendOpen and passes the closed gate.
  EXPECT_EQ(ads_->opens.size(), 1u);
  EXPECT_TRUE(ads_->placements.empty());
  manager_->SetCanSendRequest(true);
  manager_->SendRequest("game_resume_paid", false);
  manager_->SendRequest("more_games", true);
  // A null placement sends nothing, so the list below has two entries. The game_resume refused
  // earlier is missing too: opening the gate does not send it late.
  manager_->SendRequest(nullptr, false);
  EXPECT_EQ(ads_->placements, (std::vector<std::string>{"game_resume_paid", "more_games!"}));
}

// Whoever asks to hear that a placement's content will not show hears it once: at once for a
// request that is not sent (before Init, the gate closed, no placement) or that no ad client can
// carry (the default backend); from the backend, which holds it, for a request sent.
TEST_F(VelmoraManagerTest, APlacementNotShownIsToldOnce) {
  struct Row {
    const char* what;
    bool init;
    bool gate;
    const char* placement;
    bool defaultBackend;
    int toldAtOnce;
    // In each row toldAtOnce and this add up to 1: the callback has either been called already or
    // is still waiting.
    size_t heldByTheBackend;
  };
  const Row rows[] = {
      {"sent", true, true, "more_games", false, 0, 1},
      {"before Init", false, true, "more_games", false, 1, 0},
      {"the gate closed", true, false, "more_games", false, 1, 0},
      {"no placement", true, true, nullptr, false, 1, 0},
      {"no ad client", true, true, "more_games", true, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The first Init or a closed gate would otherwise carry over into the next row. The reset
    // makes the old pointer stale, so the instance is fetched again.
    VelmoraManager::ResetInstanceForTesting();
    manager_ = VelmoraManager::GetInstance();
    ads_ = std::make_shared<RecordingAds>();
    manager_->SetBackend(row.defaultBackend ? nullptr : ads_);
    if (row.init) manager_->Init(kToken, kSecret);
    manager_->SetCanSendRequest(row.gate);
    int told = 0;
    manager_->SendRequest(row.placement, false, [&told] { ++told; });
    EXPECT_EQ(told, row.toldAtOnce);
    ASSERT_EQ(ads_->waiting.size(), row.heldByTheBackend);
    if (row.heldByTheBackend != 0) {
      ads_->waiting.front()();
      EXPECT_EQ(told, 1);
    }
  }
}

TEST_F(VelmoraManagerTest, TokenAndSecretAreSecretSettingsAndNeverLogged) {
  EXPECT_EQ(VelmoraManager::ConfiguredToken(), kToken);
  EXPECT_EQ(VelmoraManager::ConfiguredSecret(), kSecret);
  EXPECT_TRUE(host::Settings::IsSecret(VelmoraManager::kTokenSetting));
  EXPECT_TRUE(host::Settings::IsSecret(VelmoraManager::kSecretSetting));
  EXPECT_EQ(host::Settings::Current().Describe().find(kSecret), std::string::npos);

  host::CaptureLog log;
  manager_->m_bVerbose = true;
  manager_->SetBackend(nullptr);  // the default backend logs what it would send
  manager_->Init(kToken, kSecret);
  manager_->Init(kToken, kSecret);
  manager_->SetCanSendRequest(true);
  manager_->ReportAppOpen();
  manager_->SendRequest("game_resume", false);
  // Shows that the log did receive the output; without this an empty log would pass the two
  // searches below.
  EXPECT_TRUE(log.Contains("game_resume"));
  EXPECT_EQ(log.text().find(kToken), std::string::npos);
  EXPECT_EQ(log.text().find(kSecret), std::string::npos);
}

}  // namespace
