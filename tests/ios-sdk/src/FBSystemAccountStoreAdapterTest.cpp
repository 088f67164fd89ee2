// FBSystemAccountStoreAdapter over the host's account store: access options, renewals,
// the persisted force-renew flag; answers arrive on the main run loop.
#include <gtest/gtest.h>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"

using namespace fbsdk;
using Store = host::services::SystemAccountStore;

namespace {

class FBSystemAccountStoreAdapterTest : public ::testing::Test {
 protected:
  // Runs the account store's work first, then the main run loop, where the adapter's answers
  // arrive. One round may not be enough when an answer starts another request.
  void Drain() {
    env.accounts().Drain();
    host::RunLoop::Main().RunUntilIdle();
  }
  socialtest::ClientEnvironment env;
};

}  // namespace

TEST_F(FBSystemAccountStoreAdapterTest, RenewalWithoutAUsableAccountReportsCodeNine) {
  const struct {
    // Whether the store knows the account type, and whether access to it is granted. The second
    // row has both but no account, so it gives the same text as a missing type.
    bool type, granted;
    const char* text;
  } cases[] = {
      {false, false, "The Facebook account has not been configured on the device."},
      {true, true, "The Facebook account has not been configured on the device."},
      {true, false, "Access has not been granted to the Facebook account. Verify device settings."},
  };
  for (const auto& c : cases) {
    auto store = std::make_shared<Store>();
    if (c.type) store->AddAccountType(Store::kSocialNetworkAccountType);
    store->SetAccessGranted(Store::kSocialNetworkAccountType, c.granted);
    // Replaced by an untouched store, so that neither the type nor the access setting is present
    // in this row.
    if (!c.type) store = std::make_shared<Store>();
    FBSystemAccountStoreAdapter adapter(store);
    // Start value that shows whether the handler has run yet.
    int result = -1;
    host::ErrorPtr error;
    adapter.renewSystemAuthorization([&](int r, const host::ErrorPtr& e) {
      result = r;
      error = e;
    });
    EXPECT_EQ(result, -1);  // never synchronously
    // The adapter works on its own store here, so its answer comes from the main run loop part of
    // this call.
    Drain();
    EXPECT_EQ(result, Store::kRejected);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), FBErrorSystemAPI);
    EXPECT_EQ(error->localizedDescription(), c.text);
  }
}

TEST_F(FBSystemAccountStoreAdapterTest, AccessRequestOptionsAndToken) {
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYSTEM-TOKEN"});
  // With no store passed, the adapter uses the environment's, as the token received below shows.
  FBSystemAccountStoreAdapter adapter(nullptr);
  // False until access has been granted once; the same check after the request below gives true.
  EXPECT_FALSE(adapter.canRequestAccessWithoutUI());
  std::optional<std::string> token;
  host::ErrorPtr error;
  bool called = false;
  adapter.requestAccessToFacebookAccountStore(
      std::vector<std::string>{"user_likes"}, FBSessionDefaultAudienceNone, false, std::string("4242"),
      nullptr, [&](const std::optional<std::string>& t, const host::ErrorPtr& e) {
        token = t;
        error = e;
        called = true;
      });
  Drain();
  // Checked apart from the token, so that a handler that never ran is not mistaken for one that
  // reported nothing.
  ASSERT_TRUE(called);
  EXPECT_EQ(token, "SYSTEM-TOKEN");
  EXPECT_FALSE(error);
  const host::ValueDictionary options = env.accounts().lastAccessOptions();
  EXPECT_EQ(options.get(Store::kAppIdOption), host::Value("4242"));
  // The adapter adds email to a request for read permissions: user_likes alone was asked for, and
  // both are sent.
  EXPECT_EQ(options.get(Store::kPermissionsOption),
            host::Value(host::ValueArray{host::Value("user_likes"), host::Value("email")}));
  // An audience of None leaves the option out altogether instead of sending an empty value.
  EXPECT_FALSE(options.contains(Store::kAudienceOption));
  EXPECT_TRUE(adapter.canRequestAccessWithoutUI());

  // Publish permissions: no basic info added; with an audience the option is set.
  adapter.requestAccessToFacebookAccountStore(std::vector<std::string>{"publish_actions"},
                                              FBSessionDefaultAudienceFriends, true, std::string("4242"),
                                              nullptr, nullptr);
  // The request above had no handler, which is allowed; its options still reach the store and are
  // checked next.
  Drain();
  EXPECT_EQ(env.accounts().lastAccessOptions().get(Store::kPermissionsOption),
            host::Value(host::ValueArray{host::Value("publish_actions")}));
  EXPECT_EQ(env.accounts().lastAccessOptions().get(Store::kAudienceOption),
            host::Value(Store::kAudienceFriends));
  // Without an audience publish permissions pass on a first login but raise on reauthorization.
  EXPECT_NO_THROW(adapter.requestAccessToFacebookAccountStore(std::vector<std::string>{"publish_actions"},
                                                              FBSessionDefaultAudienceNone, false,
                                                              std::string("4242"), nullptr, nullptr));
  // The same arguments as the call before except for the reauthorization flag, now true. The
  // exception comes from the call itself, not through the handler.
  EXPECT_THROW(adapter.requestAccessToFacebookAccountStore(std::vector<std::string>{"publish_actions"},
                                                           FBSessionDefaultAudienceNone, true,
                                                           std::string("4242"), nullptr, nullptr),
               FBException);
  // The app id is required even when no permissions are given.
  EXPECT_THROW(adapter.requestAccessToFacebookAccountStore(std::nullopt, FBSessionDefaultAudienceNone, false,
                                                           std::nullopt, nullptr, nullptr),
               FBException);
  // The request accepted above is still pending; it is finished here, while the adapter is alive.
  Drain();
}

