// The signed request against the loopback ad service: the base parameters and the signature
// the service recomputes, the session carried into the next request, the envelope and its
// failures (API error, HTTP error status, non-JSON body, dropped connection), the registry,
// cancelling and logging without secrets.
#include <gtest/gtest.h>

#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/net/HttpError.h"
#include "tests/peers/AdServicePeer.h"
#include "tests/peers/HttpPeer.h"
#include "tests/vuz/Velmora/SDK/VelmoraTestEnv.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

namespace {

using host::Value;
using testpeers::AdServicePeer;
using testpeers::PeerReply;
using velmoratest::kSecret;
using velmoratest::kToken;

// Keeps count of how a request ended, so a test can tell one callback from several. The request
// gets a bare pointer to it, so a recorder has to outlive the request it listens to or see that
// request cancelled first.
struct Recorder : VLAPIRequestDelegate {
  int loaded = 0, succeeded = 0, failed = 0;
  Value payload;
  host::ErrorPtr error;
  void requestDidFinishLoading(VLAPIRequest&) override { ++loaded; }
  void requestDidSucceedWithResponse(VLAPIRequest&, const Value& p) override {
    ++succeeded;
    payload = p;
  }
  void requestDidFailWithError(VLAPIRequest&, const host::ErrorPtr& e) override {
    ++failed;
    error = e;
  }
  // The loaded count is left out on purpose: the end of loading is not yet an outcome, which comes
  // as either success or failure.
  bool done() const { return succeeded + failed > 0; }
};

// A request of the content endpoint with a scripted placement, for envelope tests.
class ProbeRequest : public VLAPIRequest {
 public:
  // The placement is filled in after construction, which works because parameters are not built
  // until the request is signed. A request is listed in the registry from here on, before it is
  // sent, so one that is never sent must be cancelled to leave it.
  static std::shared_ptr<ProbeRequest> Make(std::string placement) {
    auto r = Create<ProbeRequest>(kToken, kSecret);
    r->placement_ = std::move(placement);
    return r;
  }
  // Asks for the base on each call, so the probe follows the service address set by the fixture.
  // The base comes without a trailing slash, hence the leading one here.
  std::string urlPath() override { return velmora::ApiBaseUrl() + "/v3/publisher/content/"; }
  // Counts before passing the bytes on, so the figure covers what the network layer delivered even
  // if the base class then drops it.
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override {
    received += size;
    VLAPIRequest::DidReceiveData(task, data, size);
  }
  uint64_t received = 0;  // body bytes handed to the request
  // Token and gid clash with base parameters deliberately: the base values must win, which the
  // signing test checks. Only placement_id is really added.
  host::ValueDictionary additionalParameters() override {
    return {{"placement_id", Value(placement_)}, {"token", Value("overwritten")}, {"gid", Value("x")}};
  }

 protected:
  using VLAPIRequest::VLAPIRequest;

 private:
  // Create builds the object from within the base class and needs access to the protected
  // constructor.
  friend class VLAPIRequest;
  std::string placement_;
};

class VLAPIRequestTest : public velmoratest::VelmoraEnv {
 protected:
  // The peer is a member and so already exists here, with its address and certificate file known.
  // Each test has its own fixture, so the list of calls and the placement replies start out empty.
  void SetUp() override {
    VelmoraEnv::SetUp();
    UseService(peer_.BaseUrl(), peer_.caFile());
  }
  // Sends a probe for the placement and runs the loop until the recorder hears how it ended;
  // the request, kept for what the test reads of it after, or null when it never ended.
  std::shared_ptr<ProbeRequest> SendAndWait(const std::string& placement, Recorder& recorder,
                                            double ms = 10000) {
    auto request = ProbeRequest::Make(placement);
    request->setDelegate(&recorder);
    request->send();
    // Null means the time ran out, which is why callers assert on the result before reading the
    // recorder. Otherwise the returned pointer keeps the request readable after it has left the
    // registry.
    return RunUntil([&] { return recorder.done(); }, ms) ? request : nullptr;
  }

