// FBSystemAccountStoreAdapter: access requests, renewals and the persisted renew flag; store
// answers arrive on the store's thread and are moved to the main run loop here.
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"

#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

using Store = host::services::SystemAccountStore;

// Holds the process-wide adapter, which may be null until sharedInstance fills it. No lock guards
// it, so it should be read and replaced from one thread.
std::shared_ptr<FBSystemAccountStoreAdapter>& Shared() {
  static auto* shared = new std::shared_ptr<FBSystemAccountStoreAdapter>();
  return *shared;
}

void OnMain(std::function<void()> fn) {
  host::RunLoop::Main().Post(std::move(fn));
}

}  // namespace

// Without a store argument the current system store is used. The renew flag is read back from the
// user defaults, so a renewal still owed when the program ended is carried out in the next run.
FBSystemAccountStoreAdapter::FBSystemAccountStoreAdapter(std::shared_ptr<Store> store)
    : accountStore_(store ? std::move(store) : Store::Current()) {
  forceBlockingRenew_ = host::UserDefaults::Standard().boolForKey(kFBForceBlockingRenewKey);
  hasAccountType_ = accountStore_->HasAccountType(Store::kSocialNetworkAccountType);
}

std::shared_ptr<FBSystemAccountStoreAdapter> FBSystemAccountStoreAdapter::sharedInstance() {
  if (!Shared()) Shared() = std::make_shared<FBSystemAccountStoreAdapter>();
  return Shared();
}

// Replaces the shared adapter for later callers; those holding the old pointer keep it alive.
// Passing null makes the next sharedInstance call build a new one.
void FBSystemAccountStoreAdapter::setSharedInstance(std::shared_ptr<FBSystemAccountStoreAdapter> adapter) {
  Shared() = std::move(adapter);
}

// Returns early on an unchanged value to avoid a needless write; a real change is saved at once so
// that it outlasts the process.
void FBSystemAccountStoreAdapter::setForceBlockingRenew(bool value) {
  if (forceBlockingRenew_ == value) return;
  forceBlockingRenew_ = value;
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  defaults.setBool(value, kFBForceBlockingRenewKey);
  defaults.synchronize();
}

// Asks the store afresh on each call, since access and accounts can change while the program runs.
// Only the first account counts: if its token is empty the answer is false, even when a second
// account has one.
bool FBSystemAccountStoreAdapter::canRequestAccessWithoutUI() const {
  const std::string type = Store::kSocialNetworkAccountType;
  if (!accountStore_->HasAccountType(type) || !accountStore_->AccessGranted(type)) return false;
  const std::vector<host::services::SystemAccount> accounts = accountStore_->Accounts(type);
  return !accounts.empty() && !accounts.front().oauthToken.empty();
}

void FBSystemAccountStoreAdapter::requestAccessToFacebookAccountStore(const FBSessionPtr& session,
                                                                      TokenHandler handler) {
  std::optional<std::vector<std::string>> permissions;
  // Without token data the permissions stay unset, and the longer overload treats that as an empty
  // list. It also gets false for isReauthorize, so its audience check does not apply on this path.
  if (session->accessTokenData()) permissions = session->accessTokenData()->permissions();
  requestAccessToFacebookAccountStore(permissions, session->lastRequestedSystemAudience(), false,
                                      session->appID(), session, std::move(handler));
}

// Checks the arguments, turns them into the store's options, and then either goes straight to
// requestStep or first renews the credentials. Bad arguments raise here, before the store is asked
// for access; later failures reach the handler as errors.
void FBSystemAccountStoreAdapter::requestAccessToFacebookAccountStore(
    const std::optional<std::vector<std::string>>& permissionsIn, FBSessionDefaultAudience defaultAudience,
    bool isReauthorize, const std::optional<std::string>& appID, const FBSessionPtr& session,
    TokenHandler handler) {
  if (!appID) FBRaise(NSInvalidArgumentException, "appID cannot be nil");
  std::vector<std::string> permissions = permissionsIn.value_or(std::vector<std::string>{});
  if (FBUtility::areAllPermissionsReadPermissions(permissions))
    permissions = FBUtility::addBasicInfoPermission(permissions);
  // Stays null when the audience is none of the three cases, and the audience option is then left
  // out of the request.
  const char* audience = nullptr;
  switch (defaultAudience) {
    case FBSessionDefaultAudienceEveryone:
      audience = Store::kAudienceEveryone;
      break;
    case FBSessionDefaultAudienceFriends:
      audience = Store::kAudienceFriends;
      break;
    case FBSessionDefaultAudienceJustMe:
      audience = Store::kAudienceOnlyMe;
      break;
    default:
      break;
  }
  // Publishing needs to know who may see the posts, so a reauthorization without an audience is
  // refused if a permission starts with "publish". For example, "publish_actions" raises, while
  // "email" passes.
  if (!audience && isReauthorize) {
    for (const std::string& p : permissions)
      if (p.rfind("publish", 0) == 0)
        FBRaise(FBInvalidOperationException,
                "FBSession: One or more publish permission was requested without specifying an audience; use "
                "FBSessionDefaultAudienceJustMe, FBSessionDefaultAudienceFriends, or "
                "FBSessionDefaultAudienceEveryone");
  }
  host::ValueArray perms;
  for (const std::string& p : permissions) perms.emplace_back(p);
  host::ValueDictionary options{{Store::kAppIdOption, host::Value(*appID)},
                                {Store::kPermissionsOption, host::Value(std::move(perms))}};
  if (audience) options.set(Store::kAudienceOption, host::Value(audience));

  // Renewal needs an account to work on; with none, renewSystemAuthorization would only reject, so
  // the request goes ahead directly and the flag stays set. The lambda uses this, so the adapter
  // must live until the renewal answers.
  if (forceBlockingRenew_ && !accountStore_->Accounts(Store::kSocialNetworkAccountType).empty()) {
    renewSystemAuthorization([this, options, session, handler](int result, const host::ErrorPtr& error) {
      // On any result but renewed the flag is left set, so the next request tries the renewal
      // again. The flag is cleared only after success, just before access is requested.
      if (result != Store::kRenewed) {
        if (handler) handler(std::nullopt, FBErrorUtility::fberrorForSystemPasswordChange(error));
        return;
      }
      setForceBlockingRenew(false);
      requestStep(options, session, handler);
    });
    return;
  }
  requestStep(options, session, std::move(handler));
}

