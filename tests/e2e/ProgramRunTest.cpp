// The waits of the end-to-end helpers end by themselves: a run that never ends, or never does
// what the test waits for, is killed at the test's deadline, and its log says what did not
// arrive; a wait with a bound of its own ends at that bound. The program stands in for one that
// hangs (a sleep far longer than any test's limit); the deadline is lowered to a few seconds for
// the check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

// A program that does not end by itself within any test's limit.
constexpr const char* kSleep = "/bin/sleep";
const std::vector<std::string> kHangs = {"3600"};

// Lowers the running test's budget for waits while it lives.
class LoweredBudget {
 public:
  explicit LoweredBudget(std::chrono::milliseconds budget) { e2e::WaitBudget() = budget; }
  ~LoweredBudget() { e2e::WaitBudget() = e2e::kWaitBudget; }
  LoweredBudget(const LoweredBudget&) = delete;
  LoweredBudget& operator=(const LoweredBudget&) = delete;
};

TEST(E2eWaits, ARunThatNeverEndsIsKilledAtTheDeadlineAndItsLogSaysSo) {
  testsupport::TempDir dir;
  const LoweredBudget budget(std::chrono::seconds(2));
  const auto log = dir.path() / "log.txt";
  EXPECT_EQ(e2e::RunProgram(kHangs, {}, log, kSleep), -1);
  EXPECT_NE(e2e::ReadFile(log).find("e2e: the run had not ended when the test's deadline for waits passed"),
            std::string::npos)
      << e2e::ReadFile(log);
}

TEST(E2eWaits, AWaitForWhatNeverHappensEndsAtTheDeadline) {
  testsupport::TempDir dir;
  const LoweredBudget budget(std::chrono::seconds(2));
  const auto log = dir.path() / "log.txt";
  const pid_t pid = e2e::SpawnProgram(kHangs, {}, log, kSleep);
  ASSERT_GT(pid, 0);
  int status = 0;
  const e2e::Waited waited = e2e::WaitFor(
      pid, [] { return false; }, &status);
  EXPECT_EQ(waited, e2e::Waited::kHung);
  EXPECT_FALSE(e2e::WaitForEnd(pid, &status, log));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A wait with a bound of its own ends at it, well before the test's deadline, and says so.
TEST(E2eWaits, AWaitWithABoundOfItsOwnEndsAtItAndSaysWhatDidNotArrive) {
  testsupport::TempDir dir;
  const auto log = dir.path() / "log.txt";
  const pid_t pid = e2e::SpawnProgram(kHangs, {}, log, kSleep);
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto bound = std::chrono::milliseconds(200);
  EXPECT_EQ(e2e::WaitFor(
                pid, [] { return false; }, &status, bound),
            e2e::Waited::kHung);
  EXPECT_FALSE(e2e::WaitForEnd(pid, &status, log, bound));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_NE(e2e::ReadFile(log).find("e2e: the run had not ended within 0.2 s; it was killed"),
            std::string::npos)
      << e2e::ReadFile(log);
  EXPECT_EQ(e2e::NotArrived("the peer had no connection", std::chrono::seconds(30)),
            "the peer had no connection within 30 s");
}

}  // namespace