  // Built with the same token and secret as the probes, so the service can compute the signature
  // for itself.
  AdServicePeer peer_{kToken, kSecret};
};

TEST_F(VLAPIRequestTest, SignedParametersAreAcceptedAndFrozen) {
  auto request = ProbeRequest::Make("main_menu");
  const host::ValueDictionary params = request->signedParameters();
  // The probe's own token and gid fall on names already present and add no entries; placement_id
  // is part of the count.
  EXPECT_EQ(params.size(), 17u);
  for (const char* key : AdServicePeer::kBaseParameters) EXPECT_TRUE(params.contains(key)) << key;
  EXPECT_EQ(params.get("token"), Value(kToken));
  EXPECT_EQ(params.get("gid"), Value(VLGID()));
  EXPECT_EQ(params.get("session"), Value(""));
  EXPECT_EQ(params.get("sdk-ios"), Value("1.12.1"));
  EXPECT_EQ(params.get("app_version"), Value("NA"));
  // The hashed text is token, two colons, gid, nonce and secret, with single colons between the
  // last three. The nonce is read from the same dictionary, since any other nonce would give
  // another signature.
  EXPECT_EQ(params.get("signature"),
            Value(AdServicePeer::Sha1Base64Url(std::string(kToken) + "::" + VLGID() + ":" +
                                               params.get("nonce").asString() + ":" + kSecret)));
  const std::string url = request->URL();
  // Asking twice must not sign anew: a fresh nonce would change the URL and the signature between
  // what was inspected and what is sent.
  EXPECT_EQ(request->URL(), url);
  EXPECT_EQ(url.find(kSecret), std::string::npos);
  auto other = ProbeRequest::Make("main_menu");
  EXPECT_NE(other->signedParameters().get("nonce"), params.get("nonce"));
  EXPECT_NE(other->signedParameters().get("signature"), params.get("signature"));
  // Never sent, so it would stay in the registry and break the check for an empty one at the end
  // of this test.
  other->cancel();

  Recorder recorder;
  request->setDelegate(&recorder);
  peer_.SetPlacementReply("main_menu", PeerReply::Text(200, AdServicePeer::Envelope("{\"frame\":\"x\"}")));
  request->send();
  request->send();  // a second send sends nothing
  ASSERT_TRUE(RunUntil([&] { return recorder.done(); }));
  // Covers the double send above and guards the index into the calls below.
  ASSERT_EQ(peer_.Calls().size(), 1u);
  EXPECT_TRUE(peer_.Calls()[0].signatureValid);
  EXPECT_EQ(recorder.succeeded, 1);
  EXPECT_EQ(recorder.loaded, 1);
  EXPECT_EQ(recorder.payload["frame"], Value("x"));
  EXPECT_TRUE(VLAPIRequest::allRequests().empty());
}

TEST_F(VLAPIRequestTest, LandscapeSwapsTheFrame) {
  // A frame of 320 by 460 with orientation 4 has to go out as width 460 and height 320. The
  // missing idiom is sent as 0 instead of being left out.
  VLSetEnvironmentProvider([] {
    VLEnvironment env;
    env.frameWidth = 320;
    env.frameHeight = 460;
    env.statusBarOrientation = 4;
    env.idiom = std::nullopt;
    env.bundleVersion = "2.1";
    return env;
  });
  const auto params = ProbeRequest::Make("p")->signedParameters();
  EXPECT_EQ(params.get("width"), Value(460.0));
  EXPECT_EQ(params.get("height"), Value(320.0));
  EXPECT_EQ(params.get("idiom"), Value(0));
  EXPECT_EQ(params.get("app_version"), Value("2.1"));
}

TEST_F(VLAPIRequestTest, FailuresOfTheEnvelope) {
  struct Case {
    const char* placement;
    PeerReply reply;
    bool succeeds;
    // Read for successful cases alone; a success may still carry a null payload.
    bool payloadNull;
  };
  // A null error counts as no error, while a real one fails the request even at status 200 with a
  // response beside it. Status 500 fails despite a well-formed envelope, and valid JSON that is
  // not an object, such as [1,2], fails like HTML does.
  const std::vector<Case> cases = {
      {"error", PeerReply::Text(200, R"({"error":"bad token","response":{"a":1}})"), false, false},
      {"nullerror", PeerReply::Text(200, R"({"error":null,"response":{"a":1}})"), true, false},
      {"noresponse", PeerReply::Text(200, R"({"error":null,"response":null})"), true, true},
      {"status500", PeerReply::Text(500, R"({"error":null,"response":{"a":1}})"), false, false},
      {"notjson", PeerReply::Text(200, "<html>oops</html>"), false, false},
      {"array", PeerReply::Text(200, "[1,2]"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placement);
    peer_.SetPlacementReply(c.placement, c.reply);
    Recorder recorder;
    const auto request = SendAndWait(c.placement, recorder);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(recorder.succeeded, c.succeeds ? 1 : 0);
    if (c.succeeds) {
      EXPECT_EQ(recorder.payload.isNull(), c.payloadNull);
    } else {
      ASSERT_NE(recorder.error, nullptr);
      // All failures found in the reply share one domain and code 0, so a delegate cannot tell
      // them apart by code.
      EXPECT_EQ(recorder.error->domain(), "VelmoraSDK");
      EXPECT_EQ(recorder.error->code(), 0);
    }
  }
  // A dropped connection hands over the connection's own error.
  peer_.SetPlacementReply("drop", PeerReply::Drop());
  Recorder recorder;
  const auto request = SendAndWait("drop", recorder);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(recorder.failed, 1);
  ASSERT_NE(recorder.error, nullptr);
  // Transport errors are passed through as they are, not wrapped in the SDK's own domain.
  EXPECT_NE(recorder.error->domain(), "VelmoraSDK");
  EXPECT_TRUE(VLAPIRequest::allRequests().empty());
}

TEST_F(VLAPIRequestTest, RegistryCancellingAndHashCodes) {
  Recorder a, b;
  auto r1 = ProbeRequest::Make("1");
  auto r2 = ProbeRequest::Make("2");
  auto r3 = ProbeRequest::Make("3");
  r1->setDelegate(&a);
  r2->setDelegate(&a);
  r3->setDelegate(&b);
  r3->setHashCode(42);
  EXPECT_EQ(VLAPIRequest::allRequests().size(), 3u);
  // A null delegate matches none of these requests and must not be taken to mean all of them.
  VLAPIRequest::cancelAllRequestsWithDelegate(nullptr);
  EXPECT_EQ(VLAPIRequest::allRequests().size(), 3u);
  // Takes out both requests that share this delegate and leaves the third, which reports to
  // another.
  VLAPIRequest::cancelAllRequestsWithDelegate(&a);
  EXPECT_EQ(VLAPIRequest::allRequests().size(), 1u);
  EXPECT_EQ(VLAPIRequest::requestWithHashCode(42), r3);
  EXPECT_EQ(VLAPIRequest::requestWithHashCode(7), nullptr);
  EXPECT_TRUE(VLAPIRequest::cancelRequestWithHashCode(42));
  // The first cancel removed the request from the registry, so the same code now finds nothing and
  // the answer is false.
  EXPECT_FALSE(VLAPIRequest::cancelRequestWithHashCode(42));
  EXPECT_TRUE(VLAPIRequest::allRequests().empty());
  EXPECT_EQ(a.succeeded + a.failed + b.succeeded + b.failed, 0);  // cancelling tells nobody

  // A request nobody holds lives until it finishes.
  Recorder c;
  // The delay lets the block below end, and the local pointer go, before the reply arrives.
  peer_.SetPlacementReply("held", PeerReply::Text(200, AdServicePeer::Envelope("{}")).WithDelay(50));
  {
    auto r = ProbeRequest::Make("held");
    r->setDelegate(&c);
    r->send();
  }
  ASSERT_TRUE(RunUntil([&] { return c.done(); }));
  EXPECT_EQ(c.succeeded, 1);
}

TEST_F(VLAPIRequestTest, SessionLivesInMemoryAndOnThePasteboard) {
  // This first read finds no pasteboard and remembers the empty session, which is what makes the
  // next check hold.
  EXPECT_EQ(VLAPIRequest::session(), "");
  // Once read as empty, a pasteboard appearing later is not looked at.
  host::Pasteboard::Named(VLAPIRequest::kSessionPasteboard, true)->setString("elsewhere");
  EXPECT_EQ(VLAPIRequest::session(), "");
  VLAPIRequest::setSession("abc");
  EXPECT_EQ(host::Pasteboard::Named(VLAPIRequest::kSessionPasteboard, false)->string(), "abc");
  // Drops the copy in memory, so the next read has to go to the pasteboard. It finds "abc" because
  // setSession replaced "elsewhere" there.
  VLAPIRequest::ResetForTesting();
  EXPECT_EQ(VLAPIRequest::session(), "abc");  // read back from the pasteboard
  // Clearing the session leaves the pasteboard in place with an empty string; the lookup on the
  // next line does not create one.
  VLAPIRequest::setSession(std::nullopt);
  EXPECT_EQ(host::Pasteboard::Named(VLAPIRequest::kSessionPasteboard, false)->string(), "");
}

TEST_F(VLAPIRequestTest, LogsMaskTokenAndSignatureAndNeverShowTheSecret) {
  // Has to exist before the request is sent, or the sending line would be missed.
  host::CaptureLog log;
  peer_.SetPlacementReply("log", PeerReply::Text(200, AdServicePeer::Envelope("{}")));
  Recorder recorder;
  const auto request = SendAndWait("log", recorder);
  ASSERT_NE(request, nullptr);
  const std::string text = log.text();
  // These positive checks give the later ones their meaning: in an empty log the token and the
  // secret would be absent as well.
  EXPECT_NE(text.find("[Velmora-1.12.1] Sending request: "), std::string::npos);
  EXPECT_NE(text.find("token=********"), std::string::npos);
  EXPECT_NE(text.find("signature=********"), std::string::npos);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  EXPECT_EQ(text.find(kSecret), std::string::npos);
  EXPECT_EQ(text.find(request->signedParameters().get("signature").asString()), std::string::npos);
}

TEST_F(VLAPIRequestTest, RepliesPastTheLimitEndTheRequestBeforeTheyAreBuffered) {
  constexpr uint64_t kLimit = VLAPIRequest::kMaxReplyBytes;
  struct Case {
    const char* placement;
    PeerReply reply;
  };
  // The last body is a well-formed envelope, so nothing but its size can fail it: 31 bytes before
  // the text and 3 after it put it 34 bytes over the limit.
  const Case cases[] = {
      {"endless", PeerReply::Endless()},
      {"hundredmegabytes", PeerReply::LyingLength(100ull * 1000 * 1000, 100ull * 1000 * 1000)},
      {"announcedsmall", PeerReply::Endless(kLimit + 1)},
      {"onepast",
       PeerReply::Text(200, "{\"error\":null,\"response\":{\"a\":\"" + std::string(kLimit, 'a') + "\"}}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    peer_.SetPlacementReply(c.placement, c.reply);
    Recorder recorder;
    // Waits up to 30 seconds instead of the default 10, since these replies can run to the full
    // limit before they are cut off.
    const auto request = SendAndWait(c.placement, recorder, 30000);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(recorder.failed, 1);
    ASSERT_NE(recorder.error, nullptr);
    EXPECT_EQ(recorder.error->domain(), host::net::kHttpErrorDomain);
    EXPECT_EQ(recorder.error->code(), host::net::kHttpErrorBodyTooLarge);
    // Data that would cross the limit must be stopped before it reaches the request, so the count
    // may equal the limit but not pass it.
    EXPECT_LE(request->received, kLimit);
  }
  EXPECT_TRUE(VLAPIRequest::allRequests().empty());
}

TEST_F(VLAPIRequestTest, RedirectsStayOnTheApiHostOverHttps) {
  testpeers::HttpPeer plain;
  testpeers::HttpPeer otherHost(testpeers::HttpPeer::Options{.tls = true, .address = "127.0.0.2"});
  testpeers::HttpPeer otherPort(testpeers::HttpPeer::Options{.tls = true});
  // Each target would answer with a good envelope, so a redirect followed by mistake would show up
  // as a success and as a counted request.
  for (testpeers::HttpPeer* p : {&plain, &otherHost, &otherPort})
    p->Route("GET", "/v3/publisher/content/", PeerReply::Text(200, AdServicePeer::Envelope("{}")));
  const std::string port = std::to_string(peer_.http().port());
  struct Case {
    const char* placement;
    std::string location;
    // Null where no separate peer listens at the location, so there is no request count to check.
    testpeers::HttpPeer* target;
  };
  // The same host and port with a plain scheme, another address, and the same scheme on another
  // port are tried separately, so scheme, host and port all have to match. Two locations carry the
  // token or the secret to show that the refusal is logged without them.
  const Case cases[] = {
      {"plainhttp", plain.Url("/v3/publisher/content/?token=") + kToken, &plain},
      {"plainsameport", "http://127.0.0.1:" + port + "/v3/publisher/content/", nullptr},
      {"otherhost", otherHost.Url("/v3/publisher/content/?secret=") + kSecret, &otherHost},
      {"otherport", otherPort.Url("/v3/publisher/content/"), &otherPort},
      {"otherscheme", "ftp://127.0.0.1:" + port + "/v3/publisher/content/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    peer_.SetPlacementReply(c.placement, PeerReply::Redirect(c.location));
    host::CaptureLog log;
    Recorder recorder;
    const auto request = SendAndWait(c.placement, recorder);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(recorder.failed, 1);
    ASSERT_NE(recorder.error, nullptr);
    EXPECT_EQ(recorder.error->code(), host::net::kHttpErrorUrlRefused);
    if (c.target != nullptr) {
      EXPECT_EQ(c.target->RequestCount(), 0u);
    }
    EXPECT_TRUE(log.Contains("redirect refused")) << log.text();
    EXPECT_EQ(log.text().find(kToken), std::string::npos);
    EXPECT_EQ(log.text().find(kSecret), std::string::npos);
  }
  // A redirect on the API's own host is followed.
  peer_.SetPlacementReply("samehost", PeerReply::Redirect("/v3/moved/"));
  // The relative location resolves against the API's own address, so scheme, host and port stay
  // the same and the request carries on to its envelope.
  peer_.http().Route("GET", "/v3/moved/", PeerReply::Text(200, AdServicePeer::Envelope("{\"ok\":1}")));
  Recorder recorder;
  const auto request = SendAndWait("samehost", recorder);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(recorder.succeeded, 1);
}

TEST_F(VLAPIRequestTest, TheServicesErrorTextIsLoggedMasked) {
  // Not the signature of the request being sent, so it can be masked only by recognising the form
  // around it, not by comparing it with the request's own value.
  const std::string sig = "Zm9vYmFyYmF6cXV4cXV1eHF1dXhx";
  // Each entry is raw JSON pasted in as the value of "error": strings, an object and an array.
  // Between them they vary the separator, from "token=" and "signature: " to a spaced " = " ending
  // in a semicolon, and one names the secret with no separator at all.
  const std::vector<std::string> errors = {
      std::string("\"token=") + kToken + " is not known\"",
      std::string("{\"token\":\"") + kToken + "\",\"signature\":\"" + sig + "\"}",
      std::string("\"the secret ") + kSecret + " does not match\"",
      "\"expected signature: " + sig + "\"",
      "[\"signature = " + sig + ";\"]",
  };
  int n = 0;
  for (const std::string& error : errors) {
    SCOPED_TRACE(error);
    const std::string placement = "masked" + std::to_string(n++);
    peer_.SetPlacementReply(placement, PeerReply::Text(200, "{\"error\":" + error + ",\"response\":null}"));
    host::CaptureLog log;
    Recorder recorder;
    const auto request = SendAndWait(placement, recorder);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(recorder.failed, 1);
    const std::string text = log.text();
    // Shows that the error was logged in the first place, so the absences below come from masking
    // and not from silence.
    EXPECT_NE(text.find("Error response: "), std::string::npos) << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << text;
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_EQ(text.find(sig), std::string::npos) << text;
  }
}

TEST_F(VLAPIRequestTest, PlainHttpBaseBecomesHttpsUnlessAllowed) {
  // The trailing slash is dropped along with the change of scheme. With plain HTTP allowed the
  // scheme stays, but the slash still goes.
  host::Settings::Current().Set(velmora::kApiBaseUrlSetting, "http://api.example.test/");
  EXPECT_EQ(velmora::ApiBaseUrl(), "https://api.example.test");
  host::Settings::Current().Set(velmora::kAllowPlainHttpSetting, "1");
  EXPECT_EQ(velmora::ApiBaseUrl(), "http://api.example.test");
}

TEST(VLCommonTest, UrlHostsAndSuffixes) {
  struct Case {
    const char* url;
    const char* host;
  };
  // User name and port are cut off and the host is lowercased. A question mark ends the host even
  // with no slash before it, so a name in the query cannot pass for the host. An IPv6 address
  // keeps its brackets, and text without a scheme gives an empty host.
  for (const Case& c : std::vector<Case>{{"https://User@Apps.Store.Example:443/x?y#z", "apps.store.example"},
                                         {"http://a.b/c", "a.b"},
                                         {"vl://dismiss?x=1", "dismiss"},
                                         {"https://evil.example?apps.store.example", "evil.example"},
                                         {"no scheme", ""},
                                         {"https://[::1]:80/", "[::1]"}}) {
    EXPECT_EQ(velmora::HostOfUrl(c.url), c.host) << c.url;
  }
  EXPECT_TRUE(velmora::HostMatchesSuffix("shop.apps.store.example", "apps.store.example"));
  EXPECT_TRUE(velmora::HostMatchesSuffix("APPS.store.example", "apps.store.example"));
  // The text does end in the suffix, but a match must begin at a dot or cover the whole host.
  EXPECT_FALSE(velmora::HostMatchesSuffix("evilapps.store.example", "apps.store.example"));
  EXPECT_FALSE(velmora::HostMatchesSuffix("", "apps.store.example"));
  EXPECT_EQ(
      VLCreateError(3)->localizedDescription(),
      "The content you requested has been dismissed because Velmora was not able to load content data.");
  // Null gives no string at all, which callers can tell apart from an empty one.
  EXPECT_EQ(VLAgnosticStringValue(Value()), std::nullopt);
  EXPECT_EQ(VLAgnosticStringValue(Value(5)), "5");
}

}  // namespace
