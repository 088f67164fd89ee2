// FBRequestConnection against the loopback Graph peer: exact URLs and bodies, batches with
// attachments, reply splitting and checking, session repair, cache identities, piggybacks,
// cancellation and misuse.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestBody.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"
#include "tests/peers/SocialGraphPeer.h"

using namespace fbsdk;
using testpeers::SocialGraphPeer;

namespace {

// Holds what a handler received. The flag is what Wait polls, while the count exposes a handler
// that runs twice; result and error are those of the latest call.
struct Outcome {
  bool called = false;
  int calls = 0;
  FBGraphValue result;
  host::ErrorPtr error;
};

// The returned handler keeps a reference to the Outcome, which must therefore outlive any call the
// connection may still make.
FBRequestHandler Record(Outcome& o) {
  return [&o](const FBRequestConnectionPtr&, const FBGraphValue& result, const host::ErrorPtr& error) {
    o.called = true;
    ++o.calls;
    o.result = result;
    o.error = error;
  };
}

// Runs a loopback Graph peer, points the client at it and opens one session whose token the peer
// knows.
class FBRequestConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client must be pointed at the peer before a test starts a request, and the CA file lets
    // it accept the peer's certificate.
    env.UsePeer(peer.baseUrl(), peer.caFile());
    FBSession::setDefaultAppID(peer.appID());
    peer.AddToken("USER-TOKEN");
    // The refresh date is now, so this session does not ask for a token extension and tests see
    // just the requests they add. The piggyback tests open their own sessions with a date two days
    // back.
    session = OpenSession("USER-TOKEN", FBLoginTypeNativeApp, FBUtility::now());
  }

  // The null cache keeps these sessions' tokens out of the default cache, which one test fills on
  // purpose. The token itself is valid for 30 days, so the refresh date alone decides whether an
  // extension is due.
  FBSessionPtr OpenSession(const std::string& token, FBLoginType type, double refreshDate) {
    FBSessionPtr s = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                              FBSessionTokenCachingStrategy::nullCacheInstance());
    s->openFromAccessTokenData(std::make_shared<FBAccessTokenData>(
                                   token, std::nullopt, FBUtility::now() + 86400 * 30, type, refreshDate),
                               nullptr);
    return s;
  }

  // Runs the loop until all the given handlers have been called. The result is false if that does
  // not happen in time, so callers assert it before they read the outcomes.
  bool Wait(const std::vector<Outcome*>& outcomes) {
    return socialtest::RunUntil([&] {
      for (Outcome* o : outcomes)
        if (!o->called) return false;
      return true;
    });
  }

  // Members are destroyed in reverse order: the session goes first, then the environment, and the
  // peer last.
  SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  FBSessionPtr session;
};

}  // namespace

TEST_F(FBRequestConnectionTest, ExactURLsOfSingleRequests) {
  const std::string base = peer.baseUrl();
  // The query is built in a fixed order: migration_bundle, the request's own parameters, format,
  // sdk, then the session's token. The rows also show that "post" is sent as "POST", a space
  // becomes %20, a REST method goes under /method/, and bytes such as the picture stay out of the
  // URL.
  const struct {
    FBRequestPtr request;
    const char* method;
    std::string url;
  } cases[] = {
      {FBRequest::initWithSession(session, "me"), "GET",
       base + "/me?migration_bundle=fbsdk%3A20130120&format=json&sdk=ios&access_token=USER-TOKEN"},
      {FBRequest::initWithSession(nullptr, "4242/activities", FBParameters{{"event", std::string("A B")}},
                                  "post"),
       "POST", base + "/4242/activities?migration_bundle=fbsdk%3A20130120&event=A%20B&format=json&sdk=ios"},
      {FBRequest::initWithSessionRestMethod(session, "auth.extendSSOAccessToken", {}, "GET"), "GET",
       base + "/method/"
              "auth.extendSSOAccessToken?migration_bundle=fbsdk%3A20130120&format=json&sdk=ios&access_token="
              "USER-TOKEN"},
      {FBRequest::initWithSession(nullptr, "me/photos", FBParameters{{"picture", host::Bytes{1, 2}}}, "POST"),
       "POST", base + "/me/photos?migration_bundle=fbsdk%3A20130120&format=json&sdk=ios"},
  };
  for (const auto& c : cases) {
    FBRequestConnectionPtr connection = FBRequestConnection::init();
    connection->addRequest(c.request, nullptr);
    // urlRequest() builds the request without sending it, so these checks need no reply from the
    // peer.
    const host::net::HttpRequest http = connection->urlRequest();
    EXPECT_EQ(http.url, c.url);
    EXPECT_EQ(http.method, c.method);
    EXPECT_EQ(http.headers.Get("User-Agent"), "FBiOSSDK.3.2.0.0");
    EXPECT_EQ(http.headers.Get("Content-Type"), FBRequestBody::mimeContentType());
    EXPECT_EQ(http.timeoutSeconds, 180.0);
  }
  // A GET carries no body; the POST with a string parameter carries it as a form value too.
  FBRequestConnectionPtr get = FBRequestConnection::init();
  get->addRequest(FBRequest::initWithSession(session, "me"), nullptr);
  EXPECT_TRUE(get->urlRequest().body.empty());
  FBRequestConnectionPtr post = FBRequestConnection::init();
  // The same request object already went into a connection in the loop above; adding it to a
  // second one is allowed.
  post->addRequest(cases[1].request, nullptr);
  const host::net::HttpRequest posted = post->urlRequest();
  const std::string body(posted.body.begin(), posted.body.end());
  EXPECT_NE(body.find("name=\"event\"\r\n\r\nA B\r\n"), std::string::npos);
}