TEST_F(FBSystemAccountStoreAdapterTest, RefusalWithoutErrorBecomesALoginError) {
  env.accounts().AddAccountType(Store::kSocialNetworkAccountType);
  // The store will refuse and give no error, so the adapter has to supply one.
  env.accounts().ScriptAccessOutcome(false, nullptr);
  FBSystemAccountStoreAdapter adapter(nullptr);
  host::ErrorPtr error;
  adapter.requestAccessToFacebookAccountStore(
      std::nullopt, FBSessionDefaultAudienceNone, false, std::string("1"), nullptr,
      [&](const std::optional<std::string>&, const host::ErrorPtr& e) { error = e; });
  Drain();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), FBErrorLoginFailedOrCancelled);
  // The reason in the user info tells this refusal apart from other login failures that share the
  // same code.
  EXPECT_EQ(error->userInfo().get(FBErrorLoginFailedReason),
            host::Value(FBErrorLoginFailedReasonSystemDisallowedWithoutErrorValue));
}

TEST_F(FBSystemAccountStoreAdapterTest, ForcedRenewalComesFirstAndSurvivesARejection) {
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYSTEM-TOKEN"});
  env.accounts().SetAccessGranted(Store::kSocialNetworkAccountType, true);
  {
    FBSystemAccountStoreAdapter adapter(nullptr);
    // Also stored in the user defaults, so the flag outlives this adapter, which is destroyed at
    // the end of the block.
    adapter.setForceBlockingRenew(true);
  }
  FBSystemAccountStoreAdapter adapter(nullptr);  // reads the flag back from the user defaults
  ASSERT_TRUE(adapter.forceBlockingRenew());
  // The store answers the forced renewal with a rejection, which ends the token request before
  // access is asked for.
  env.accounts().ScriptRenewOutcome(Store::kRejected, host::Error::Make(Store::kErrorDomain, 6, "no"));
  host::ErrorPtr error;
  adapter.requestAccessToFacebookAccountStore(
      std::nullopt, FBSessionDefaultAudienceNone, false, std::string("1"), nullptr,
      [&](const std::optional<std::string>&, const host::ErrorPtr& e) { error = e; });
  Drain();
  // Zero shows the order: the renewal ran first, and its failure stopped the access request from
  // being sent.
  EXPECT_EQ(env.accounts().accessRequestCount(), 0);
  // The flag stays set after a rejection, so the next request tries the renewal again.
  EXPECT_TRUE(adapter.forceBlockingRenew());
  ASSERT_TRUE(error);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(error.get()), FBErrorCategoryAuthenticationReopenSession);

  env.accounts().ScriptRenewOutcome(Store::kRenewed, nullptr);
  std::optional<std::string> token;
  adapter.requestAccessToFacebookAccountStore(
      std::nullopt, FBSessionDefaultAudienceNone, false, std::string("1"), nullptr,
      [&](const std::optional<std::string>& t, const host::ErrorPtr&) { token = t; });
  // Two rounds are needed: the renewal finishes in the first, and its answer starts the access
  // request, which finishes in the second.
  Drain();
  Drain();
  EXPECT_EQ(token, "SYSTEM-TOKEN");
  // A successful renewal clears the flag in the adapter and in the user defaults, so a later
  // adapter does not force another one.
  EXPECT_FALSE(adapter.forceBlockingRenew());
  EXPECT_FALSE(host::UserDefaults::Standard().boolForKey(kFBForceBlockingRenewKey));
}
