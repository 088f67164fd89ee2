// The body limit, the overall deadline and the address rule of HttpClient against hostile
// loopback peers: bodies without end, lying lengths, heads without end, bodies that trickle in,
// and redirects to other hosts, ports and schemes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Log.h"
#include "host/net/HttpClient.h"
#include "host/net/UrlRule.h"
#include "tests/peers/HttpPeer.h"

namespace host::net {
namespace {

using testpeers::HttpPeer;
using testpeers::PeerReply;

// Counts what the delegate was handed.
class Counter : public HttpDelegate {
 public:
  bool WillRedirect(HttpTask&, HttpRequest& next, const HttpResponse&) override {
    ++redirects;
    if (!rewriteTo.empty()) next.url = rewriteTo;
    return true;
  }
  void DidReceiveResponse(HttpTask&, const HttpResponse& r) override { status = r.status; }
  void DidReceiveData(HttpTask&, const uint8_t*, size_t size) override { bytes += size; }
  void DidFinish(HttpTask&) override { ++terminals; }
  void DidFail(HttpTask&, const ErrorPtr& e) override {
    error = e;
    ++terminals;
  }
  std::string rewriteTo;
  int redirects = 0;
  int status = 0;
  uint64_t bytes = 0;
  ErrorPtr error;
  int terminals = 0;
};

std::string ChunkedChunk() {
  return "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
}

class HttpLimitsTest : public ::testing::Test {
 protected:
  void TearDown() override { HttpClient::SetExtraCAFile(""); }

  // Each exchange on a client of its own: no connection is reused after a hostile reply.
  Counter Run(HttpRequest request, Counter counter = {}) {
    HttpClient client(loop);
    auto task = client.Start(std::move(request), &counter);
    EXPECT_TRUE(loop.RunUntil([&] { return counter.terminals > 0; }, 20000));
    EXPECT_EQ(counter.terminals, 1);
    return counter;
  }