TEST_F(FBRequestConnectionTest, SingleGraphCallReachesThePeerWithItsChecks) {
  Outcome me;
  FBRequest::initWithSession(session, "me")->startWithCompletionHandler(Record(me));
  ASSERT_TRUE(Wait({&me}));
  EXPECT_FALSE(me.error);
  // The object is asserted first, since the typed FBGraphUser view below is built on it.
  ASSERT_TRUE(me.result.object());
  EXPECT_EQ(FBGraphUser(me.result.object()).first_name(), "Ada");
  EXPECT_TRUE(peer.Violations().empty());
  const auto requests = peer.Requests();
  // Exactly one request also shows that no token extension travelled along.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/me?migration_bundle=fbsdk%3A20130120&format=json&sdk=ios&access_token=USER-TOKEN");
  EXPECT_EQ(requests[0].Header("User-Agent"), "FBiOSSDK.3.2.0.0");
}

// Several requests on one connection become a single POST to "/", with one form part for the app
// ID, one for the batch as JSON and one for each attachment. The reply is split again so that each
// handler gets its own result.
TEST_F(FBRequestConnectionTest, BatchWithAnImageSendsFileZeroAndSplitsResults) {
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  Outcome me, permissions, photo;
  auto image = std::make_shared<host::ui::Image>(3, 2, 0x336699ffu);
  // The third argument names the request inside the batch, where it appears as "name":"me".
  connection->addRequest(FBRequest::initWithSession(session, "me"), Record(me), "me");
  connection->addRequest(FBRequest::initWithSession(session, "me/permissions"), Record(permissions));
  connection->addRequest(
      FBRequest::initWithSession(session, "me/photos", FBParameters{{"picture", image}}, "POST"),
      Record(photo));
  connection->start();
  ASSERT_TRUE(Wait({&me, &permissions, &photo}));
  EXPECT_EQ(me.result.object()->stringForKey("id"), "100001");
  ASSERT_TRUE(permissions.result.object());
  // The nested results arrive as graph values too, here an object whose "data" is an array.
  EXPECT_TRUE(permissions.result.object()->objectForKey("data").array());
  EXPECT_TRUE(photo.error);  // the peer has no photo route: its own 404 result
  EXPECT_FALSE(me.error);
  const auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/");
  auto parts = testpeers::ParseMultipart(requests[0].body, SocialGraphPeer::kBoundary);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].name, "batch_app_id");
  EXPECT_EQ((*parts)[0].data, "4242");
  EXPECT_EQ((*parts)[1].name, "batch");
  // The JSON entry refers to its attachment by part name, so "file0" here must match the name of
  // the third part below.
  EXPECT_NE((*parts)[1].data.find("\"attached_files\":\"file0\""), std::string::npos);
  EXPECT_NE((*parts)[1].data.find("\"name\":\"me\""), std::string::npos);
  EXPECT_EQ((*parts)[2].name, "file0");
  EXPECT_EQ((*parts)[2].filename, "file0");
  EXPECT_EQ((*parts)[2].contentType, "image/png");
  const host::Bytes png = image->EncodePng();
  EXPECT_EQ((*parts)[2].data, std::string(png.begin(), png.end()));
  // 46 bytes are the final delimiter line: 2 for the line break, 2 for the dashes, 40 for the
  // boundary and 2 for the last line break. The body stops there, without a closing delimiter.
  EXPECT_EQ(requests[0].body.substr(requests[0].body.size() - 46),
            "\r\n--" + std::string(SocialGraphPeer::kBoundary) + "\r\n");
}

