// The native share sheet: its three refusals, what a presented sheet holds, the outcome, and
// the launch and dismiss events.
#include <gtest/gtest.h>

#include "host/core/Settings.h"
#include "host/ui/ShareSheet.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBNativeDialogs.h"
#include "tests/ios-sdk/src/SocialTestSupport.h"

using namespace fbsdk;
using host::ui::ShareResult;
using host::ui::ShareSheets;

namespace {

// Gives each test a ShareSheets default of its own and puts the earlier one back afterwards, so
// queued results and recorded sheets do not pass from test to test.
class FBNativeDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FBSession::setDefaultAppID(std::string("4242"));
    // SetDefault hands back the instance it replaces. Tests replace the default again but ignore
    // that return value, so TearDown still restores the one from before SetUp.
    previous = ShareSheets::SetDefault(std::make_shared<ShareSheets>());
  }
  void TearDown() override { ShareSheets::SetDefault(previous); }
  // Opens a session directly from token data, without a login and with the null cache. The token
  // runs out a day ahead and was refreshed just now, so the login type is the one thing that
  // differs between callers.
  FBSessionPtr OpenSession(FBLoginType type) {
    FBSessionPtr s = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                              FBSessionTokenCachingStrategy::nullCacheInstance());
    s->openFromAccessTokenData(std::make_shared<FBAccessTokenData>(std::string("T"), std::vector<std::string>{},
                                                                   FBUtility::now() + 86400, type, FBUtility::now()),
                               nullptr);
    return s;
  }
  socialtest::ClientEnvironment env;
  std::shared_ptr<ShareSheets> previous;
};

// Gives an empty string for a null error, an absent key or a value that is not a string, so a
// wrong error shows up as a failed comparison.
std::string ReasonOf(const host::ErrorPtr& e) {
  const host::Value* v = e ? e->userInfo().find(FBErrorNativeDialogReasonKey) : nullptr;
  return v && v->isString() ? v->asString() : "";
}

}  // namespace

// Four setups lead to three reasons: having no sheet and having no account both count as "not
// supported".
TEST_F(FBNativeDialogsTest, TheThreeRefusalsReachTheHandlerOnce) {
  enum Setup { kNoSheet, kNoAccount, kBrowserSession, kNoneGiven };
  const struct {
    Setup setup;
    const char* reason;
  } cases[] = {
      {kNoSheet, FBErrorNativeDialogNotSupported},
      {kNoAccount, FBErrorNativeDialogNotSupported},
      {kBrowserSession, FBErrorNativeDialogInvalidForSession},
      {kNoneGiven, FBErrorNativeDialogCantBeDisplayed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ShareSheets::SetDefault(std::make_shared<ShareSheets>());
    // Both settings are written on every pass, because they are not part of the ShareSheets
    // instance replaced above. A "0" from an earlier row would otherwise refuse a later row for
    // the wrong reason.
    host::Settings::Current().Set(ShareSheets::kShareSheetSetting, c.setup == kNoSheet ? "0" : "1");
    host::Settings::Current().Set(ShareSheets::kSocialAccountSetting, c.setup == kNoAccount ? "0" : "1");
    ShareSheets::Default().SetComposeGivesNone(c.setup == kNoneGiven);
    FBSessionPtr session = c.setup == kBrowserSession ? OpenSession(FBLoginTypeBrowser) : nullptr;
    int calls = 0;
    // Starts at the value opposite to the expected one, so a handler that never sets it cannot
    // pass the check.
    FBNativeDialogOutcome outcome = FBNativeDialogResultSucceeded;
    host::ErrorPtr error;
    EXPECT_FALSE(FBNativeDialogs::canPresentShareDialogWithSession(session));
    EXPECT_FALSE(FBNativeDialogs::presentShareDialogModally(session, std::string("hi"), {}, {},
                                                            [&](FBNativeDialogOutcome o, const host::ErrorPtr& e) {
                                                              ++calls;
                                                              outcome = o;
                                                              error = e;
                                                            }));
    // Running the loop until idle before counting covers a handler that is posted as well as one
    // called directly, and would also expose a second call.
    host::RunLoop::Main().RunUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(outcome, FBNativeDialogResultError);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), FacebookSDKDomain);
    // Domain and code are the same for all four rows, so callers can tell the refusals apart by
    // the reason in the user info.
    EXPECT_EQ(error->code(), 7);
    EXPECT_EQ(ReasonOf(error), c.reason);
    EXPECT_TRUE(ShareSheets::Default().presented().empty());
  }
}

