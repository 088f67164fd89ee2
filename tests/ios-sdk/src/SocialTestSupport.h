// Shared set-up of the social-network client's suites: a fresh data folder, in-memory user
// defaults, settings pointing at a loopback Graph peer, and every process-wide value of the
// client put back to its start.
#pragma once

#include <memory>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpClient.h"
#include "host/services/SystemAccountStore.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"
#include "ios-sdk/src/FBURLConnection.h"
#include "ios-sdk/src/FBUtility.h"
#include "tests/support/TempDir.h"

namespace socialtest {

// Puts the client's process-wide state back to its start (also at the end of a test).
inline void ResetClientState() {
  fbsdk::FBInsights::resetForTesting();
  fbsdk::FBSession::resetForTesting();
  fbsdk::FBSettings::resetForTesting();
  fbsdk::FBSettings::setShouldAutoPublishInstall(false);
  fbsdk::FBUtility::resetForTesting();
  fbsdk::FBLogger::resetForTesting();
  fbsdk::FBSystemAccountStoreAdapter::setSharedInstance(nullptr);
  fbsdk::FBDataDiskCache::resetSharedCacheForTesting();
  fbsdk::FBUtility::setClockForTesting(nullptr);
}

class ClientEnvironment {
 public:
  ClientEnvironment() {
    ResetClientState();
    previousPaths_ =
        host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str() + "/data", dir_.str() + "/bundle"));
    previousDefaults_ = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    // Named pasteboards (the attribution id) in this test's folder, not one that an earlier
    // test filled.
    previousPasteboards_ = host::PasteboardStore::SetCurrent(nullptr);
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    accounts_ = std::make_shared<host::services::SystemAccountStore>();
    previousAccounts_ = host::services::SystemAccountStore::SetCurrent(accounts_);
    fbsdk::FBDataDiskCache::resetSharedCacheForTesting(dir_.str() + "/cache");
  }
  ~ClientEnvironment() {
    // Let queued handlers and file work finish before the folders go.
    host::RunLoop::Main().RunUntilIdle();
    ResetClientState();
    host::RunLoop::Main().RunUntilIdle();
    accounts_->Drain();
    host::services::SystemAccountStore::SetCurrent(previousAccounts_);
    host::Settings::SetCurrent(previousSettings_);
    host::UserDefaults::SetStandard(previousDefaults_);
    host::PasteboardStore::SetCurrent(previousPasteboards_);
    host::Paths::SetCurrent(previousPaths_);
    host::net::HttpClient::SetExtraCAFile("");
  }
  // Points the client at a peer: Graph base, REST base, trusted CA.
  void UsePeer(const std::string& baseUrl, const std::string& caFile) {
    host::Settings::Current().Set(fbsdk::kFBGraphBaseURLSetting, baseUrl);
    host::Settings::Current().Set(fbsdk::kFBRestBaseURLSetting, baseUrl + "/method/");
    host::net::HttpClient::SetExtraCAFile(caFile);
  }
  const testsupport::TempDir& dir() const { return dir_; }
  host::services::SystemAccountStore& accounts() { return *accounts_; }

 private:
  testsupport::TempDir dir_;
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::UserDefaults> previousDefaults_;
  std::shared_ptr<host::PasteboardStore> previousPasteboards_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::services::SystemAccountStore> accounts_;
  std::shared_ptr<host::services::SystemAccountStore> previousAccounts_;
};

// Runs the main loop until pred holds (or 10 s pass).
template <class Pred>
bool RunUntil(Pred pred, double limitMs = 10000) {
  return host::RunLoop::Main().RunUntil([&] { return pred(); }, limitMs);
}

}  // namespace socialtest