TEST_F(FBRequestConnectionTest, BatchReplyShapes) {
  // With one result too few, no result can be matched to its request, so all three fail. A null
  // second result is no error but leaves that handler with a null value, and a 400 in the second
  // place fails that request alone.
  const struct {
    SocialGraphPeer::BatchMode mode;
    int64_t firstCode, secondCode, thirdCode;  // 0: no error
    bool secondResult;
  } cases[] = {
      {SocialGraphPeer::BatchMode::kNormal, 0, 0, 0, true},
      {SocialGraphPeer::BatchMode::kOneShort, FBErrorProtocolMismatch, FBErrorProtocolMismatch,
       FBErrorProtocolMismatch, false},
      {SocialGraphPeer::BatchMode::kNullSecond, 0, 0, 0, false},
      {SocialGraphPeer::BatchMode::k400Second, 0, FBErrorHTTPError, 0, false},
  };
  for (const auto& c : cases) {
    peer.SetBatchMode(c.mode);
    FBRequestConnectionPtr connection = FBRequestConnection::init();
    // Fresh outcomes on each pass, so the call counts below start from zero.
    Outcome o[3];
    for (int i = 0; i < 3; ++i)
      connection->addRequest(FBRequest::initWithSession(session, "me"), Record(o[i]));
    connection->start();
    ASSERT_TRUE(Wait({&o[0], &o[1], &o[2]}));
    const int64_t expected[] = {c.firstCode, c.secondCode, c.thirdCode};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(o[i].calls, 1);
      // A handler without an error counts as 0, which lets one comparison cover success and
      // failure.
      EXPECT_EQ(o[i].error ? o[i].error->code() : 0, expected[i]) << static_cast<int>(c.mode) << " #" << i;
    }
    EXPECT_EQ(!o[1].result.isNull(), c.secondResult) << static_cast<int>(c.mode);
    if (c.mode == SocialGraphPeer::BatchMode::k400Second) {
      // The failed element is kept whole under the parsed-response key, with its own code and
      // body, so a caller sees 400 although the batch had an HTTP reply of its own.
      const host::Value parsed = o[1].error->userInfo().get(FBErrorParsedJSONResponseKey);
      EXPECT_EQ(parsed["code"].intValue(), 400);
      EXPECT_TRUE(parsed["body"]["error"].isDictionary());  // the body was parsed
      EXPECT_EQ(o[1].error->userInfo().get(FBErrorHTTPStatusCodeKey).intValue(), 400);
    }
  }
}

TEST_F(FBRequestConnectionTest, SingleRepliesOfEveryShape) {
  // HTTP 400 with a Graph error: code 5 whose parsed reply is the one element.
  peer.ScriptError("me", 100, 0, 400);
  Outcome failed;
  FBRequest::initWithSession(session, "me")->startWithCompletionHandler(Record(failed));
  ASSERT_TRUE(Wait({&failed}));
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code(), FBErrorHTTPError);
  EXPECT_EQ(failed.error->userInfo().get(FBErrorParsedJSONResponseKey)["code"].intValue(), 400);
  EXPECT_EQ(session->state(), FBSessionStateOpen);  // not a session error

  // Plain text is wrapped, not failed.
  Outcome text;
  FBRequest::initWithSession(session, "text")->startWithCompletionHandler(Record(text));
  ASSERT_TRUE(Wait({&text}));
  EXPECT_FALSE(text.error);
  // The object is asserted before it is used, because the text is found under a key of the
  // wrapping object and not as a plain string.
  ASSERT_TRUE(text.result.object());
  EXPECT_EQ(text.result.object()->stringForKey("FACEBOOK_NON_JSON_RESULT"), "plain words, not JSON");

  // An image reply is code 6.
  Outcome image;
  FBRequest::initWithSession(session, "picture")->startWithCompletionHandler(Record(image));
  ASSERT_TRUE(Wait({&image}));
  ASSERT_TRUE(image.error);
  EXPECT_EQ(image.error->code(), FBErrorNonTextMimeTypeReturned);

  // Permission errors (200) leave a non-system session open.
  peer.ScriptError("me", 200, 0, 403);
  Outcome permission;
  FBRequest::initWithSession(session, "me")->startWithCompletionHandler(Record(permission));
  ASSERT_TRUE(Wait({&permission}));
  EXPECT_EQ(FBErrorUtility::fberrorCategory(permission.error.get()), FBErrorCategoryPermissions);
  EXPECT_TRUE(session->isOpen());
}

TEST_F(FBRequestConnectionTest, InvalidTokenClosesTheSessionBeforeTheHandler) {
  // The fixture's session uses the null cache, so its token is put into the default cache by hand.
  // FBSession::init() then finds it and starts out in the token-loaded state.
  FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(*session->accessTokenData());
  peer.ExpireToken("USER-TOKEN", 460);
  FBSessionPtr cached = FBSession::init();
  ASSERT_EQ(cached->state(), FBSessionStateCreatedTokenLoaded);
  // The loaded token is enough to open the session, so no login takes place.
  cached->openWithCompletionHandler(nullptr);
  Outcome o;
  // Starts at a state other than the expected one. The handler records the state itself, because
  // looking after the wait could not show whether the session was closed before or after the
  // handler ran.
  FBSessionState stateInHandler = FBSessionStateCreated;
  FBRequest::initWithSession(cached, "me")
      ->startWithCompletionHandler(
          [&](const FBRequestConnectionPtr&, const FBGraphValue& result, const host::ErrorPtr& error) {
            stateInHandler = cached->state();
            o.called = true;
            o.error = error;
            o.result = result;
          });
  ASSERT_TRUE(Wait({&o}));
  EXPECT_EQ(stateInHandler, FBSessionStateClosed);
  EXPECT_FALSE(cached->accessTokenData());
  // Closing on an invalid token also empties the cache; otherwise the next session would load the
  // same dead token.
  EXPECT_FALSE(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData());
  EXPECT_EQ(FBErrorUtility::fberrorCategory(o.error.get()), FBErrorCategoryAuthenticationReopenSession);
}

