// FBDelegate: the social-network module's shared delegate and its bridge over the social
// client. The application delegate hands it every URL the application is asked to open and
// tells it of every activation. When the system has no share sheet, FBWrapper posts through
// it: it logs in through the client's session, reads the user ("me"), and shows the client's
// feed and app-request dialogs; a post or invite asked while logged out waits (one at a time)
// until the user's name arrived. Outcomes reach FBLibrary's callbacks. The client is a
// replaceable Backend that the composition root fills in; the default one has no session, so
// logins fail and no URL is recognised. Stands on FBBridge, FBLibrary's callbacks,
// host::UserDefaults and host::Log.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/FBBridge.h"

class FBDelegate : public FBBridge {
 public:
  using Params = std::map<std::string, std::string>;

  // Session states, as the client numbers them.
  static constexpr int kSessionCreated = 0;
  static constexpr int kSessionCreatedTokenLoaded = 1;
  static constexpr int kSessionOpening = 2;
  static constexpr int kSessionLoginFailed = 257;
  static constexpr int kSessionClosed = 258;
  static constexpr int kSessionOpen = 513;
  static constexpr int kSessionOpenTokenExtended = 514;

  // What the delegate last started.
  static constexpr int kCallNone = 0;
  static constexpr int kCallInvite = 4;
  static constexpr int kCallInviteFriendsUsing = 5;
  static constexpr int kCallFeed = 9;
  static constexpr int kCallMe = 13;

  // A dialog's end: completed (0) or not completed (1), and an error text when it failed.
  using DialogHandler = std::function<void(int result, const std::string* error)>;

  // The social client, as the delegate drives it.
  class Backend {
   public:
    struct User {
      long long id = 0;
      std::string firstName;
      std::string lastName;
    };
    virtual ~Backend() = default;
    // True when the URL belongs to the client (a login reply).
    virtual bool HandleOpenURL(const std::string& url);
    virtual void HandleDidBecomeActive();
    // The client's default application id.
    virtual void SetDefaultAppId(const std::string& appId);
    // The active session's state; nothing when there is none.
    virtual std::optional<int> ActiveSessionState();
    // Makes a new session the active one.
    virtual void NewActiveSession();
    // Opens the active session; the handler gets every later state change. The default has no
    // session to open: the login fails.
    virtual void OpenActiveSession(std::function<void(int state)> handler);
    virtual void CloseActiveSessionAndClearToken();
    // The "me" request: an error text, or the user.
    virtual void StartForMe(std::function<void(const std::string* error, const User* user)> handler);
    // A Graph GET of the path; the decoded result's "data" entries as id and whether they hold
    // an "installed" value, or nothing on error.
    struct Friend {
      std::string id;
      bool installed = false;
    };
    virtual void GetFriendsUsing(std::function<void(std::optional<std::vector<Friend>> friends)> handler);
    virtual void PresentFeedDialog(const Params& params, DialogHandler handler);
    virtual void PresentRequestsDialog(const std::string& message, const Params& params, DialogHandler handler);
  };

  static FBDelegate* GetInstance();
  static void ResetInstanceForTesting();
  void SetBackend(std::shared_ptr<Backend> backend);

  // handleOpenURL: the answer the application gives for the URL (false for a null URL, and
  // before initWithAppId).
  bool handleOpenURL(char const* url);
  // handleDidBecomeActive: passed to the client once initialised; before, only logged.
  void handleDidBecomeActive();

  // Sets the client's default application id, takes or opens the session; ready (state 1).
  void initWithAppId(const std::string& appId) override;
  // NO unless ready; otherwise the feed story is posted (or queued behind a login) and YES.
  bool PostMessageWithName(char const* name, char const* link, char const* imageLink, char const* description,
                           const FBActionLinks& actionLinks) override;
  // Nothing unless ready; otherwise the app-request dialog (or a login first).
  void SendInviteWithMessage(char const* message, bool friendsUsing);
  void Login();
  void logout();
  void getUserInfo();
  std::string getFirstName();
  std::string getLastName();
  bool isSessionValid();

  void postMessageWithParams(const Params& params);
  void sendInviteWithParams(const Params& params, bool friendsUsing);
  void sessionStateChanged(int state);
  void fbSessionInvalidated();

  // 0 not initialised, 1 ready, 2 busy.
  int currentState() const { return m_nCurrentState; }
  int currentAPICall() const { return m_nCurrentAPICall; }
  bool canBeUsed() const { return m_nCurrentState == 1; }
  bool hasQueuedRequest() const { return m_queued.has_value(); }

  FBDelegate(const FBDelegate&) = delete;
  FBDelegate& operator=(const FBDelegate&) = delete;

 private:
  // A post (1) or invite (3) waiting for a login.
  struct QueueRequest {
    int type = 0;
    Params params;
    bool friendsUsing = false;
  };

  FBDelegate();
  void OpenSession();
  void fbDidLogin();
  void fbDidNotLogin(bool cancelled);
  void fbDidLogout();
  void handleMeCallback(const std::string* error, const Backend::User* user);
  void handleDialogCallback(int result, const std::string* error);
  void PresentInvite(const std::string& message, const Params& params);

  std::shared_ptr<Backend> m_pBackend;
  int m_nCurrentState = 0;
  int m_nCurrentAPICall = kCallNone;
  std::optional<QueueRequest> m_queued;
  // Handlers given to the client hold a weak reference: they do nothing once the delegate is gone.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  template <typename F>
  auto Guarded(F f);
};
