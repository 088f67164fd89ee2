// The program's analytics end to end: `skyvexer --headless` pointed at the loopback report
// collector (HTTPS, test CA named by a setting). A normal run reports its session at
// termination; a run killed with SIGKILL is reported by the next run as a session without an
// end (length -1); a run whose collector is down keeps its reports, and the next run delivers
// them with its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/ReportCollector.h"
#include "tests/support/MinimalBundle.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Report blocks are named by their UUID text.
bool IsBlockName(const std::string& name) {
  // UUID text is 32 hex digits and 4 hyphens in groups of 8-4-4-4-12, which puts the hyphens at 8,
  // 13, 18 and 23.
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters: isxdigit is undefined for a negative char, which a byte above 0x7f can be.
    if (hyphen ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Each test has its own directory and collector. Runs within one test share dir_/data, which is
// how a later run finds what an earlier one left behind.
class AnalyticsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank in the key is deliberate: the reports must carry it as E2EKEY.
    testsupport::WriteMinimalBundle(dir_ / "bundle", "E2E KEY");
    e2e::WriteGlLeakSuppressions(dir_ / "lsan.supp");
  }

  // Settings pointing the agent at url, trusting the collector's CA.
  std::string SettingsFor(const std::string& url) {
    // Numbers the files, so a second call in one test writes a new file and leaves the first run's
    // settings as they were.
    static int n = 0;
    fs::path path = dir_ / ("settings" + std::to_string(++n));
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // program is started with it.
    std::ofstream(path) << "analytics.report_url_secure = " << url << "\n"
                        << "net.extra_ca_file = " << collector_.caFile() << "\n";
    return path.string();
  }

  // Starts the program without waiting for it and returns its pid, or -1 if it did not start.
  pid_t Spawn(const std::string& settings, int frames, const std::string& logName) {
    e2e::ProgramRun run(dir_ / "bundle", dir_ / "data");
    run.settings = settings;
    run.seed.reset();
    run.virtualTime = false;
    run.drawShotsOnly = false;
    run.frames = frames;
    run.leakSuppressions = dir_ / "lsan.supp";
    const pid_t pid = e2e::SpawnProgram(run, dir_ / logName);
    return pid > 0 ? pid : -1;
  }

  // Folds the outcome into one number: the exit code if the program exited, the negated signal if
  // one ended it (SIGKILL gives -9), and -1 if waiting for its end failed.
  int Wait(pid_t pid, const std::string& logName) {
    int status = 0;
    if (!e2e::WaitForEnd(pid, &status, dir_ / logName)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  int Run(const std::string& settings, const std::string& logName) {
    pid_t pid = Spawn(settings, 5, logName);
    return pid > 0 ? Wait(pid, logName) : -1;
  }

  // A log that does not exist reads as empty text, so this can be used in any failure message.
  std::string Log(const std::string& name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path AgentFiles() const { return dir_ / "data" / "Library" / "Application Support" / "OstrelFiles"; }

  // Joins the sessions of all reports in the collector's order, so a count taken before a run
  // marks where that run's sessions begin.
  std::vector<testpeers::DecodedSession> Sessions() const {
    std::vector<testpeers::DecodedSession> out;
    for (const auto& r : collector_.Reports()) out.insert(out.end(), r.sessions.begin(), r.sessions.end());
    return out;
  }

  testsupport::TempDir dir_;
  testpeers::ReportCollector collector_{true, e2e::kPeerLifetimeSeconds};
};

TEST_F(AnalyticsProgramTest, TheRunsSessionArrivesAtTermination) {
  ASSERT_EQ(Run(SettingsFor(collector_.Url()), "run.log"), 0) << Log("run.log");
  auto reports = collector_.Reports();
  EXPECT_TRUE(collector_.Rejections().empty());
  ASSERT_FALSE(reports.empty()) << Log("run.log");
  auto sessions = Sessions();
  // One session although a run makes two reports: the one at the start has no session to tell of
  // when nothing is stored.
  ASSERT_EQ(sessions.size(), 1u) << Log("run.log");
  const auto& s = sessions[0];
  // A session with an end has a length of 0 or more; -1 marks one without.
  EXPECT_GE(s.length, 0);
  EXPECT_EQ(s.appVersion, "1.0");
  for (const auto& r : reports) {
    EXPECT_EQ(r.apiKey, "E2EKEY") << "blanks removed from the key";
    EXPECT_EQ(r.appVersion, "1.0");
    EXPECT_TRUE(r.identifiers.empty()) << "no hardware or advertising identifiers by default";
    EXPECT_EQ(r.Property("scr.width"), "320") << "the device class's screen in points, portrait";
    EXPECT_EQ(r.Property("scr.height"), "480");
    EXPECT_EQ(r.Property("device.model.1"), "iPhone3,1");
  }
}

TEST_F(AnalyticsProgramTest, ARunKilledWithSigkillIsReportedNextTimeWithoutAnEnd) {
  std::string settings = SettingsFor(collector_.Url());
  // Far more frames than can pass before the kill, so the program does not end its session by
  // itself.
  pid_t pid = Spawn(settings, 1000000, "killed.log");
  ASSERT_GT(pid, 0);
  // Wait for the running session's file (written whole, under its name only once complete), then
  // kill the program outright.
  int status = 0;
  const e2e::Waited waited = e2e::WaitFor(
      pid,
      [&] {
        // The directory may not exist yet. With the error code the iterator is then simply empty
        // and the wait goes on, instead of an exception ending the test.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(AgentFiles(), ec))
          if (entry.path().filename().string().rfind(".ostrelCurrent", 0) == 0) return true;
        return false;
      },
      &status);
  // Comes before the check of waited, so that a failed wait does not leave the program running.
  kill(pid, SIGKILL);
  const int killed = Wait(pid, "killed.log");
  ASSERT_EQ(waited, e2e::Waited::kReady)
      << "no running session's file " << (waited == e2e::Waited::kHung ? "when " + e2e::OutOfTime() : "before the end")
      << "\n"
      << Log("killed.log");
  EXPECT_EQ(killed, -SIGKILL);
  // Whatever the killed run delivered itself is left out of the counts below.
  size_t before = Sessions().size();

  ASSERT_EQ(Run(settings, "next.log"), 0) << Log("next.log");
  auto sessions = Sessions();
  // Two more: the killed run's session, found in its files, and the next run's own.
  ASSERT_EQ(sessions.size(), before + 2) << Log("next.log");
  int unended = 0, ended = 0;
  // The conditional picks a counter and the ++ applies to it, so the order in which the two
  // sessions arrive does not matter.
  for (size_t i = before; i < sessions.size(); ++i) (sessions[i].length == -1 ? unended : ended)++;
  EXPECT_EQ(unended, 1);
  EXPECT_EQ(ended, 1);
}

TEST_F(AnalyticsProgramTest, ReportsKeptWhileTheCollectorIsDownArriveWithTheNextRun) {
  // Port 1 on the loopback stands for the collector being down; the run must still exit with 0.
  std::string down = SettingsFor("https://127.0.0.1:1/v26/report");
  ASSERT_EQ(Run(down, "down.log"), 0) << Log("down.log");
  EXPECT_EQ(collector_.PostCount(), 0u);
  size_t blocks = 0;
  for (const auto& entry : fs::directory_iterator(AgentFiles()))
    blocks += IsBlockName(entry.path().filename().string()) ? 1 : 0;
  EXPECT_EQ(blocks, 2u) << "the start's report and the end's report are stored";

  ASSERT_EQ(Run(SettingsFor(collector_.Url()), "up.log"), 0) << Log("up.log");
  auto sessions = Sessions();
  ASSERT_EQ(sessions.size(), 2u) << Log("up.log");
  EXPECT_GE(sessions[0].length, 0);
  EXPECT_GE(sessions[1].length, 0);
  // Different starts show that these are two sessions, not one delivered twice.
  EXPECT_NE(sessions[0].start, sessions[1].start);
  // The two stored reports and the second run's own two.
  EXPECT_EQ(collector_.Reports().size(), 4u);
  blocks = 0;
  for (const auto& entry : fs::directory_iterator(AgentFiles()))
    blocks += IsBlockName(entry.path().filename().string()) ? 1 : 0;
  // A delivered report's block must be deleted, or the next run would send it again.
  EXPECT_EQ(blocks, 0u) << Log("up.log");
}

}  // namespace