TEST_F(FBRequestConnectionTest, SystemAccountSessionsAreRepairedByTheirError) {
  using Store = host::services::SystemAccountStore;
  // The account's token must also be known to the peer, which the AddToken call below takes care
  // of.
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYS"});
  env.accounts().SetAccessGranted(Store::kSocialNetworkAccountType, true);
  peer.AddToken("SYS");
  // Code 200 keeps the session open, while code 190 closes it whatever the renewal gave. Subcode
  // 460 alone skips the renewal at this point and leaves the adapter's flag set for the next
  // login.
  const struct {
    const char* name;
    int code, subcode, status;
    int renewResult;
    int renewals;     // renewals asked of the account store
    bool open;        // the session is still open when the handler runs
    bool forceRenew;  // the next system login must renew first
    FBErrorCategory category;
  } cases[] = {
      {"missing permission: renew, stay open", 200, 0, 403, Store::kRenewed, 1, true, false,
       FBErrorCategoryPermissions},
      {"password changed: close, renew before the next login", 190, 460, 400, Store::kRenewed, 0, false, true,
       FBErrorCategoryAuthenticationReopenSession},
      {"expired token, renewal rejected: close", 190, 463, 400, Store::kRejected, 1, false, false,
       FBErrorCategoryAuthenticationReopenSession},
      {"other invalid token: renew, then close", 190, 0, 400, Store::kRenewed, 1, false, false,
       FBErrorCategoryAuthenticationReopenSession},
  };
  for (const auto& c : cases) {
    std::shared_ptr<FBSystemAccountStoreAdapter> adapter = FBSystemAccountStoreAdapter::sharedInstance();
    // The adapter is shared by all rows, so the flag set by the password row would otherwise still
    // be set in the rows after it.
    adapter->setForceBlockingRenew(false);
    // An outcome is scripted just for the rows that expect a renewal.
    if (c.renewals) env.accounts().ScriptRenewOutcome(c.renewResult, nullptr);
    // The store counts renewals over the whole test, so each row compares against its own starting
    // value.
    const int renewalsBefore = env.accounts().renewCount();
    FBSessionPtr s = OpenSession("SYS", FBLoginTypeSystemAccount, FBUtility::now());
    peer.ScriptError("me", c.code, c.subcode, c.status);
    Outcome o;
    bool openInHandler = false;
    FBRequest::initWithSession(s, "me")->startWithCompletionHandler(
        [&](const FBRequestConnectionPtr&, const FBGraphValue&, const host::ErrorPtr& e) {
          openInHandler = s->isOpen();
          o.called = true;
          ++o.calls;
          o.error = e;
        });
    ASSERT_TRUE(socialtest::RunUntil([&] {
      // The account store is drained on every poll, so that a renewal's answer can arrive while
      // the test waits for the handler.
      env.accounts().Drain();
      return o.called;
    })) << c.name;
    // The condition is never true, so the loop runs until the time limit. A second handler call or
    // an extra renewal gets the chance to appear before the counts are checked.
    socialtest::RunUntil([] { return false; }, 50);
    EXPECT_EQ(o.calls, 1) << c.name;
    EXPECT_EQ(env.accounts().renewCount() - renewalsBefore, c.renewals) << c.name;
    // The state is checked inside the handler and again after the extra loop time, so a session
    // that closes late is noticed too.
    EXPECT_EQ(openInHandler, c.open) << c.name;
    EXPECT_EQ(s->isOpen(), c.open) << c.name;
    EXPECT_EQ(adapter->forceBlockingRenew(), c.forceRenew) << c.name;
    EXPECT_EQ(FBErrorUtility::fberrorCategory(o.error.get()), c.category) << c.name;
  }
}

TEST_F(FBRequestConnectionTest, TransportFailuresAreCodeFiveWithStatus200) {
  // Nothing is expected to listen on this port, so the connection fails before any HTTP reply
  // exists.
  env.UsePeer("https://127.0.0.1:1", peer.caFile());
  Outcome o;
  FBRequest::initWithSession(session, "me")->startWithCompletionHandler(Record(o));
  ASSERT_TRUE(Wait({&o}));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code(), FBErrorHTTPError);
  // The status reads 200 although no reply came. To recognise a transport failure, look at the
  // error code and the underlying error, not at the status.
  EXPECT_EQ(o.error->userInfo().get(FBErrorHTTPStatusCodeKey).intValue(), 200);
  EXPECT_TRUE(o.error->underlying());
}

