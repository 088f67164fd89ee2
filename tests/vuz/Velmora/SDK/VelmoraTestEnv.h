// A sandbox for the ad client's suites: a temporary data root, in-memory user defaults and
// pasteboards, fresh settings pointing the client at a loopback ad service, a scripted
// reachability, a fresh main run loop (on the real clock unless a suite installs one on a manual
// clock), and the client's process-wide state reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpClient.h"
#include "host/net/Reachability.h"
#include "host/net/UrlCache.h"
#include "host/services/UrlOpener.h"
#include "host/ui/UiDriver.h"
#include "tests/support/TempDir.h"
#include "vuz/Velmora/SDK/SlotUDID.h"
#include "vuz/Velmora/SDK/VLAPIRequest.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLContent.h"
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"
#include "vuz/Velmora/SDK/VLURLLoader.h"

namespace velmoratest {

inline constexpr const char* kToken = "6b8b0a5d4f8c6f769b4b6a0e6a2d5d39";
inline constexpr const char* kSecret = "3a8f1c6e9b2d4f7a0e5c8b1d6f3a9e24";

class VelmoraEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(host::Clock::Real()));
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
    previousDefaults_ = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    previousPasteboards_ = host::PasteboardStore::SetCurrent(host::PasteboardStore::InMemory());
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    reachability_ = std::make_shared<host::net::FakeReachability>();
    previousReachability_ = host::net::ReachabilityProvider::SetCurrent(reachability_);
    opener_ = std::make_shared<host::services::RecordingUrlOpener>();
    previousOpener_ = host::services::UrlOpener::SetCurrent(opener_);
    host::Settings::Current().Set(velmora::kStoreHostSuffixSetting, "apps.store.test");
    ResetClient();
  }

  void TearDown() override {
    ResetClient();
    host::services::UrlOpener::SetCurrent(previousOpener_);
    host::net::SetSharedUrlCache(nullptr);
    host::net::HttpClient::SetExtraCAFile("");
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::Settings::SetCurrent(previousSettings_);
    host::PasteboardStore::SetCurrent(previousPasteboards_);
    host::UserDefaults::SetStandard(previousDefaults_);
    host::Paths::SetCurrent(previousPaths_);
    host::RunLoop::SetMain(nullptr);
  }

  static void ResetClient() {
    VLAPIRequest::ResetForTesting();
    VLPublisherOpenRequest::ResetPrecacheForTesting();
    VLResetGIDCacheForTesting();
    SlotUDID::ResetSessionCacheForTesting();
    VLTimeInGame::getInstance().ResetForTesting();
    VLSetEnvironmentProvider(nullptr);
    VLURLLoader::ResetForTesting();
    VLContentView::clearContentViews();
    host::ui::UiDriver::Reset();
  }

  // Points the client at a loopback service (API and media base) trusting its authority.
  void UseService(const std::string& baseUrl, const std::string& caFile) {
    host::Settings::Current().Set(velmora::kApiBaseUrlSetting, baseUrl);
    host::Settings::Current().Set(velmora::kMediaBaseUrlSetting, baseUrl);
    host::net::HttpClient::SetExtraCAFile(caFile);
  }

  // A wait's limit in real time: a guard against a hang only, far above what the slowest wait of
  // these suites takes on a loaded machine (a few seconds).
  static constexpr double kWaitLimitMs = 60000;

  // Runs the main loop until done() holds; false when ms of real time pass first. On a manual
  // clock the loop takes what is ready and waits for the peers in real time while the clock
  // stands still, so no time-out on it passes however long a peer (or the test) holds a reply;
  // there done() is also asked every millisecond or so of waiting, so it may itself let held
  // replies go (on the real clock it is asked only after the loop ran something).
  bool RunUntil(const std::function<bool()>& done, double ms = kWaitLimitMs) {
    host::RunLoop& loop = host::RunLoop::Main();
    if (!loop.clock().IsManual()) return loop.RunUntil(done, ms);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!loop.RunOnce(0)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<host::net::FakeReachability> reachability_;
  std::shared_ptr<host::services::RecordingUrlOpener> opener_;

 private:
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::UserDefaults> previousDefaults_;
  std::shared_ptr<host::PasteboardStore> previousPasteboards_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
  std::shared_ptr<host::services::UrlOpener> previousOpener_;
};

}  // namespace velmoratest
