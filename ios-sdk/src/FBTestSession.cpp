// FBTestSession: its own login chain (private user made, shared user found or made, opened with
// the user's token), the deletion of a private user when its session closes, and the lookup of
// the application's test users.
#include "ios-sdk/src/FBTestSession.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "host/net/HttpClient.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "ios-sdk/src/FBTKJSON.h"

namespace fbsdk {

namespace {

// Logs sessions in as test users without a screen by giving each session a TestLogin as its own
// login chain. Private mode asks the Graph for a new user; shared mode first fills a process-wide
// table of the application's test users, then looks there for a matching name and makes a user
// only if none fits. Both paths end by moving the session to open with the user's token, or to
// login failed. The table, its loaded flag and the map from session serial number to login share
// one mutex, which is released before a session changes state or a request starts.
struct SharedUsers {
  std::mutex mutex;
  // Set once a reply has been merged into users; while false, a shared login asks the Graph for
  // the list first.
  bool loaded = false;
  std::map<std::string, host::ValueDictionary> users;  // id -> {"id", "access_token", "name"}
  // Weak, so an entry here doesn't keep a login alive; testUserID gives "" once it has gone.
  std::map<int64_t, std::weak_ptr<class TestLogin>> bySession;
};
// Made on first use and never destroyed, so callbacks that run late in the process's exit still
// find a valid mutex and maps.
SharedUsers& Shared() {
  static SharedUsers* shared = new SharedUsers();
  return *shared;
}

// Puts a comma before an item once there is text: "email" and "publish_actions" give
// "email,publish_actions", and an empty list gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// Accepts only '0' to '9' and refuses empty text, so "123" passes while "12a" and "-1" don't.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Lets an id arrive as a string or an integer: 42 and "42" both give "42", so they meet under the
// same map key. Other kinds give "", which mergeTestUsersReply skips as an id.
std::string StringOf(const host::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isInt()) return std::to_string(v.intValue());
  return {};
}

// Request callbacks, the state observer and bySession hold this object weakly, so none of them
// prolongs its life. A reply that arrives after the login or its session has gone is dropped
// without a state change.
class TestLogin : public FBSessionLoginChain, public std::enable_shared_from_this<TestLogin> {
 public:
  std::string appID, appSecret, machineTag, sessionTag, testUserID;
  FBTestSessionMode mode = FBTestSessionModePrivate;
  std::vector<std::string> permissions;

  // The application's own token: id "123" and secret "abc" give "123|abc". It is sent explicitly
  // in requests made with no session, since no user token exists yet.
  std::string appToken() const { return appID + "|" + appSecret; }

  // Uses the permissions stored at creation, not the list passed in, because the stored ones also
  // decide a shared user's name.
  void startLogin(const FBSessionPtr& session, const std::vector<std::string>&, FBLoginBehavior,
                  FBSessionDefaultAudience, bool isReauthorize) override {
    // Reauthorizing makes or looks up no user; it finishes with the token the session already has.
    if (isReauthorize) {
      FBSessionLoginFlow::finishReauthorize(session, session->accessToken(), {});
      return;
    }
    if (mode == FBTestSessionModePrivate) {
      createUser(session);
      return;
    }
    bool loaded;
    {
      // The flag is copied so the lock ends with this block: findOrCreateShared takes the same
      // mutex, and std::mutex can't be locked twice by one thread.
      std::lock_guard<std::mutex> lock(Shared().mutex);
      loaded = Shared().loaded;
    }
    if (loaded)
      findOrCreateShared(session);
    else
      retrieveTestUsers(session);
  }