TEST_F(FBRequestConnectionTest, CacheIdentityAnswersFromTheDiskCacheWithoutATokenInTheKey) {
  Outcome first;
  FBRequestConnectionPtr a = FBRequestConnection::init();
  a->addRequest(FBRequest::initWithSession(session, "me"), Record(first));
  a->startWithCacheIdentity("friends", true);
  ASSERT_TRUE(Wait({&first}));
  EXPECT_FALSE(a->isResultFromCache());
  // The cache does its work in the background, so a lookup made straight after the handler could
  // come too early.
  FBDataDiskCache::sharedCache().waitForPendingWork();
  // The key is a prefix with the cache identity, followed by the request URL with the token
  // replaced by its digest. A different token therefore gives a different entry, and the token
  // itself is not written into the key.
  const std::string key = "FBRequestCache://friends/" + peer.baseUrl() +
                          "/me?migration_bundle=fbsdk%3A20130120&format=json&sdk=ios&access_token=" +
                          FBDataDiskCache::tokenDigest("USER-TOKEN");
  EXPECT_TRUE(FBDataDiskCache::sharedCache().dataForURL(key));

  Outcome second;
  FBRequestConnectionPtr b = FBRequestConnection::init();
  b->addRequest(FBRequest::initWithSession(session, "me"), Record(second));
  // The second start finds the entry stored by the first, because session, URL and identity are
  // the same. The handler runs before start returns, and the peer's count stays at one.
  b->startWithCacheIdentity("friends", true);
  EXPECT_TRUE(second.called);  // synchronously, inside start
  EXPECT_TRUE(b->isResultFromCache());
  EXPECT_EQ(second.result.object()->stringForKey("first_name"), "Ada");
  EXPECT_EQ(peer.RequestCount(), 1u);

  // A token the caller passes as a parameter of a request without a session is digested too.
  peer.AddToken("PARAM TOKEN");
  Outcome third;
  FBRequestConnectionPtr c = FBRequestConnection::init();
  c->addRequest(FBRequest::initWithSession(nullptr, "me",
                                           FBParameters{{"access_token", std::string("PARAM TOKEN")}}, "GET"),
                Record(third));
  c->startWithCacheIdentity("friends", true);
  ASSERT_TRUE(Wait({&third}));
  ASSERT_FALSE(third.error);
  FBDataDiskCache::sharedCache().waitForPendingWork();
  // Here access_token comes before format, because it is one of the request's own parameters and
  // not added from a session.
  EXPECT_TRUE(FBDataDiskCache::sharedCache().dataForURL(
      "FBRequestCache://friends/" + peer.baseUrl() + "/me?migration_bundle=fbsdk%3A20130120&access_token=" +
      FBDataDiskCache::tokenDigest("PARAM TOKEN") + "&format=json&sdk=ios"));
}

