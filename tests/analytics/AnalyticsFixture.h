// The analytics suites' fixture: a fresh data folder, settings, pasteboards and user defaults,
// a manual clock for the agent's dates, fake reachability, the real agent installed behind the
// facade, and everything process-wide put back afterwards. Helpers run work on the agent's
// queue and pump the main run loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "analytics/Ostrel.h"
#include "analytics/OstrelCrashReporting.h"
#include "analytics/OstrelImpl.h"
#include "analytics/OstrelServiceAgent.h"
#include "analytics/OstrelSession.h"
#include "analytics/OstrelUtil.h"
#include "host/core/Clock.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Pasteboard.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/Reachability.h"
#include "tests/support/TempDir.h"

namespace analyticstest {

class AnalyticsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)host::RunLoop::Main();  // the test's thread owns the main loop
    previousPaths_ = host::Paths::SetCurrent(std::make_shared<host::Paths>(dir_.str()));
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    previousBoards_ = host::PasteboardStore::SetCurrent(host::PasteboardStore::InMemory());
    previousDefaults_ = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    reachability_ = std::make_shared<host::net::FakeReachability>();
    previousReachability_ = host::net::ReachabilityProvider::SetCurrent(reachability_);
    OstrelUtil::ResetForTesting();
    OstrelUtil::SetClock(clock_);
    Ostrel::SetAgent(std::make_shared<OstrelServiceAgent>());
  }

  void TearDown() override {
    Ostrel::SetAgent(nullptr);
    OstrelServiceAgent::ResetForTesting();
    OstrelCrashReporting::SetCurrent(nullptr);
    OstrelUtil::ResetForTesting();
    host::RunLoop::Main().RunUntilIdle();
    host::net::ReachabilityProvider::SetCurrent(previousReachability_);
    host::UserDefaults::SetStandard(previousDefaults_);
    host::PasteboardStore::SetCurrent(previousBoards_);
    host::Settings::SetCurrent(previousSettings_);
    host::Paths::SetCurrent(previousPaths_);
  }

  // Runs fn on the agent's queue after everything queued before it.
  void OnQueue(const std::function<void()>& fn) { OstrelImpl::instance().queue().Sync(fn); }
  void Drain() {
    OnQueue([] {});
  }
  // The agent core's running session (read on the queue).
  std::shared_ptr<OstrelSession> Session() {
    std::shared_ptr<OstrelSession> s;
    OnQueue([&] { s = OstrelImpl::instance().session(); });
    return s;
  }
  // Pumps the main run loop and the queue until pred holds or ms of real time passed. The default
  // only guards against a hang: on a loaded machine nine TLS posts under the sanitizers can take
  // well over five seconds.
  bool PumpUntil(const std::function<bool()>& pred, int ms = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      host::RunLoop::Main().RunOnce(5);
      Drain();
      if (pred()) return true;
    }
    return pred();
  }
  void AdvanceSeconds(double s) { clock_->AdvanceMs(s * 1000.0); }

  testsupport::TempDir dir_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>(0.0, 1.7e9);
  std::shared_ptr<host::net::FakeReachability> reachability_;

 private:
  std::shared_ptr<host::Paths> previousPaths_;
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::PasteboardStore> previousBoards_;
  std::shared_ptr<host::UserDefaults> previousDefaults_;
  std::shared_ptr<host::net::ReachabilityProvider> previousReachability_;
};

}  // namespace analyticstest