  void fail(const FBSessionPtr& session, const host::ErrorPtr& error) {
    session->transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, error, std::nullopt,
                                               std::nullopt, false, FBLoginTypeNone);
  }
  void failUnrecognized(const FBSessionPtr& session) {
    fail(session, session->errorLoginFailedWithReason("com.facebook.sdk:UnitTestResponseUnrecognized",
                                                      std::nullopt, nullptr));
  }
  // The distant-future date is passed as the expiry, so the session isn't given a near end for a
  // test user's token. Callers set testUserID first, so code run by the transition can already
  // read it.
  void openWithToken(const FBSessionPtr& session, const std::string& token) {
    session->transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, token, kFBDistantFuture, false,
                                               FBLoginTypeTestUser);
  }
  // Embeds the identifier that findOrCreateShared searches for, as in "Shared Permbca Testuser".
  // Changing the identifier's form here would stop later logins from matching users already made.
  std::string sharedName() const {
    return "Shared " + FBTestSession::sharedIdentifier(Joined(permissions), machineTag, sessionTag) +
           " Testuser";
  }

  // Serves both modes. The request goes out as GET, with the "method" parameter telling the Graph
  // to treat it as a post.
  void createUser(const FBSessionPtr& session) {
    FBParameters params{{"installed", "true"},
                        {"permissions", Joined(permissions)},
                        {"method", "post"},
                        {"access_token", appToken()}};
    // Only shared users are given a name, because only they are looked up by one later.
    if (mode == FBTestSessionModeShared) params.set("name", sharedName());
    std::weak_ptr<TestLogin> weak = weak_from_this();
    std::weak_ptr<FBSession> weakSession = session;
    FBRequest::initWithSession(nullptr, appID + "/accounts/test-users", params, "GET")
        ->startWithCompletionHandler([weak, weakSession](const FBRequestConnectionPtr&,
                                                         const FBGraphValue& result,
                                                         const host::ErrorPtr& error) {
          auto self = weak.lock();
          auto session = weakSession.lock();
          if (!self || !session) return;
          if (error) {
            FBLogger::singleShotLogEntry(
                FBLoggingBehaviorDeveloperErrors,
                "Error: [FBSession createNewTestUserAndRename:] failed with error: " + error->description());
            self->fail(session, error);
            return;
          }
          const std::optional<FBTestSession::TestUserReply> user =
              FBTestSession::parseCreatedTestUser(result.toValue());
          if (!user) {
            self->failUnrecognized(session);
            return;
          }
          self->testUserID = user->id;
          // Recording the new user lets a later login with the same permissions and tags reuse it
          // without another request. The lock ends with this block, before openWithToken, as code
          // run by the transition may call testUserID, which locks the same mutex.
          if (self->mode == FBTestSessionModeShared) {
            std::lock_guard<std::mutex> lock(Shared().mutex);
            Shared().users[user->id] = host::ValueDictionary{{"id", host::Value(user->id)},
                                                             {"access_token", host::Value(user->accessToken)},
                                                             {"name", host::Value(self->sharedName())}};
          }
          self->openWithToken(session, user->accessToken);
        });
  }

  void findOrCreateShared(const FBSessionPtr& session) {
    const std::string needle = FBTestSession::sharedIdentifier(Joined(permissions), machineTag, sessionTag);
    // Id and token are copied out of the map so that the lock can be dropped before createUser or
    // openWithToken runs.
    std::optional<std::pair<std::string, std::string>> found;
    {
      std::lock_guard<std::mutex> lock(Shared().mutex);
      // The map is ordered by id, so if several names contain the identifier, the one whose id
      // sorts first as text wins.
      for (const auto& [id, record] : Shared().users) {
        const host::Value name = record.get("name");
        if (name.isString() && name.asString().find(needle) != std::string::npos) {
          found = std::make_pair(id, StringOf(record.get("access_token")));
          break;
        }
      }
    }
    if (!found) {
      createUser(session);
      return;
    }
    testUserID = found->first;
    openWithToken(session, found->second);
  }

  // Sends two queries in one request: the second names the first's result as #test_accounts, so
  // names come back just for this application's test users.
  void retrieveTestUsers(const FBSessionPtr& session) {
    host::ValueDictionary queries{
        {"test_accounts", host::Value("SELECT id,access_token FROM test_account WHERE app_id = " + appID)},
        {"users", host::Value("SELECT uid,name FROM user WHERE uid IN (SELECT id FROM #test_accounts)")}};
    const std::string q = FBTKJSON::write(host::Value(queries)).value_or("{}");
    std::weak_ptr<TestLogin> weak = weak_from_this();
    std::weak_ptr<FBSession> weakSession = session;
    FBRequest::initWithSession(nullptr, "fql", FBParameters{{"q", q}, {"access_token", appToken()}}, "GET")
        ->startWithCompletionHandler([weak, weakSession](const FBRequestConnectionPtr&,
                                                         const FBGraphValue& result,
                                                         const host::ErrorPtr& error) {
          auto self = weak.lock();
          auto session = weakSession.lock();
          if (!self || !session) return;
          // A failed or malformed answer ends this login as failed (it is a network answer).
          if (error) {
            self->fail(session, error);
            return;
          }
          bool merged;
          {
            std::lock_guard<std::mutex> lock(Shared().mutex);
            merged = FBTestSession::mergeTestUsersReply(result.toValue(), Shared().users);
            // Set only after a good merge, so a failed or malformed reply leaves the next shared
            // login to ask again.
            if (merged) Shared().loaded = true;
          }
          if (!merged) {
            self->failUnrecognized(session);
            return;
          }
          // Can't loop back to this request: findOrCreateShared either opens with a match or makes
          // a user.
          self->findOrCreateShared(session);
        });
  }
};

}  // namespace

