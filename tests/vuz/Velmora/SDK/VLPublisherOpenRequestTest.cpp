// The open report: its parameters (identifiers, session counters), the session it receives,
// the precache list landing in the shared URL cache, counters kept on failure; the metadata
// request; VLTimeInGame on a manual clock and the background notice. The main loop runs on the
// same manual clock: request time-outs pass only when a test moves it, never while a test
// waits for the peer or holds its replies, however busy the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/UserDefaults.h"
#include "host/ui/ApplicationNotices.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace {

using host::Value;
using testpeers::AdServicePeer;
using testpeers::HttpPeer;
using testpeers::PeerReply;
using velmoratest::kSecret;
using velmoratest::kToken;

// Descriptors the process holds open now.
size_t OpenDescriptors() {
  std::error_code ec;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

class VLPublisherOpenRequestTest : public velmoratest::VelmoraEnv {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    UseService(peer_.BaseUrl(), peer_.caFile());
    clock_ = std::make_shared<host::ManualClock>(1000000.0);
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
    VLTimeInGame::SetClockForTesting(clock_);
  }
  // Sends an open report and waits for the service to answer it.
  void Open() {
    const size_t before = peer_.Calls("/v3/publisher/open/").size();
    VLPublisherOpenRequest::requestForApp(kToken, kSecret)->send();
    ASSERT_TRUE(RunUntil([&] {
      return peer_.Calls("/v3/publisher/open/").size() > before && VLAPIRequest::allRequests().empty();
    }));
  }
  AdServicePeer::ApiCall LastOpen() { return peer_.Calls("/v3/publisher/open/").back(); }

  AdServicePeer peer_{kToken, kSecret};
  std::shared_ptr<host::ManualClock> clock_;
};

TEST_F(VLPublisherOpenRequestTest, ReportsCountersAndTakesTheSession) {
  Open();
  AdServicePeer::ApiCall call = LastOpen();
  EXPECT_TRUE(call.signatureValid);
  EXPECT_EQ(call.query["scount"], "0");
  EXPECT_EQ(call.query["ssum"], "0");
  EXPECT_EQ(call.query["d_odid"].size(), 40u);
  EXPECT_EQ(call.query["session"], "");
  EXPECT_FALSE(call.query.count("d_custom"));
  EXPECT_EQ(VLAPIRequest::session(), "session-1");
  EXPECT_EQ(VLTimeInGame::getInstance().getCountSessions(), 1);

  // 90.7 s in the foreground, then the background.
  clock_->AdvanceMs(90700);
  host::NotificationCenter::Default().Post(host::ui::kApplicationDidEnterBackground);
  EXPECT_EQ(VLTimeInGame::getInstance().sessionStartTime(), 0);
  host::NotificationCenter::Default().Post(host::ui::kApplicationDidEnterBackground);  // nothing runs
  Open();
  call = LastOpen();
  EXPECT_TRUE(call.signatureValid);  // signed with the session received before
  EXPECT_EQ(call.query["session"], "session-1");
  EXPECT_EQ(call.query["scount"], "1");
  EXPECT_EQ(call.query["ssum"], "90");
  EXPECT_EQ(VLAPIRequest::session(), "session-2");
}

TEST_F(VLPublisherOpenRequestTest, FailedReportsKeepTheCounters) {
  peer_.SetOpenResponse("{}", false);
  Open();
  // The service refuses the next two (a wrong secret fails the signature check).
  for (int i = 0; i < 2; ++i) {
    VLPublisherOpenRequest::requestForApp(kToken, "wrong")->send();
    ASSERT_TRUE(RunUntil([&] { return VLAPIRequest::allRequests().empty(); }));
  }
  EXPECT_EQ(VLTimeInGame::getInstance().getCountSessions(), 3);
  Open();
  EXPECT_EQ(LastOpen().query["scount"], "3");
  EXPECT_EQ(VLTimeInGame::getInstance().getCountSessions(), 1);
  EXPECT_EQ(VLAPIRequest::session(), "");  // a reply without a session keeps the old one
}

TEST_F(VLPublisherOpenRequestTest, OptOutDropsOnlyTheHardwareAddress) {
  VLPublisherOpenRequest::setOptOutStatus(true);
  auto request = VLPublisherOpenRequest::requestForApp(kToken, kSecret);
  request->setCustomUDID("custom-1");
  const auto params = request->signedParameters();
  EXPECT_FALSE(params.contains("d_mac"));
  EXPECT_TRUE(params.contains("d_odid"));
  EXPECT_EQ(params.get("d_custom"), Value("custom-1"));
  request->cancel();
}

