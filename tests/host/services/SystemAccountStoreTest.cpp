// SystemAccountStore: the file-backed default, answers from its own thread, scripted outcomes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "host/core/AtomicFile.h"
#include "host/core/PropertyList.h"
#include "host/services/SystemAccountStore.h"
#include "tests/support/TempDir.h"

using host::services::SystemAccountStore;

// Checks the account store along two paths. One writes a property list to a temporary directory,
// loads a store from it and reads back the grant and token, then feeds it a file that cannot be
// parsed. The other builds a store in memory, requests access, renews a token and is refused,
// calling Drain after each request so that the callback has run before its results are checked.
TEST(SystemAccountStoreTest, ReadsAccountsFromItsFile) {
  testsupport::TempDir dir;
  host::Bytes bytes;
  // The top level is keyed by account type; each entry holds its own grant flag beside its account
  // list.
  host::PropertyList::Serialize(
      host::Value(host::ValueDictionary{
          {SystemAccountStore::kSocialNetworkAccountType,
           host::Value(host::ValueDictionary{
               {"granted", host::Value(true)},
               {"accounts",
                host::Value(host::ValueArray{host::Value(host::ValueDictionary{
                    {"identifier", host::Value("a1")}, {"oauthToken", host::Value("TOK")}})})}})}}),
      host::PropertyListFormat::Xml, bytes);
  host::WriteFileAtomically(dir.str() + "/accounts.plist", bytes);
  auto store = SystemAccountStore::FromFile(dir.str() + "/accounts.plist");
  EXPECT_TRUE(store->HasAccountType(SystemAccountStore::kSocialNetworkAccountType));
  EXPECT_TRUE(store->AccessGranted(SystemAccountStore::kSocialNetworkAccountType));
  // Asserts rather than expects, since the next line indexes element 0.
  ASSERT_EQ(store->Accounts(SystemAccountStore::kSocialNetworkAccountType).size(), 1u);
  EXPECT_EQ(store->Accounts(SystemAccountStore::kSocialNetworkAccountType)[0].oauthToken, "TOK");
  // The temporary stream is destroyed at the semicolon, which flushes and closes the file before
  // it is loaded below.
  std::ofstream(dir.str() + "/bad.plist") << "not a property list";
  EXPECT_FALSE(SystemAccountStore::FromFile(dir.str() + "/bad.plist")
                   ->HasAccountType(SystemAccountStore::kSocialNetworkAccountType));
}

TEST(SystemAccountStoreTest, AnswersComeFromAnotherThreadAsScripted) {
  SystemAccountStore store;
  const std::string type = SystemAccountStore::kSocialNetworkAccountType;
  store.AddAccount(type, {"a1", "ada", "OLD"});
  EXPECT_TRUE(store.Accounts(type).empty());  // not granted yet
  std::atomic<bool> granted{false};
  std::thread::id answeredOn;
  // With no outcome scripted, the request is granted, which also makes the account added above
  // visible to Accounts.
  store.RequestAccess(type, {{SystemAccountStore::kAppIdOption, host::Value("1")}},
                      [&](bool g, const host::ErrorPtr&) {
                        granted = g;
                        answeredOn = std::this_thread::get_id();
                      });
  store.Drain();
  EXPECT_TRUE(granted);
  EXPECT_NE(answeredOn, std::this_thread::get_id());
  EXPECT_EQ(store.lastAccessOptions().get(SystemAccountStore::kAppIdOption), host::Value("1"));

  store.ScriptRenewOutcome(SystemAccountStore::kRenewed, nullptr, std::string("NEW"));
  int result = -1;
  // The callback captures a local by reference, so Drain must run before the test leaves scope.
  store.RenewCredentials(store.Accounts(type)[0], [&](int r, const host::ErrorPtr&) { result = r; });
  store.Drain();
  EXPECT_EQ(result, SystemAccountStore::kRenewed);
  // The renewed token replaces OLD in the stored account.
  EXPECT_EQ(store.Accounts(type)[0].oauthToken, "NEW");

  store.ScriptAccessOutcome(false, host::Error::Make(SystemAccountStore::kErrorDomain,
                                                     SystemAccountStore::kErrorPermissionDenied, "denied"));
  host::ErrorPtr error;
  store.RequestAccess(type, {}, [&](bool, const host::ErrorPtr& e) { error = e; });
  store.Drain();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 6);
  // The refused request counts too: one granted plus one denied makes 2.
  EXPECT_EQ(store.accessRequestCount(), 2);
  EXPECT_EQ(store.renewCount(), 1);
}