// The same three inputs give the same text within a run, which is what lets one login find a user
// made by another.
std::string FBTestSession::sharedIdentifier(const std::string& permissions, const std::string& machineTag,
                                            const std::string& sessionTag) {
  const std::hash<std::string> h;
  uint64_t value = static_cast<uint64_t>(h(permissions)) ^ static_cast<uint64_t>(h(machineTag)) ^
                   static_cast<uint64_t>(h(sessionTag));
  std::string digits = std::to_string(value);
  // Maps '0'..'9' to 'a'..'j', so a value of 120 becomes "bca" and the result "Permbca".
  for (char& c : digits) c = static_cast<char>('a' + (c - '0'));
  return "Perm" + digits;
}

std::optional<FBTestSession::TestUserReply> FBTestSession::parseCreatedTestUser(const host::Value& answer) {
  const host::Value token = answer["access_token"], id = answer["id"];
  // Stricter than mergeTestUsersReply: a numeric id is refused here, and the caller then fails the
  // login as unrecognized.
  if (!answer.isDictionary() || !token.isString() || !id.isString()) return std::nullopt;
  return TestUserReply{id.asString(), token.asString()};
}

bool FBTestSession::mergeTestUsersReply(const host::Value& answer,
                                        std::map<std::string, host::ValueDictionary>& users) {
  const host::Value data = answer["data"];
  // The whole shape is checked before users is touched. The sets are told apart by position alone:
  // ids with tokens first, names second.
  if (!data.isArray() || data.asArray().size() != 2 || !data.asArray()[0]["fql_result_set"].isArray() ||
      !data.asArray()[1]["fql_result_set"].isArray()) {
    return false;
  }
  for (const host::Value& row : data.asArray()[0]["fql_result_set"].asArray()) {
    const std::string id = StringOf(row["id"]);
    if (id.empty()) continue;
    // Replaces an existing record whole, dropping its old name; the second loop puts the name back
    // if the reply has one.
    users[id] = host::ValueDictionary{{"id", host::Value(id)},
                                      {"access_token", host::Value(StringOf(row["access_token"]))}};
  }
  for (const host::Value& row : data.asArray()[1]["fql_result_set"].asArray()) {
    // Joins the sets on id: a row with uid 42 names the record stored under "42", and a uid
    // without a record is ignored. A user left without a name can't be matched by
    // findOrCreateShared.
    auto it = users.find(StringOf(row["uid"]));
    if (it != users.end()) it->second.set("name", host::Value(StringOf(row["name"])));
  }
  return true;
}

FBSessionPtr FBTestSession::sessionForUnitTestingWithPermissions(const std::vector<std::string>& permissions,
                                                                 FBTestSessionMode mode,
                                                                 const std::string& sessionUniqueUserTag) {
  const char* id = std::getenv("IOS_SDK_TEST_APP_ID");
  const char* secret = std::getenv("IOS_SDK_TEST_APP_SECRET");
  const char* machine = std::getenv("IOS_SDK_MACHINE_UNIQUE_USER_KEY");
  if (!id || !*id || !secret || !*secret)
    FBRaise(FBInvalidOperationException,
            "FBTestSession: Missing App ID or Secret; set IOS_SDK_TEST_APP_ID and IOS_SDK_TEST_APP_SECRET "
            "in the environment to the unit-testing application's id and secret.");
  // The id enters a query text: digits only.
  if (!AllDigits(id)) FBRaise(FBInvalidOperationException, "FBTestSession: the test app id must be digits.");
  // The defaults are filled in before the session is made, so an empty list and an explicit
  // "email", "publish_actions" lead to the same shared identifier.
  std::vector<std::string> perms = permissions;
  if (perms.empty()) perms = {"email", "publish_actions"};
  return initWithAppID(id, secret, machine ? machine : "", sessionUniqueUserTag, mode, perms,
                       std::make_shared<FBSessionManualTokenCachingStrategy>());
}

