// FBSessionLoginFlow: the half of the session that obtains a token. It is the session's login
// chain: the system account, the app switch, the browser and the embedded login dialog in the
// order a login behaviour picks; the callback URL through which the app or the browser returns
// (taken only with the random "state" this flow sent); the embedded dialog's answer; a return
// without an answer; and reauthorization checked against the same user. Installed once by the
// program (FBSessionLoginFlow::install). Stands on FBSession, FBRequestConnection,
// FBSystemAccountStoreAdapter, FBInsights and host::services::UrlOpener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

// Which answer a session waits for.
enum FBPendingCallbackType : int32_t {
  FBPendingCallbackNone = 0,
  FBPendingCallbackNativeApp = 2,
  FBPendingCallbackBrowser = 3,
  FBPendingCallbackDialog = 4,
};

// How the embedded login dialog answers its session.
class FBLoginDialogDelegate {
 public:
  virtual ~FBLoginDialogDelegate() = default;
  virtual void fbDialogLogin(const std::string& token, double expirationDate) = 0;
  virtual void fbDialogNotLogin(bool cancelled) = 0;
};

// Shows the embedded login dialog for "oauth" with the login parameters; the dialog answers
// the delegate once. Returns what keeps the dialog alive until its answer (null: not shown).
using FBLoginDialogFactory = std::function<std::shared_ptr<void>(
    const FBParameters& params, std::shared_ptr<FBLoginDialogDelegate> delegate)>;

class FBSessionLoginFlow : public FBSessionLoginChain,
                           public std::enable_shared_from_this<FBSessionLoginFlow> {
 public:
  // Makes a flow and installs it as the sessions' login chain.
  static std::shared_ptr<FBSessionLoginFlow> install();

  // Whether the device can switch to another application and back (true by default).
  void setMultitaskingSupported(bool supported) { multitasking_ = supported; }
  void setLoginDialogFactory(FBLoginDialogFactory factory) { dialogFactory_ = std::move(factory); }

  void startLogin(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                  FBLoginBehavior behavior, FBSessionDefaultAudience audience, bool isReauthorize) override;
  bool handleOpenURL(const FBSessionPtr& session, const std::string& url) override;
  void handleDidBecomeActive(const FBSessionPtr& session) override;

  // The chain with explicit flags (the behaviour maps onto them).
  void authorize(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                 FBSessionDefaultAudience audience, bool integratedAuth, bool appAuth, bool browserAuth,
                 bool fallback, bool isReauthorize);

  // The embedded dialog's answers, as its delegate passes them on.
  void dialogLogin(const FBSessionPtr& session, const std::string& token, double expirationDate);
  void dialogNotLogin(const FBSessionPtr& session, bool cancelled);

  // Finishes a reauthorization with a new token (or none): the new token must belong to the
  // session's user (three Graph calls) before it replaces the old one.
  static void finishReauthorize(const FBSessionPtr& session, const std::optional<std::string>& token,
                                const FBQueryDictionary& params);

  FBPendingCallbackType pendingCallbackType(const FBSessionPtr& session) const;
  // The permissions sorted case-insensitively and joined with "," ("<NoPermissionsSpecified>").
  static std::string permissionsText(const std::vector<std::string>& permissions);
  // Whether "state" in an answer matches the one sent (constant time).
  static bool stateMatches(const std::string& expected, const std::optional<std::string>& received);

 private:
  struct Pending {
    FBPendingCallbackType type = FBPendingCallbackNone;
    std::string state;  // nonce of the app switch or browser login
    std::shared_ptr<void> dialog;
    std::vector<std::string> permissions;  // the login's (a reauthorization's new ones)
  };
  Pending& pendingFor(const FBSessionPtr& session);
  // Drops what is kept for sessions that no longer exist.
  void forgetEndedSessions();
  void authorizeUsingSystemAccount(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                                   FBSessionDefaultAudience audience, bool isReauthorize);
  bool dispatch(const FBSessionPtr& session, const std::optional<std::string>& token,
                const FBQueryDictionary& params, FBPendingCallbackType type);
  bool finishOpen(const FBSessionPtr& session, const std::optional<std::string>& token,
                  const FBQueryDictionary& params, FBPendingCallbackType type);
  static void completeReauthorize(const FBSessionPtr& session, const std::string& token, double expiration,
                                  const std::optional<std::vector<std::string>>& permissions);
  static void logIntegratedAuth(const FBSessionPtr& session, const std::string& outcome,
                                const std::vector<std::string>& permissions);

  bool multitasking_ = true;
  FBLoginDialogFactory dialogFactory_;
  std::map<int64_t, Pending> pending_;  // by session serial number
};

}  // namespace fbsdk
