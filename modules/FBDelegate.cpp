// FBDelegate: the shared delegate of the social-network module and its client path.
#include "modules/FBDelegate.h"

#include "host/core/Log.h"
#include "host/core/UserDefaults.h"
#include "modules/FBLibrary.h"

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

namespace {

// Drives the social client through a small state machine: 0 before initialisation, 1 ready, 2
// busy. A post or invite made without an open session is parked in m_queued and a login starts.
// The session's report leads to a "me" request, and only its success replays the parked request.
// Callbacks to the client pass through Guarded, and most paths end by setting the state back to 1,
// without which canBeUsed would refuse further posts and invites.
constexpr const char* kTag = "modules";
constexpr const char* kFirstNameKey = "FBFirstName";
constexpr const char* kLastNameKey = "FBLastName";
FBDelegate* gInstance = nullptr;

std::string Text(char const* s) {
  return s != nullptr ? s : "";
}

// No session at all, an empty optional, counts as not open.
bool IsOpen(std::optional<int> state) {
  return state && (*state == FBDelegate::kSessionOpen || *state == FBDelegate::kSessionOpenTokenExtended);
}

}  // namespace

bool FBDelegate::Backend::HandleOpenURL(const std::string& /*url*/) {
  return false;
}

void FBDelegate::Backend::HandleDidBecomeActive() {}

void FBDelegate::Backend::SetDefaultAppId(const std::string& /*appId*/) {}

std::optional<int> FBDelegate::Backend::ActiveSessionState() {
  return std::nullopt;
}

void FBDelegate::Backend::NewActiveSession() {}

// The handler runs before this returns, so callers must have set their state beforehand. With this
// default, a post made when ready is queued, the login fails at once, the queue is emptied and the
// state is 1 again, yet PostMessageWithName still returns true.
void FBDelegate::Backend::OpenActiveSession(std::function<void(int state)> handler) {
  host::Log::Infof(kTag, "no social client is built in; login is not possible");
  handler(kSessionLoginFailed);
}

void FBDelegate::Backend::CloseActiveSessionAndClearToken() {}

void FBDelegate::Backend::StartForMe(std::function<void(const std::string* error, const User* user)> handler) {
  const std::string error = "no social client";
  handler(&error, nullptr);
}

void FBDelegate::Backend::GetFriendsUsing(std::function<void(std::optional<std::vector<Friend>> friends)> handler) {
  handler(std::nullopt);
}

void FBDelegate::Backend::PresentFeedDialog(const Params& /*params*/, DialogHandler handler) {
  const std::string error = "no social client";
  handler(1, &error);
}

void FBDelegate::Backend::PresentRequestsDialog(const std::string& /*message*/, const Params& /*params*/,
                                                DialogHandler handler) {
  const std::string error = "no social client";
  handler(1, &error);
}

FBDelegate::FBDelegate() : m_pBackend(std::make_shared<Backend>()) {}

FBDelegate* FBDelegate::GetInstance() {
  if (gInstance == nullptr) gInstance = new FBDelegate();
  return gInstance;
}

void FBDelegate::ResetInstanceForTesting() {
  delete gInstance;
  gInstance = nullptr;
}

// A null backend brings back the default one, so m_pBackend is never null and its users need no
// check. The state and any queued request are left as they are.
void FBDelegate::SetBackend(std::shared_ptr<Backend> backend) {
  m_pBackend = backend ? std::move(backend) : std::make_shared<Backend>();
}

// Wraps a handler so that it does nothing once m_alive, and with it the delegate, is destroyed;
// this is what makes capturing this possible in the callbacks. The return type is deduced, so this
// definition must stay above its first use.
template <typename F>
auto FBDelegate::Guarded(F f) {
  return [weak = std::weak_ptr<int>(m_alive), f](auto&&... args) {
    if (!weak.expired()) f(std::forward<decltype(args)>(args)...);
  };
}

bool FBDelegate::handleOpenURL(char const* url) {
  if (m_nCurrentState == 0) return false;
  return url != nullptr && m_pBackend->HandleOpenURL(url);
}

void FBDelegate::handleDidBecomeActive() {
  if (m_nCurrentState == 0) {
    host::Log::Infof(kTag, "FBDelegate not initialised");
    return;
  }
  m_pBackend->HandleDidBecomeActive();
}

void FBDelegate::OpenSession() {
  m_pBackend->OpenActiveSession(Guarded([this](int state) { sessionStateChanged(state); }));
}

