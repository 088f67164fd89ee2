// SystemAccountStore: the account table, the file loader and the answers on the worker thread.
#include "host/services/SystemAccountStore.h"

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"

namespace host::services {

namespace {
// Keeps a table of account types, each with a granted flag and its accounts, and answers access
// requests and renewals from it. FromFile fills the table through the public set-up methods. A
// request works out its answer at once under mutex_ and queues only the delivery, so the table may
// already have changed when the completion runs. The process-wide store has a lock of its own,
// gCurrentMutex, and is made on first use.
constexpr const char* kTag = "accounts";
std::mutex gCurrentMutex;
std::shared_ptr<SystemAccountStore> gCurrent;
}  // namespace

SystemAccountStore::SystemAccountStore() : queue_(std::make_unique<SerialQueue>("system accounts")) {}

SystemAccountStore::~SystemAccountStore() {
  queue_.reset();
}

std::shared_ptr<SystemAccountStore> SystemAccountStore::Current() {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  // The load runs with the lock held, so threads that arrive together wait for one store instead
  // of each reading the file. After SetCurrent(nullptr) the next call reads it afresh.
  if (!gCurrent) gCurrent = FromFile(Paths::Current().applicationSupport() + "/SystemAccounts.plist");
  return gCurrent;
}

std::shared_ptr<SystemAccountStore> SystemAccountStore::SetCurrent(
    std::shared_ptr<SystemAccountStore> store) {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  // Moved out and returned, so if this was the last reference the old store is destroyed by the
  // caller, after the lock is released.
  std::shared_ptr<SystemAccountStore> old = std::move(gCurrent);
  gCurrent = std::move(store);
  return old;
}

bool SystemAccountStore::StopCurrentWorker(double deadlineMs) {
  std::shared_ptr<SystemAccountStore> store;
  {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    // Reads the pointer itself, since Current() would create a store just to stop it. The copy
    // keeps the store alive while Stop runs without the lock.
    store = gCurrent;
  }
  return !store || store->queue_->Stop(deadlineMs, *Clock::Real());
}

std::shared_ptr<SystemAccountStore> SystemAccountStore::FromFile(const std::string& path) {
  auto store = std::make_shared<SystemAccountStore>();
  // The system's table, never written here: a file that is missing, damaged or cannot be read now
  // gives no accounts (a damaged one says so; one that cannot be read now is logged by its read).
  Bytes bytes;
  const ReadOutcome outcome = ReadStoreFile(path, bytes, kDefaultMaxReadBytes, kTag);
  if (outcome == ReadOutcome::kMissing || outcome == ReadOutcome::kCannotReadNow) return store;
  Value root;
  // A true result from Parse means failure. The order matters: damaged bytes are not parsed, and
  // root is looked at only after a parse that worked.
  if (outcome == ReadOutcome::kDamaged || PropertyList::Parse(bytes, root) || !root.isDictionary()) {
    Log::Warningf(kTag, "%s is not an account table; no accounts", path.c_str());
    return store;
  }
  for (const auto& [type, record] : root.asDictionary()) {
    if (!record.isDictionary()) continue;
    store->AddAccountType(type);
    store->SetAccessGranted(type, record["granted"].boolValue());
    for (const Value& account : record["accounts"].asArray()) {
      if (!account.isDictionary()) continue;
      store->AddAccount(type, {account["identifier"].stringValue(), account["username"].stringValue(),
                               account["oauthToken"].stringValue()});
    }
  }
  return store;
}

bool SystemAccountStore::HasAccountType(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return types_.count(type) != 0;
}

bool SystemAccountStore::AccessGranted(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = types_.find(type);
  return it != types_.end() && it->second.granted;
}

std::vector<SystemAccount> SystemAccountStore::Accounts(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = types_.find(type);
  if (it == types_.end() || !it->second.granted) return {};
  return it->second.accounts;
}

void SystemAccountStore::RequestAccess(const std::string& type, const ValueDictionary& options,
                                       AccessCompletion completion) {
  bool granted = false;
  ErrorPtr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++accessRequests_;
    lastAccessOptions_ = options;
    auto it = types_.find(type);
    if (accessOutcome_) {
      granted = accessOutcome_->first;
      error = accessOutcome_->second;
    } else {
      // error stays null here, so an unscripted refusal carries no reason. A type marked granted
      // in the file but holding no accounts is still refused.
      granted = it != types_.end() && !it->second.accounts.empty();
    }
    // Only a grant is written back: a refusal leaves an earlier flag as it was, and a scripted
    // grant for an unknown type does not add the type.
    if (it != types_.end() && granted) it->second.granted = true;
  }
  // Queued after mutex_ is released, and the job holds its own values, so a completion may call
  // back into the store.
  queue_->Async([completion = std::move(completion), granted, error] {
    if (completion) completion(granted, error);
  });
}

void SystemAccountStore::RenewCredentials(const SystemAccount& account, RenewCompletion completion) {
  int result = kFailed;
  ErrorPtr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++renewals_;
    bool known = false;
    for (auto& [type, record] : types_)
      for (const SystemAccount& a : record.accounts) known = known || a.identifier == account.identifier;
    if (renewOutcome_) {
      result = renewOutcome_->result;
      error = renewOutcome_->error;
      // The new token goes to the accounts of every type, not just the one passed in. The caller's
      // SystemAccount keeps its old token until read again through Accounts.
      if (renewOutcome_->newToken && result == kRenewed)
        for (auto& [type, record] : types_)
          for (SystemAccount& a : record.accounts) a.oauthToken = *renewOutcome_->newToken;
    } else {
      result = known ? kRenewed : kFailed;
    }
  }
  queue_->Async([completion = std::move(completion), result, error] {
    if (completion) completion(result, error);
  });
}

void SystemAccountStore::AddAccountType(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] does the work: it inserts an ungranted, empty record for a new type and leaves an
  // existing one alone.
  types_[type];
}

void SystemAccountStore::SetAccessGranted(const std::string& type, bool granted) {
  std::lock_guard<std::mutex> lock(mutex_);
  types_[type].granted = granted;
}

void SystemAccountStore::AddAccount(const std::string& type, SystemAccount account) {
  std::lock_guard<std::mutex> lock(mutex_);
  types_[type].accounts.push_back(std::move(account));
}

void SystemAccountStore::ScriptAccessOutcome(bool granted, ErrorPtr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  accessOutcome_ = std::make_pair(granted, std::move(error));
}

void SystemAccountStore::ScriptRenewOutcome(int result, ErrorPtr error, std::optional<std::string> newToken) {
  std::lock_guard<std::mutex> lock(mutex_);
  renewOutcome_ = RenewOutcome{result, std::move(error), std::move(newToken)};
}

ValueDictionary SystemAccountStore::lastAccessOptions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastAccessOptions_;
}

int SystemAccountStore::accessRequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accessRequests_;
}

int SystemAccountStore::renewCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return renewals_;
}

void SystemAccountStore::Drain() {
  // An empty job on the serial queue: Sync returns once it and the answers ahead of it have run.
  queue_->Sync([] {});
}

}  // namespace host::services