  HttpPeer peer;
  HttpPeer tlsPeer{HttpPeer::Options{.tls = true}};
  RunLoop loop{Clock::Real()};
};

TEST_F(HttpLimitsTest, BodyStopsAtItsLimitWhateverTheServerAnnounces) {
  constexpr uint64_t kLimit = 100 * 1000;
  struct Case {
    const char* name;
    PeerReply reply;
    bool tls;
    bool fails;         // else the body ends within the limit by itself
    uint64_t expected;  // bytes delivered when it does not fail
  };
  const Case cases[] = {
      {"endless, no length", PeerReply::Endless(), false, true, 0},
      {"endless, no length, tls", PeerReply::Endless(), true, true, 0},
      {"endless, chunked",
       PeerReply::Stream("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", ChunkedChunk()), false,
       true, 0},
      {"announces a gigabyte", PeerReply::Endless(1000ull * 1000 * 1000), false, true, 0},
      {"announces the limit, sends more", PeerReply::LyingLength(kLimit, 50 * kLimit), false, false, kLimit},
      {"announces less, sends more", PeerReply::LyingLength(1377, 50 * kLimit), false, false, 1377},
      {"one byte past the limit", PeerReply::Text(200, std::string(kLimit + 1, 'x')), false, true, 0},
      {"exactly the limit", PeerReply::Text(200, std::string(kLimit, 'x')), false, false, kLimit},
  };
  ASSERT_TRUE(HttpClient::SetExtraCAFile(tlsPeer.caFile()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpPeer& server = c.tls ? tlsPeer : peer;
    server.Route("GET", "/body", c.reply);
    HttpRequest request(server.Url("/body"));
    request.maxBodyBytes = kLimit;
    CaptureLog log;
    Counter got = Run(request);
    EXPECT_LE(got.bytes, kLimit);
    if (c.fails) {
      ASSERT_NE(got.error, nullptr);
      EXPECT_EQ(got.error->code(), kHttpErrorBodyTooLarge);
      EXPECT_NE(got.error->localizedDescription().find("limit"), std::string::npos);
      EXPECT_TRUE(log.Contains("passed its limit of 100000 bytes", "net"));
    } else {
      EXPECT_EQ(got.error, nullptr);
      EXPECT_EQ(got.bytes, c.expected);
    }
  }
  // The endless peers were cut off long before their lifetime cap: they streamed a few socket
  // buffers past the limit at most, not the megabytes a second an unbounded reader takes.
  EXPECT_LT(peer.StreamedBytes() + tlsPeer.StreamedBytes(), 64ull * 1024 * 1024);
}

TEST_F(HttpLimitsTest, SynchronousAndCompletionFormsKeepTheLimit) {
  peer.Route("GET", "/endless", PeerReply::Endless());
  HttpRequest request(peer.Url("/endless"));
  request.maxBodyBytes = 4096;
  request.timeoutSeconds = 30;
  HttpResult result = HttpClient::SendSynchronous(request);
  ASSERT_NE(result.error, nullptr);
  EXPECT_EQ(result.error->code(), kHttpErrorBodyTooLarge);
  EXPECT_LE(result.body.size(), 4096u);

  ErrorPtr error;
  size_t size = 0;
  bool done = false;
  HttpClient client(loop);
  client.Start(request, [&](const ErrorPtr& e, const HttpResponse&, const Bytes& body) {
    error = e;
    size = body.size();
    done = true;
  });
  ASSERT_TRUE(loop.RunUntil([&] { return done; }, 20000));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), kHttpErrorBodyTooLarge);
  EXPECT_LE(size, 4096u);
}

// A server that sends a byte every few milliseconds is never idle: only the overall deadline
// ends the exchange, on the loop's clock (a manual one here, moved five seconds at a time while
// the bytes keep coming).
TEST_F(HttpLimitsTest, ATricklingBodyEndsAtTheDeadlineThoughItNeverGoesIdle) {
  peer.Route("GET", "/trickle", PeerReply::Trickle("t", 5));
  auto clock = std::make_shared<ManualClock>();
  RunLoop manual(clock);
  HttpClient client(manual);
  HttpRequest request(peer.Url("/trickle"));
  request.timeoutSeconds = 10;
  request.deadlineSeconds = 60;
  constexpr double kDeadlineMs = 60000;
  constexpr double kStepMs = 5000;
  Counter got;
  auto task = client.Start(request, &got);
  const double start = clock->NowMs();
  while (got.terminals == 0 && clock->NowMs() - start < 2 * kDeadlineMs) {
    // Real time for the next byte to arrive (the clock creeps with it, a few milliseconds).
    const uint64_t before = got.bytes;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.bytes == before && got.terminals == 0 && std::chrono::steady_clock::now() < guard)
      manual.RunUntil([&] { return got.bytes != before || got.terminals != 0; }, 1);
    ASSERT_TRUE(got.bytes > before || got.terminals != 0) << "the trickle stopped";
    if (clock->NowMs() - start + kStepMs < kDeadlineMs) {
      ASSERT_EQ(got.terminals, 0) << "ended before its deadline at " << clock->NowMs() - start << " ms";
    }
    manual.Advance(kStepMs);
  }
  ASSERT_EQ(got.terminals, 1) << "still running after " << clock->NowMs() - start << " ms of bytes";
  ASSERT_NE(got.error, nullptr);
  EXPECT_EQ(got.error->code(), kHttpErrorTimedOut);
  EXPECT_GE(clock->NowMs() - start, kDeadlineMs);
  EXPECT_LT(clock->NowMs() - start, kDeadlineMs + 2 * kStepMs);
  EXPECT_GT(got.bytes, 10u) << "the body kept coming until then";
  EXPECT_FALSE(task->isRunning());
}

// The default deadline leaves every caller's own idle time-out whole; an explicit one is kept.
TEST(HttpDeadlineTest, DefaultNeverCutsACallersOwnTimeOutShort) {
  struct Case {
    double timeoutSeconds;
    double deadlineSeconds;
    double effectiveSeconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {HttpRequest::kDefaultTimeoutSeconds, 0, HttpRequest::kDefaultDeadlineSeconds},
      {5, 0, HttpRequest::kDefaultDeadlineSeconds},
      {180, -1, HttpRequest::kDefaultDeadlineSeconds},
      {400, 0, 400},
      {400, nan, 400},
      {30, inf, HttpRequest::kDefaultDeadlineSeconds},
      {30, 2, 2},
      {30, 900, 900},
  };
  for (const Case& c : cases) {
    HttpRequest request("http://127.0.0.1:1/");
    request.timeoutSeconds = c.timeoutSeconds;
    request.deadlineSeconds = c.deadlineSeconds;
    EXPECT_EQ(request.EffectiveDeadlineMs(), c.effectiveSeconds * 1000.0)
        << c.timeoutSeconds << " " << c.deadlineSeconds;
  }
}