TEST_F(VLPublisherOpenRequestTest, PrecacheIsServedFromTheCacheLater) {
  peer_.http().Route("GET", "/media/unit.html",
                     PeerReply::Text(200, "<html>unit</html>").WithHeader("Cache-Control", "max-age=3600"));
  peer_.SetOpenResponse("{\"precache\":[\"" + peer_.BaseUrl() + "/media/unit.html\", 7, \"ftp://x/y\"]}");
  Open();
  ASSERT_TRUE(RunUntil([&] { return peer_.http().RequestCount("/media/unit.html") == 1; }));
  auto cache = std::dynamic_pointer_cast<VLURLCache>(host::net::SharedUrlCache());
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->disabled());  // this host reports a Linux release
  ASSERT_TRUE(RunUntil([&] { return cache->isCached(peer_.BaseUrl() + "/media/unit.html"); }));
  // A later load of the page goes to the cache, not to the network.
  host::net::HttpClient client(host::RunLoop::Main());
  bool done = false;
  std::string body;
  host::net::HttpRequest request(peer_.BaseUrl() + "/media/unit.html");
  request.cachePolicy = host::net::CachePolicy::kReturnCacheDataElseLoad;
  client.Start(request, [&](const host::ErrorPtr&, const host::net::HttpResponse&, const host::Bytes& b) {
    body.assign(b.begin(), b.end());
    done = true;
  });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(body, "<html>unit</html>");
  EXPECT_EQ(peer_.http().RequestCount("/media/unit.html"), 1u);
}

// An open reply of thousands of precache entries, a third each on the content host, on plain
// http and on another port: only the first kMaxPrecacheEntries on the content host over https
// load, never more than kMaxPrecacheLoadsAtOnce at a time and always that many while more wait
// (the peer holds their replies, and they are let go only once that many wait, round after
// round; it counts the most it ever answered at once), the other origins hear nothing, the
// process's descriptors stay few, and the rest is one log line. The held replies cannot time
// out: the loop's clock stands still while the test waits.
TEST_F(VLPublisherOpenRequestTest, ThousandsOfPrecacheEntriesLoadAFewAtATimeFromTheContentHostOnly) {
  constexpr size_t kCap = VLPublisherOpenRequest::kMaxPrecacheEntries;
  constexpr size_t kAtOnce = VLPublisherOpenRequest::kMaxPrecacheLoadsAtOnce;
  static_assert(kCap % kAtOnce == 0, "every round of loads is a full one");
  HttpPeer plain;
  HttpPeer otherPort(HttpPeer::Options{.tls = true, .sameAuthorityAs = &peer_.http()});
  for (HttpPeer* p : {&plain, &otherPort}) p->Route("GET", "/media/p", PeerReply::Text(200, "elsewhere"));
  peer_.http().Route(
      "GET", "/media/p",
      PeerReply::Text(200, "<html>offer</html>").WithHeader("Cache-Control", "max-age=3600").Held());
  constexpr size_t kEntries = 3000;
  std::string list;
  for (size_t i = 0; i < kEntries; ++i) {
    const std::string path = "/media/p?i=" + std::to_string(i);
    const std::string url = i % 3 == 0   ? plain.Url(path)
                            : i % 3 == 1 ? otherPort.Url(path)
                                         : peer_.BaseUrl() + path;
    list += (i == 0 ? "\"" : ",\"") + url + "\"";
  }
  peer_.SetOpenResponse("{\"precache\":[" + list + "]}");

  const size_t descriptorsBefore = OpenDescriptors();
  size_t descriptorsMost = descriptorsBefore;
  auto sample = [&] { descriptorsMost = std::max(descriptorsMost, OpenDescriptors()); };
  host::CaptureLog log;
  Open();
  ASSERT_TRUE(RunUntil([&] {
    sample();
    return peer_.http().HeldCount() >= kAtOnce;
  }));
  // The client's connections and the peer's ends of them, plus a few of the loop's own.
  const size_t kMostDescriptors = 2 * kAtOnce + 16;
  EXPECT_LE(descriptorsMost - descriptorsBefore, kMostDescriptors);
  // Each load that ends lets a waiting one start; the replies of a round go only once all that
  // may run at once wait.
  size_t rounds = 0;
  ASSERT_TRUE(RunUntil([&] {
    sample();
    if (peer_.http().HeldCount() == kAtOnce) {
      peer_.http().ReleaseHeld();
      ++rounds;
    }
    return VLPublisherOpenRequest::precachePending() == 0;
  })) << rounds
      << " rounds let go, " << VLPublisherOpenRequest::precachePending() << " loads pending";
  EXPECT_EQ(rounds, kCap / kAtOnce);
  EXPECT_EQ(peer_.http().PeakConcurrent("/media/p"), kAtOnce);
  EXPECT_EQ(peer_.http().RequestCount("/media/p"), kCap);
  EXPECT_EQ(peer_.http().HeldCount(), 0u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(otherPort.RequestCount(), 0u);
  EXPECT_LE(descriptorsMost - descriptorsBefore, kMostDescriptors);
  EXPECT_TRUE(log.Contains("Dropped " + std::to_string(kEntries - kCap) + " of " + std::to_string(kEntries) +
                           " precache entries"))
      << log.text();
  auto cache = std::dynamic_pointer_cast<VLURLCache>(host::net::SharedUrlCache());
  ASSERT_TRUE(cache);
  for (size_t i = 2; i < 3 * kCap; i += 3)
    EXPECT_TRUE(cache->isCached(peer_.BaseUrl() + "/media/p?i=" + std::to_string(i))) << i;
}

// A precached response larger than the shared URL cache would keep is not fetched whole: here the
// cache keeps nothing above its memory capacity of 1 MiB, so a page of 2 MiB ends at its head,
// while a small one beside it lands in the cache.
TEST_F(VLPublisherOpenRequestTest, PrecacheTakesNoMoreThanTheUrlCacheWouldKeep) {
  const std::string big(2 * 1024 * 1024, 'b');
  peer_.http().Route("GET", "/media/big.png",
                     PeerReply::Text(200, big).WithHeader("Cache-Control", "max-age=3600"));
  peer_.http().Route("GET", "/media/small.png",
                     PeerReply::Text(200, "small").WithHeader("Cache-Control", "max-age=3600"));
  peer_.SetOpenResponse("{\"precache\":[\"" + peer_.BaseUrl() + "/media/big.png\",\"" + peer_.BaseUrl() +
                        "/media/small.png\"]}");
  Open();
  auto cache = std::dynamic_pointer_cast<VLURLCache>(host::net::SharedUrlCache());
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->largestStoredBodyBytes(), cache->memoryCache().capacity());  // disabled on this host
  ASSERT_TRUE(RunUntil([&] { return VLPublisherOpenRequest::precachePending() == 0; }));
  EXPECT_EQ(peer_.http().RequestCount("/media/big.png"), 1u);
  EXPECT_TRUE(cache->isCached(peer_.BaseUrl() + "/media/small.png"));
  EXPECT_FALSE(cache->isCached(peer_.BaseUrl() + "/media/big.png"));
  EXPECT_LE(VLPublisherOpenRequest::precacheBytesReceived(), cache->largestStoredBodyBytes());
}

