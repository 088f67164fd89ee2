// FBError: the error domain, codes and user-info keys of the social-network client, the
// exceptions it raises on misuse, and FBErrorUtility, which sorts an error into a category
// (retry, log in again, ask for a permission, give up) with a user message. Used by every
// class of the client; the request connection uses the categories to repair sessions.
// Stands on host::Error and FBUtility (localised strings).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace fbsdk {

class FBSession;

inline constexpr const char* FacebookSDKDomain = "com.facebook.sdk";
inline constexpr const char* FBErrorInnerErrorKey = "com.facebook.sdk:ErrorInnerErrorKey";
inline constexpr const char* FBErrorParsedJSONResponseKey = "com.facebook.sdk:ParsedJSONResponseKey";
inline constexpr const char* FBErrorHTTPStatusCodeKey = "com.facebook.sdk:HTTPStatusCode";
inline constexpr const char* FBErrorSessionKey = "com.facebook.sdk:ErrorSessionKey";
inline constexpr const char* FBErrorLoginFailedReason = "com.facebook.sdk:ErrorLoginFailedReason";
inline constexpr const char* FBErrorLoginFailedOriginalErrorCode =
    "com.facebook.sdk:ErrorLoginFailedOriginalErrorCode";
inline constexpr const char* FBErrorLoginFailedReasonInlineCancelledValue =
    "com.facebook.sdk:InlineLoginCancelled";
inline constexpr const char* FBErrorLoginFailedReasonInlineNotCancelledValue =
    "com.facebook.sdk:ErrorLoginNotCancelled";
inline constexpr const char* FBErrorLoginFailedReasonUserCancelledValue =
    "com.facebook.sdk:UserLoginCancelled";
inline constexpr const char* FBErrorLoginFailedReasonUserCancelledSystemValue =
    "com.facebook.sdk:SystemLoginCancelled";
inline constexpr const char* FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue =
    "com.facebook.sdk:SystemLoginDisallowedWithoutError";
inline constexpr const char* FBErrorLoginFailedReasonSystemError = "com.facebook.sdk:SystemLoginError";
inline constexpr const char* FBErrorReauthorizeFailedReasonSessionClosed =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonSessionClosed";
inline constexpr const char* FBErrorReauthorizeFailedReasonUserCancelled =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonUserCancelled";
inline constexpr const char* FBErrorReauthorizeFailedReasonUserCancelledSystem =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonUserCancelledSystem";
inline constexpr const char* FBErrorReauthorizeFailedReasonWrongUser =
    "com.facebook.sdk:ErrorReauthorizeFailedReasonWrongUser";
inline constexpr const char* FBInvalidOperationException = "com.facebook.sdk:InvalidOperationException";
inline constexpr const char* FBErrorNativeDialogReasonKey = "com.facebook.sdk:NativeDialogReasonKey";
inline constexpr const char* FBErrorNativeDialogNotSupported = "com.facebook.sdk:NativeDialogNotSupported";
inline constexpr const char* FBErrorNativeDialogInvalidForSession = "NativeDialogInvalidForSession";
inline constexpr const char* FBErrorNativeDialogCantBeDisplayed = "NativeDialogCantBeDisplayed";
inline constexpr const char* FBErrorInsightsReasonKey = "com.facebook.sdk:InsightsReasonKey";

// The names of the platform exceptions the client raises besides its own.
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";

// Codes of FacebookSDKDomain.
enum FBErrorCode : int {
  FBErrorInvalid = 0,
  FBErrorOperationCancelled = 1,
  FBErrorLoginFailedOrCancelled = 2,
  FBErrorRequestConnectionApi = 3,
  FBErrorProtocolMismatch = 4,
  FBErrorHTTPError = 5,
  FBErrorNonTextMimeTypeReturned = 6,
  FBErrorNativeDialog = 7,
  FBErrorInsights = 8,
  FBErrorSystemAPI = 9,
  FBErrorPublishInstallResponse = 10,
};

// Categories of FBErrorUtility.
enum FBErrorCategory : int {
  FBErrorCategoryInvalid = 0,
  FBErrorCategoryRetry = 1,
  FBErrorCategoryAuthenticationReopenSession = 2,
  FBErrorCategoryPermissions = 3,
  FBErrorCategoryServer = 4,
  FBErrorCategoryThrottling = 5,
  FBErrorCategoryUserCancelled = 6,
  FBErrorCategoryFacebookOther = -1,
};

// A misuse of the client: carries the exception's name and its reason. Nothing that arrives
// from the network or from a file raises one.
class FBException : public std::logic_error {
 public:
  FBException(std::string name, const std::string& reason)
      : std::logic_error(reason), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::string reason() const { return what(); }

 private:
  std::string name_;
};

[[noreturn]] void FBRaise(const char* name, const std::string& reason);
// Raises NSInternalInconsistencyException with the reason unless the condition holds.
void FBAssert(bool condition, const std::string& reason);

// Errors of the client's domain. `session`, when given, is recorded under FBErrorSessionKey
// (the session's serial number; FBErrorUtility::sessionOf finds it again).
host::ErrorPtr FBMakeError(int64_t code, host::ValueDictionary userInfo = {},
                           std::shared_ptr<const host::Error> inner = nullptr,
                           const std::shared_ptr<FBSession>& session = nullptr);

class FBErrorUtility {
 public:
  // Graph "code" and "error_subcode" of the parsed reply (at `index` when it is an array);
  // out values stay untouched when missing.
  static void fberrorGetCodeValueForError(const host::Error* error, size_t index, int64_t* code,
                                          int64_t* subcode);
  static FBErrorCategory fberrorCategoryFromError(const host::Error* error, int64_t code, int64_t subcode,
                                                  std::string* userMessage, bool* shouldNotifyUser);
  static bool fberrorIsErrorFromSystemSession(const host::Error* error);
  static host::ErrorPtr fberrorForRetry(std::shared_ptr<const host::Error> inner);
  static host::ErrorPtr fberrorForSystemPasswordChange(std::shared_ptr<const host::Error> inner);
  // The session recorded under FBErrorSessionKey, while it lives.
  static std::shared_ptr<FBSession> sessionOf(const host::Error* error);

  // What the error-object category answers (code and subcode read at index 0).
  static FBErrorCategory fberrorCategory(const host::Error* error);
  static std::string fberrorUserMessage(const host::Error* error);
  static bool fberrorShouldNotifyUser(const host::Error* error);
};

}  // namespace fbsdk
