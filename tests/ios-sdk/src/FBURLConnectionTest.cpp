// FBURLConnection: content-delivery suffixes, cache answers, stores, cancellation.
#include <gtest/gtest.h>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBURLConnection.h"
#include "tests/peers/SocialGraphPeer.h"

using namespace fbsdk;

// Checks how the connection class decides which hosts count as content delivery, when it answers
// from the shared disk cache, and what ends a transfer early. Tests that need a server start a
// loopback peer and point the environment at it before opening a connection. Handlers write into
// locals captured by reference, and the test turns the main run loop until those locals change.
// The disk cache and the settings are shared by the whole process, so each test creates a
// ClientEnvironment before touching them.
TEST(FBURLConnectionTest, ContentDeliveryHostsMatchOnALabelBoundary) {
  socialtest::ClientEnvironment env;
  // One suffix is set without a leading dot and one with it, and both must match the bare host as
  // well as its subdomains. "evilcdn.example" ends in the letters "cdn.example" but has no dot
  // before them, so it must not match.
  host::Settings::Current().Set(kFBCDNSuffix1Setting, "cdn.example");
  host::Settings::Current().Set(kFBCDNSuffix2Setting, ".media.example");
  const struct {
    const char* url;
    bool cdn;
  } cases[] = {
      {"https://cdn.example/a.png", true},
      {"https://img.cdn.example/a.png", true},
      {"https://IMG.CDN.EXAMPLE:443/a", true},
      {"https://evilcdn.example/a.png", false},
      {"https://cdn.example.evil.org/a", false},
      {"https://x.media.example/p", true},
      {"https://media.example/p", true},
      {"https://notmedia.example/p", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FBURLConnection::isCDNURL(c.url), c.cdn) << c.url;
}

TEST(FBURLConnectionTest, CachedAnswersComeBeforeTheInitializerReturns) {
  socialtest::ClientEnvironment env;
  // The bytes are filed under exactly the URL string given to the initializer below, so this test
  // needs no peer.
  FBDataDiskCache::sharedCache().setData(host::Bytes{'h', 'i'}, "https://cdn.example/cached");
  bool called = false;
  auto connection = FBURLConnection::initWithURL(
      "https://cdn.example/cached",
      [&](FBURLConnection&, const host::ErrorPtr& error,
          const std::optional<host::net::HttpResponse>& response, const std::optional<host::Bytes>& data) {
        called = true;
        EXPECT_FALSE(error);
        EXPECT_FALSE(response);
        EXPECT_EQ(data, (host::Bytes{'h', 'i'}));
      });
  // The run loop has not turned since the initializer was called, so the handler must have run
  // inside it. The bytes come with no response object.
  EXPECT_TRUE(called);
  EXPECT_FALSE(connection->isRunning());
}

TEST(FBURLConnectionTest, RepliesOfContentDeliveryHostsAreStored) {
  testpeers::SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  env.UsePeer(peer.baseUrl(), peer.caFile());
  // The peer answers on the loopback address, so the first suffix does not cover its host and the
  // second does. The same reply must be stored only in the second pass.
  for (const char* suffix : {"example", "127.0.0.1"}) {
    host::Settings::Current().Set(kFBCDNSuffix1Setting, suffix);
    // Putting the suffix in the query gives each pass its own cache key, so one pass cannot find
    // what the other stored.
    const std::string url = peer.baseUrl() + "/text?" + suffix;
    int calls = 0;
    auto connection = FBURLConnection::initWithRequest(
        host::net::HttpRequest(url), false,
        [&](FBURLConnection&, const host::ErrorPtr& error,
            const std::optional<host::net::HttpResponse>& response, const std::optional<host::Bytes>& data) {
          ++calls;
          EXPECT_FALSE(error);
          ASSERT_TRUE(response);
          EXPECT_EQ(response->status, 200);
          EXPECT_EQ(std::string(data->begin(), data->end()), "plain words, not JSON");
        });
    ASSERT_TRUE(socialtest::RunUntil([&] { return calls == 1; }));
    // Waiting for the cache's queued work keeps the lookup from running ahead of a store, which
    // also gives the "not stored" pass its meaning.
    FBDataDiskCache::sharedCache().waitForPendingWork();
    EXPECT_EQ(FBDataDiskCache::sharedCache().dataForURL(url).has_value(), std::string(suffix) == "127.0.0.1")
        << suffix;
  }
}

TEST(FBURLConnectionTest, CancelCallsTheHandlerOnceWithCodeOne) {
  testpeers::SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  env.UsePeer(peer.baseUrl(), peer.caFile());
  int calls = 0;
  host::ErrorPtr seen;
  auto connection = FBURLConnection::initWithRequest(
      host::net::HttpRequest(peer.baseUrl() + "/text"), false,
      [&](FBURLConnection&, const host::ErrorPtr& error, const std::optional<host::net::HttpResponse>&,
          const std::optional<host::Bytes>&) {
        ++calls;
        seen = error;
      });
  // No loop turn separates the start from the cancel, so no reply has been handled yet and the
  // handler must be called by cancel itself. The second cancel must do nothing.
  connection->cancel();
  connection->cancel();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->domain(), FacebookSDKDomain);
  EXPECT_EQ(seen->code(), FBErrorOperationCancelled);
  // The predicate is never true, so this turns the loop for the whole limit and gives a late reply
  // the chance to make a wrong second call.
  socialtest::RunUntil([] { return false; }, 200);
  EXPECT_EQ(calls, 1);
}

