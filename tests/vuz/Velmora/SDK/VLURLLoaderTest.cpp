// URL loaders over loopback redirect chains: the ten-request limit, the store host stopping a
// chain before it is requested, HTTP errors, links that must not be opened, opening or only
// pinging the final URL, invalidation by delegate; the purchase record's resolutions.
#include <gtest/gtest.h>

#include "host/core/NotificationCenter.h"
#include "tests/peers/HttpPeer.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLURLLoader.h"

namespace {

using testpeers::HttpPeer;
using testpeers::PeerReply;

// Counts the outcomes so that a test can require exactly one, and keeps the loader's target URL at
// that moment, which by then is the last URL of the chain and not the one first set. The loader is
// given a plain pointer, so a recorder has to live until its loader has reported or been
// invalidated.
struct Recorder : VLURLLoaderDelegate {
  int finished = 0, failed = 0;
  std::string url;
  void loaderFinished(VLURLLoader& l) override {
    ++finished;
    url = l.targetURL();
  }
  void loaderFailed(VLURLLoader& l) override {
    ++failed;
    url = l.targetURL();
  }
  bool done() const { return finished + failed > 0; }
};

// The base class sets the store host suffix to apps.store.test and installs the recording opener;
// the tests here rely on both.
class VLURLLoaderTest : public velmoratest::VelmoraEnv {
 protected:
  void SetUp() override {
    VelmoraEnv::SetUp();
    // The peer's certificate is signed by its own authority, so without this its replies would be
    // refused. The base class clears the setting again in TearDown.
    host::net::HttpClient::SetExtraCAFile(peer_.caFile());
    // /hop/N redirects to /hop/N-1; /hop/0 is a page.
    for (int n = 0; n <= 12; ++n) {
      const std::string path = "/hop/" + std::to_string(n);
      if (n == 0)
        peer_.Route("GET", path, PeerReply::Text(200, "landing"));
      else
        peer_.Route("GET", path, PeerReply::Redirect(peer_.Url("/hop/" + std::to_string(n - 1))));
    }
    // The peer does not serve this address; the loader must take it from the redirect and stop
    // there.
    peer_.Route("GET", "/to-store", PeerReply::Redirect("https://shop.apps.store.test/app/id42"));
    peer_.Route("GET", "/missing", PeerReply::Text(404, "no"));
  }
  // Everything is set before open(), then the main loop runs until the recorder has an outcome. A
  // loader that never reports fails the test when the wait runs out.
  std::shared_ptr<VLURLLoader> Open(const std::string& url, Recorder& recorder, bool opens = true) {
    auto loader = VLURLLoader::Make();
    loader->setDelegate(&recorder);
    loader->setOpensFinalURLOnDevice(opens);
    loader->setTargetURL(url);
    loader->open();
    EXPECT_TRUE(RunUntil([&] { return recorder.done(); }));
    return loader;
  }
  HttpPeer peer_{HttpPeer::Options{true, 60}};
};

TEST_F(VLURLLoaderTest, RedirectChains) {
  struct Case {
    int hops;
    std::string finalPath;
    size_t requested;  // requests that reached the peer
  };
  // At most nine requests are sent, and the address that would be the tenth is taken as final
  // without being loaded. From /hop/8 the ninth request gets the page. From /hop/9 the ninth goes
  // to /hop/1, whose redirect names /hop/0. From /hop/12 the ninth goes to /hop/4, so the chain
  // ends at /hop/3. A chain cut short still counts as finished.
  for (const Case& c :
       {Case{0, "/hop/0", 1}, Case{8, "/hop/0", 9}, Case{9, "/hop/0", 9}, Case{12, "/hop/3", 9}}) {
    SCOPED_TRACE(c.hops);
    // The peer counts requests over the whole test, so each row looks only at the difference.
    const size_t before = peer_.RequestCount();
    Recorder recorder;
    Open(peer_.Url("/hop/" + std::to_string(c.hops)), recorder);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_EQ(recorder.url, peer_.Url(c.finalPath));
    EXPECT_EQ(peer_.RequestCount() - before, c.requested);
    EXPECT_EQ(opener_->opened().back(), peer_.Url(c.finalPath));
  }
  // Loaders leave the shared list once they have reported.
  EXPECT_TRUE(VLURLLoader::allLoaders().empty());
}

TEST_F(VLURLLoaderTest, StoreHostStopsTheChainWithoutRequestingIt) {
  Recorder direct;
  Open("https://apps.store.test/app/id42", direct);
  EXPECT_EQ(direct.finished, 1);
  EXPECT_EQ(peer_.RequestCount(), 0u);
  Recorder viaRedirect;
  Open(peer_.Url("/to-store"), viaRedirect);
  EXPECT_EQ(viaRedirect.url, "https://shop.apps.store.test/app/id42");
  EXPECT_EQ(opener_->opened(), (std::vector<std::string>{"https://apps.store.test/app/id42",
                                                         "https://shop.apps.store.test/app/id42"}));
  // A look-alike host is no store link.
  Recorder lookalike;
  // The store suffix ends this URL but lies in its query; the host is still the peer's.
  peer_.Route("GET", "/fake-store", PeerReply::Redirect(peer_.Url("/hop/0") + "?evilapps.store.test"));
  Open(peer_.Url("/fake-store"), lookalike);
  EXPECT_EQ(lookalike.url, peer_.Url("/hop/0") + "?evilapps.store.test");
}

TEST_F(VLURLLoaderTest, FailuresAndPings) {
  Recorder missing;
  Open(peer_.Url("/missing"), missing);
  EXPECT_EQ(missing.failed, 1);
  Recorder unopenable;
  // With no scheme openable, a page that loads well still ends in failure.
  opener_->SetOpenableSchemes({});
  Open(peer_.Url("/hop/0"), unopenable);
  EXPECT_EQ(unopenable.failed, 1);  // loaded, but the system cannot open it
  opener_->SetOpenableSchemes({"http", "https"});
  Recorder ping;
  // The chain is followed to its end and reported as finished, but nothing is handed to the
  // opener.
  Open(peer_.Url("/hop/2"), ping, /*opens=*/false);
  EXPECT_EQ(ping.finished, 1);
  EXPECT_TRUE(opener_->opened().empty());
  Recorder file;
  Open("file:///etc/passwd", file);
  EXPECT_EQ(file.failed, 1);
  EXPECT_TRUE(opener_->opened().empty());
}

TEST_F(VLURLLoaderTest, InvalidatingByDelegate) {
  // The delay keeps both loaders in flight while one of them is invalidated.
  peer_.Route("GET", "/slow", PeerReply::Text(200, "slow").WithDelay(300));
  Recorder a, b;
  auto la = VLURLLoader::Make();
  la->setDelegate(&a);
  la->setTargetURL(peer_.Url("/slow"));
  la->open();
  auto lb = VLURLLoader::Make();
  lb->setDelegate(&b);
  lb->setTargetURL(peer_.Url("/slow"));
  lb->open();
  EXPECT_EQ(VLURLLoader::allLoaders().size(), 2u);
  VLURLLoader::invalidateAllLoadersWithDelegate(&a);
  EXPECT_EQ(VLURLLoader::allLoaders().size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return b.done(); }));
  // The first loader started earlier with the same delay, so its reply would be due by now; no
  // outcome means its delegate was really cut off.
  EXPECT_EQ(a.finished + a.failed, 0);
  EXPECT_EQ(b.finished, 1);
}

TEST_F(VLURLLoaderTest, PurchaseResolutions) {
  struct Case {
    int resolution;
    const char* text;
  };
  // 7 is no known resolution and falls back to "error", the text that 2 has.
  for (const Case& c :
       {Case{0, "buy"}, Case{1, "cancel"}, Case{2, "error"}, Case{3, "failure"}, Case{7, "error"}}) {
    EXPECT_EQ(VLPurchase::stringForResolution(c.resolution), c.text);
  }
  host::ValueDictionary seen;
  // The observer writes to a local variable by reference, so it is removed before the test ends.
  auto token = host::NotificationCenter::Default().AddObserver(
      kVLContentViewVLCallbackNotification, nullptr, [&](const host::Notification& n) { seen = n.userInfo; });
  VLPurchase purchase;
  purchase.callback = "cb9";
  // The notification is delivered within this call, so its contents can be checked without running
  // the loop: the callback name, and the text for 3 inside "response".
  purchase.reportResolution(3);
  host::NotificationCenter::Default().RemoveObserver(token);
  EXPECT_EQ(seen.get("callback"), host::Value("cb9"));
  EXPECT_EQ(seen.get("response")["resolution"], host::Value("failure"));
}

}  // namespace
