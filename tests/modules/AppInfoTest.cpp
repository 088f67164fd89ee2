// Tests of the free-or-paid decision and the store lookup behind it, against a loopback lookup
// service over HTTPS: which replies decide what, which fail, that the identifier is escaped and
// that a decided type sends no further request.
#include <gtest/gtest.h>

#include <memory>

#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/net/HttpClient.h"
#include "modules/AppInfo.h"
#include "modules/AppInfoManager.h"
#include "tests/peers/HttpPeer.h"

namespace {

using testpeers::PeerReply;

struct RecordingSettings : AppInfo::SettingsHook {
  bool firstRun = false;
  int saves = 0;
  bool IsFirstRun() const override { return firstRun; }
  void SaveSettings() override { ++saves; }
};

class AppInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    host::Settings::Current().Set(AppInfoManager::kLookupHostSetting,
                                  "127.0.0.1:" + std::to_string(peer_.port()));
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    AppInfo::GetInstance()->SetBackend(lookup_);
    AppInfo::GetInstance()->SetSettingsHook(settings_);
  }
  void TearDown() override {
    AppInfo::ResetInstanceForTesting();
    host::net::HttpClient::SetExtraCAFile("");
    host::Settings::SetCurrent(previousSettings_);
  }
  static testpeers::HttpPeer::Options Tls() {
    testpeers::HttpPeer::Options options;
    options.tls = true;
    return options;
  }
  // Asks once and waits for the answer.
  void Ask(const char* id = "org.skyvexer.game") {
    AppInfo::GetInstance()->LaunchAppPriceRequest(id);
    ASSERT_TRUE(host::RunLoop::Main().RunUntil([&] { return !lookup_->busy(); }, 10000));
  }

  testpeers::HttpPeer peer_{Tls()};
  std::shared_ptr<AppInfoManager> lookup_ = std::make_shared<AppInfoManager>();
  std::shared_ptr<RecordingSettings> settings_ = std::make_shared<RecordingSettings>();

 private:
  std::shared_ptr<host::Settings> previousSettings_;
};

TEST_F(AppInfoTest, RepliesDecideTheAppTypeOnlyWhenTheyCarryANumericPrice) {
  struct Case {
    const char* name;
    PeerReply reply;
    bool firstRun;
    int32_t type;
  } cases[] = {
      {"paid price", PeerReply::Text(200, R"({"resultCount":1,"results":[{"price":0.99}]})"), true, 2},
      {"leading junk", PeerReply::Text(200, R"(callback({"results":[{"price":1.99}]}))"), false, 2},
      {"free for a new player", PeerReply::Text(200, R"({"results":[{"price":0}]})"), true, 1},
      {"free for a returning player is paid", PeerReply::Text(200, R"({"results":[{"price":0.0}]})"), false,
       2},
      {"members in any case", PeerReply::Text(200, R"({"RESULTS":[{"Price":2}]})"), false, 2},
      {"error message", PeerReply::Text(200, R"({"errorMessage":"bad id","results":[{"price":0.99}]})"),
       false, 0},
      {"empty results", PeerReply::Text(200, R"({"resultCount":0,"results":[]})"), false, 0},
      {"no price", PeerReply::Text(200, R"({"results":[{"name":"x"}]})"), false, 0},
      {"price as text", PeerReply::Text(200, R"({"results":[{"price":"0"}]})"), true, 0},
      {"negative price", PeerReply::Text(200, R"({"results":[{"price":-1}]})"), false, 0},
      {"no object", PeerReply::Text(200, "no json here"), false, 0},
      {"404 with a good body", PeerReply::Text(404, R"({"results":[{"price":0.99}]})"), false, 0},
      {"oversize body", PeerReply::Text(200, std::string(70000, ' ') + R"({"results":[{"price":0.99}]})"),
       false, 0},
      {"dropped", PeerReply::Drop(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->SetAppType(AppInfo::kAppTypeUnknown);
    settings_->firstRun = c.firstRun;
    const int savesBefore = settings_->saves;
    peer_.Route("GET", "/lookup", c.reply);
    Ask();
    EXPECT_EQ(settings_->GetAppType(), c.type);
    EXPECT_EQ(settings_->saves - savesBefore, c.type != 0 ? 1 : 0);
  }
}

TEST_F(AppInfoTest, DecidedTypeSendsNoFurtherRequestAndTheIdentifierIsEscaped) {
  peer_.Route("GET", "/lookup", PeerReply::Text(200, R"({"results":[{"price":0.99}]})"));
  Ask("org.sky vexer&x=1");
  ASSERT_EQ(peer_.RequestCount(), 1u);
  EXPECT_EQ(peer_.Requests()[0].target, "/lookup?bundleId=org.sky%20vexer%26x%3D1");
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypePaid);
  Ask();
  EXPECT_EQ(peer_.RequestCount(), 1u);
  // A late answer cannot change a decided type either.
  AppInfo::GetInstance()->GotResponseFromMarket(0.0f);
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypePaid);
  EXPECT_EQ(settings_->saves, 1);
}

