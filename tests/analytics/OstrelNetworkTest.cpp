// Network status: flags to status, the watched target, the status codes the report carries,
// endpoints from settings; and the HTTP helpers that need no peer.
#include <gtest/gtest.h>

#include "analytics/OstrelHttpAsyncTask.h"
#include "analytics/OstrelNetworkUtil.h"
#include "tests/analytics/AnalyticsFixture.h"

namespace {

using analyticstest::AnalyticsFixture;
using R = OstrelReachability;

// Checks how connection flags become a status, how the watch turns provider changes into
// notifications, and how endpoints and URLs are put together. The fixture's provider answers for a
// host by name or with a default, so the statuses are set by the test. Setting one changes the
// answer, while the watch is told of it by a separate announcement. Endpoints are static state of
// OstrelNetworkUtil, which one test resets before it fills the settings.
class OstrelNetworkTest : public AnalyticsFixture {};

// Bits 1, 2, 4 and 8 are transient, reachable, connection required and on traffic. On traffic
// counts beside connection required: 0xE (2+4+8) gives 1, while reachable with on traffic alone
// (2+8) gives 0. In this table the local WiFi target answers 1 for reachable plus direct and 0 for
// the rest.
TEST_F(OstrelNetworkTest, StatusFromFlags) {
  auto internet = R::ostrelReachabilityForInternetConnection();
  auto wifi = R::ostrelReachabilityForLocalWiFi();
  struct Case {
    uint32_t flags;
    int internetStatus;
    int wifiStatus;
  } cases[] = {
      {0x0, 0, 0},
      {0x40000, 0, 0},  // WWAN without reachable
      {R::kReachable | R::kIsWWAN, 2, 0},
      {R::kReachable | R::kIsDirect, 1, 1},
      {0x7, 0, 0},  // reachable + transient + connection required
      {0x3, 1, 0},  // reachable + transient
      {0xE, 1, 0},  // reachable + connection required + on traffic
      {R::kReachable | R::kConnectionOnTraffic, 0, 0},
      {R::kReachable | R::kIsLocalAddress, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internet->ostrelNetworkStatusForFlags(c.flags), c.internetStatus) << std::hex << c.flags;
    EXPECT_EQ(wifi->ostrelNetworkStatusForFlags(c.flags), c.wifiStatus) << std::hex << c.flags;
  }
  EXPECT_EQ(internet->key(), "InternetConnection");
  EXPECT_EQ(wifi->key(), "LocalWiFiConnection");
  auto address = R::ostrelReachabilityWithAddress("10.1.2.3");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->key(), "10.1.2.3");
  EXPECT_FALSE(R::ostrelReachabilityWithAddress("not.an.address"));
  // The two objects are made separately, so equality goes by what they watch and not by identity.
  EXPECT_TRUE(address->isOstrelReachabilityEqual(*R::ostrelReachabilityWithAddress("10.1.2.3")));
}

TEST_F(OstrelNetworkTest, TheHostsReachabilityIsNeverCellular) {
  auto target = R::ostrelReachabilityWithHostName("collector.test");
  // The target exists before its status is set and follows both changes without an announcement,
  // so the answer is not fixed at creation.
  reachability_->SetStatus("collector.test", host::net::ReachabilityStatus::kCellular);
  EXPECT_EQ(target->ostrelCurrentReachabilityStatus(), R::kReachableViaWiFi);
  reachability_->SetStatus("collector.test", host::net::ReachabilityStatus::kNotReachable);
  EXPECT_FALSE(target->isOstrelReachable());
  EXPECT_FALSE(target->isOstrelConnectionRequired());
  EXPECT_EQ(target->ostrelReachabilityFlags(), 0u);
}