// A precache entry on the content host that redirects elsewhere (plain http, another port) is
// refused at that hop: the other origin hears nothing.
TEST_F(VLPublisherOpenRequestTest, PrecacheRedirectsStayOnTheContentHost) {
  HttpPeer plain;
  HttpPeer otherPort(HttpPeer::Options{.tls = true, .sameAuthorityAs = &peer_.http()});
  for (HttpPeer* p : {&plain, &otherPort})
    p->Route("GET", "/media/moved.html",
             PeerReply::Text(200, "elsewhere").WithHeader("Cache-Control", "max-age=3600"));
  peer_.http().Route("GET", "/media/to-plain.html", PeerReply::Redirect(plain.Url("/media/moved.html")));
  peer_.http().Route("GET", "/media/to-other-port.html",
                     PeerReply::Redirect(otherPort.Url("/media/moved.html")));
  peer_.SetOpenResponse("{\"precache\":[\"" + peer_.BaseUrl() + "/media/to-plain.html\",\"" +
                        peer_.BaseUrl() + "/media/to-other-port.html\"]}");
  Open();
  ASSERT_TRUE(RunUntil([&] { return VLPublisherOpenRequest::precachePending() == 0; }));
  EXPECT_EQ(peer_.http().RequestCount("/media/to-plain.html"), 1u);
  EXPECT_EQ(peer_.http().RequestCount("/media/to-other-port.html"), 1u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(otherPort.RequestCount(), 0u);
}

TEST_F(VLPublisherOpenRequestTest, MetadataRequest) {
  peer_.SetNotification("more_games", "{\"type\":\"badge\",\"value\":\"3\"}");
  struct Recorder : VLAPIRequestDelegate {
    Value payload;
    bool done = false;
    void requestDidSucceedWithResponse(VLAPIRequest&, const Value& p) override {
      payload = p;
      done = true;
    }
  } recorder;
  VLPublisherMetadataRequest::requestForApp(kToken, kSecret, "more_games", &recorder)->send();
  ASSERT_TRUE(RunUntil([&] { return recorder.done; }));
  EXPECT_EQ(recorder.payload["notification"]["value"], Value("3"));
  auto call = peer_.Calls("/v3/publisher/content/").back();
  EXPECT_TRUE(call.signatureValid);
  EXPECT_EQ(call.query["placement_id"], "more_games");
  EXPECT_EQ(call.query["metadata"], "1");
}

TEST_F(VLPublisherOpenRequestTest, TimeInGame) {
  VLTimeInGame& t = VLTimeInGame::getInstance();
  t.gameSessionStarted();
  t.gameSessionStarted();  // start-up, then resume without a background phase
  EXPECT_EQ(t.getCountSessions(), 2);
  clock_->AdvanceMs(5000);
  EXPECT_DOUBLE_EQ(t.getCurrentSessionDuration(), 5.0);
  t.gameSessionStopped();
  t.gameSessionStopped();
  EXPECT_DOUBLE_EQ(t.getSumSessionDuration(), 5.0);
  t.resetCounters();
  EXPECT_EQ(t.getCountSessions(), 1);
  EXPECT_DOUBLE_EQ(t.getSumSessionDuration(), 0.0);
  t.gameSessionRestart();
  EXPECT_EQ(t.getCountSessions(), 0);
}

}  // namespace