TEST_F(AppInfoTest, UnreachableOrUntrustedServiceLeavesTheTypeUnknown) {
  peer_.Route("GET", "/lookup", PeerReply::Text(200, R"({"results":[{"price":0.99}]})"));
  host::net::HttpClient::SetExtraCAFile("");
  Ask();
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypeUnknown);
  EXPECT_EQ(peer_.RequestCount(), 0u);  // the handshake failed before any request

  host::Settings::Current().Set(AppInfoManager::kLookupHostSetting, "127.0.0.1:1");
  Ask();
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypeUnknown);

  host::Settings::Current().Set(AppInfoManager::kLookupHostSetting, "");
  Ask();
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypeUnknown);
  EXPECT_EQ(settings_->saves, 0);
}

// The lookup stays on the origin of its configured host: a redirect elsewhere is a failed
// lookup, so the other origin hears nothing and its answer (a price of 0) never makes the copy
// free. Every other origin here would be reached without the rule: plain http, https on another
// port under the same authority, and the lookup server itself under another of its certificate's
// names ("localhost" for 127.0.0.1). Within the origin a redirect is still followed.
TEST_F(AppInfoTest, ARedirectAwayFromTheLookupOriginIsAFailedLookup) {
  testpeers::HttpPeer plain;  // plain http on another port
  testpeers::HttpPeer otherPort(testpeers::HttpPeer::Options{.tls = true, .sameAuthorityAs = &peer_});
  const std::string freeReply = R"({"results":[{"price":0}]})";
  for (testpeers::HttpPeer* p : {&plain, &otherPort})
    p->Route("GET", "/lookup", PeerReply::Text(200, freeReply));
  peer_.Route("GET", "/free-lookup", PeerReply::Text(200, freeReply));
  struct Case {
    const char* name;
    std::string location;
    testpeers::HttpPeer* other;
    const char* otherPath;  // where the other origin would be asked
  };
  const Case cases[] = {
      {"plain http on another port", plain.Url("/lookup?bundleId=org.skyvexer.game"), &plain, "/lookup"},
      {"https on another port", otherPort.Url("/lookup?bundleId=org.skyvexer.game"), &otherPort, "/lookup"},
      {"https to another name of the same address and port",
       "https://localhost:" + std::to_string(peer_.port()) + "/free-lookup?bundleId=org.skyvexer.game",
       &peer_, "/free-lookup"},
  };
  settings_->firstRun = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->SetAppType(AppInfo::kAppTypeUnknown);
    peer_.Route("GET", "/lookup", PeerReply::Redirect(c.location, 302));
    const size_t before = peer_.RequestCount("/lookup");
    Ask();
    EXPECT_EQ(peer_.RequestCount("/lookup"), before + 1);
    EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypeUnknown);
    EXPECT_EQ(c.other->RequestCount(c.otherPath), 0u);
  }
  EXPECT_EQ(settings_->saves, 0);

  settings_->SetAppType(AppInfo::kAppTypeUnknown);
  peer_.Route("GET", "/lookup", PeerReply::Redirect(peer_.Url("/moved"), 302));
  peer_.Route("GET", "/moved", PeerReply::Text(200, freeReply));
  Ask();
  EXPECT_EQ(settings_->GetAppType(), AppInfo::kAppTypeFree);
  EXPECT_EQ(peer_.RequestCount("/moved"), 1u);
}

TEST(AppInfoDecisionTest, PricesTurnIntoTypes) {
  struct Case {
    float price;
    bool firstRun;
    int32_t type;
  } cases[] = {{0.99f, false, 2}, {0.99f, true, 2}, {0.0f, true, 1},
               {0.0f, false, 2},  {-1.0f, true, 0}, {std::numeric_limits<float>::quiet_NaN(), true, 0}};
  for (const Case& c : cases) {
    auto settings = std::make_shared<RecordingSettings>();
    settings->firstRun = c.firstRun;
    AppInfo::GetInstance()->SetSettingsHook(settings);
    AppInfo::GetInstance()->GotResponseFromMarket(c.price);
    EXPECT_EQ(settings->GetAppType(), c.type) << c.price << " " << c.firstRun;
  }
  AppInfo::ResetInstanceForTesting();
}

}  // namespace