TEST_F(FBNativeDialogsTest, APresentedSheetHoldsItsContentAndReportsItsOutcome) {
  for (ShareResult result : {ShareResult::kDone, ShareResult::kCancelled}) {
    ShareSheets::SetDefault(std::make_shared<ShareSheets>());
    // The result has to be queued before presenting; the loop run further down then delivers it to
    // the handler.
    ShareSheets::Default().QueueResult(result);
    int calls = 0;
    FBNativeDialogOutcome outcome = FBNativeDialogResultError;
    host::ErrorPtr error;
    // No session and no open active session: a supported system presents.
    EXPECT_TRUE(FBNativeDialogs::canPresentShareDialogWithSession(nullptr));
    // This overload takes no session argument, unlike the one used for the refusals.
    ASSERT_TRUE(FBNativeDialogs::presentShareDialogModally(
        std::string("A new high score"), std::make_shared<host::ui::Image>(2, 2), std::string("https://game.example/"),
        [&](FBNativeDialogOutcome o, const host::ErrorPtr& e) {
          ++calls;
          outcome = o;
          error = e;
        }));
    EXPECT_EQ(calls, 0);  // never inside the call
    host::RunLoop::Main().RunUntilIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(outcome, result == ShareResult::kDone ? FBNativeDialogResultSucceeded : FBNativeDialogResultCancelled);
    ASSERT_EQ(ShareSheets::Default().presented().size(), 1u);
    // A reference into the current instance's list, so it is used up before the next pass replaces
    // that instance.
    const auto& sheet = ShareSheets::Default().presented()[0];
    EXPECT_EQ(sheet.text, "A new high score");
    EXPECT_EQ(sheet.urls, std::vector<std::string>{"https://game.example/"});
    EXPECT_EQ(sheet.imageCount, 1u);
  }
}

TEST_F(FBNativeDialogsTest, ASystemAccountSessionLogsLaunchAndDismiss) {
  FBSessionPtr s = OpenSession(FBLoginTypeSystemAccount);
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  // Events are counted as a difference, so those already recorded for the session do not disturb
  // the result.
  const size_t before = s->insightsState()->getAccumulatedEventCount();
  // The null handler shows that logging the two events does not depend on the caller asking for
  // the outcome.
  ASSERT_TRUE(FBNativeDialogs::presentShareDialogModally(s, std::nullopt, {}, {}, nullptr));
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(s->insightsState()->getAccumulatedEventCount() - before, 2u);
  // accumulatedEvents() is read by reference, so the mutex stays locked until the test ends.
  std::lock_guard<std::mutex> lock(s->insightsState()->mutex());
  const auto& events = s->insightsState()->accumulatedEvents();
  ASSERT_GE(events.size(), 2u);
  // New events are appended at the end: the launch is second to last and the dismissal is last.
  const host::Value launch = events[events.size() - 2].get("event");
  const host::Value dismiss = events.back().get("event");
  EXPECT_EQ(launch["_eventName"].stringValue(), "fb_share_sheet_launch");
  EXPECT_EQ(dismiss["_eventName"].stringValue(), "fb_share_sheet_dismiss");
  EXPECT_EQ(dismiss["fb_dialog_outcome"].stringValue(), "Completed");
  EXPECT_EQ(dismiss["render_type"].stringValue(), "Native");
  // isImplicit sits beside "event" in the entry, not inside it.
  EXPECT_TRUE(events.back().get("isImplicit").boolValue());
}
