// FBError: error construction and the classification table of FBErrorUtility.
#include "ios-sdk/src/FBError.h"

#include "host/services/SystemAccountStore.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// This wording serves subcodes 459 and 464, which differ in category: 459 gives Retry, 464 gives
// AuthenticationReopenSession. Both ask for the user to be notified.
constexpr const char* kAccountLockedText =
    "Your Facebook account is locked. Please log into the social network's web site to continue.";
constexpr const char* kOAuthDeviceText =
    "To use your Facebook account with this app, open Settings > Facebook and make sure this app is turned "
    "on.";
constexpr const char* kPasswordChangedDeviceText =
    "Your Facebook password has changed. To confirm your password, open Settings > Facebook and tap your "
    "name.";

// One row of the classification. A null key means there is no message: fberrorCategoryFromError
// then writes an empty string and never looks at defaultText.
struct Outcome {
  FBErrorCategory category;
  const char* key = nullptr;
  std::string defaultText;
  bool notify = false;
};

// Two number spaces meet here. error->code() is the client's own FBErrorCode and picks the branch,
// while code and subcode are the Graph numbers from the reply and count only under
// FBErrorHTTPError. An HTTP error with code 190 and subcode 460, for example, reaches the
// password-changed case. A null error or one from another domain is Invalid, whatever numbers come
// with it.
Outcome Classify(const host::Error* error, int64_t code, int64_t subcode) {
  if (error == nullptr || error->domain() != FacebookSDKDomain)
    return Outcome{FBErrorCategoryInvalid, nullptr, {}, false};
  // Login failures are told apart by the reason text in the user info alone; the Graph numbers
  // play no part in this branch.
  if (error->code() == FBErrorLoginFailedOrCancelled) {
    const std::string reason = error->userInfo().get(FBErrorLoginFailedReason).stringValue();
    if (reason == FBErrorLoginFailedReasonInlineCancelledValue ||
        reason == FBErrorLoginFailedReasonUserCancelledValue ||
        reason == FBErrorLoginFailedReasonUserCancelledSystemValue ||
        reason == FBErrorReauthorizeFailedReasonUserCancelled ||
        reason == FBErrorReauthorizeFailedReasonUserCancelledSystem)
      return Outcome{FBErrorCategoryUserCancelled, nullptr, {}, false};
    if (reason == FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue)
      return {FBErrorCategoryServer, "FBE:OAuthDevice", kOAuthDeviceText, true};
    if (reason == FBErrorLoginFailedReasonSystemError) {
      // The underlying error's own description becomes the default text when there is one, so this
      // row's wording can vary from error to error.
      std::string text = error->underlying()
                             ? error->underlying()->localizedDescription()
                             : "Something went wrong. Please make sure you're connected to the "
                               "internet and try again.";
      return {FBErrorCategoryServer, "FBE:DeviceError", text, true};
    }
    // A reason not matched above, such as FBErrorLoginFailedReasonInlineNotCancelledValue, ends
    // here as a silent Retry.
    return Outcome{FBErrorCategoryRetry, nullptr, {}, false};
  }
  if (error->code() == FBErrorHTTPError) {
    if (code == 102 || code == 190) {
      // Worked out once for the whole switch, because subcodes 460 and 463 and the default case
      // answer differently when the login came from the system account.
      const bool system = FBErrorUtility::fberrorIsErrorFromSystemSession(error);
      switch (subcode) {
        case 458:
          return Outcome{FBErrorCategoryAuthenticationReopenSession, "FBE:AppNotInstalled",
                         "Please log into this app again to reconnect your Facebook account.", false};
        case 459:
          return {FBErrorCategoryRetry, "FBE:WebLogIn", kAccountLockedText, true};
        case 460:
          // With a system account the password has to be confirmed in Settings, so the user is
          // told to go there and notify is set. Otherwise logging in again through the app is
          // enough, and the message comes without a notification.
          if (system)
            return {FBErrorCategoryAuthenticationReopenSession, "FBE:PasswordChangedDevice",
                    kPasswordChangedDeviceText, true};
          return Outcome{
              FBErrorCategoryAuthenticationReopenSession, "FBE:PasswordChanged",
              "Your Facebook password has changed. Please log into this app again to reconnect your Facebook "
              "account.",
              false};
        case 463:
          if (system) return Outcome{FBErrorCategoryAuthenticationReopenSession, nullptr, {}, false};
          return Outcome{FBErrorCategoryAuthenticationReopenSession, "FBE:ReconnectApplication",
                         "Please log into this app again to reconnect your Facebook account.", false};
        case 464:
          return {FBErrorCategoryAuthenticationReopenSession, "FBE:Unconfirmed", kAccountLockedText, true};
        // 65000 and 65001 are the subcodes that fberrorForRetry and fberrorForSystemPasswordChange
        // put into their errors. These cases and those two methods must keep the same numbers.
        case 65000:
          return Outcome{FBErrorCategoryRetry, nullptr, {}, false};
        case 65001:
          return {FBErrorCategoryAuthenticationReopenSession, "FBE:PasswordChangedDevice",
                  kPasswordChangedDeviceText, true};
        default:
          // Replies without a subcode arrive here too, as the callers in this class start it at 0.
          // Only 190 from a system session gets the Settings message; 102 from the same session
          // reopens silently.
          if (system && code == 190)
            return {FBErrorCategoryAuthenticationReopenSession, "FBE:OAuthDevice", kOAuthDeviceText, true};
          return Outcome{FBErrorCategoryAuthenticationReopenSession, nullptr, {}, false};
      }
    }
    if (code == 1 || code == 2) return Outcome{FBErrorCategoryServer, nullptr, {}, false};
    if (code == 4 || code == 17) return Outcome{FBErrorCategoryThrottling, nullptr, {}, false};
    // The range includes both ends: 200 and 299 are permission errors, while 300 falls through to
    // FacebookOther.
    if (code == 10 || (code >= 200 && code <= 299))
      return Outcome{
          FBErrorCategoryPermissions, "FBE:GrantPermission",
          "This app doesn\u2019t have permission to do this. To change permissions, try logging into the app "
          "again.",
          false};
    return Outcome{FBErrorCategoryFacebookOther, nullptr, {}, false};
  }
  return Outcome{FBErrorCategoryFacebookOther, nullptr, {}, false};
}

