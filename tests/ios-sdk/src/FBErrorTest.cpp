// FBErrorUtility: the category table, reading codes from parsed replies, synthetic errors.
#include <gtest/gtest.h>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSession.h"

using namespace fbsdk;

namespace {

// Builds an HTTP error whose user info carries one parsed reply nested as body, error, code, which
// is the path the category lookup reads. The code goes in as a decimal value made from text and
// the subcode as a plain integer, so both number forms pass through the reader. A subcode of 0
// leaves the key out, so a row with 0 means a reply that has no subcode at all.
host::ErrorPtr GraphError(int64_t code, int64_t subcode, FBSessionPtr session = nullptr) {
  host::ValueDictionary err{{"code", host::Value::Decimal(std::to_string(code))}};
  if (subcode) err.set("error_subcode", host::Value(subcode));
  host::ValueDictionary parsed{{"body", host::Value(host::ValueDictionary{{"error", host::Value(err)}})}};
  return FBMakeError(FBErrorHTTPError, {{FBErrorParsedJSONResponseKey, host::Value(parsed)}}, nullptr,
                     session);
}

// Opens a session straight from token data, without a login flow. Only the login type differs
// between callers, so any difference in the results for one code pair comes from how the session
// was logged in.
FBSessionPtr SessionWithLoginType(FBLoginType type) {
  FBSessionPtr s = FBSession::initWithAppID(std::string("4242"), std::nullopt, std::nullopt,
                                            FBSessionTokenCachingStrategy::nullCacheInstance());
  s->openFromAccessTokenData(
      FBAccessTokenData::createTokenFromString("T", std::nullopt, std::nullopt, type, std::nullopt), nullptr);
  return s;
}

}  // namespace

TEST(FBErrorTest, CategoryTable) {
  socialtest::ClientEnvironment env;
  FBSessionPtr system = SessionWithLoginType(FBLoginTypeSystemAccount);
  FBSessionPtr app = SessionWithLoginType(FBLoginTypeNativeApp);
  // The session is part of the input. The pair 190/463 has the same category for both logins, but
  // expects a message with the app login and none with the system account.
  const struct {
    int64_t code, subcode;
    bool system;
    FBErrorCategory category;
    bool hasMessage, notify;
  } cases[] = {
      {190, 458, false, FBErrorCategoryAuthenticationReopenSession, true, false},
      {190, 459, false, FBErrorCategoryRetry, true, true},
      {190, 460, false, FBErrorCategoryAuthenticationReopenSession, true, false},
      {190, 460, true, FBErrorCategoryAuthenticationReopenSession, true, true},
      {190, 463, false, FBErrorCategoryAuthenticationReopenSession, true, false},
      {190, 463, true, FBErrorCategoryAuthenticationReopenSession, false, false},
      {102, 464, false, FBErrorCategoryAuthenticationReopenSession, true, true},
      {190, 65000, false, FBErrorCategoryRetry, false, false},
      {190, 65001, false, FBErrorCategoryAuthenticationReopenSession, true, true},
      {190, 0, true, FBErrorCategoryAuthenticationReopenSession, true, true},
      {102, 0, true, FBErrorCategoryAuthenticationReopenSession, false, false},
      {190, 0, false, FBErrorCategoryAuthenticationReopenSession, false, false},
      {1, 0, false, FBErrorCategoryServer, false, false},
      {2, 0, false, FBErrorCategoryServer, false, false},
      {4, 0, false, FBErrorCategoryThrottling, false, false},
      {17, 0, false, FBErrorCategoryThrottling, false, false},
      {10, 0, false, FBErrorCategoryPermissions, true, false},
      {200, 0, false, FBErrorCategoryPermissions, true, false},
      {299, 0, false, FBErrorCategoryPermissions, true, false},
      {300, 0, false, FBErrorCategoryFacebookOther, false, false},
  };
  // Category, message and notification are checked separately because they vary separately. Every
  // row that expects a notification also expects a message, but not the other way round: code 10
  // has a message and no notification.
  for (const auto& c : cases) {
    host::ErrorPtr error = GraphError(c.code, c.subcode, c.system ? system : app);
    EXPECT_EQ(FBErrorUtility::fberrorCategory(error.get()), c.category) << c.code << "/" << c.subcode;
    EXPECT_EQ(!FBErrorUtility::fberrorUserMessage(error.get()).empty(), c.hasMessage)
        << c.code << "/" << c.subcode;
    EXPECT_EQ(FBErrorUtility::fberrorShouldNotifyUser(error.get()), c.notify) << c.code << "/" << c.subcode;
  }
  // The loop only tells an empty message from a filled one, so the exact wording is pinned here
  // for one row.
  EXPECT_EQ(FBErrorUtility::fberrorUserMessage(GraphError(190, 463, app).get()),
            "Please log into this app again to reconnect your Facebook account.");
}

