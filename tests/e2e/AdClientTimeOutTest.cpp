// The ad client's request time-out on real time, through the program: the other starts that talk
// to the ad service run on the peers' clock, where a request's time-out counts frames alone (the
// transfer library's connect time-out, which counts wall time, is not set on a manual clock);
// here the run is on the wall clock, where both count wall time together.
// The ad service is a loopback port that takes connections and never answers (nothing accepts
// them, so not even the secure handshake gets a reply): the start's open report (and its first
// placement request, sent beside it) fails as timed out, and the run goes on until SIGTERM ends it
// with status 0. Headless, default bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/net/HttpError.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/LoopbackListener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFailed = "Request failed with error: ";

TEST(AdClientTimeOut, AnOpenReportToAPeerThatNeverAnswersTimesOutOnRealTime) {
  testsupport::TempDir dir;
  const testpeers::LoopbackListener silent("a silent ad service");
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port());
  std::ofstream(dir.path() / "settings.cfg")
      << "velmora.api_base_url = " << url << "\nvelmora.media_base_url = " << url
      << "\nvelmora.app_token = timeout-token"
      << "\nvelmora.app_secret = timeout-secret\n";
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.settings = dir.path() / "settings.cfg";
  // Real time: the run's clock is the wall clock, so the client's time-out and the transfer's
  // connect time-out both count the seconds a loaded machine takes.
  run.virtualTime = false;
  run.drawShotsOnly = false;
  run.leakSuppressions = dir.path() / "lsan.supp";
  const fs::path log = dir.path() / "log.txt";
  const e2e::RunEnded ended =
      e2e::RunUntil(run, log, [&] { return e2e::ReadFile(log).find(kFailed) != std::string::npos; });
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended.ready) << "the open report to the silent peer never failed"
                           << (ended.hung ? " (" + e2e::OutOfTime() + ")" : "") << "\n"
                           << text;
  EXPECT_EQ(ended.status, 0) << text;
  // The first failure, the one the run waited for, is a time-out, by the error's domain and code
  // (its words are the transfer's, which names a time-out in several ways). The placement's, when
  // it has failed too, is a time-out as well, or, when SIGTERM came first, the end's giving up of
  // a transfer not connected.
  const auto failure = [&](int code) {
    return std::string(kFailed) + host::net::kHttpErrorDomain + " " + std::to_string(code) + ": ";
  };
  const std::string timedOut = failure(host::net::kHttpErrorTimedOut);
  const std::string givenUp = failure(host::net::kHttpErrorProgramEnding);
  const std::string signalled = "SIGTERM: ending the run";
  for (size_t at = text.find(kFailed); at != std::string::npos; at = text.find(kFailed, at + 1)) {
    const std::string line = text.substr(at, text.find('\n', at) - at);
    const size_t signal = text.find(signalled);
    const bool afterTheSignal = signal != std::string::npos && signal < at;
    EXPECT_TRUE(line.rfind(timedOut, 0) == 0 || (afterTheSignal && line.rfind(givenUp, 0) == 0))
        << "not a time-out (" << timedOut << "...)" << (afterTheSignal ? " nor given up at the end" : "") << ": "
        << line;
  }
}

}  // namespace