// A session that is already open is adopted as it is. Otherwise a new one is made, and only one
// that comes up with a cached token is opened straight away; one in the plain created state waits
// for Login.
void FBDelegate::initWithAppId(const std::string& appId) {
  m_pBackend->SetDefaultAppId(appId);
  if (IsOpen(m_pBackend->ActiveSessionState())) {
    m_nCurrentState = 1;
    return;
  }
  m_pBackend->NewActiveSession();
  // Ready before a cached token's open reports back, so that its report counts.
  m_nCurrentState = 1;
  if (m_pBackend->ActiveSessionState() == kSessionCreatedTokenLoaded) OpenSession();
}

void FBDelegate::Login() {
  // An unused created session is kept for opening. Any other state, and no session at all, gets a
  // new one.
  if (m_pBackend->ActiveSessionState() != kSessionCreated) m_pBackend->NewActiveSession();
  // Must come before OpenSession: a backend may report synchronously, and setting 2 afterwards
  // would overwrite the 1 set by that report and leave the delegate busy.
  m_nCurrentState = 2;
  OpenSession();
}

// Receives the reports of the opened session, possibly long after the login. Open states and a
// failed login return early, because they settle the queue and the state themselves; the others
// fall through to the common end.
void FBDelegate::sessionStateChanged(int state) {
  switch (state) {
    case kSessionLoginFailed:
      // The queued post or invite goes with the failed login.
      m_queued.reset();
      fbDidNotLogin(true);
      return;
    case kSessionOpening:
      m_pBackend->CloseActiveSessionAndClearToken();
      break;
    case kSessionClosed:
      // The stored names are forgotten only when no call is recorded. logout sets kCallNone before
      // closing for this reason; a session that closes by itself after a "me" or a dialog keeps
      // the names.
      if (m_nCurrentAPICall == kCallNone) fbDidLogout();
      break;
    case kSessionOpen:
    case kSessionOpenTokenExtended:
      fbDidLogin();
      return;
    default:
      break;
  }
  m_queued.reset();
  // A report alone does not turn an uninitialised delegate into a ready one: 0 stays 0.
  if (m_nCurrentState != 0) m_nCurrentState = 1;
}

// A queued request is not replayed yet; it waits for handleMeCallback.
void FBDelegate::fbDidLogin() {
  m_nCurrentState = 1;
  getUserInfo();
}

void FBDelegate::getUserInfo() {
  m_nCurrentAPICall = kCallMe;
  m_pBackend->StartForMe(
      Guarded([this](const std::string* error, const Backend::User* user) { handleMeCallback(error, user); }));
}

// Also runs for requests started by getFirstName and getLastName, so FBLibrary::UserLogedIn can be
// called without a new login.
void FBDelegate::handleMeCallback(const std::string* error, const Backend::User* user) {
  if (error != nullptr || user == nullptr) {
    m_queued.reset();
    FBLibrary::didNotLogin(false);
  } else {
    host::UserDefaults& defaults = host::UserDefaults::Standard();
    defaults.setObject(host::Value(user->firstName), kFirstNameKey);
    defaults.setObject(host::Value(user->lastName), kLastNameKey);
    defaults.synchronize();
    FBLibrary::UserLogedIn(std::to_string(user->id).c_str());
    if (m_queued) {
      // Copied and cleared before the replay: if the session is no longer open, the replay queues
      // the request again, and a later reset would lose it.
      const QueueRequest request = *m_queued;
      m_queued.reset();
      if (request.type == 1) postMessageWithParams(request.params);
      if (request.type == 3) sendInviteWithParams(request.params, request.friendsUsing);
    }
  }
}

void FBDelegate::fbDidNotLogin(bool cancelled) {
  m_nCurrentState = 1;
  FBLibrary::didNotLogin(cancelled);
}

// The state becomes 1 and not 0, since the delegate stays initialised and a new post can start a
// login.
void FBDelegate::fbDidLogout() {
  host::Log::Infof(kTag, "FBLIB -> User logged out");
  m_nCurrentState = 1;
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  defaults.removeObjectForKey(kFirstNameKey);
  defaults.removeObjectForKey(kLastNameKey);
  defaults.synchronize();
}

void FBDelegate::fbSessionInvalidated() {
  m_nCurrentState = 1;
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  for (const char* key : {kFirstNameKey, kLastNameKey, "FBExpirationDateKey", "FBAccessTokenKey"}) {
    defaults.removeObjectForKey(key);
  }
  defaults.synchronize();
}