// Builds the nesting that fberrorGetCodeValueForError walks, "body", then "error", then "code" and
// "error_subcode", so a locally made error is classified like a server reply. Code 190 is needed
// to enter the subcode switch: with 65000 the result is Retry, with 65001
// AuthenticationReopenSession.
host::ErrorPtr SyntheticError(int64_t subcode, std::shared_ptr<const host::Error> inner) {
  host::ValueDictionary err{{"code", host::Value(int64_t{190})}, {"error_subcode", host::Value(subcode)}};
  host::ValueDictionary body{{"error", host::Value(std::move(err))}};
  host::ValueDictionary parsed{{"body", host::Value(std::move(body))}};
  host::ValueDictionary info{{FBErrorParsedJSONResponseKey, host::Value(std::move(parsed))}};
  return FBMakeError(FBErrorHTTPError, std::move(info), std::move(inner));
}

}  // namespace

void FBRaise(const char* name, const std::string& reason) {
  throw FBException(name, reason);
}

void FBAssert(bool condition, const std::string& reason) {
  if (!condition) FBRaise(NSInternalInconsistencyException, reason);
}

// The session goes in as its serial number rather than as a pointer, so an error that is kept for
// long does not keep its session alive.
host::ErrorPtr FBMakeError(int64_t code, host::ValueDictionary userInfo,
                           std::shared_ptr<const host::Error> inner,
                           const std::shared_ptr<FBSession>& session) {
  if (session) userInfo.set(FBErrorSessionKey, host::Value(int64_t(session->serialNumber())));
  return std::make_shared<host::Error>(FacebookSDKDomain, code, std::move(userInfo), std::move(inner));
}

