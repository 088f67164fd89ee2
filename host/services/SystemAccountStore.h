// SystemAccountStore: the stand-in for the phone's store of system accounts (a social-network
// account signed in on the device). Account types may be present or missing; access to a type
// is granted or not; each account carries an OAuth token. Access requests and credential
// renewals answer from the store's own worker thread, as the platform does, so callers must
// hop back to their loop. The default store reads "SystemAccounts.plist" in the application-
// support folder; tests script outcomes. Used by the social-network client's account adapter.
// Stands on Value, PropertyList, Paths, SerialQueue and Error.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/SerialQueue.h"
#include "host/core/Value.h"

namespace host::services {

struct SystemAccount {
  std::string identifier;
  std::string username;
  std::string oauthToken;  // the credential's token; empty when none was granted
};

class SystemAccountStore {
 public:
  static constexpr const char* kErrorDomain = "host.accounts";
  // Error codes of kErrorDomain, as the platform's account store numbers them.
  static constexpr int64_t kErrorPermissionDenied = 6;
  static constexpr int64_t kErrorAccessDeniedByProtectionPolicy = 7;
  // Account type of the social network's accounts.
  static constexpr const char* kSocialNetworkAccountType = "host.account.socialnetwork";
  // Access-request option keys and audience values.
  static constexpr const char* kAppIdOption = "appId";
  static constexpr const char* kPermissionsOption = "permissions";
  static constexpr const char* kAudienceOption = "audience";
  static constexpr const char* kAudienceOnlyMe = "onlyMe";
  static constexpr const char* kAudienceFriends = "friends";
  static constexpr const char* kAudienceEveryone = "everyone";
  // Renewal results.
  static constexpr int kRenewed = 0;
  static constexpr int kRejected = 1;
  static constexpr int kFailed = 2;

  using AccessCompletion = std::function<void(bool granted, const ErrorPtr& error)>;
  using RenewCompletion = std::function<void(int result, const ErrorPtr& error)>;

  SystemAccountStore();
  ~SystemAccountStore();

  // The process-wide store: the file store of Paths::Current() unless replaced.
  static std::shared_ptr<SystemAccountStore> Current();
  static std::shared_ptr<SystemAccountStore> SetCurrent(std::shared_ptr<SystemAccountStore> store);
  // Ends the process-wide store's worker at the program's end, once the answers it holds have
  // been given (nothing when no store was made); answers asked for later are not given. What
  // has not started when `deadlineMs` passes on the real clock is dropped; false when an answer
  // was still being made then and its worker was left to finish it.
  static bool StopCurrentWorker(double deadlineMs);
  // A store read from a property list {"<type>": {"granted": bool, "accounts": [{"identifier",
  // "username", "oauthToken"}]}}; a missing or damaged file gives an empty store.
  static std::shared_ptr<SystemAccountStore> FromFile(const std::string& path);

  bool HasAccountType(const std::string& type) const;
  bool AccessGranted(const std::string& type) const;
  std::vector<SystemAccount> Accounts(const std::string& type) const;
  // Completion runs once, on the store's worker thread.
  void RequestAccess(const std::string& type, const ValueDictionary& options, AccessCompletion completion);
  void RenewCredentials(const SystemAccount& account, RenewCompletion completion);

  // --- set-up and scripting (file loader and tests) ---
  void AddAccountType(const std::string& type);
  void SetAccessGranted(const std::string& type, bool granted);
  void AddAccount(const std::string& type, SystemAccount account);
  // The next access requests answer so (granting also sets the granted flag); unscripted
  // requests grant when the type exists and holds an account.
  void ScriptAccessOutcome(bool granted, ErrorPtr error);
  // The next renewals answer so; a new token (when given) replaces the accounts' tokens.
  // Unscripted renewals report kRenewed when the account exists.
  void ScriptRenewOutcome(int result, ErrorPtr error, std::optional<std::string> newToken = std::nullopt);
  ValueDictionary lastAccessOptions() const;
  int accessRequestCount() const;
  int renewCount() const;
  // Waits until every answer queued so far was delivered.
  void Drain();

 private:
  struct TypeRecord {
    bool granted = false;
    std::vector<SystemAccount> accounts;
  };
  mutable std::mutex mutex_;
  std::map<std::string, TypeRecord> types_;
  std::optional<std::pair<bool, ErrorPtr>> accessOutcome_;
  struct RenewOutcome {
    int result;
    ErrorPtr error;
    std::optional<std::string> newToken;
  };
  std::optional<RenewOutcome> renewOutcome_;
  ValueDictionary lastAccessOptions_;
  int accessRequests_ = 0;
  int renewals_ = 0;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace host::services