void FBSystemAccountStoreAdapter::requestStep(const host::ValueDictionary& options,
                                              const FBSessionPtr& session, TokenHandler handler) {
  // The callbacks hold their own reference to the store and do not use this, so the adapter may go
  // away while the request is pending.
  std::shared_ptr<Store> store = accountStore_;
  accountStore_->RequestAccess(
      Store::kSocialNetworkAccountType, options,
      [store, session, handler](bool granted, const host::ErrorPtr& error) {
        if (!granted && error && error->code() == Store::kErrorAccessDeniedByProtectionPolicy) {
          const std::string text = error->localizedDescription();
          // The hint is logged if the text names the id mismatch, or if the error carries no
          // description that could point to another cause.
          if (text.find("remote_app_id does not match stored id") != std::string::npos ||
              !error->userInfo().contains(host::Error::kDescriptionKey))
            FBLogger::singleShotLogEntry(
                FBLoggingBehaviorDeveloperErrors,
                "System authorization failed:'" + text +
                    "'. This may be caused by a mismatch between the bundle identifier and the application's "
                    "configuration on the developer site.");
        }
        // The accounts are read and the handler is called on the main run loop, not on the store's
        // thread, so session code sees a single thread.
        OnMain([store, session, handler, granted, error] {
          std::optional<std::string> token;
          if (granted) {
            const auto accounts = store->Accounts(Store::kSocialNetworkAccountType);
            if (!accounts.empty() && !accounts.front().oauthToken.empty())
              token = accounts.front().oauthToken;
          }
          host::ErrorPtr out = error;
          // Makes sure the handler gets a token or an error. For instance, access granted with no
          // error but an empty account list gives no token, so a login-failed error tied to the
          // session is made here.
          if (!out && !token) {
            host::ValueDictionary info{
                {FBErrorLoginFailedReason,
                 host::Value(FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue)}};
            out = FBMakeError(FBErrorLoginFailedOrCancelled, std::move(info), nullptr, session);
          }
          if (handler) handler(token, out);
        });
      });
}

void FBSystemAccountStoreAdapter::renewSystemAuthorization(RenewHandler handler) {
  const std::string type = Store::kSocialNetworkAccountType;
  const bool hasType = accountStore_->HasAccountType(type);
  const bool granted = accountStore_->AccessGranted(type);
  const auto accounts = accountStore_->Accounts(type);
  // Only the first account is renewed, the same one the token is taken from elsewhere in this
  // class.
  if (hasType && granted && !accounts.empty()) {
    accountStore_->RenewCredentials(accounts.front(), [handler](int result, const host::ErrorPtr& error) {
      if (error)
        FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorAccessTokens,
                                           "renewCredentialsForAccount result:%d, error: %s", result,
                                           error->localizedDescription().c_str());
      if (handler) OnMain([handler, result, error] { handler(result, error); });
    });
    return;
  }
  if (!handler) return;
  // Access is blamed only when the account type exists but is not granted. A missing type, or
  // granted access with an empty account list, is reported as an account that is not configured.
  const std::string text = (!hasType || granted)
                               ? "The Facebook account has not been configured on the device."
                               : "Access has not been granted to the Facebook account. Verify device "
                                 "settings.";
  host::ErrorPtr error = FBMakeError(FBErrorSystemAPI, {{host::Error::kDescriptionKey, host::Value(text)}});
  // Even this immediate refusal is posted to the main run loop, so callers receive it the same way
  // as an answer from the store.
  OnMain([handler, error] { handler(Store::kRejected, error); });
}

}  // namespace fbsdk