// Each step down the reply returns early when the shape is not as expected, leaving the out values
// as they were. Callers must therefore initialise them first; the ones below use 0. Either out
// pointer may be null.
void FBErrorUtility::fberrorGetCodeValueForError(const host::Error* error, size_t index, int64_t* code,
                                                 int64_t* subcode) {
  if (error == nullptr) return;
  host::Value parsed = error->userInfo().get(FBErrorParsedJSONResponseKey);
  if (parsed.isArray()) parsed = parsed.at(index);
  const host::Value body = parsed["body"];
  if (!body.isDictionary()) return;
  const host::Value err = body["error"];
  if (!err.isDictionary()) return;
  const host::Value c = err["code"];
  const host::Value s = err["error_subcode"];
  // Booleans are shut out explicitly, so that a "code" of true cannot be read as 1 and be
  // classified as a server error.
  if (code && c.isNumber() && !c.isBool()) *code = c.intValue();
  if (subcode && s.isNumber() && !s.isBool()) *subcode = s.intValue();
}

FBErrorCategory FBErrorUtility::fberrorCategoryFromError(const host::Error* error, int64_t code,
                                                         int64_t subcode, std::string* userMessage,
                                                         bool* shouldNotifyUser) {
  // Classification happens whether or not the caller wants the message or the flag. Both out
  // pointers may be null, and a non-null one is always written.
  const Outcome outcome = Classify(error, code, subcode);
  if (userMessage)
    *userMessage =
        outcome.key ? FBUtility::localizedStringForKey(outcome.key, outcome.defaultText) : std::string();
  if (shouldNotifyUser) *shouldNotifyUser = outcome.notify;
  return outcome.category;
}

// Either of two signs is enough: the recorded session holds a token obtained through the system
// account, or the underlying error comes from the account store. The second still works when no
// session was recorded or it can no longer be found.
bool FBErrorUtility::fberrorIsErrorFromSystemSession(const host::Error* error) {
  if (error == nullptr) return false;
  if (std::shared_ptr<FBSession> session = sessionOf(error)) {
    if (session->accessTokenData() && session->accessTokenData()->loginType() == FBLoginTypeSystemAccount)
      return true;
  }
  return error->underlying() &&
         error->underlying()->domain() == host::services::SystemAccountStore::kErrorDomain;
}

host::ErrorPtr FBErrorUtility::fberrorForRetry(std::shared_ptr<const host::Error> inner) {
  return SyntheticError(65000, std::move(inner));
}

host::ErrorPtr FBErrorUtility::fberrorForSystemPasswordChange(std::shared_ptr<const host::Error> inner) {
  return SyntheticError(65001, std::move(inner));
}

std::shared_ptr<FBSession> FBErrorUtility::sessionOf(const host::Error* error) {
  if (error == nullptr) return nullptr;
  const host::Value serial = error->userInfo().get(FBErrorSessionKey);
  // An error made without a session has no serial number here, and that is a normal case answered
  // with null.
  if (!serial.isInt()) return nullptr;
  return FBSession::sessionWithSerialNumber(serial.intValue());
}

FBErrorCategory FBErrorUtility::fberrorCategory(const host::Error* error) {
  // Zeros stand for "not found". No Graph case matches 0, so an HTTP error whose reply cannot be
  // read comes out as FacebookOther.
  int64_t code = 0, subcode = 0;
  fberrorGetCodeValueForError(error, 0, &code, &subcode);
  return fberrorCategoryFromError(error, code, subcode, nullptr, nullptr);
}

std::string FBErrorUtility::fberrorUserMessage(const host::Error* error) {
  int64_t code = 0, subcode = 0;
  fberrorGetCodeValueForError(error, 0, &code, &subcode);
  // Stays empty for outcomes without a key, so an empty result means there is nothing to show.
  std::string message;
  fberrorCategoryFromError(error, code, subcode, &message, nullptr);
  return message;
}

// A message and a notification are separate answers: subcode 458 has a message, yet this returns
// false for it.
bool FBErrorUtility::fberrorShouldNotifyUser(const host::Error* error) {
  int64_t code = 0, subcode = 0;
  fberrorGetCodeValueForError(error, 0, &code, &subcode);
  bool notify = false;
  fberrorCategoryFromError(error, code, subcode, nullptr, &notify);
  return notify;
}

}  // namespace fbsdk