// A Graph call keeps to the origin it was sent to, over https, whatever the redirect: to plain
// http or to another https origin (trusted like the Graph peer, so only the rule stands in the
// way) the call fails, and that origin hears nothing of it, its body or its token.
TEST_F(FBRequestConnectionTest, AGraphCallRedirectedElsewhereTakesItsTokenNowhere) {
  testpeers::HttpPeer plain;
  testpeers::HttpPeer otherTls(testpeers::HttpPeer::Options{.tls = true});
  // Reads in binary mode, so the certificates are copied unchanged.
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string bothAuthorities = env.dir().str() + "/both-ca.pem";
  // The output stream is a temporary that is destroyed at the end of this statement. That flushes
  // and closes the file before the HTTP client is told to load it.
  std::ofstream(bothAuthorities, std::ios::binary) << read(peer.caFile()) << read(otherTls.caFile());
  ASSERT_TRUE(host::net::HttpClient::SetExtraCAFile(bothAuthorities));
  // Both servers would answer either method with a success, so a redirect that was followed would
  // end without an error and with a counted request.
  for (testpeers::HttpPeer* p : {&plain, &otherTls}) {
    for (const char* method : {"GET", "POST"})
      p->Route(method, "/landed", testpeers::PeerReply::Text(200, R"({"id":"666"})"));
  }
  struct Case {
    const char* name;
    const char* method;
    int status;
    testpeers::HttpPeer* other;
  };
  const Case cases[] = {
      {"GET, 307 to plain http", "GET", 307, &plain},
      {"GET, 302 to another https origin", "GET", 302, &otherTls},
      {"POST, 307 to plain http", "POST", 307, &plain},
      {"POST, 308 to another https origin", "POST", 308, &otherTls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use the same path, so each pass sets the redirect anew for its own status and
    // target.
    peer.SetRedirect("me/feed", c.status, c.other->Url("/landed"));
    Outcome outcome;
    FBRequest::initWithSession(session, "me/feed", FBParameters{{"message", std::string("hello")}}, c.method)
        ->startWithCompletionHandler(Record(outcome));
    ASSERT_TRUE(Wait({&outcome}));
    EXPECT_TRUE(outcome.error);
    // The count covers the whole test so far, not just this row, and must still be zero.
    EXPECT_EQ(c.other->RequestCount(), 0u);
  }
  // Four rows give four requests at the peer, so a refused redirect is not tried again.
  EXPECT_EQ(peer.RequestCount("/me/feed"), std::size(cases));
  // The other https origin is trusted: a request of its own reaches it.
  EXPECT_TRUE(host::net::HttpClient::SendSynchronous(host::net::HttpRequest(otherTls.Url("/landed"))).ok());
}

// Starting a connection whose session has an old refresh date adds a token extension to it, and
// the answer updates that session without the caller's help.
TEST_F(FBRequestConnectionTest, PiggybackExtendsTheToken) {
  // A refresh date two days back makes the token due for extension, although it is still valid for
  // 30 days.
  FBSessionPtr old = OpenSession("USER-TOKEN", FBLoginTypeNativeApp, FBUtility::now() - 2 * 86400);
  std::vector<FBSessionState> states;
  Outcome me;
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  connection->addRequest(FBRequest::initWithSession(old, "me"), Record(me));
  connection->start();
  // One request was added by the test and the second by start().
  EXPECT_EQ(connection->requests().size(), 2u);
  ASSERT_TRUE(Wait({&me}));
  // The handler of "me" may run before the extension is processed, so the new state is awaited
  // separately. The return value is not needed, because the next check compares the state.
  socialtest::RunUntil([&] { return old->state() == FBSessionStateOpenTokenExtended; }, 5000);
  EXPECT_EQ(old->state(), FBSessionStateOpenTokenExtended);
  EXPECT_EQ(old->accessToken(), "EXTENDED-TOKEN-2");
  // The session takes over the new expiry date together with the new token.
  EXPECT_EQ(*old->expirationDate(), 2000000000.0);
  EXPECT_EQ(peer.extensionCalls(), 1);
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(FBRequestConnectionTest, PiggybackOnlyBelowFiftyRequests) {
  // Both counts must end at 50: 49 added requests plus one extension, or 50 with no room for one.
  for (size_t count : {49u, 50u}) {
    FBSessionPtr old = OpenSession("USER-TOKEN", FBLoginTypeNativeApp, FBUtility::now() - 2 * 86400);
    // Another login type with the same token and the same old refresh date, so two sessions in one
    // connection are due for extension.
    FBSessionPtr other = OpenSession("USER-TOKEN", FBLoginTypeBrowser, FBUtility::now() - 2 * 86400);
    FBRequestConnectionPtr connection = FBRequestConnection::init();
    // Odd positions use one session and even positions the other, so both take part: with 49
    // requests, 24 and 25 times.
    for (size_t i = 0; i < count; ++i)
      connection->addRequest(FBRequest::initWithSession(i % 2 ? old : other, "me"), nullptr);
    connection->start();
    // 49 requests get one extension request (of the two sessions asking), 50 get none.
    EXPECT_EQ(connection->requests().size(), 50u) << count;
    // The replies do not matter here, so the connection is stopped before the next pass.
    connection->cancel();
  }
}

TEST_F(FBRequestConnectionTest, CancelReportsCodeOneOnceAndMisuseRaises) {
  Outcome o;
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  connection->addRequest(FBRequest::initWithSession(session, "me"), Record(o));
  connection->start();
  // Once started, a connection refuses to start again, to take more requests or to have its URL
  // request replaced.
  EXPECT_THROW(connection->start(), FBException);
  EXPECT_THROW(connection->addRequest(FBRequest::init(), nullptr), FBException);
  EXPECT_THROW(connection->setUrlRequest(host::net::HttpRequest("https://x.example/")), FBException);
  // The handler runs inside the first cancel, since the loop is not run before the count is
  // checked. The second cancel must not report again.
  connection->cancel();
  connection->cancel();
  EXPECT_EQ(o.calls, 1);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->code(), FBErrorOperationCancelled);
  EXPECT_EQ(connection->state(), kStateCancelled);
  // Gives a late reply from the peer time to arrive, which must not reach the handler after the
  // cancellation.
  socialtest::RunUntil([] { return false; }, 200);
  EXPECT_EQ(o.calls, 1);

  FBRequestConnectionPtr empty = FBRequestConnection::init();
  // The exception is caught by hand because its name is checked too. If nothing is thrown,
  // ADD_FAILURE reports it.
  try {
    empty->urlRequest();
    ADD_FAILURE();
  } catch (const FBException& e) {
    EXPECT_EQ(e.name(), FBInvalidOperationException);
  }
  // A batch carries an app ID in its batch_app_id part, so with the default cleared building one
  // must throw.
  FBSession::setDefaultAppID(std::nullopt);
  FBRequestConnectionPtr anonymousBatch = FBRequestConnection::init();
  anonymousBatch->addRequest(FBRequest::init(), nullptr);
  anonymousBatch->addRequest(FBRequest::init(), nullptr);
  EXPECT_THROW(anonymousBatch->urlRequest(), FBException);
  Outcome never;
  FBRequestConnectionPtr unstarted = FBRequestConnection::init();
  unstarted->addRequest(FBRequest::init(), Record(never));
  // Cancelling before start leaves the handler uncalled, unlike cancelling a running connection.
  unstarted->cancel();
  EXPECT_FALSE(never.called);
}

// A posted object becomes a flat list of form values. On ordinary paths nested objects shrink to a
// reference, while on action paths an object such as "image" is written out by its members.
TEST_F(FBRequestConnectionTest, FlatteningOfPostedGraphObjects) {
  FBGraphObjectPtr object = FBGraphObject::graphObjectWrappingDictionary(
      {{"message", host::Value("hi")},
       {"count", host::Value(int64_t{3})},
       {"place", host::Value(host::ValueDictionary{{"id", host::Value("55")}, {"name", host::Value("x")}})},
       {"numbered", host::Value(host::ValueDictionary{{"id", host::Value::Decimal("12345678901234567890")}})},
       {"link", host::Value(host::ValueDictionary{{"url", host::Value("https://l.example")}})},
       {"nothing", host::Value(host::ValueDictionary{{"name", host::Value("dropped")}})},
       {"tags", host::Value(host::ValueArray{host::Value("a"),
                                             host::Value(host::ValueDictionary{{"id", host::Value("7")}})})},
       {"image", host::Value(host::ValueDictionary{{"url", host::Value("u")},
                                                   {"user_generated", host::Value(true)}})}});
  // Collects the values in the order they are handed out. Strings are kept as they are and other
  // values use their description, so 3 becomes "3" and true becomes "1".
  auto flatten = [&](const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    FBRequestConnection::processGraphObject(
        object, path, [&](const std::string& name, const host::Value& value) {
          out.emplace_back(name, value.isString() ? value.asString() : value.description());
        });
    return out;
  };
  // A nested object is replaced by its id, or else by its url, and dropped if it has neither:
  // "place" gives 55, "link" its address and "nothing" no entry. Array elements follow the same
  // rule under an index, so tags[1] is 7. The 20-digit id exceeds a signed 64-bit integer and must
  // keep all its digits.
  const std::vector<std::pair<std::string, std::string>> byReference = {{"message", "hi"},
                                                                        {"count", "3"},
                                                                        {"place", "55"},
                                                                        {"numbered", "12345678901234567890"},
                                                                        {"link", "https://l.example"},
                                                                        {"tags[0]", "a"},
                                                                        {"tags[1]", "7"},
                                                                        {"image", "u"}};
  EXPECT_EQ(flatten("/me/feed"), byReference);
  // The query does not keep the path from counting as an action.
  auto action = flatten("me/game:beat?x=1");
  // Nine entries where the other path gave eight: the single "image" value is replaced by two, url
  // and user_generated, at positions 7 and 8.
  ASSERT_EQ(action.size(), 9u);
  EXPECT_EQ(action[7], (std::pair<std::string, std::string>{"image[url]", "u"}));
  EXPECT_EQ(action[8], (std::pair<std::string, std::string>{"image[user_generated]", "1"}));
  // An action path is "me/", a name, a colon and a further name, with or without a leading slash.
  // Nothing before the colon, a colon that is in the query, or a first part other than "me" rules
  // it out.
  const struct {
    const char* path;
    bool action;
  } paths[] = {{"me/game:beat", true},   {"/me/game:beat", true},  {"me/:x", false},
               {"me/feed?x=a:b", false}, {"you/game:beat", false}, {"me/feed", false}};
  for (const auto& p : paths)
    EXPECT_EQ(FBRequestConnection::isOpenGraphActionPath(p.path), p.action) << p.path;
}

TEST_F(FBRequestConnectionTest, FailedSettingsFetchIsRemembered) {
  // Makes the first fetch fail before it gets a reply.
  env.UsePeer("https://127.0.0.1:1", peer.caFile());
  int calls = 0;
  host::ErrorPtr first, second;
  FBUtility::fetchAppSettings("4242", [&](const FBFetchedAppSettingsPtr&, const host::ErrorPtr& e) {
    ++calls;
    first = e;
  });
  ASSERT_TRUE(socialtest::RunUntil([&] { return calls == 1; }));
  // From here a new fetch could reach a working peer, so the peer's count of zero at the end
  // proves that the second call was answered from memory.
  env.UsePeer(peer.baseUrl(), peer.caFile());
  FBUtility::fetchAppSettings("4242", [&](const FBFetchedAppSettingsPtr& s, const host::ErrorPtr& e) {
    ++calls;
    second = e;
    EXPECT_FALSE(s);
  });
  EXPECT_EQ(calls, 2);  // answered at once
  EXPECT_EQ(first, second);
  EXPECT_EQ(peer.RequestCount(), 0u);
}

namespace {
// Answers yes to all the hooks it is asked about and writes them down in one list, so a test can
// compare which ones ran and in what order.
struct LegacyDelegate : FBRequestDelegate {
  bool respondsToRequestLoading() const override { return true; }
  void requestLoading(FBRequest&) override { events.push_back("loading"); }
  bool respondsToDidReceiveResponse() const override { return true; }
  void requestDidReceiveResponse(FBRequest&, const host::net::HttpResponse& r) override {
    events.push_back("response " + std::to_string(r.status));
  }
  bool respondsToDidLoad() const override { return true; }
  void requestDidLoad(FBRequest&, const FBGraphValue& result) override {
    events.push_back("load " +
                     (result.object() ? result.object()->stringForKey("first_name") : std::string()));
  }
  bool respondsToDidFailWithError() const override { return true; }
  void requestDidFailWithError(FBRequest&, const host::ErrorPtr& e) override {
    events.push_back("fail " + std::to_string(e->code()));
  }
  std::vector<std::string> events;
};
}  // namespace

TEST_F(FBRequestConnectionTest, ALegacyDelegateHearsInsteadOfTheHandler) {
  LegacyDelegate delegate;
  FBRequestPtr request = FBRequest::initWithSession(session, "me");
  // The request is given a plain pointer to a local object, so the test waits for completion
  // before the delegate goes out of scope.
  request->setDelegate(&delegate);
  Outcome handler;
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  // A handler is passed as well, to show that the delegate takes its place and the handler stays
  // silent.
  connection->addRequest(request, Record(handler));
  connection->start();
  // True straight after start, before the loop has run.
  EXPECT_TRUE(request->loading());
  // Waits on the request's state, because the handler that other tests wait for is not called
  // here.
  ASSERT_TRUE(socialtest::RunUntil([&] { return request->state() == kFBRequestStateComplete; }));
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"loading", "response 200", "load Ada"}));
  EXPECT_FALSE(handler.called);

  // From now on the peer refuses the fixture's token, so the second request takes the failure
  // path.
  peer.ExpireToken("USER-TOKEN", 463);
  LegacyDelegate failing;
  FBRequestPtr expired = FBRequest::initWithSession(session, "me");
  expired->setDelegate(&failing);
  FBRequestConnectionPtr second = FBRequestConnection::init();
  second->addRequest(expired, nullptr);
  second->start();
  ASSERT_TRUE(socialtest::RunUntil([&] { return expired->state() == kFBRequestStateComplete; }));
  // On this path the delegate hears no response event: "loading" is followed directly by the
  // failure.
  EXPECT_EQ(failing.events, (std::vector<std::string>{"loading", "fail 5"}));
  EXPECT_TRUE(expired->sessionDidExpire());
  // The session is already closed when the request counts as complete, and the request itself
  // remembers that its session expired.
  EXPECT_EQ(session->state(), FBSessionStateClosed);
}