TEST_F(OstrelNetworkTest, WatchFollowsTheProviderAndTellsTheSender) {
  EXPECT_TRUE(OstrelNetworkUtil::isNetworkReachable()) << "before the watch starts";
  // Before the watch starts the status is 0, the same number as not reachable, yet the network
  // counts as reachable.
  EXPECT_EQ(OstrelNetworkUtil::networkStatus(), 0);
  host::Settings::Current().Set(OstrelNetworkUtil::kWatchedHostSetting, "collector.test");
  int changes = 0;
  auto token = host::NotificationCenter::Default().AddObserver(
      OstrelNetworkUtil::kOstrelNetworkStatusChangedNotification, OstrelNetworkUtil::NotificationObject(),
      [&](const host::Notification&) { ++changes; });
  OstrelNetworkUtil::initNetworkReachability();
  EXPECT_EQ(OstrelNetworkUtil::networkStatus(), 2);
  reachability_->SetDefault(host::net::ReachabilityStatus::kNotReachable);
  reachability_->NotifyChanged();
  EXPECT_FALSE(OstrelNetworkUtil::isNetworkReachable());
  EXPECT_EQ(OstrelNetworkUtil::networkStatus(), 0);
  // The start moved the status from 0 to 2 without a notification; the one counted here comes from
  // the announced loss.
  EXPECT_EQ(changes, 1);
  OstrelNetworkUtil::initNetworkReachability();  // a second start changes nothing
  reachability_->SetDefault(host::net::ReachabilityStatus::kLocalNetwork);
  reachability_->NotifyChanged();
  EXPECT_EQ(changes, 2) << "one watch only";
  // 2 is the result for a local network here, whereas the flag table gives 2 for a WWAN link: the
  // two scales must not be mixed.
  EXPECT_EQ(OstrelNetworkUtil::networkStatus(), 2);
  auto queries = reachability_->Queries();
  EXPECT_NE(std::find(queries.begin(), queries.end(), "collector.test"), queries.end());
  // The observer holds a reference to the local counter, so it has to go before the function
  // returns.
  host::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(OstrelNetworkTest, EndpointsComeFromSettingsWithoutDefaults) {
  EXPECT_EQ(OstrelNetworkUtil::serverURL(), "");
  OstrelNetworkUtil::ResetForTesting();
  host::Settings::Current().Set(OstrelNetworkUtil::kSecureReportUrlSetting, "https://a.test/r");
  host::Settings::Current().Set(OstrelNetworkUtil::kPlainReportUrlSetting, "http://a.test/r");
  EXPECT_EQ(OstrelNetworkUtil::serverURL(), "https://a.test/r");
  Ostrel::setSecureTransportEnabled(false);
  EXPECT_EQ(OstrelNetworkUtil::serverURL(), "http://a.test/r");
  Ostrel::setServerURL("https://b.test/r");
  // Secure transport is still off at this point: a URL set by call wins over both settings.
  EXPECT_EQ(OstrelNetworkUtil::serverURL(), "https://b.test/r");
  OstrelNetworkUtil::setAdServerUrl("x");
  EXPECT_EQ(OstrelNetworkUtil::adServerUrl(), "x");
}

TEST_F(OstrelNetworkTest, ResponsesQueriesAndUrls) {
  // Success covers 200 to 399, so a redirect status counts as well.
  for (auto [status, ok] :
       std::vector<std::pair<int, bool>>{{399, true}, {200, true}, {400, false}, {199, false}, {0, false}}) {
    EXPECT_EQ(OstrelHTTPResponse(std::nullopt, status, {}, nullptr).isSuccess(), ok) << status;
  }
  host::net::HttpResponse head;
  head.status = 201;
  head.headers.Set("Content-Type", "text/plain");
  OstrelHTTPResponse response(&head, host::Bytes{'h', 'i'}, nullptr);
  EXPECT_EQ(response.headers().at("content-type"), "text/plain");
  // Without a response head the status is 0 and the given bytes are dropped too.
  EXPECT_EQ(OstrelHTTPResponse(nullptr, host::Bytes{'x'}, nullptr).statusCode(), 0);
  EXPECT_FALSE(OstrelHTTPResponse(nullptr, host::Bytes{'x'}, nullptr).body());

  host::ValueDictionary query{{"a b", "1&2"}, {"c", 3}};
  EXPECT_EQ(OstrelHttpAsyncTask::queryDictionaryToString(query), "a%20b=1%262&c=3");
  // A missing protocol becomes http, port 80 is left out and the path gains its slash; port 8080
  // below is kept.
  EXPECT_EQ(
      *OstrelHttpAsyncTask::urlWithProtocol(std::nullopt, std::string("h.test"), 80, std::string("p"), query),
      "http://h.test/p?a%20b=1%262&c=3");
  EXPECT_EQ(*OstrelHttpAsyncTask::urlWithProtocol(std::string("https"), std::string("h.test"), 8080,
                                                  std::nullopt, OstrelQuery()),
            "https://h.test:8080");
  EXPECT_FALSE(
      OstrelHttpAsyncTask::urlWithProtocol(std::string("file"), std::string("h"), 0, std::nullopt, {}));

  // Saved responses: one file per second, read back.
  std::string path = response.saveToDisk();
  EXPECT_EQ(path, OstrelHTTPResponse::filePath(static_cast<int32_t>(OstrelUtil::Now())));
  OstrelHTTPResponse back = OstrelHTTPResponse::readFromURL("file://" + path);
  EXPECT_EQ(back.statusCode(), 201);
  EXPECT_EQ(*back.body(), (host::Bytes{'h', 'i'}));
  // A missing file reads as a response with status 0, the same as one without a head.
  EXPECT_EQ(OstrelHTTPResponse::readFromURL((dir_ / "missing").string()).statusCode(), 0);
  EXPECT_EQ(OstrelHTTPResponse::readFromURL("https://remote.test/x").statusCode(), 0) << "local files only";

  auto request =
      OstrelHttpAsyncTask::MakeRequest("POST", "https://h.test/", host::Bytes{1}, {{"X-A", "b"}}, 20);
  EXPECT_EQ(request.cachePolicy, host::net::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData);
  EXPECT_EQ(request.timeoutSeconds, 20);
  EXPECT_EQ(request.headers.GetOr("x-a"), "b");
  EXPECT_FALSE(request.headers.Has("Cookie"));
}

}  // namespace