// The call is cleared before the session is closed, because the closing report may arrive during
// the close and is judged by it.
void FBDelegate::logout() {
  m_nCurrentAPICall = kCallNone;
  if (isSessionValid()) m_pBackend->CloseActiveSessionAndClearToken();
}

bool FBDelegate::isSessionValid() {
  return IsOpen(m_pBackend->ActiveSessionState());
}

// Returns "" even when a request is started; the name is there for a later call once the reply is
// stored. Without an open session nothing is asked and no login starts.
std::string FBDelegate::getFirstName() {
  if (auto name = host::UserDefaults::Standard().stringForKey(kFirstNameKey)) return *name;
  if (isSessionValid()) getUserInfo();
  return "";
}

std::string FBDelegate::getLastName() {
  if (auto name = host::UserDefaults::Standard().stringForKey(kLastNameKey)) return *name;
  if (isSessionValid()) getUserInfo();
  return "";
}

bool FBDelegate::PostMessageWithName(char const* name, char const* link, char const* imageLink,
                                     char const* description, const FBActionLinks& /*actionLinks*/) {
  if (!canBeUsed()) return false;
  postMessageWithParams({{"name", Text(name)},
                         {"caption", " "},
                         {"description", Text(description)},
                         {"link", Text(link)},
                         {"picture", Text(imageLink)}});
  return true;
}

// Reached both from PostMessageWithName and from the replay after a login, so the session is
// checked here and not in the caller.
void FBDelegate::postMessageWithParams(const Params& params) {
  if (!isSessionValid()) {
    m_queued = QueueRequest{1, params, false};
    Login();
    return;
  }
  m_nCurrentState = 2;
  m_nCurrentAPICall = kCallFeed;
  m_pBackend->PresentFeedDialog(params, Guarded([this](int result, const std::string* error) {
                                  // The outcome is reported while the state is still 2, so a post
                                  // made from inside FBLibrary's callback is refused.
                                  handleDialogCallback(result, error);
                                  m_nCurrentState = 1;
                                }));
}

void FBDelegate::SendInviteWithMessage(char const* message, bool friendsUsing) {
  if (!canBeUsed()) return;
  sendInviteWithParams({{"message", Text(message)}, {"suggestions", " "}}, friendsUsing);
}

// Only "message" is read from the parameters once the session is open; the suggestions for the
// dialog are built anew below.
void FBDelegate::sendInviteWithParams(const Params& params, bool friendsUsing) {
  if (!isSessionValid()) {
    m_queued = QueueRequest{3, params, friendsUsing};
    Login();
    return;
  }
  m_nCurrentAPICall = friendsUsing ? kCallInviteFriendsUsing : kCallInvite;
  m_nCurrentState = 2;
  const auto message = params.find("message");
  const std::string text = message != params.end() ? message->second : "";
  if (!friendsUsing) {
    PresentInvite(text, {});
    return;
  }
  m_pBackend->GetFriendsUsing(Guarded([this, text](std::optional<std::vector<Backend::Friend>> friends) {
    // A failed friends request shows no dialog, so the state has to be reset here for later posts
    // to be accepted.
    if (!friends) {
      m_nCurrentState = 1;
      return;
    }
    // Joins the ids of friends that have an "installed" value: with 12 and 15 installed and 13
    // not, the result is "12,15". When none is installed, the dialog opens without suggestions.
    std::string ids;
    for (const Backend::Friend& f : *friends) {
      if (!f.installed) continue;
      if (!ids.empty()) ids += ",";
      ids += f.id;
    }
    Params dialog;
    if (!ids.empty()) dialog["suggestions"] = ids;
    PresentInvite(text, dialog);
  }));
}

void FBDelegate::PresentInvite(const std::string& message, const Params& params) {
  m_pBackend->PresentRequestsDialog(message, params, Guarded([this](int result, const std::string* error) {
                                      handleDialogCallback(result, error);
                                      m_nCurrentState = 1;
                                    }));
}

// Result 0 without an error reports true, result 1 reports false with no text. An error reports
// false whatever the result, and its text is passed as a pointer into the caller's string.
void FBDelegate::handleDialogCallback(int result, const std::string* error) {
  if (error == nullptr) {
    FBLibrary::dialogCompleted(result != 1, nullptr);
  } else {
    FBLibrary::dialogCompleted(false, error->c_str());
  }
}