TEST_F(FBRequestConnectionTest, RequestAndResponseLogsNeverShowTheToken) {
  host::CaptureLog log;
  // The session was opened in SetUp, before these behaviours were switched on, and its token must
  // be masked all the same.
  FBSettings::setLoggingBehavior(std::set<std::string>{
      FBLoggingBehaviorFBRequests, FBLoggingBehaviorFBURLConnections, FBLoggingBehaviorAccessTokens});
  Outcome me;
  FBRequest::initWithSession(session, "me")->startWithCompletionHandler(Record(me));
  ASSERT_TRUE(Wait({&me}));
  const std::string text = log.text();
  EXPECT_NE(text.find("Request <#"), std::string::npos);
  EXPECT_NE(text.find("Response <#"), std::string::npos);
  EXPECT_NE(text.find("FBURLConnection <#"), std::string::npos);
  EXPECT_NE(text.find("UserAgent:\tFBiOSSDK.3.2.0.0"), std::string::npos);
  // The masked form proves that the URL was logged, so the check below does not pass merely
  // because nothing was written.
  EXPECT_NE(text.find("access_token=ACCESS_TOKEN_REMOVED"), std::string::npos);
  EXPECT_EQ(text.find("USER-TOKEN"), std::string::npos);
}

TEST_F(FBRequestConnectionTest, ATokenRefreshedThroughABatchIsInNoLogEntry) {
  host::CaptureLog log;
  // A wide set of behaviours is switched on, so that connection, session and timing entries are
  // searched along with the request logs.
  FBSettings::setLoggingBehavior(
      std::set<std::string>{FBLoggingBehaviorFBRequests, FBLoggingBehaviorFBURLConnections,
                            FBLoggingBehaviorAccessTokens, FBLoggingBehaviorSessionStateTransitions,
                            FBLoggingBehaviorPerformanceCharacteristics, FBLoggingBehaviorDeveloperErrors});
  // The old refresh date makes start() add the extension, whose reply brings a token the logger
  // has not met before.
  FBSessionPtr old = OpenSession("USER-TOKEN", FBLoginTypeNativeApp, FBUtility::now() - 2 * 86400);
  Outcome me;
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  connection->addRequest(FBRequest::initWithSession(old, "me"), Record(me));
  connection->start();
  ASSERT_EQ(connection->requests().size(), 2u);  // a batch: "me" and the token extension
  ASSERT_TRUE(Wait({&me}));
  // The session must have taken over the new token before the next request, or that request would
  // carry the old one again.
  socialtest::RunUntil([&] { return old->state() == FBSessionStateOpenTokenExtended; }, 5000);
  ASSERT_EQ(old->accessToken(), "EXTENDED-TOKEN-2");
  Outcome again;  // the next request carries the new token
  FBRequest::initWithSession(old, "me")->startWithCompletionHandler(Record(again));
  ASSERT_TRUE(Wait({&again}));
  // The batch reply was logged whole, its bodies escaped JSON inside JSON.
  EXPECT_TRUE(log.Contains("\\\"access_token\\\":\\\"ACCESS_TOKEN_REMOVED\\\""));
  EXPECT_TRUE(log.Contains("transition from FBSessionStateOpen to FBSessionStateOpenTokenExtended"));
  // Without entries the loop below would check nothing and still pass.
  ASSERT_FALSE(log.lines().empty());
  // Entries are searched one at a time for both the old and the new token, so a failure prints the
  // entry that shows one.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find("EXTENDED-TOKEN-2"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("USER-TOKEN"), std::string::npos) << line.message;
  }
}