TEST(FBErrorTest, OtherDomainsAndLoginReasons) {
  // The domain is looked at before the code: an error from elsewhere is Invalid and is not shown
  // to the user.
  host::ErrorPtr foreign = host::Error::Make("elsewhere", 5);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(foreign.get()), FBErrorCategoryInvalid);
  EXPECT_FALSE(FBErrorUtility::fberrorShouldNotifyUser(foreign.get()));
  // For a failed login the reason string decides the category. The last row is a string that
  // matches no known reason and shows the fallback, Retry.
  const struct {
    const char* reason;
    FBErrorCategory category;
  } reasons[] = {
      {FBErrorLoginFailedReasonUserCancelledValue, FBErrorCategoryUserCancelled},
      {FBErrorLoginFailedReasonInlineCancelledValue, FBErrorCategoryUserCancelled},
      {FBErrorReauthorizeFailedReasonUserCancelledSystem, FBErrorCategoryUserCancelled},
      {FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue, FBErrorCategoryServer},
      {FBErrorLoginFailedReasonSystemError, FBErrorCategoryServer},
      {"something else", FBErrorCategoryRetry},
  };
  for (const auto& r : reasons) {
    host::ErrorPtr e =
        FBMakeError(FBErrorLoginFailedOrCancelled, {{FBErrorLoginFailedReason, host::Value(r.reason)}});
    EXPECT_EQ(FBErrorUtility::fberrorCategory(e.get()), r.category) << r.reason;
  }
  // With the system error reason, the text of the underlying error becomes the user message, so
  // what the account store said is passed on unchanged.
  host::ErrorPtr systemError =
      FBMakeError(FBErrorLoginFailedOrCancelled,
                  {{FBErrorLoginFailedReason, host::Value(FBErrorLoginFailedReasonSystemError)}},
                  host::Error::Make("host.accounts", 7, "store said no"));
  EXPECT_EQ(FBErrorUtility::fberrorUserMessage(systemError.get()), "store said no");
  // An error of the library's own domain that is neither an HTTP nor a login error lands in
  // FacebookOther, not in Invalid as the foreign domain does.
  EXPECT_EQ(FBErrorUtility::fberrorCategory(FBMakeError(FBErrorProtocolMismatch).get()),
            FBErrorCategoryFacebookOther);
}

TEST(FBErrorTest, CodesAreReadAtTheIndexOfAnArrayReply) {
  // The two replies use codes 4 and 200 because these fall in different categories, Throttling and
  // Permissions, so the category shows which element was read.
  host::ValueDictionary e1{
      {"body", host::Value(host::ValueDictionary{
                   {"error", host::Value(host::ValueDictionary{{"code", host::Value(int64_t{4})}})}})}};
  host::ValueDictionary e2{
      {"body", host::Value(host::ValueDictionary{
                   {"error", host::Value(host::ValueDictionary{{"code", host::Value(int64_t{200})}})}})}};
  host::ErrorPtr error = FBMakeError(
      FBErrorHTTPError,
      {{FBErrorParsedJSONResponseKey, host::Value(host::ValueArray{host::Value(e1), host::Value(e2)})}});
  int64_t code = 0, subcode = 0;
  FBErrorUtility::fberrorGetCodeValueForError(error.get(), 1, &code, &subcode);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(error.get()), FBErrorCategoryThrottling);  // index 0
  // Index 5 is past the two replies. The outputs are then left alone, so a caller must set them
  // before the call; the 7 would otherwise be overwritten.
  code = 7;
  FBErrorUtility::fberrorGetCodeValueForError(error.get(), 5, &code, &subcode);
  EXPECT_EQ(code, 7);  // untouched
}

TEST(FBErrorTest, SyntheticRetryAndPasswordErrors) {
  host::ErrorPtr inner = host::Error::Make("x", 1);
  // The synthetic error keeps the given error as its underlying one, by the same pointer, and
  // reads as Retry although it holds no reply from a server.
  host::ErrorPtr retry = FBErrorUtility::fberrorForRetry(inner);
  EXPECT_EQ(retry->code(), FBErrorHTTPError);
  EXPECT_EQ(retry->underlying(), inner);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(retry.get()), FBErrorCategoryRetry);
  // A null inner error is accepted here, and the result still asks for a new login and for telling
  // the user.
  host::ErrorPtr password = FBErrorUtility::fberrorForSystemPasswordChange(nullptr);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(password.get()), FBErrorCategoryAuthenticationReopenSession);
  EXPECT_TRUE(FBErrorUtility::fberrorShouldNotifyUser(password.get()));
}
