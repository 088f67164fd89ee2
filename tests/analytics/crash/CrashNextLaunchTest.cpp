// The next launch: the crash test program runs the analytics agent with crash reporting on and
// dies (of a null dereference on the main thread, or of a stack overflow on a serial queue's
// worker); run again without a crash, it attaches the crash log to the crashed session and
// sends it to the loopback report collector. The crash error's bytes are the crash log, and the
// log is gone afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "host/core/AtomicFile.h"
#include "tests/peers/ReportCollector.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

// Starts the program in agent mode; its standard input is the write end returned in *input. The
// variables of extraEnv are added to its environment.
pid_t Spawn(const std::string& folder, const std::string& step, const testpeers::ReportCollector& collector,
            int* input, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(*e);
  }
  // A preloaded library comes before the sanitizer's runtime.
  env.push_back(
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
      "allow_user_segv_handler=1:detect_leaks=0:use_sigaltstack=0:verify_asan_link_order=0");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = CRASH_TABLE_PROGRAM, url = collector.Url(), ca = collector.caFile();
  std::string agent = "agent";
  std::vector<char*> argv = {program.data(), const_cast<char*>(folder.c_str()),
                             agent.data(),   const_cast<char*>(step.c_str()),
                             url.data(),     ca.data(),
                             nullptr};
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  *input = fds[1];
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A collector that outlives both runs of a test however loaded the machine is (its own cap, after
// which it stops by itself).
constexpr double kCollectorSeconds = 1800;

// Waits until `found` holds for the reports the collector has, asking again at each report that
// arrives; gives up only after ten minutes, far beyond what the most loaded machine needs.
template <typename Found>
bool WaitForReport(const testpeers::ReportCollector& collector, const Found& found) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  for (;;) {
    const std::vector<testpeers::DecodedReport> reports = collector.Reports();
    if (found(reports)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    collector.WaitForReports(reports.size() + 1, 1000);
  }
}

// How the first run dies, and what its crash log then says.
struct Death {
  const char* step;
  const char* function;  // named by a frame of the crashed thread
  std::vector<std::string> codes;
  bool mainThread;
};

class CrashNextLaunchTest : public testing::TestWithParam<Death> {};

TEST_P(CrashNextLaunchTest, CrashLogReachesTheCollectorWithTheCrashedSession) {
  const Death& death = GetParam();
  testsupport::TempDir dir;
  testpeers::ReportCollector collector{true, kCollectorSeconds};
  const std::string log =
      dir.str() + "/Library/Caches/com.quillfen.crashreporter.data/crash_table_program/live_report.qfcrash";

  // The crashing run.
  int input = -1;
  int status = Wait(Spawn(dir.str(), death.step, collector, &input));
  close(input);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  host::Bytes written;
  ASSERT_FALSE(host::ReadFile(log, written));

  // The next launch sends the crashed session with the log.
  pid_t next = Spawn(dir.str(), "next", collector, &input);
  std::optional<std::string> crashData;
  WaitForReport(collector, [&](const std::vector<testpeers::DecodedReport>& reports) {
    for (const auto& report : reports) {
      for (const auto& session : report.sessions) {
        for (const auto& error : session.errors)
          if (error.crashData && !error.crashData->empty()) crashData = error.crashData;
      }
    }
    return crashData.has_value();
  });
  close(input);
  status = Wait(next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(crashData) << "no crash log reached the collector";

  EXPECT_EQ(*crashData, std::string(written.begin(), written.end()));
  host::ErrorPtr error;
  auto report = OstrelQFCrashReport::initWithData(reinterpret_cast<const uint8_t*>(crashData->data()),
                                                  crashData->size(), &error);
  ASSERT_TRUE(report) << error->description();
  EXPECT_EQ(report->signalInfo()->name(), "SIGSEGV");
  EXPECT_NE(std::find(death.codes.begin(), death.codes.end(), report->signalInfo()->code()),
            death.codes.end())
      << report->signalInfo()->code();
  EXPECT_EQ(report->applicationInfo()->applicationIdentifier(), "crash_table_program");
  bool named = false;
  for (const auto& thread : report->threads()) {
    if (!thread->crashed()) continue;
    EXPECT_EQ(thread->threadNumber() == 0, death.mainThread);  // the main thread is listed first
    for (const auto& frame : thread->stackFrames())
      named = named || (frame->symbolInfo() && frame->symbolInfo()->symbolName() == death.function);
  }
  EXPECT_TRUE(named);
  // Sent and kept in the saved sessions: the waiting log is gone.
  EXPECT_NE(stat(log.c_str(), &st), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, CrashNextLaunchTest,
    testing::Values(Death{"crash", "crash_null_dereference", {"SEGV_MAPERR"}, true},
                    Death{
                        "crash-queue-stack", "crash_stack_overflow", {"SEGV_MAPERR", "SEGV_ACCERR"}, false}),
    [](const testing::TestParamInfo<Death>& info) {
      return std::string(info.param.mainThread ? "NullDereference" : "QueueStackOverflow");
    });

// A crash log cut short (the process killed while writing it) is set aside by the next launch:
// the crashed session reaches the collector without it, and the log is kept beside, not sent
// as an empty or unreadable crash.
struct Damage {
  const char* what;
  size_t keep;  // bytes of the log kept
};
void PrintTo(const Damage& damage, std::ostream* os) {
  *os << damage.keep << " bytes of the log kept";
}
class CrashNextLaunchDamagedLogTest : public testing::TestWithParam<Damage> {};

TEST_P(CrashNextLaunchDamagedLogTest, IsSetAsideAndTheCrashedSessionGoesWithout) {
  const Damage& damage = GetParam();
  testsupport::TempDir dir;
  testpeers::ReportCollector collector{true, kCollectorSeconds};
  const std::string folder =
      dir.str() + "/Library/Caches/com.quillfen.crashreporter.data/crash_table_program";
  const std::string log = folder + "/live_report.qfcrash";
  int input = -1;
  int status = Wait(Spawn(dir.str(), "crash", collector, &input));
  close(input);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_EQ(truncate(log.c_str(), static_cast<off_t>(damage.keep)), 0);
  host::Bytes damaged;
  ASSERT_FALSE(host::ReadFile(log, damaged));

  pid_t next = Spawn(dir.str(), "next", collector, &input);
  bool crashedSession = false, crashData = false;
  WaitForReport(collector, [&](const std::vector<testpeers::DecodedReport>& reports) {
    for (const auto& report : reports) {
      for (const auto& session : report.sessions) {
        crashedSession = crashedSession || session.length == -1;
        for (const auto& error : session.errors) crashData = crashData || error.crashData.has_value();
      }
    }
    return crashedSession;
  });
  close(input);
  status = Wait(next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(crashedSession) << "the crashed session did not reach the collector";
  EXPECT_FALSE(crashData);
  struct stat st;
  EXPECT_NE(stat(log.c_str(), &st), 0);
  host::Bytes aside;
  ASSERT_FALSE(host::ReadFile(folder + "/damaged_report.qfcrash", aside));
  EXPECT_EQ(aside, damaged);
}

INSTANTIATE_TEST_SUITE_P(Damages, CrashNextLaunchDamagedLogTest,
                         testing::Values(Damage{"Empty", 0}, Damage{"Cut", 200}),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.what);
                         });

// The session of the crashed run is gone when the next run starts (its archive damaged or
// removed), or cannot be read then (every open of it fails as out of descriptors), and that run
// crashes too: the first crash's log is not written over. Without its session it is sent with a
// crashed session standing for its run, and the second crash writes its own log, which the
// following start sends. With its session unreadable the log waits, as it was, with that session,
// and the following start sends both.
struct LostSession {
  const char* name;
  bool readableLater;  // the archive is whole, only its opens fail in the second run
  void (*fate)(const std::string& archive);
};

void PrintTo(const LostSession& lost, std::ostream* os) {
  *os << lost.name;
}

class CrashNextLaunchLostSessionTest : public testing::TestWithParam<LostSession> {};

// The first file of a folder whose name begins with prefix ("" when there is none).
std::string FileStartingWith(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path().string();
  return {};
}

// The crash logs the collector has received, in the order they arrived.
std::vector<std::string> CrashLogsReceived(const testpeers::ReportCollector& collector) {
  std::vector<std::string> logs;
  for (const auto& report : collector.Reports()) {
    for (const auto& session : report.sessions) {
      for (const auto& error : session.errors)
        if (error.crashData && !error.crashData->empty()) logs.push_back(*error.crashData);
    }
  }
  return logs;
}

bool Received(const testpeers::ReportCollector& collector, const std::string& log) {
  const auto logs = CrashLogsReceived(collector);
  return std::find(logs.begin(), logs.end(), log) != logs.end();
}

TEST_P(CrashNextLaunchLostSessionTest, TheNextRunsCrashDoesNotWriteOverTheWaitingLog) {
  const LostSession& lost = GetParam();
  testsupport::TempDir dir;
  testpeers::ReportCollector collector{true, kCollectorSeconds};
  const std::string log =
      dir.str() + "/Library/Caches/com.quillfen.crashreporter.data/crash_table_program/live_report.qfcrash";
  const std::string agentFiles = dir.str() + "/Library/Application Support/OstrelFiles";

  // The first run crashes, leaving its session's archive and its crash log.
  int input = -1;
  int status = Wait(Spawn(dir.str(), "crash", collector, &input));
  close(input);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  host::Bytes bytes;
  ASSERT_FALSE(host::ReadFile(log, bytes));
  const std::string first(bytes.begin(), bytes.end());
  const std::string archive = FileStartingWith(agentFiles, ".ostrelCurrent");
  ASSERT_FALSE(archive.empty());
  std::vector<std::string> env;
  if (lost.fate != nullptr) {
    lost.fate(archive);
  } else {
    env = {std::string("LD_PRELOAD=") + OPEN_FAILS_LIBRARY,
           "SKYVEXER_TEST_FAIL_OPEN=" + std::filesystem::path(archive).filename().string(),
           "SKYVEXER_TEST_FAIL_OPEN_MARK=" + dir.str() + "/failed-opens"};
  }

  // The second run starts without that session, or unable to read it, and crashes too.
  status = Wait(Spawn(dir.str(), "crash", collector, &input, env));
  close(input);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_FALSE(host::ReadFile(log, bytes)) << "a crash log is there";
  const std::string second(bytes.begin(), bytes.end());
  if (lost.readableLater) {
    std::ifstream marks(dir.str() + "/failed-opens");
    std::string mark;
    EXPECT_TRUE(std::getline(marks, mark) && mark == std::filesystem::path(archive).filename().string())
        << "the archive's opens did not fail";
    // Compared whole but not printed: a log is tens of kilobytes of binary.
    EXPECT_TRUE(second == first) << "the second crash wrote over the waiting log (" << first.size()
                                 << " bytes, now " << second.size() << ")";
  } else {
    EXPECT_TRUE(second != first) << "the second crash wrote no log of its own";
  }

  // The following start sends what waits.
  pid_t next = Spawn(dir.str(), "next", collector, &input);
  WaitForReport(collector, [&](const std::vector<testpeers::DecodedReport>&) {
    return Received(collector, first) && Received(collector, second);
  });
  close(input);
  status = Wait(next);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Received(collector, first)) << "the first crash's log never reached the collector";
  EXPECT_TRUE(Received(collector, second)) << "the second crash's log never reached the collector";
  struct stat st;
  EXPECT_NE(stat(log.c_str(), &st), 0) << "the log still waits";
}

INSTANTIATE_TEST_SUITE_P(
    Archives, CrashNextLaunchLostSessionTest,
    testing::Values(
        LostSession{"Damaged", false,
                    [](const std::string& archive) { std::ofstream(archive) << "not an archive"; }},
        LostSession{"Removed", false, [](const std::string& archive) { unlink(archive.c_str()); }},
        LostSession{"OutOfDescriptors", true, nullptr}),
    [](const testing::TestParamInfo<LostSession>& info) { return std::string(info.param.name); });

}  // namespace