// A connection under way belongs to the client it runs on: when that client's main loop ends
// (a loop replaced), its transfer ends silently and the connection is let go, not left holding
// itself; the same when the shared client is reset. Its handler is never called.
TEST(FBURLConnectionTest, AConnectionUnderWayGoesWithItsLoopOrAReset) {
  testpeers::SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  env.UsePeer(peer.baseUrl(), peer.caFile());
  for (const bool loopEnds : {true, false}) {
    auto loop = std::make_shared<host::RunLoop>();
    host::RunLoop::SetMain(loop);
    int calls = 0;
    std::weak_ptr<FBURLConnection> watched;
    {
      // The inner scope drops the test's own strong reference, so afterwards the weak pointer
      // shows whether anything else keeps the connection alive.
      auto connection = FBURLConnection::initWithRequest(
          host::net::HttpRequest(peer.baseUrl() + "/text"), false,
          [&](FBURLConnection&, const host::ErrorPtr&, const std::optional<host::net::HttpResponse>&,
              const std::optional<host::Bytes>&) { ++calls; });
      watched = connection;
      EXPECT_TRUE(connection->isRunning()) << loopEnds;
    }
    EXPECT_FALSE(watched.expired()) << "a connection under way is kept while it runs";
    if (loopEnds) {
      // Both steps are needed: the main loop is replaced and the local pointer released, because
      // either reference would keep the old loop alive.
      host::RunLoop::SetMain(std::make_shared<host::RunLoop>());
      loop.reset();
    } else {
      FBURLConnection::resetForTesting();
    }
    EXPECT_TRUE(watched.expired()) << (loopEnds ? "the loop ended" : "the client was reset")
                                   << " and the connection under way on it was kept";
    EXPECT_EQ(calls, 0) << loopEnds;
  }
}

TEST(FBURLConnectionTest, ARedirectToACachedURLIsAnsweredFromTheCacheOnce) {
  testpeers::SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  env.UsePeer(peer.baseUrl(), peer.caFile());
  // Only the redirect's target is cached. The first URL is not, so the peer is asked once for
  // "/redirect" and the cache is consulted when the target becomes known.
  FBDataDiskCache::sharedCache().setData(host::Bytes{'c', 'a', 'c', 'h', 'e', 'd'},
                                         peer.baseUrl() + "/cdn-target");
  int calls = 0;
  std::optional<host::net::HttpResponse> seen;
  std::optional<host::Bytes> bytes;
  auto connection = FBURLConnection::initWithURL(
      peer.baseUrl() + "/redirect",
      [&](FBURLConnection&, const host::ErrorPtr& error,
          const std::optional<host::net::HttpResponse>& response, const std::optional<host::Bytes>& data) {
        ++calls;
        EXPECT_FALSE(error);
        seen = response;
        bytes = data;
      });
  ASSERT_TRUE(socialtest::RunUntil([&] { return calls > 0; }));
  // The result is ignored on purpose: the loop keeps turning until the connection stops, so that a
  // second handler call would show up in the count.
  socialtest::RunUntil([&] { return !connection->isRunning(); }, 2000);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(seen);
  // Unlike a cache hit on the first URL, this answer carries a response, made for the cached
  // bytes: a generic binary type and a length of 6 for "cached".
  EXPECT_EQ(seen->MimeType(), "application/octet-stream");
  EXPECT_EQ(seen->ExpectedContentLength(), 6);
  EXPECT_EQ(bytes, (host::Bytes{'c', 'a', 'c', 'h', 'e', 'd'}));
  EXPECT_EQ(peer.RequestCount("/cdn-target"), 0u);
}

TEST(FBURLConnectionTest, EndpointsMustBeHttps) {
  socialtest::ClientEnvironment env;
  host::CaptureLog log;
  host::Settings::Current().Set(kFBGraphBaseURLSetting, "http://plain.example");
  // A plain http setting is passed over with a log line and the built-in address is used instead.
  // An https setting is taken as it is.
  EXPECT_EQ(FBSettings::graphBaseURL(), "https://graph.socialnetwork.example");
  EXPECT_TRUE(log.Contains("not an https URL"));
  host::Settings::Current().Set(kFBGraphBaseURLSetting, "https://secure.example");
  EXPECT_EQ(FBSettings::graphBaseURL(), "https://secure.example");
}
