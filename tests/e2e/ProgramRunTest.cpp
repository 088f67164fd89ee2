// The waits of the end-to-end helpers end by themselves: a run that never ends, or never does
// what the test waits for, is killed at the test's deadline, and its log says what did not
// arrive; a wait with a bound of its own ends at that bound. The program stands in for one that
// hangs (a sleep far longer than any test's limit, which says its process id first); the deadline
// is lowered to a few seconds for the check. Each wait checked runs on a thread of its own and is
// given a limit of the test's own: a wait that goes on past its deadline or bound fails its test
// with a message saying so (the hanging program is then killed, which ends the wait), instead of
// holding it until ctest's limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The program that hangs: a shell that writes its process id to a file and becomes a sleep far
// longer than any test's limit.
constexpr const char* kShell = "/bin/sh";
std::vector<std::string> Hangs(const fs::path& pidFile) {
  return {"-c", "echo $$ > '" + pidFile.string() + "'; exec /bin/sleep 3600"};
}

// How long a test here gives each wait it checks: far above the lowered deadline (2 s) and the
// bound (0.2 s) the waits are to keep, however loaded the machine, and far below ctest's limit.
constexpr std::chrono::seconds kOwnLimit{60};

// Runs `wait` on a thread of its own for at most kOwnLimit; true when it returned by then. When it
// had not, the hanging program (its process id in `pidFile`) is killed, which ends any wait for it.
template <typename Wait>
bool ReturnsWithinOwnLimit(Wait wait, const fs::path& pidFile) {
  std::promise<void> returned;
  std::future<void> future = returned.get_future();
  std::thread waiting([&] {
    wait();
    returned.set_value();
  });
  const bool inTime = future.wait_for(kOwnLimit) == std::future_status::ready;
  if (!inTime) {
    const pid_t pid = static_cast<pid_t>(std::atol(e2e::ReadFile(pidFile).c_str()));
    if (pid > 0) kill(pid, SIGKILL);
  }
  waiting.join();
  return inTime;
}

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
  int status = 0;
  ASSERT_TRUE(ReturnsWithinOwnLimit(
      [&] { status = e2e::RunProgram(Hangs(dir.path() / "pid"), {}, log, kShell); }, dir.path() / "pid"))
      << "RunProgram waited on past the test's deadline for waits (2 s) for " << kOwnLimit.count() << " s";
  EXPECT_EQ(status, -1);
  EXPECT_NE(e2e::ReadFile(log).find("e2e: the run had not ended when the test's deadline for waits passed"),
            std::string::npos)
      << e2e::ReadFile(log);
}

TEST(E2eWaits, AWaitForWhatNeverHappensEndsAtTheDeadline) {
  testsupport::TempDir dir;
  const LoweredBudget budget(std::chrono::seconds(2));
  const auto log = dir.path() / "log.txt";
  const pid_t pid = e2e::SpawnProgram(Hangs(dir.path() / "pid"), {}, log, kShell);
  ASSERT_GT(pid, 0);
  int status = 0;
  e2e::Waited waited = e2e::Waited::kReady;
  ASSERT_TRUE(ReturnsWithinOwnLimit(
      [&] {
        waited = e2e::WaitFor(
            pid, [] { return false; }, &status);
      },
      dir.path() / "pid"))
      << "WaitFor waited on past the test's deadline for waits (2 s) for " << kOwnLimit.count() << " s";
  EXPECT_EQ(waited, e2e::Waited::kHung);
  bool ended = true;
  ASSERT_TRUE(ReturnsWithinOwnLimit([&] { ended = e2e::WaitForEnd(pid, &status, log); }, dir.path() / "pid"))
      << "WaitForEnd waited on past the test's deadline for waits (2 s) for " << kOwnLimit.count() << " s";
  EXPECT_FALSE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A wait with a bound of its own ends at it, well before the test's deadline, and says so.
TEST(E2eWaits, AWaitWithABoundOfItsOwnEndsAtItAndSaysWhatDidNotArrive) {
  testsupport::TempDir dir;
  const auto log = dir.path() / "log.txt";
  const pid_t pid = e2e::SpawnProgram(Hangs(dir.path() / "pid"), {}, log, kShell);
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto bound = std::chrono::milliseconds(200);
  e2e::Waited waited = e2e::Waited::kReady;
  ASSERT_TRUE(ReturnsWithinOwnLimit(
      [&] {
        waited = e2e::WaitFor(
            pid, [] { return false; }, &status, bound);
      },
      dir.path() / "pid"))
      << "WaitFor waited on past its bound (0.2 s) for " << kOwnLimit.count() << " s";
  EXPECT_EQ(waited, e2e::Waited::kHung);
  bool ended = true;
  ASSERT_TRUE(
      ReturnsWithinOwnLimit([&] { ended = e2e::WaitForEnd(pid, &status, log, bound); }, dir.path() / "pid"))
      << "WaitForEnd waited on past its bound (0.2 s) for " << kOwnLimit.count() << " s";
  EXPECT_FALSE(ended);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_NE(e2e::ReadFile(log).find("e2e: the run had not ended within 0.2 s; it was killed"),
            std::string::npos)
      << e2e::ReadFile(log);
  EXPECT_EQ(e2e::NotArrived("the peer had no connection", std::chrono::seconds(30)),
            "the peer had no connection within 30 s");
}

}  // namespace