FBSessionPtr FBTestSession::sessionWithPrivateUserWithPermissions(
    const std::vector<std::string>& permissions) {
  // The empty tag has no effect, since tags only enter the shared identifier, which private mode
  // doesn't use.
  return sessionForUnitTestingWithPermissions(permissions, FBTestSessionModePrivate, {});
}

FBSessionPtr FBTestSession::sessionWithSharedUserWithPermissions(const std::vector<std::string>& permissions,
                                                                 const std::string& uniqueUserTag) {
  return sessionForUnitTestingWithPermissions(permissions, FBTestSessionModeShared, uniqueUserTag);
}

FBSessionPtr FBTestSession::initWithAppID(const std::string& appID, const std::string& appSecret,
                                          const std::string& machineUniqueUserTag,
                                          const std::string& sessionUniqueUserTag, FBTestSessionMode mode,
                                          const std::vector<std::string>& permissions,
                                          FBSessionTokenCachingStrategyPtr cache) {
  FBSessionPtr session = FBSession::initWithAppID(appID, permissions, std::nullopt, std::move(cache));
  auto login = std::make_shared<TestLogin>();
  login->appID = appID;
  login->appSecret = appSecret;
  login->machineTag = machineUniqueUserTag;
  login->sessionTag = sessionUniqueUserTag;
  login->mode = mode;
  login->permissions = permissions;
  session->setOwnLoginChain(login);
  // The application token never shows in the client's log.
  FBLogger::registerStringToReplace(login->appToken(), kFBAccessTokenReplacement);
  {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    Shared().bySession[session->serialNumber()] = login;
  }
  // A private user goes when its session closes.
  std::weak_ptr<TestLogin> weakLogin = login;
  // The session holds this observer, so capturing a strong pointer to it would make a cycle that
  // keeps the session alive.
  std::weak_ptr<FBSession> weakSession = session;
  session->addObserver([weakLogin, weakSession](const std::string& key, bool prior) {
    // Skips the notice sent before a change, so the state tested below is the new one.
    if (prior || key != "state") return;
    auto l = weakLogin.lock();
    auto s = weakSession.lock();
    if (!l || !s || (s->state() & 0x100) == 0 || l->mode != FBTestSessionModePrivate) return;
    // Taking the id out makes the deletion happen once, even if another closing state follows.
    // From then on testUserID gives "" for this session.
    const std::string id = std::exchange(l->testUserID, std::string());
    if (!id.empty()) deleteUnitTestUser(id, l->appToken());
  });
  return session;
}

// The connection only builds the URL request; it is never started. The call blocks until the
// synchronous send returns, including when the state observer makes it.
bool FBTestSession::deleteUnitTestUser(const std::string& userID, const std::string& appAccessToken) {
  if (userID.empty() || appAccessToken.empty()) return false;
  auto connection = FBRequestConnection::init();
  connection->addRequest(
      FBRequest::initWithSession(nullptr, userID,
                                 FBParameters{{"method", "delete"}, {"access_token", appAccessToken}}, "GET"),
      nullptr);
  const host::net::HttpResult result = host::net::HttpClient::SendSynchronous(connection->urlRequest());
  // Success means the transfer went well and the body isn't exactly "false"; other bodies count as
  // deleted.
  if (!result.ok() || result.BodyText() == "false") {
    FBLogger::singleShotLogEntry(
        FBLoggingBehaviorDeveloperErrors,
        "FBSession !delete test user with id:" + userID + " error:" +
            (result.ok() ? result.BodyText()
                         : result.error->domain() + " " + std::to_string(result.error->code())));
    return false;
  }
  return true;
}

std::string FBTestSession::testUserID(const FBSessionPtr& session) {
  if (!session) return {};
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto it = Shared().bySession.find(session->serialNumber());
  auto login = it == Shared().bySession.end() ? nullptr : it->second.lock();
  return login ? login->testUserID : std::string();
}

// Clearing loaded along with users makes the next shared login query the Graph again. Sessions
// made earlier lose their bySession entry, so testUserID gives "" for them.
void FBTestSession::resetForTesting() {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  Shared().loaded = false;
  Shared().users.clear();
  Shared().bySession.clear();
}

}  // namespace fbsdk
