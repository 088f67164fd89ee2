// The program's end waits for no name look-up: the two-player session's connectivity monitor,
// caught checking a name whose servers do not answer (with a bound far beyond the test), is
// stopped with the other workers at once, and the session is gone; and from the moment the
// application terminates the game's own stop of the session is not held up either. The end is
// taken then: the store reads the program gives up once it is told to end are made again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>

#include "app/WorkersEnd.h"
#include "host/core/ApplicationNotifications.h"
#include "host/core/Clock.h"
#include "host/core/EndingForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/NotificationCenter.h"
#include "host/core/StoreFile.h"
#include "host/net/Reachability.h"
#include "tests/support/HangingNames.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace {

using VUZ::NetworkEnet::Network;

// An online session under way whose monitor checks a reachability host that hangs.
void StartASessionWhoseMonitorHangs(testsupport::HangingNames& names) {
  sessiontest::Loopback net;
  VUZ::NetworkEnet::SessionEnvironment environment = net.Environment();
  environment.reachability = std::make_shared<host::net::SystemReachability>(3600.0);
  environment.settings.reachabilityHost = "web.hangs.test";
  Network::SetEnvironment(environment);
  Network::Initialize(0, nullptr);
  ASSERT_NE(Network::GetInstance(), nullptr);
  Network::GetInstance()->SetStateForTesting(VUZ::NetworkEnet::ServerConnecting, VUZ::NetworkEnet::CT_ONLINE);
  ASSERT_TRUE(names.WaitForHanging(1)) << "the monitor never looked the name up";
}

TEST(WorkersEnd, AMonitorCheckingANameThatHangsDoesNotHoldTheEndUp) {
  testsupport::HangingNames names;
  ASSERT_NO_FATAL_FAILURE(StartASessionWhoseMonitorHangs(names));

  auto stopping = std::async(std::launch::async, [] {
    return app::StopWorkers(host::Clock::Real()->NowMs() + 1000.0 * app::kEndWaitSeconds);
  });
  const bool prompt = stopping.wait_for(testsupport::HangingNames::kArrives) == std::future_status::ready;
  // A stop still waiting is let go, so that the test ends either way.
  names.LetGo();
  stopping.wait();
  Network::SetEnvironment({});
  ASSERT_TRUE(prompt) << "the end waited for the monitor's look-up";
  EXPECT_TRUE(stopping.get());
  EXPECT_EQ(Network::GetInstance(), nullptr) << "the session outlived the end";
}

// The game's termination may stop the session itself (leaving the lobby), before the end stops
// the workers: once the application has said it terminates, that stop is not held up either.
TEST(WorkersEnd, FromTheApplicationsTerminationTheGamesStopOfTheSessionIsNotHeldUp) {
  testsupport::HangingNames names;
  app::WorkersEnd end;
  ASSERT_NO_FATAL_FAILURE(StartASessionWhoseMonitorHangs(names));
  host::NotificationCenter::Default().Post(host::kApplicationWillTerminateNotification, nullptr);
  auto releasing = std::async(std::launch::async, [] { Network::Release(); });
  const bool prompt = releasing.wait_for(testsupport::HangingNames::kArrives) == std::future_status::ready;
  names.LetGo();
  releasing.wait();
  Network::SetEnvironment({});
  EXPECT_TRUE(prompt) << "the game's stop of the session waited for the monitor's look-up";
}

// Told to end, the program gives a store's read up (host/core/StoreFile.h) until the application
// terminates: from then on the end's own work (the save written at the end, the analytics agent's
// last report) reads the files it needs.
TEST(WorkersEnd, FromTheApplicationsTerminationTheEndsOwnWorkReadsTheStoresFiles) {
  testsupport::TempDir dir;
  const std::string path = dir.str() + "/save59.rms";
  std::ofstream(path) << "the player's own";
  app::WorkersEnd end;
  host::BeginEnding();
  host::Bytes bytes;
  EXPECT_EQ(host::ReadStoreFile(path, bytes, 1024, "test"), host::ReadOutcome::kCannotReadNow);
  host::NotificationCenter::Default().Post(host::kApplicationWillTerminateNotification, nullptr);
  EXPECT_EQ(host::ReadStoreFile(path, bytes, 1024, "test"), host::ReadOutcome::kRead)
      << "the end's own work could not read a store's file";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the player's own");
  host::ResumeAfterEndingForTesting();
  host::ReleaseHoldsForTesting();
}

}  // namespace