TEST_F(HttpLimitsTest, HeadWithoutEndIsCutOff) {
  peer.Route("GET", "/flood", PeerReply::HeadFlood());
  Counter got = Run(HttpRequest(peer.Url("/flood")));
  ASSERT_NE(got.error, nullptr);
  EXPECT_EQ(got.error->code(), kHttpErrorBodyTooLarge);
  EXPECT_EQ(got.status, 0);  // no head was ever delivered
}

// A request to the TLS peer that allows only that peer, over https, and what each redirect does.
TEST_F(HttpLimitsTest, RedirectRuleIsCheckedAtEveryHopWithTheRuleOfTheFirstUrl) {
  HttpPeer otherHost(HttpPeer::Options{.tls = true, .address = "127.0.0.2"});
  HttpPeer otherPort(HttpPeer::Options{.tls = true, .sameAuthorityAs = &tlsPeer});  // trusted as tlsPeer is
  HttpPeer plain;  // same address, plain http
  for (HttpPeer* p : {&otherHost, &otherPort, &plain})
    p->Route("GET", "/stolen", PeerReply::Text(200, "taken"));
  ASSERT_TRUE(HttpClient::SetExtraCAFile(tlsPeer.caFile()));
  const std::string secretQuery = "?token=SECRET-TOKEN&signature=SECRET-SIG";
  tlsPeer.Route("GET", "/ok", PeerReply::Text(200, "fine"));

  struct Case {
    const char* name;
    std::string location;
    HttpPeer* target;  // must see no request
  };
  const Case cases[] = {
      {"another host", otherHost.Url("/stolen" + secretQuery), &otherHost},
      {"another port", otherPort.Url("/stolen" + secretQuery), &otherPort},
      {"plain http", plain.Url("/stolen" + secretQuery), &plain},
      {"plain http, same port", "http://" + tlsPeer.HostPort() + "/ok" + secretQuery, nullptr},
      {"another scheme", "ftp://" + tlsPeer.HostPort() + "/stolen" + secretQuery, nullptr},
      {"a file", "file:///etc/passwd", nullptr},
      {"user info naming the allowed host",
       "https://" + tlsPeer.HostPort() + "@" + otherHost.HostPort() + "/stolen", &otherHost},
  };
  const UrlRule rule = UrlRule::Hosts({tlsPeer.HostPort()}, /*allowPlainHttp=*/false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool secondHop : {false, true}) {
      SCOPED_TRACE(secondHop ? "second hop" : "first hop");
      // The second-hop form first passes through an allowed redirect on the same host.
      tlsPeer.Route("GET", "/hop2", PeerReply::Redirect(c.location, 302));
      tlsPeer.Route("GET", "/hop1", PeerReply::Redirect(secondHop ? "/hop2" : c.location, 302));
      HttpRequest request(tlsPeer.Url("/hop1"));
      request.urlRule = rule;
      CaptureLog log;
      Counter got = Run(request);
      ASSERT_NE(got.error, nullptr);
      EXPECT_EQ(got.error->code(), kHttpErrorUrlRefused);
      EXPECT_EQ(got.bytes, 0u);
      if (c.target != nullptr) {
        EXPECT_EQ(c.target->RequestCount(), 0u);
      }
      EXPECT_TRUE(log.Contains("redirect refused", "net"));
      EXPECT_EQ(log.text().find("SECRET"), std::string::npos) << log.text();
      EXPECT_EQ(got.error->localizedDescription().find("SECRET"), std::string::npos);
    }
  }
  EXPECT_EQ(tlsPeer.RequestCount("/ok"), 0u);

  // Within the rule, redirects are followed as before.
  tlsPeer.Route("GET", "/inside", PeerReply::Redirect("/ok", 301));
  HttpRequest inside(tlsPeer.Url("/inside"));
  inside.urlRule = rule;
  Counter fine = Run(inside);
  EXPECT_EQ(fine.error, nullptr);
  EXPECT_EQ(fine.bytes, 4u);
  EXPECT_EQ(fine.redirects, 1);

  // A delegate that rewrites the next hop does not take it past the rule.
  Counter rewriting;
  rewriting.rewriteTo = otherHost.Url("/stolen");
  Counter rewritten = Run(inside, rewriting);
  ASSERT_NE(rewritten.error, nullptr);
  EXPECT_EQ(rewritten.error->code(), kHttpErrorUrlRefused);
  EXPECT_EQ(otherHost.RequestCount(), 0u);

  // The first URL meets the same rule.
  HttpRequest outside(otherHost.Url("/stolen"));
  outside.urlRule = rule;
  Counter refused = Run(outside);
  ASSERT_NE(refused.error, nullptr);
  EXPECT_EQ(refused.error->code(), kHttpErrorUrlRefused);
  EXPECT_EQ(otherHost.RequestCount(), 0u);
}

// Under the rule that lets any address through, a body and the credential fields still stay on
// the origin that was asked: a 307 or 308 that would resend a body to another origin fails the
// exchange, any other hop there arrives without Authorization, Proxy-Authorization, Cookie or a
// field the request marks as a credential. On the same origin a 307 keeps body and fields.
TEST_F(HttpLimitsTest, ABodyOrACredentialNeverFollowsARedirectToAnotherOrigin) {
  HttpPeer otherPort;
  HttpPeer otherHost(HttpPeer::Options{.address = "127.0.0.2"});
  for (HttpPeer* p : {&otherPort, &otherHost, &peer}) {
    for (const char* method : {"GET", "POST"}) p->Route(method, "/landed", PeerReply::Text(200, "landed"));
  }
  struct Case {
    const char* name;
    const char* method;
    int status;
    HttpPeer* target;
    bool fails;  // else the target receives one request
    const char* landedMethod;
    bool keepsBodyAndFields;  // else the target sees neither body nor credential fields
  };
  const Case cases[] = {
      {"307 POST to another port", "POST", 307, &otherPort, true, "", false},
      {"308 POST to another host", "POST", 308, &otherHost, true, "", false},
      {"307 GET to another port", "GET", 307, &otherPort, false, "GET", false},
      {"308 GET to another host", "GET", 308, &otherHost, false, "GET", false},
      {"302 POST to another port", "POST", 302, &otherPort, false, "GET", false},
      {"303 POST to another host", "POST", 303, &otherHost, false, "GET", false},
      {"307 POST on the same origin", "POST", 307, &peer, false, "POST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = c.target->RequestCount("/landed");
    const std::string from = std::string("/from-") + std::to_string(c.status) + c.method;
    peer.Route(c.method, from, PeerReply::Redirect(c.target->Url("/landed"), c.status));
    HttpRequest request(peer.Url(from), c.method);
    ASSERT_TRUE(request.urlRule.IsAny());
    if (std::string(c.method) == "POST") request.SetBody("access_token=SECRET-BODY");
    request.headers.Set("Authorization", "Bearer SECRET-1");
    request.headers.Set("proxy-authorization", "Basic SECRET-2");
    request.headers.Set("Cookie", "session=SECRET-3");
    request.headers.Set("X-Api-Key", "SECRET-4");
    request.headers.Set("X-Plain", "shown");
    request.credentialHeaders = {"x-api-key"};
    CaptureLog log;
    Counter got = Run(request);
    if (c.fails) {
      ASSERT_NE(got.error, nullptr);
      EXPECT_EQ(got.error->code(), kHttpErrorUrlRefused);
      EXPECT_EQ(c.target->RequestCount("/landed"), before);
      EXPECT_TRUE(log.Contains("would resend the body", "net"));
      continue;
    }
    EXPECT_EQ(got.error, nullptr);
    ASSERT_EQ(c.target->RequestCount("/landed"), before + 1);
    const testpeers::PeerRequest landed = c.target->Requests().back();
    EXPECT_EQ(landed.method, c.landedMethod);
    EXPECT_EQ(landed.Header("X-Plain"), "shown");
    const std::vector<std::string> fields = {landed.Header("Authorization"),
                                             landed.Header("Proxy-Authorization"), landed.Header("Cookie"),
                                             landed.Header("X-Api-Key")};
    if (c.keepsBodyAndFields) {
      EXPECT_EQ(landed.body, "access_token=SECRET-BODY");
      EXPECT_EQ(fields, (std::vector<std::string>{"Bearer SECRET-1", "Basic SECRET-2", "session=SECRET-3",
                                                  "SECRET-4"}));
    } else {
      EXPECT_EQ(landed.body, "");
      EXPECT_EQ(fields, std::vector<std::string>(4));
    }
  }
}

// The delegate may edit the next hop after it was checked; what it leaves is checked again. A
// delegate that moves a redirect on the same origin to another one takes neither the body nor a
// credential there: a 307 or 308 of a request with a body fails the exchange before anything is
// sent, any other hop arrives without the credential fields.
TEST_F(HttpLimitsTest, ADelegateThatMovesTheNextHopToAnotherOriginTakesNoBodyOrCredentialThere) {
  HttpPeer otherPort;
  HttpPeer otherHost(HttpPeer::Options{.address = "127.0.0.2"});
  for (HttpPeer* p : {&otherPort, &otherHost, &peer}) {
    for (const char* method : {"GET", "POST"}) p->Route(method, "/landed", PeerReply::Text(200, "landed"));
  }
  struct Case {
    const char* name;
    const char* method;
    int status;
    HttpPeer* target;  // where the delegate moves the hop
    bool fails;        // else the target receives one request, without body or credential fields
  };
  const Case cases[] = {
      {"307 POST moved to another port", "POST", 307, &otherPort, true},
      {"308 POST moved to another host", "POST", 308, &otherHost, true},
      {"302 GET moved to another host", "GET", 302, &otherHost, false},
      {"307 GET moved to another port", "GET", 307, &otherPort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = c.target->RequestCount("/landed");
    const std::string from = std::string("/moved-") + std::to_string(c.status) + c.method;
    // The redirect itself stays on the origin asked: the first check lets body and fields through.
    peer.Route(c.method, from, PeerReply::Redirect(peer.Url("/landed"), c.status));
    HttpRequest request(peer.Url(from), c.method);
    if (std::string(c.method) == "POST") request.SetBody("access_token=SECRET-BODY");
    request.headers.Set("Authorization", "Bearer SECRET-1");
    request.headers.Set("Cookie", "session=SECRET-3");
    request.headers.Set("X-Api-Key", "SECRET-4");
    request.headers.Set("X-Plain", "shown");
    request.credentialHeaders = {"x-api-key"};
    Counter mover;
    mover.rewriteTo = c.target->Url("/landed");
    CaptureLog log;
    const size_t sameOrigin = peer.RequestCount("/landed");
    Counter got = Run(request, mover);
    EXPECT_EQ(got.redirects, 1) << "the delegate was asked";
    EXPECT_EQ(peer.RequestCount("/landed"), sameOrigin) << "the hop went where the redirect said";
    if (c.fails) {
      EXPECT_EQ(c.target->RequestCount("/landed"), before) << "the body reached the other origin";
      EXPECT_NE(got.error, nullptr);
      if (got.error != nullptr) {
        EXPECT_EQ(got.error->code(), kHttpErrorUrlRefused);
      }
      EXPECT_TRUE(log.Contains("would resend the body", "net")) << log.text();
      continue;
    }
    EXPECT_EQ(got.error, nullptr);
    ASSERT_EQ(c.target->RequestCount("/landed"), before + 1);
    const testpeers::PeerRequest landed = c.target->Requests().back();
    EXPECT_EQ(landed.body, "");
    EXPECT_EQ(landed.Header("X-Plain"), "shown");
    EXPECT_EQ(landed.Header("Authorization"), "");
    EXPECT_EQ(landed.Header("Cookie"), "");
    EXPECT_EQ(landed.Header("X-Api-Key"), "");
  }
}

TEST(UrlRuleTest, SchemeHostAndPort) {
  const UrlRule https = UrlRule::Hosts(UrlRule::SplitList(" config.example , 127.0.0.1:8443,,"), false);
  const UrlRule local = UrlRule::Hosts({"127.0.0.1:8080"}, true);
  struct Case {
    const UrlRule* rule;
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {&https, "https://config.example/sv/fcrc.txt", true},
      {&https, "https://CONFIG.example:443/x", true},
      {&https, "https://config.example:8443/x", false},
      {&https, "http://config.example/x", false},
      {&https, "https://127.0.0.1:8443/x?a=b", true},
      {&https, "https://127.0.0.1/x", false},
      {&https, "https://evil.example/x", false},
      {&https, "https://config.example.evil.example/x", false},
      {&https, "https://config.example@evil.example/x", false},
      {&https, "https://evil.example\\@config.example/x", false},
      {&https, "ftp://config.example/x", false},
      {&https, "https:///x", false},
      {&https, "config.example/x", false},
      {&local, "http://127.0.0.1:8080/x", true},
      {&local, "https://127.0.0.1:8080/x", true},
      {&local, "http://127.0.0.2:8080/x", false},
      {&local, "http://127.0.0.1:8081/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule->Allows(c.url), c.allowed) << c.url;
  EXPECT_TRUE(UrlRule::Any().Allows("http://anything.example:1/x"));
  EXPECT_FALSE(UrlRule::Any().Allows("gopher://anything.example/x"));
  std::string why;
  EXPECT_FALSE(https.Allows("https://evil.example:9/p?token=SECRET", &why));
  EXPECT_EQ(why.find("SECRET"), std::string::npos);
  EXPECT_NE(why.find("https://evil.example:9"), std::string::npos);
}

// The rule a client builds from the one URL it is configured with: that origin and no other,
// with plain http only when the URL itself is plain http.
TEST(UrlRuleTest, SameOriginTakesTheSchemeHostAndPortOfItsUrlOnly) {
  struct Case {
    const char* configured;
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://svc.example/v26/report", "https://svc.example/v26/report-moved?a=b", true},
      {"https://svc.example/v26/report", "https://SVC.example:443/x", true},
      {"https://svc.example/v26/report", "http://svc.example/x", false},
      {"https://svc.example/v26/report", "http://svc.example:443/x", false},
      {"https://svc.example/v26/report", "https://svc.example:8443/x", false},
      {"https://svc.example/v26/report", "https://other.example/x", false},
      {"https://svc.example/v26/report", "https://svc.example@other.example/x", false},
      {"https://127.0.0.1:8443/lookup", "https://127.0.0.1:8443/lookup?bundleId=x", true},
      {"https://127.0.0.1:8443/lookup", "https://127.0.0.1:8444/lookup", false},
      {"https://127.0.0.1:8443/lookup", "http://127.0.0.1:8443/lookup", false},
      {"https://127.0.0.1:8443/lookup", "https://127.0.0.1/lookup", false},
      {"https://127.0.0.1:8443/lookup", "https://localhost:8443/lookup", false},
      {"http://127.0.0.1:8080/s/", "http://127.0.0.1:8080/s/login/", true},
      {"http://127.0.0.1:8080/s/", "https://127.0.0.1:8080/s/login/", true},
      {"http://127.0.0.1:8080/s/", "http://127.0.0.1:8081/s/login/", false},
      {"http://127.0.0.1:8080/s/", "http://127.0.0.2:8080/s/login/", false},
      {"http://svc.example/", "http://svc.example:80/x", true},
      {"http://svc.example/", "https://svc.example/x", false},  // another port: 443
      {"https://[::1]:8443/x", "https://[::1]:8443/y", true},
      {"https://[::1]:8443/x", "https://[::1]:8444/y", false},
      {"ftp://svc.example/", "ftp://svc.example/x", false},
      {"svc.example/x", "https://svc.example/x", false},
      {"", "https://svc.example/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlRule::SameOrigin(c.configured).Allows(c.url), c.allowed) << c.configured << " -> " << c.url;
  }
  EXPECT_FALSE(UrlRule::SameOrigin("https://svc.example/").IsAny());
  EXPECT_FALSE(UrlRule::SameOrigin("http://svc.example/").IsAny());
}

}  // namespace
}  // namespace host::net
