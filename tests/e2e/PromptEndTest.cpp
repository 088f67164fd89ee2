// The program's end is prompt whatever the network and the disk do. A player with 500 batteries
// buys the pack of 150 in a run whose name look-ups all hang (the preloaded Hangs library: every
// look-up of a name, the ad service's and the report collector's among them, answers only after
// 15 minutes) and then ends the run one of the three ways out: SIGTERM, the window's close, or
// the input script's quit; in one row the disk also stops taking the agent's session archive
// (its fsync hangs as long), and in one only the ad service is named, so that nothing but the ad
// client's look-ups hang and the run ends the ordinary way, exit handlers and all. The run is gone long
// before any hanging call could have returned (within 30 s of the way out, however loaded the machine), with
// status 0 and no sanitizer report (the Hangs library lets the calls go once the exit handlers have run, so
// that a thread left in one that then reads what they freed is caught), and with what the player has saved:
// the pack in the save and finished with the store. The network rows also keep what the run
// could not send: its reports, stored, reach the collector at the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/peers/LoopbackListener.h"
#include "tests/peers/ReportCollector.h"
#include "tests/peers/ReportCollectorDecode.h"
#include "tests/peers/SilentHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

// Last: the window system's headers define macros (None, Bool, Status, True, False...) that other
// headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

constexpr int kBatteries = 500;
constexpr int kPack = 150;
constexpr const char* kCredited = "purchase credited 150 batteries";
// How long the hanging calls hang: longer than the whole test may take, so that none of them
// can have returned while the run ends.
constexpr const char* kHangSeconds = "900";
// What the program logs as it signs the player in, which a run that goes to its end does no more.
constexpr const char* kSignedIn = "player signed in";
// What the program logs when the end came before the launch made the game.
constexpr const char* kNoGameMade = "the launch gave up before the game was made";
// How long the run has to end once it is told to: far above what the most loaded machine needs
// to end a run, far below the hang.
constexpr std::chrono::seconds kEndWithin{30};
// How long a run is given to get under way (or a next start to send what it is to send): far
// above what a loaded machine needs, inside the test's time-out with both starts.
constexpr std::chrono::seconds kUnderWayWithin{120};
// The names the hanging run is pointed at.
constexpr const char* kAdHost = "ads.hang.skyvexer.test";
constexpr const char* kReportHost = "reports.hang.skyvexer.test";

// The preloaded library that makes name look-ups hang (writing each one it holds to `mark`).
std::vector<std::string> HangingLookUps(const fs::path& mark) {
  return {std::string("LD_PRELOAD=") + SKYVEXER_HANGS,
          std::string("SKYVEXER_TEST_HANG_SECONDS=") + kHangSeconds,
          "SKYVEXER_TEST_LOOKUP_MARK=" + mark.string()};
}

// `env` with the sanitizer's options a preloaded run needs and, for a windowed run, the virtual
// display's variables (whose sanitizer options join the same one variable).
std::vector<std::string> WithSanitizerAndWindow(std::vector<std::string> env, bool windowed,
                                                const e2e::VirtualDisplay& x, const fs::path& dir) {
  std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (windowed) {
    for (const std::string& variable : e2e::WindowedEnv({}, x, dir)) {
      if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizer += ":" + variable.substr(std::string("ASAN_OPTIONS=").size());
      } else {
        env.push_back(variable);
      }
    }
  }
  env.push_back(sanitizer);
  return env;
}

enum class WayOut { kSigterm, kWindowClose, kQuitKey };

struct Row {
  const char* name;
  WayOut way;
  bool diskHangs;  // the agent's session archive does not reach the disk either
  // Only the ad service is named: the agent, with no collector, posts nothing and its worker is
  // free at the end, so the run ends the ordinary way (its exit handlers run) while the ad
  // client's look-ups hang.
  bool onlyTheAdsHang = false;
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The agent's report blocks (their names are UUIDs).
std::vector<fs::path> BlockFiles(const fs::path& folder) {
  std::vector<fs::path> blocks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 36 && name[8] == '-' && name[13] == '-' && name[18] == '-' && name[23] == '-')
      blocks.push_back(entry.path());
  }
  return blocks;
}

// Asks the window of process `pid` on `display` to close, as its close button does (the window
// protocol's delete message); false when the process has no window there.
bool CloseWindowOf(pid_t pid, const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool sent = false;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !sent; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &value) == Success &&
          value != nullptr && items == 1 && format == 32 &&
          *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(x, children[i], False, NoEventMask, &event) != 0;
      }
      if (value != nullptr) XFree(value);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}
#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Success

class PromptEnd : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    fs::create_directories(Data() / "Documents");
    savefile::Settings s;
    s.batteries = kBatteries;
    const host::Bytes save = savefile::EncodeSettings(s);
    std::ofstream(Data() / "Documents" / "save59.rms", std::ios::binary)
        .write(reinterpret_cast<const char*>(save.data()), static_cast<std::streamsize>(save.size()));
    fs::copy_file(collector.caFile(), dir.path() / "collector-ca.pem");
  }

  fs::path Data() const { return dir.path() / "data"; }
  fs::path AgentFiles() const { return Data() / "Library" / "Application Support" / "OstrelFiles"; }

  savefile::Settings Saved() const {
    const std::string bytes = Slurp(Data() / "Documents" / "save59.rms");
    savefile::Settings s;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(host::Bytes(bytes.begin(), bytes.end()), s, error)) << error;
    return s;
  }
  // The store's transactions not finished yet, as its file holds them.
  size_t Unfinished() const { return e2e::UnfinishedPurchases(Data()); }
  // The starts of the sessions in the agent's stored reports.
  std::set<int64_t> StoredSessionStarts() const {
    std::set<int64_t> starts;
    for (const fs::path& block : BlockFiles(AgentFiles())) {
      std::string why;
      const auto report = testpeers::DecodeReport(Slurp(block), &why);
      EXPECT_TRUE(report.has_value()) << block << ": " << why;
      if (report) {
        for (const auto& session : report->sessions) starts.insert(session.start);
      }
    }
    return starts;
  }

  testsupport::TempDir dir;
  testpeers::ReportCollector collector{true, e2e::kPeerLifetimeSeconds};
};

TEST_P(PromptEnd, TheRunIsGoneLongBeforeAHangingCallReturnsWithWhatThePlayerSaved) {
  const Row& row = GetParam();
  const bool windowed = row.way == WayOut::kWindowClose;
  if (windowed && !e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  e2e::VirtualDisplay x;
  if (windowed) {
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  }
  const fs::path mark = dir.path() / "hangs.txt";
  const fs::path log = dir.path() / "hanging.log";
  std::ofstream(dir.path() / "hanging.cfg")
      << "velmora.api_base_url = https://" << kAdHost << ":8443\nvelmora.media_base_url = https://" << kAdHost
      << ":8443\n"
      << (row.onlyTheAdsHang
              ? std::string()
              : std::string("analytics.report_url_secure = https://") + kReportHost + ":8443/v26/report\n")
      << e2e::StoreCatalogue();
  // The home page shows from 5 s on; the purchase is credited some 3.5 s after its first tap.
  std::string script = e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500);
  if (row.way == WayOut::kQuitKey) script += "10500 quit\n";
  std::ofstream(dir.path() / "hanging.txt") << script;

  e2e::ProgramRun run(testsupport::DefaultBundle(), Data());
  run.settings = dir.path() / "hanging.cfg";
  run.script = dir.path() / "hanging.txt";
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.rasterThreads = 2;
  run.headless = !windowed;
  run.drawShotsOnly = !windowed;
  std::vector<std::string> env = HangingLookUps(mark);
  if (row.diskHangs) env.push_back("SKYVEXER_TEST_HANG_FSYNC_OF=.ostrelStored");
  run.moreEnv = WithSanitizerAndWindow(env, windowed, x, dir.path());

  // Under way: the purchase credited while the ad client's and the agent's look-ups hang.
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  auto underWay = [&] {
    const std::string marks = e2e::ReadFile(mark);
    return Contains(e2e::ReadFile(log), kCredited) && Contains(marks, kAdHost) &&
           (row.onlyTheAdsHang || Contains(marks, kReportHost));
  };
  int status = 0;
  // The script's quit ends the run by itself, a second of its time after the purchase.
  const e2e::Waited waited = e2e::WaitFor(pid, underWay, &status, kUnderWayWithin);
  bool ended = waited == e2e::Waited::kEnded;
  if (waited == e2e::Waited::kHung) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << e2e::NotArrived(
                  std::string("the run was not under way (no credited purchase, or no hanging look-ups of ") +
                      kAdHost + " and " + kReportHost + ")",
                  kUnderWayWithin)
           << "\n"
           << e2e::ReadFile(mark) << e2e::ReadFile(log);
  }
  ASSERT_TRUE(underWay()) << "the run ended before it was under way\n"
                          << e2e::ReadFile(mark) << e2e::ReadFile(log);
  if (row.way != WayOut::kQuitKey) {
    ASSERT_FALSE(ended) << "the run ended by itself\n" << e2e::ReadFile(log);
  }
  if (!ended && row.way == WayOut::kSigterm) kill(pid, SIGTERM);
  if (!ended && row.way == WayOut::kWindowClose) {
    EXPECT_TRUE(CloseWindowOf(pid, x.display())) << "the run has no window to close";
  }
  if (!ended) ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "the run did not end after it was told to, while its name look-ups"
                     << (row.diskHangs ? " and the agent's disk writes" : "") << " hung\n"
                     << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  if (row.way == WayOut::kSigterm) {
    EXPECT_TRUE(Contains(text, "[I] main: SIGTERM: ending the run")) << text;
  }
  if (row.diskHangs) {
    EXPECT_TRUE(Contains(e2e::ReadFile(mark), "fsync "))
        << "the agent's archive never reached the disk's hang\n"
        << text;
  }
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
  if (row.onlyTheAdsHang) {
    EXPECT_FALSE(Contains(text, "still busy at the end"))
        << "no worker was busy, yet the run ended without its exit handlers\n"
        << text;
  }
  // What the player saved.
  EXPECT_EQ(e2e::Occurrences(text, kCredited), 1u) << text;
  EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  EXPECT_EQ(Unfinished(), 0u) << "the purchase is still with the store";
  if (row.diskHangs || row.onlyTheAdsHang) return;

  // What the run could not send is kept: the start's report and the end's, with the session.
  const std::set<int64_t> kept = StoredSessionStarts();
  ASSERT_FALSE(kept.empty()) << "no report of the run was stored\n" << text;
  // The next start, whose names resolve, sends them.
  std::ofstream(dir.path() / "next.cfg")
      << "velmora.api_base_url = https://127.0.0.1:1\n"
         "velmora.media_base_url = https://127.0.0.1:1\n"
         "analytics.report_url_secure = "
      << collector.Url() << "\nnet.extra_ca_file = " << (dir.path() / "collector-ca.pem").string() << "\n";
  e2e::ProgramRun next(testsupport::DefaultBundle(), Data());
  next.settings = dir.path() / "next.cfg";
  next.leakSuppressions = dir.path() / "lsan.supp";
  next.OnPeersClock();
  auto received = [&] {
    std::set<int64_t> seen;
    for (const auto& report : collector.Reports()) {
      for (const auto& session : report.sessions) seen.insert(session.start);
    }
    for (const int64_t start : kept) {
      if (seen.count(start) == 0) return false;
    }
    return true;
  };
  const fs::path nextLog = dir.path() / "next.log";
  const pid_t nextPid = e2e::SpawnProgram(next, nextLog);
  ASSERT_GT(nextPid, 0);
  const e2e::Waited sent = e2e::WaitFor(nextPid, received, &status, kUnderWayWithin);
  if (sent != e2e::Waited::kEnded) {
    kill(nextPid, sent == e2e::Waited::kReady ? SIGTERM : SIGKILL);
    e2e::WaitForEnd(nextPid, &status, nextLog, kEndWithin);
  }
  EXPECT_TRUE(sent == e2e::Waited::kReady || received())
      << (sent == e2e::Waited::kHung
              ? e2e::NotArrived("the next start had not sent the reports the run kept", kUnderWayWithin)
              : std::string("the next start ended without sending the reports the run kept"))
      << "\n"
      << e2e::ReadFile(nextLog);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::ReadFile(nextLog);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PromptEnd,
                         ::testing::Values(Row{"Sigterm", WayOut::kSigterm, false},
                                           Row{"WindowClose", WayOut::kWindowClose, false},
                                           Row{"QuitKey", WayOut::kQuitKey, false},
                                           Row{"SigtermWhileTheDiskHangs", WayOut::kSigterm, true},
                                           Row{"SigtermWhileOnlyTheAdsHang", WayOut::kSigterm, false, true}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// The start's waits before the first frame, on the main thread: the configuration fetch (its host
// accepts the connection and never answers, not even the secure handshake, or its name's look-up
// hangs) and the launch wait (ten minutes here). Once the run is inside one (the peer has its
// connection, the look-up its name, or the launch has read its configuration) it is told to end, by
// SIGTERM or by its window's close. The wait gives up at once (the fetch saying why) and the run ends
// with status 0, well inside a bound far above any loaded machine's end and far below the hang;
// without that it would end only at the wait's own end (the fetch's deadline, its line saying it
// timed out, or the launch wait's ten minutes).

using testpeers::SilentHost;

constexpr const char* kConfigHost = "config.hang.skyvexer.test";
constexpr const char* kAbandoned = "the fetch was abandoned: the program is ending";

// Where the start is when it is told to end.
enum class StartWait { kSilentHost, kHangingLookUp, kLaunchWait };

struct StartRow {
  const char* name;
  WayOut way;
  StartWait wait;
  // Every host, the analytics collector's too, takes each connection and never answers: the
  // agent's report of the session keeps the end waiting for it (its time), and while it waits
  // nothing else of the run's goes on (no other client's work, no sign-in).
  bool silentHosts = false;
};
void PrintTo(const StartRow& row, std::ostream* os) {
  *os << row.name;
}

// How long the launch waits in its row: far longer than the test may take.
constexpr int kLongLaunchWaitSeconds = 600;

class PromptEndAtStart : public ::testing::TestWithParam<StartRow> {};

TEST_P(PromptEndAtStart, AWaitOfTheStartGivesUpWhenTheRunIsToldToEnd) {
  const StartRow& row = GetParam();
  const bool windowed = row.way == WayOut::kWindowClose;
  if (windowed && !e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  testsupport::TempDir dir;
  e2e::VirtualDisplay x;
  if (windowed) {
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  }
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const SilentHost silent;
  const SilentHost collector;
  const fs::path mark = dir.path() / "lookups.txt";
  std::ofstream settings(dir.path() / "start.cfg");
  if (row.silentHosts) {
    // But the configuration's: the start reaches its launch wait without waiting on it.
    std::istringstream hosts(testpeers::EveryHostAt(silent.host(), collector.host()));
    for (std::string line; std::getline(hosts, line);) {
      if (line.rfind("config.", 0) != 0) settings << line << "\n";
    }
  }
  if (row.wait == StartWait::kSilentHost) settings << "config.host = " << silent.host() << "\n";
  if (row.wait == StartWait::kHangingLookUp) settings << "config.host = " << kConfigHost << ":8443\n";
  settings.close();
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.settings = dir.path() / "start.cfg";
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.headless = !windowed;
  run.drawShotsOnly = !windowed;
  if (row.wait == StartWait::kLaunchWait) {
    // On the wall clock: on virtual time the launch wait only moves the clock on.
    run.launchWait = kLongLaunchWaitSeconds;
    run.virtualTime = false;
  }
  const std::vector<std::string> env =
      row.wait == StartWait::kHangingLookUp ? HangingLookUps(mark) : std::vector<std::string>{};
  run.moreEnv = WithSanitizerAndWindow(env, windowed, x, dir.path());

  const fs::path log = dir.path() / "start.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  const auto inTheWait = [&] {
    switch (row.wait) {
      case StartWait::kSilentHost:
        return silent.accepted() > 0;
      case StartWait::kHangingLookUp:
        return Contains(e2e::ReadFile(mark), kConfigHost);
      case StartWait::kLaunchWait:
        return Contains(e2e::ReadFile(log), "setup.txt from the bundle");
    }
    return false;
  };
  const char* const notYet[] = {"the configuration host had no connection",
                                "the configuration host's name had not been looked up",
                                "the launch had not read its configuration"};
  int status = 0;
  const e2e::Waited waited = e2e::WaitFor(pid, inTheWait, &status, kUnderWayWithin);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    FAIL() << (waited == e2e::Waited::kHung
                   ? e2e::NotArrived(notYet[static_cast<int>(row.wait)], kUnderWayWithin)
                   : std::string("the run ended before its wait"))
           << "\n"
           << e2e::ReadFile(log);
  }
  if (row.way == WayOut::kSigterm) kill(pid, SIGTERM);
  if (windowed) {
    EXPECT_TRUE(CloseWindowOf(pid, x.display())) << "the run has no window to close";
  }
  const bool ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "the run did not end after it was told to, inside its wait\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  if (row.wait != StartWait::kLaunchWait) {
    EXPECT_EQ(e2e::Occurrences(text, kAbandoned), 1u)
        << "the fetch did not give up when the run was told to end (it waited for its own deadline)\n"
        << text;
    const std::string host = row.wait == StartWait::kHangingLookUp ? std::string(kConfigHost) : silent.host();
    EXPECT_TRUE(e2e::LinesWith(text, {host, "timed out"}).empty()) << text;
  }
  if (row.way == WayOut::kSigterm) {
    EXPECT_TRUE(Contains(text, "[I] main: SIGTERM: ending the run")) << text;
  }
  if (row.silentHosts) {
    // What the run logs from the end on: its own end's work only.
    const size_t end = text.find("[I] main: SIGTERM: ending the run");
    const std::string afterTheEnd = text.substr(std::min(end, text.size()));
    for (const char* work : {"velmora:", "AppInfo", kSignedIn}) {
      EXPECT_FALSE(Contains(afterTheEnd, work))
          << "\"" << work << "\" ran after the end, while the end waited for "
          << "the agent's report\n"
          << text;
    }
  }
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, PromptEndAtStart,
    ::testing::Values(
        StartRow{"SigtermWhileTheConfigurationHostIsSilent", WayOut::kSigterm, StartWait::kSilentHost},
        StartRow{"SigtermWhileTheConfigurationLookUpHangs", WayOut::kSigterm, StartWait::kHangingLookUp},
        StartRow{"WindowCloseWhileTheConfigurationHostIsSilent", WayOut::kWindowClose,
                 StartWait::kSilentHost},
        StartRow{"SigtermInTheLaunchWait", WayOut::kSigterm, StartWait::kLaunchWait},
        StartRow{"WindowCloseInTheLaunchWait", WayOut::kWindowClose, StartWait::kLaunchWait},
        StartRow{"SigtermInTheLaunchWaitWhileEveryHostIsSilent", WayOut::kSigterm, StartWait::kLaunchWait,
                 true}),
    [](const ::testing::TestParamInfo<StartRow>& info) { return std::string(info.param.name); });

// One event of the start the SlowReads library marked: a read of a slow file, an open of one for
// reading ("[open]<path>"), the GL driver's start ("[gl-display]") or context ("[gl-context]"), or
// its SIGTERM ("[sigterm]"); when it began, on which thread.
struct SlowRead {
  int64_t atMs = 0;
  long thread = 0;
  std::string path;
};
std::vector<SlowRead> SlowReadsIn(const fs::path& mark) {
  std::vector<SlowRead> reads;
  std::istringstream lines(e2e::ReadFile(mark));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    SlowRead read;
    // The path is the rest of the line (a folder's name may hold a space).
    if (!(fields >> read.atMs >> read.thread >> std::ws) || !std::getline(fields, read.path)) continue;
    reads.push_back(read);
  }
  return reads;
}

// Every host of the settings table at a host that takes each connection and never answers, not
// even the secure handshake (the analytics collector at one of its own): the run's transfers hang
// in their handshakes. Told to end (SIGTERM) once it is under way, the run makes no new connection
// to the other hosts (their transfers not connected yet are given up), and one at the most to the
// collector: the analytics agent's report of the session's end, the one exchange the end waits for,
// within its own time; unsent, it is kept for a later start with the rest. No worker is left busy
// by the end's deadline, and the run ends with status 0 well inside a bound far above a loaded
// machine's end. Without that the end sets up a secure handshake for each transfer the other
// clients start on the time the agent's post is given. Nor does the end's connection open the
// system's bundle of authorities (its parse takes the main thread half a second and more under
// load): the TLS library reads an issuer only when a handshake needs it, or the bundle once.
TEST(PromptEndWithSilentHosts, TheRunConnectsOnlyForTheAgentsLastReportOnceItIsToldToEnd) {
  testsupport::TempDir dir;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  SilentHost silent;
  SilentHost collector;
  std::ofstream(dir.path() / "silent.cfg") << testpeers::EveryHostAt(silent.host(), collector.host());
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.settings = dir.path() / "silent.cfg";
  run.leakSuppressions = dir.path() / "lsan.supp";
  // The opens of the system's authorities are marked (none slowed).
  const fs::path authorities = "/etc/ssl/certs/";
  const fs::path mark = dir.path() / "opens.txt";
  run.moreEnv = {std::string("LD_PRELOAD=") + SKYVEXER_SLOW_READS, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "SKYVEXER_TEST_SLOW_READS_UNDER=" + authorities.string(), "SKYVEXER_TEST_SLOW_READ_MS=0",
                 "SKYVEXER_TEST_SLOW_READS_MARK=" + mark.string()};
  const fs::path log = dir.path() / "silent.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  // Under way: the frames run, and the agent's report of the start and the other clients' first
  // requests hang in their handshakes.
  const auto underWay = [&] {
    return collector.accepted() > 0 && silent.accepted() > 0 && Contains(e2e::ReadFile(log), "to stop");
  };
  const e2e::Waited waited = e2e::WaitFor(pid, underWay, &status, kUnderWayWithin);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    FAIL() << (waited == e2e::Waited::kHung
                   ? e2e::NotArrived("the run was not under way (no frame, or no connection to the collector "
                                     "and the other hosts)",
                                     kUnderWayWithin)
                   : std::string("the run ended by itself"))
           << "\n"
           << e2e::ReadFile(log);
  }
  const int toCollector = collector.AcceptedByNow();
  const int toOthers = silent.AcceptedByNow();
  const int64_t toldAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  kill(pid, SIGTERM);
  const bool ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "the run did not end within " << kEndWithin.count()
                     << " s of SIGTERM while its hosts "
                     << "were silent\n"
                     << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_TRUE(Contains(text, "[I] main: SIGTERM: ending the run")) << text;
  const int newToCollector = collector.AcceptedByNow() - toCollector;
  const int newToOthers = silent.AcceptedByNow() - toOthers;
  EXPECT_EQ(newToOthers, 0) << "the run connected to the silent hosts " << newToOthers
                            << " times after it was told to end (and to the analytics collector "
                            << newToCollector << " times)\n"
                            << text;
  EXPECT_LE(newToCollector, 1) << "the run connected to the analytics collector " << newToCollector
                               << " times after it was told to end\n"
                               << text;
  std::string opened;
  for (const SlowRead& read : SlowReadsIn(mark)) {
    if (read.atMs >= toldAt && read.path.rfind("[open]", 0) == 0) opened += "  " + read.path + "\n";
  }
  EXPECT_EQ(opened, "") << "the run opened the system's authorities after it was told to end:\n" << text;
  EXPECT_FALSE(Contains(text, "still busy at the end"))
      << "the end waited on the silent hosts until its deadline (" << newToOthers + newToCollector
      << " connections after the signal)\n"
      << text;
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
  // What the agent could not send is kept for a later start.
  EXPECT_FALSE(BlockFiles(dir.path() / "data" / "Library" / "Application Support" / "OstrelFiles").empty())
      << "the run kept no report\n"
      << text;
}

// The one wait the end keeps is the player's save: a disk that holds the write of save59.rms (its
// fsync hangs) holds the run up as long, and the first SIGTERM does not end it; a second SIGTERM
// ends it at once, by that signal, and the save's old file stays whole as it was.
TEST(PromptEndOnTheDisk, ASaveTheDiskHoldsHoldsTheEndUntilASecondSignal) {
  testsupport::TempDir dir;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const fs::path documents = dir.path() / "data" / "Documents";
  fs::create_directories(documents);
  savefile::Settings before;
  before.batteries = kBatteries;
  e2e::WriteFile(documents / "save59.rms", savefile::EncodeSettings(before));
  const std::string old = e2e::ReadFile(documents / "save59.rms");
  const fs::path mark = dir.path() / "held.txt";
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.leakSuppressions = dir.path() / "lsan.supp";
  std::vector<std::string> env = HangingLookUps(mark);
  env.push_back("SKYVEXER_TEST_HANG_FSYNC_OF=save59.rms");
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  run.moreEnv = env;
  const fs::path log = dir.path() / "held.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto held = [&] {
    return Contains(e2e::ReadFile(mark), "fsync ") && Contains(e2e::ReadFile(mark), "save59.rms");
  };
  const e2e::Waited waited = e2e::WaitFor(pid, held, &status, kUnderWayWithin);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    FAIL() << (waited == e2e::Waited::kHung
                   ? e2e::NotArrived("no write of save59.rms was held", kUnderWayWithin)
                   : std::string("the run ended before a write of save59.rms was held"))
           << "\n"
           << e2e::ReadFile(log);
  }
  kill(pid, SIGTERM);
  // However loaded the machine, a run that the held write keeps is still there a second later.
  EXPECT_EQ(e2e::WaitFor(
                pid, [] { return false; }, &status, std::chrono::seconds(1)),
            e2e::Waited::kHung)
      << "the run ended while the disk held the player's save\n"
      << e2e::ReadFile(log);
  kill(pid, SIGTERM);
  const bool ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "a second SIGTERM did not end the run the disk held\n" << text;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "not ended by the second signal (status " << status << ")\n"
      << text;
  EXPECT_EQ(e2e::ReadFile(documents / "save59.rms"), old) << "the save's old file did not stay whole";
}

// The end waits on no GL driver. The preloaded SlowReads library makes the driver slow, as a
// loaded machine does: each change of a thread's cores waits 400 ms (the driver of some processors
// moves its starting thread to each core in turn), and in each row one step of the driver waits a
// minute more: its start (so that a driver that moves no thread is slow too), or the destruction
// of a context (which joins the driver's threads). Told to end (SIGTERM) while that step could run
// (a second into the driver's start, or in a round), the run ends with status 0 well inside a
// bound far above a loaded machine's end and far below the minute, and the driver begins nothing
// after the signal: no context is made, and none destroyed (the system takes it with the process).
// A start the end leaves running is not run under the exit handlers (they would unload and free
// what it uses): the process ends without them. In a window the driver starts the same way, on a
// thread of its own: told to end as the driver makes its first move between cores (the library's
// own SIGTERM, an exact moment however loaded the machine), the main thread makes none of its moves
// after it, and the run makes no window.

struct DriverRow {
  const char* name;
  const char* startMs;  // how long the driver's start waits
  const char* endMs;    // how long a context's destruction waits
  bool inARound;        // told to end once the round runs (else a second into the driver's start)
  // In a window on a virtual display, told to end as the driver makes its first move between cores.
  bool windowed = false;
};
void PrintTo(const DriverRow& row, std::ostream* os) {
  *os << row.name;
}

// The driver's slow step: longer than the bound, so that an end that waits for it fails the row.
constexpr const char* kSlowDriverStepMs = "60000";
// How long the run may take to end: far above a loaded machine's end, far below the slow step.
constexpr std::chrono::seconds kDriverEndWithin{15};

class PromptEndOfTheDriver : public ::testing::TestWithParam<DriverRow> {};

TEST_P(PromptEndOfTheDriver, TheRunEndsWithoutWaitingForTheDriver) {
  const DriverRow& row = GetParam();
  if (row.windowed && !e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  testsupport::TempDir dir;
  e2e::VirtualDisplay x;
  if (row.windowed) {
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  }
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const fs::path mark = dir.path() / "driver.txt";
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.headless = !row.windowed;
  run.drawShotsOnly = !row.windowed;
  std::vector<std::string> env = {
      std::string("LD_PRELOAD=") + SKYVEXER_SLOW_READS, "SKYVEXER_TEST_SLOW_READS_MARK=" + mark.string(),
      "SKYVEXER_TEST_AFFINITY_WAIT_MS=400", std::string("SKYVEXER_TEST_DRIVER_START_MS=") + row.startMs,
      std::string("SKYVEXER_TEST_DRIVER_END_MS=") + row.endMs};
  if (row.windowed) env.push_back("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT=[affinity]");
  run.moreEnv = WithSanitizerAndWindow(env, row.windowed, x, dir.path());
  const fs::path log = dir.path() / "driver.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto underWay = [&] {
    if (row.windowed) return Contains(e2e::ReadFile(mark), "[sigterm]");
    return row.inARound ? Contains(e2e::ReadFile(log), "to stop")
                        : Contains(e2e::ReadFile(mark), "[gl-display]");
  };
  const e2e::Waited waited = e2e::WaitFor(pid, underWay, &status, kUnderWayWithin);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    FAIL() << (waited == e2e::Waited::kHung
                   ? e2e::NotArrived(row.windowed   ? "the driver made no move between cores"
                                     : row.inARound ? "the round did not run"
                                                    : "the driver's start did not begin",
                                     kUnderWayWithin)
                   : std::string("the run ended by itself"))
           << "\n"
           << e2e::ReadFile(log);
  }
  // A second into the driver's start: past its first changes of cores. (In a window the library
  // has signalled the run itself.)
  if (!row.inARound && !row.windowed) std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string markedUntilNow = e2e::ReadFile(mark);
  const size_t markedBefore = row.windowed ? std::min(markedUntilNow.find("[sigterm]"), markedUntilNow.size())
                                           : markedUntilNow.size();
  const auto told = std::chrono::steady_clock::now();
  if (!row.windowed) kill(pid, SIGTERM);
  const bool ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told);
  const std::string text = e2e::ReadFile(log);
  const std::string marked = e2e::ReadFile(mark);
  const std::string markedAfter = marked.substr(std::min(markedBefore, marked.size()));
  ASSERT_TRUE(ended) << "the run did not end within " << kEndWithin.count()
                     << " s of SIGTERM while the driver "
                     << (row.inARound ? "destroyed its context" : "started") << "\n"
                     << marked << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_LE(took, kDriverEndWithin) << "the run ended " << took.count()
                                    << " ms after SIGTERM; what the driver "
                                    << "did after it:\n"
                                    << markedAfter << text;
  EXPECT_EQ(e2e::Occurrences(markedAfter, "[gl-context]"), 0u)
      << "a GL context was made after the run was told to end:\n"
      << markedAfter << text;
  EXPECT_EQ(e2e::Occurrences(markedAfter, "[gl-context-destroyed]"), 0u)
      << "the end destroyed the GL context, which the system takes with the process:\n"
      << markedAfter << text;
  EXPECT_EQ(e2e::Occurrences(marked, "[exit-handlers-under-the-driver-start]"), 0u)
      << "the exit handlers ran while the driver's start ran on:\n"
      << marked << text;
  // What the main thread did of the driver's start after the signal.
  size_t mainDriverStepsAfter = 0;
  std::string mainAfter;
  {
    std::istringstream lines(markedAfter);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int64_t at = 0;
      long thread = 0;
      std::string what;
      if (!(fields >> at >> thread >> what) || thread != pid) continue;
      if (what == "[affinity]" || what == "[gl-display]") {
        ++mainDriverStepsAfter;
        mainAfter += line + "\n";
      }
    }
  }
  if (row.windowed) {
    EXPECT_EQ(mainDriverStepsAfter, 0u)
        << "the main thread went on with the driver's start after the run was "
        << "told to end (" << mainDriverStepsAfter << " steps):\n"
        << mainAfter << "all:\n"
        << marked << text;
  }
  if (!row.inARound) {
    EXPECT_TRUE(Contains(text, kNoGameMade)) << "the launch went on after the end\n" << text;
  }
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    SlowSteps, PromptEndOfTheDriver,
    ::testing::Values(DriverRow{"SigtermASecondIntoTheDriversStart", kSlowDriverStepMs, "0", false},
                      DriverRow{"SigtermInARoundWhoseContextIsSlowToGo", "0", kSlowDriverStepMs, true},
                      DriverRow{"SigtermAsTheDriverFirstMovesBetweenCoresInAWindow", "0", "0", false, true}),
    [](const ::testing::TestParamInfo<DriverRow>& info) { return std::string(info.param.name); });

// A start on a slow disk (a network file system, a busy disk): every read of the bundle's files,
// and in some rows of the data folder's (the player's saves), takes 200 ms (the preloaded SlowReads
// library), so the start reads for half a minute. Told to end at a moment of that start, the run
// goes to its end at its next step: the main thread begins at most kMainReadsAfterTheEnd reads after
// it, where a start that reads on would begin dozens (one texture pack's directory alone is a
// hundred reads, a sound's header a dozen or more when the sound library reads the file itself),
// makes no GL context and signs nobody in, and the run ends well inside kSlowDiskEndWithin, far above
// what a loaded machine needs and far below the start's half minute. The status is 0, no read given
// up is taken for a fault, and the player's save is whole: as it was before the run, or written by
// the end when the game had read it. How soon the end comes (the program's promise: within a second)
// is bench/EndBench's to measure, on the release build.
//
// The moment is a time or the first read of a file (the test sends SIGTERM or closes the window as
// it sees it), an exact step of the start (the library itself sends SIGTERM as a read, or the GL
// context, begins: what follows in its mark began after the end was asked, however loaded the
// machine), or the configuration fetch under way (its host takes the connection and never answers).

constexpr const char* kSlowReadMs = "200";
// The reads the main thread may begin once the run is told to end: the one it began in the moment
// between its last look for the end and the end (a file's last read, that finds its end, included),
// and, for the window's close, one more while the close travels through the window system to the
// program.
constexpr size_t kMainReadsAfterTheEnd = 2;
// How long the run may take to end: far above a loaded machine's end (a second or two under the
// sanitizers beside busy loops), far below the start's reads (21 s and more).
constexpr std::chrono::seconds kSlowDiskEndWithin{10};
// The line the SlowReads library puts into the program's log as it sends SIGTERM (SlowReads.cpp).
constexpr const char* kSlowDiskSignalled = "[e2e] the slow disk sent SIGTERM here";

// What the end leaves of the player's save (save59.rms, 500 batteries before the run).
enum class SaveAtTheEnd {
  kWhole,      // it decodes with the batteries it had (the moment races the game's own saves)
  kUntouched,  // the run wrote nothing there: the same bytes, not replaced
  kWritten,    // the save at the end replaced it after the end was asked, with the batteries it had
};

struct SlowRow {
  const char* name;
  WayOut way;
  int atMs;  // the moment of the start the run is told to end, from its first read of the bundle
  // Or (when set) as the first read of a file whose name ends so begins.
  const char* atFirstReadOf = nullptr;
  // How long each read takes (a row that waits for a late step of the start reads faster, so as not
  // to take minutes: what it counts is reads).
  const char* readMs = kSlowReadMs;
  // Or (when set) the exact step at which the library sends SIGTERM: as the first read of a file
  // whose name ends so begins ("[gl-display]", "[gl-context]": as the GL driver starts, as the GL
  // context is made; "EARLIER>LATER": the first read of LATER after one of EARLIER).
  const char* libraryAt = nullptr;
  // Or, when set, while the configuration fetch waits on a host that never answers.
  bool inTheFetch = false;
  // The data folder, with the player's saves, is on the slow disk too.
  bool slowSaves = false;
  SaveAtTheEnd save = SaveAtTheEnd::kWhole;
  // The end comes before the launch makes the game: it makes none.
  bool beforeTheGame = false;
  // No thread but the main one begins to read a file after the end (the analytics agent reads
  // nothing for a session the end came before).
  bool noWorkerOpensAfter = false;
};
void PrintTo(const SlowRow& row, std::ostream* os) {
  *os << row.name;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file's modification time, in milliseconds since the epoch (0 when there is none).
int64_t ModifiedMs(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

class PromptEndOnASlowDisk : public ::testing::TestWithParam<SlowRow> {};

TEST_P(PromptEndOnASlowDisk, TheStartGoesToTheEndAtItsNextStepOnceTheRunIsToldToEnd) {
  const SlowRow& row = GetParam();
  const bool windowed = row.way == WayOut::kWindowClose;
  if (windowed && !e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  testsupport::TempDir dir;
  e2e::VirtualDisplay x;
  if (windowed) {
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  }
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const fs::path data = fs::weakly_canonical(dir.path() / "data");
  const fs::path documents = data / "Documents";
  fs::create_directories(documents);
  savefile::Settings before;
  before.batteries = kBatteries;
  e2e::WriteFile(documents / "save59.rms", savefile::EncodeSettings(before));
  const std::string saveBefore = e2e::ReadFile(documents / "save59.rms");
  // An hour ago, so that a save written by the run, whenever, is told from it.
  const auto anHourAgo = fs::last_write_time(documents / "save59.rms") - std::chrono::hours(1);
  fs::last_write_time(documents / "save59.rms", anHourAgo);
  const int64_t savedBeforeMs = ModifiedMs(documents / "save59.rms");
  std::unique_ptr<SilentHost> silent;
  if (row.inTheFetch) {
    silent = std::make_unique<SilentHost>();
    std::ofstream(dir.path() / "slow.cfg") << "config.host = " << silent->host() << "\n";
  }
  const fs::path bundle = fs::canonical(testsupport::DefaultBundle());
  const fs::path mark = dir.path() / "reads.txt";
  e2e::ProgramRun run(bundle, data);
  if (row.inTheFetch) run.settings = dir.path() / "slow.cfg";
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.headless = !windowed;
  run.drawShotsOnly = !windowed;
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + SKYVEXER_SLOW_READS,
                                  "SKYVEXER_TEST_SLOW_READS_UNDER=" + bundle.string() + "/" +
                                      (row.slowSaves ? ":" + data.string() + "/" : ""),
                                  std::string("SKYVEXER_TEST_SLOW_READ_MS=") + row.readMs,
                                  "SKYVEXER_TEST_SLOW_READS_MARK=" + mark.string()};
  if (row.libraryAt != nullptr)
    env.push_back(std::string("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT=") + row.libraryAt);
  run.moreEnv = WithSanitizerAndWindow(env, windowed, x, dir.path());
  const fs::path log = dir.path() / "slow.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto stopEarly = [&](e2e::Waited waited, const std::string& notYet) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    return (waited == e2e::Waited::kHung ? e2e::NotArrived(notYet, kUnderWayWithin)
                                         : std::string("the run ended by itself during its slow start")) +
           "\n" + e2e::ReadFile(log);
  };
  const auto signalled = [&] {
    for (const SlowRead& read : SlowReadsIn(mark)) {
      if (read.path == "[sigterm]") return true;
    }
    return false;
  };
  // The moment the run is told to end: the wall time, and how much of its log was written by then.
  int64_t toldAt = 0;
  size_t loggedBefore = 0;
  bool ended = false;
  auto told = std::chrono::steady_clock::now();
  if (row.libraryAt != nullptr) {
    // The library sends the signal at its step; the run ends on its own from there.
    const e2e::Waited sent = e2e::WaitFor(pid, signalled, &status, kUnderWayWithin);
    told = std::chrono::steady_clock::now();
    ended = sent == e2e::Waited::kEnded;
    if (sent == e2e::Waited::kHung) {
      FAIL() << stopEarly(sent, std::string("the start had not reached ") + row.libraryAt);
    }
  } else {
    // The first read of the bundle (the program's stop signals are in place by then).
    const e2e::Waited reading = e2e::WaitFor(
        pid, [&] { return !e2e::ReadFile(mark).empty(); }, &status, kUnderWayWithin);
    if (reading != e2e::Waited::kReady) FAIL() << stopEarly(reading, "no read of the bundle was slowed");
    const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(row.atMs);
    const auto atTheMoment = [&] {
      if (row.inTheFetch) return silent->accepted() > 0;
      if (row.atFirstReadOf == nullptr) return std::chrono::steady_clock::now() >= moment;
      for (const SlowRead& read : SlowReadsIn(mark)) {
        if (EndsWith(read.path, row.atFirstReadOf)) return true;
      }
      return false;
    };
    const e2e::Waited early = e2e::WaitFor(pid, atTheMoment, &status, kUnderWayWithin);
    if (early != e2e::Waited::kReady) {
      FAIL() << stopEarly(early, row.inTheFetch
                                     ? std::string("the configuration host had no connection")
                                     : std::string("the start had not read a file ending in ") +
                                           (row.atFirstReadOf != nullptr ? row.atFirstReadOf : "?"));
    }
    // Told: SIGTERM, or the window's close once the start has its window (a loaded machine may
    // come to the moment before it); the moment is that of the telling that reached it.
    const auto tell = [&] {
      told = std::chrono::steady_clock::now();
      toldAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
      loggedBefore = e2e::ReadFile(log).size();
      if (!windowed) return kill(pid, SIGTERM) == 0;
      return CloseWindowOf(pid, x.display());
    };
    const e2e::Waited toldIt = e2e::WaitFor(pid, tell, &status, kUnderWayWithin);
    if (toldIt != e2e::Waited::kReady) FAIL() << stopEarly(toldIt, "the run had no window to close");
  }
  if (!ended) ended = e2e::WaitForEnd(pid, &status, log, kEndWithin);
  const auto endedAt = std::chrono::steady_clock::now();
  const int64_t endedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  const std::string text = e2e::ReadFile(log);
  // What the run began after it was told to end: the library's events after its signal's line, or
  // those the test saw begin after it told the run.
  // The main thread's reads after it that go on with the read under way then (the same file's, one
  // after the other), and those of anything else.
  const std::vector<SlowRead> reads = SlowReadsIn(mark);
  std::string mainAfter, othersAfter, underWay;
  size_t mainReadsAfter = 0, goingOn = 0, contextsAfter = 0, contextsDestroyedAfter = 0, opensAfter = 0,
         workerOpensAfter = 0;
  bool after = false, stillUnderWay = true;
  int64_t signalledAtMs = 0;
  for (const SlowRead& read : reads) {
    if (row.libraryAt != nullptr) {
      if (read.path == "[sigterm]") {
        after = true;
        signalledAtMs = read.atMs;
        continue;
      }
    } else {
      after = read.atMs >= toldAt;
    }
    const bool open = read.path.rfind("[open]", 0) == 0;
    if (!after) {
      // In the fetch no read is under way.
      if (read.thread == pid && !open && !row.inTheFetch) underWay = read.path;
      continue;
    }
    const std::string line = "  +" +
                             std::to_string(read.atMs - (row.libraryAt != nullptr ? signalledAtMs : toldAt)) +
                             " ms " + (open ? "open " : "") + fs::path(read.path).filename().string() + "\n";
    // Not reads: the driver's start and its moves between cores, connections, and the process's end.
    if (read.path == "[gl-display]" || read.path == "[affinity]" || read.path.rfind("[connect]", 0) == 0 ||
        read.path.rfind("[exit-handlers", 0) == 0)
      continue;
    if (open) {
      if (read.thread == pid) {
        ++opensAfter;
        mainAfter += line;
      } else {
        ++workerOpensAfter;
        othersAfter += line;
      }
    } else if (read.path == "[gl-context]") {
      ++contextsAfter;
      mainAfter += line;
    } else if (read.path == "[gl-context-destroyed]") {
      ++contextsDestroyedAfter;
      mainAfter += line;
    } else if (read.thread == pid) {
      ++mainReadsAfter;
      stillUnderWay = stillUnderWay && read.path == underWay;
      if (stillUnderWay) ++goingOn;
      mainAfter += line;
    } else {
      othersAfter += line;
    }
  }
  // At a step of the library's, or in the fetch, the moment is exact: the main thread begins no
  // read but the rest of the one under way (none, in the fetch).
  const bool exact = row.libraryAt != nullptr || row.inTheFetch;
  if (row.libraryAt != nullptr) {
    toldAt = signalledAtMs;
    const size_t at = text.find(kSlowDiskSignalled);
    loggedBefore = at == std::string::npos ? text.size() : at;
  }
  const std::string loggedAfter = text.substr(std::min(loggedBefore, text.size()));
  const auto took = row.libraryAt != nullptr
                        ? std::chrono::milliseconds(endedAtMs - toldAt)
                        : std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - told);
  const std::string where =
      (row.libraryAt != nullptr ? std::string("at ") + row.libraryAt + " (the library's SIGTERM)"
       : row.inTheFetch         ? std::string("while the configuration fetch waited")
       : row.atFirstReadOf != nullptr
           ? std::string("as a start read its first ") + row.atFirstReadOf + " file"
           : std::to_string(row.atMs) + " ms into a start") +
      ", whose reads take " + row.readMs + " ms each (" + std::to_string(reads.size()) + " marked in all)";
  ASSERT_TRUE(ended) << "the run did not end within " << kEndWithin.count() << " s of being told to, "
                     << where << "; what the main thread began after it:\n"
                     << mainAfter << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_LE(exact ? goingOn : mainReadsAfter, kMainReadsAfterTheEnd)
      << "the main thread began " << mainReadsAfter << " reads after the run was told to end, " << where
      << ":\n"
      << mainAfter << "and other threads:\n"
      << othersAfter << text;
  if (exact) {
    EXPECT_EQ(opensAfter, 0u) << "the main thread began to read " << opensAfter
                              << " files after the run was told to end, " << where << ":\n"
                              << mainAfter << text;
    EXPECT_EQ(mainReadsAfter, goingOn)
        << "the main thread began reads of other files than the one under way ("
        << (underWay.empty() ? "none" : underWay) << ") after the run was told to end, " << where << ":\n"
        << mainAfter << "and other threads:\n"
        << othersAfter << text;
  }
  if (row.noWorkerOpensAfter) {
    EXPECT_EQ(workerOpensAfter, 0u) << "other threads began to read " << workerOpensAfter
                                    << " files after the run was told to end, " << where << ":\n"
                                    << othersAfter << text;
  }
  if (!windowed) {
    EXPECT_EQ(contextsDestroyedAfter, 0u)
        << "the end destroyed the GL context, which the system takes with the process, " << where << ":\n"
        << mainAfter << text;
    EXPECT_EQ(contextsAfter, 0u) << "the start made its GL context after the run was told to end, " << where
                                 << ":\n"
                                 << mainAfter << text;
  }
  if (row.beforeTheGame) {
    EXPECT_TRUE(Contains(loggedAfter, kNoGameMade))
        << "the start made the game after the run was told to end, " << where << "\n"
        << text;
  }
  EXPECT_FALSE(Contains(loggedAfter, kSignedIn))
      << "the start signed the player in after the run was told to end, " << where << "\n"
      << text;
  EXPECT_LE(took, kSlowDiskEndWithin)
      << "the run ended " << took.count() << " ms after it was told to, " << where << "\n"
      << text;
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
  EXPECT_FALSE(Contains(text, "cannot be read")) << "a read given up for the end was taken for a fault\n"
                                                 << text;
  EXPECT_FALSE(Contains(text, "could not be loaded"))
      << "a sound given up for the end was taken for a fault\n"
      << text;
  EXPECT_LE(e2e::Occurrences(text, "are left unread"), 1u) << "more than one line for the reads given up\n"
                                                           << text;
  // The player's save.
  const std::string saveAfter = e2e::ReadFile(documents / "save59.rms");
  savefile::Settings decoded;
  std::string why;
  ASSERT_TRUE(savefile::DecodeSettings(host::Bytes(saveAfter.begin(), saveAfter.end()), decoded, why)) << why;
  EXPECT_EQ(decoded.batteries, kBatteries) << "the player's save did not stay whole";
  const int64_t savedMs = ModifiedMs(documents / "save59.rms");
  if (row.save == SaveAtTheEnd::kUntouched) {
    EXPECT_TRUE(saveAfter == saveBefore && savedMs == savedBeforeMs)
        << "the run wrote the player's save though the end came before the game had read it, " << where
        << "\n"
        << text;
  }
  if (row.save == SaveAtTheEnd::kWritten) {
    EXPECT_GE(savedMs, toldAt) << "the save at the end was not written (the file is " << toldAt - savedMs
                               << " ms older than the end), " << where << "\n"
                               << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, PromptEndOnASlowDisk,
    ::testing::Values(
        SlowRow{"SigtermAtOneSecond", WayOut::kSigterm, 1000},
        SlowRow{"SigtermAtThreeSeconds", WayOut::kSigterm, 3000},
        SlowRow{"SigtermAtSixSeconds", WayOut::kSigterm, 6000},
        SlowRow{"SigtermAtTwelveSeconds", WayOut::kSigterm, 12000},
        SlowRow{"SigtermAsTheFirstSoundIsRead", WayOut::kSigterm, 0, ".wav", "50"},
        SlowRow{"WindowCloseAtFourSeconds", WayOut::kWindowClose, 4000},
        // Each step of the start, at the step itself.
        SlowRow{"SigtermAsTheLaunchReadsTheInfoFile", WayOut::kSigterm, 0, nullptr, kSlowReadMs, "Info.plist",
                false, true, SaveAtTheEnd::kUntouched, true},
        SlowRow{"SigtermWhileTheConfigurationFetchWaits", WayOut::kSigterm, 0, nullptr, kSlowReadMs, nullptr,
                true, true, SaveAtTheEnd::kUntouched},
        SlowRow{"WindowCloseWhileTheConfigurationFetchWaits", WayOut::kWindowClose, 0, nullptr, kSlowReadMs,
                nullptr, true, true, SaveAtTheEnd::kUntouched},
        SlowRow{"SigtermAsTheSettingsLoadReadsSetupTxt", WayOut::kSigterm, 0, nullptr, kSlowReadMs,
                "setup.txt", false, true, SaveAtTheEnd::kUntouched},
        SlowRow{"SigtermAsTheSaveIsFirstRead", WayOut::kSigterm, 0, nullptr, kSlowReadMs, "save59.rms", false,
                true, SaveAtTheEnd::kWritten},
        SlowRow{"SigtermAsTheGlContextIsMade", WayOut::kSigterm, 0, nullptr, kSlowReadMs, "[gl-context]",
                false, true, SaveAtTheEnd::kUntouched, true},
        SlowRow{"SigtermAsTheGlDriverStarts", WayOut::kSigterm, 0, nullptr, kSlowReadMs, "[gl-display]",
                false, true, SaveAtTheEnd::kUntouched, true},
        // The analytics agent's start, on its own thread, as it reads the bundle's version: the data
        // folder is slow too, so that a read of the agent's files after the end is seen.
        SlowRow{"SigtermAsTheAnalyticsAgentReadsTheInfoFile", WayOut::kSigterm, 0, nullptr, "50",
                "~Info.plist", false, true, SaveAtTheEnd::kUntouched, true, true},
        SlowRow{"SigtermAsTheViewControllerReadsTheInfoFile", WayOut::kSigterm, 0, nullptr, kSlowReadMs,
                "[gl-context]>Info.plist", false, true, SaveAtTheEnd::kUntouched, true},
        SlowRow{"SigtermAsTheLanguageIndexIsRead", WayOut::kSigterm, 0, nullptr, "50", "/I", false, true},
        SlowRow{"SigtermAsATextPackIsRead", WayOut::kSigterm, 0, nullptr, "50", "/I>/texts", false, true},
        // The texts of each language the menu may offer, read to tell which differ: the loading's
        // three packs come first, then language 0's three, language 1's and language 2's (read
        // again into the manager that held language 1).
        SlowRow{"SigtermAsTheFirstLanguagesTextsAreRead", WayOut::kSigterm, 0, nullptr, "50", "/I>/texts#4",
                false, true},
        SlowRow{"SigtermAsALanguagesLastPackIsRead", WayOut::kSigterm, 0, nullptr, "50", "/I>/texts#9", false,
                true},
        SlowRow{"SigtermAsATextPackIsReadAgainForAnotherLanguage", WayOut::kSigterm, 0, nullptr, "50",
                "/I>/texts#10", false, true},
        SlowRow{"SigtermAsTheCharacterListIsRead", WayOut::kSigterm, 0, nullptr, "50", "fontdesc", false,
                true},
        SlowRow{"SigtermAsAFontIsRead", WayOut::kSigterm, 0, nullptr, "50", "FONT_0.bin", false, true},
        SlowRow{"SigtermAsASpriteBankIsRead", WayOut::kSigterm, 0, nullptr, "50", "interface.bin", false,
                true},
        SlowRow{"SigtermAsTheSavesAreReadAgainAfterTheTitle", WayOut::kSigterm, 0, nullptr, "50",
                "gc_achievements.bin>save59.rms", false, true, SaveAtTheEnd::kWritten}),
    [](const ::testing::TestParamInfo<SlowRow>& info) { return std::string(info.param.name); });

// A data folder on a slow disk, with a file of every kind of store the start reads (the game
// service's records, the store's state, the game's configuration and saves, the preferences, the
// pasteboards the ad client looks through, the analytics agent's files), written by a first start
// of usual speed. At the next start every read of the data folder takes kDataReadMs, and the
// library sends SIGTERM as the first read of one store's file begins (the main thread's, or for the
// agent's files its worker's): an exact moment, however loaded the machine. From then on the main
// thread begins no read (the one under way takes what the file held when it was opened, without the
// read that finds its end) and opens no file (the save at the end writes the files the run knows
// without reading them again: no other program wrote them since), no other thread begins to read a
// file after the end but one whose look for the end came just before the signal (the agent's last
// report takes the archives it holds from memory, and reads none it does not hold), and nothing of the run
// connects anywhere but once to the analytics collector (the agent's last report, the one exchange the end
// waits for); no read given up for the end is taken for a fault: whatever the run had queued before the end
// (another client's posted work, a frame, a transfer's answer) waits, and each store's read looks for the
// end, the quiet ones (the pasteboards) too. Nor do the other clients' posted work and answers log anything
// after the end but the work under way. The run ends with status 0 well inside a bound far above what a
// loaded machine needs (the counts are the check; how soon the end comes is bench/EndBench's to measure, on
// the release build).

// How long each read of the data folder takes: long enough that a read begun after the end shows
// among the marks, short enough that the start's reads take seconds, not minutes.
constexpr const char* kDataReadMs = "100";
// How long the run may take to end once told to: far above what a loaded machine needs.
constexpr std::chrono::seconds kDataDiskEndWithin{30};

struct StoreRow {
  const char* name;
  const char* at;  // the library's moment: the first read of a file whose name ends so
  // The work under way then is the ad client's opening report (its posted task reads the
  // preferences and the pasteboards): its own lines may follow the end.
  bool inTheAdClientsReport = false;
};
void PrintTo(const StoreRow& row, std::ostream* os) {
  *os << row.name;
}

class PromptEndOnASlowDataDisk : public ::testing::TestWithParam<StoreRow> {};

TEST_P(PromptEndOnASlowDataDisk, TheMainThreadReadsPostsAndConnectsNothingAfterTheEnd) {
  const StoreRow& row = GetParam();
  testsupport::TempDir dir;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const fs::path data = fs::weakly_canonical(dir.path() / "data");
  const fs::path support = data / "Library" / "Application Support";
  // The store's state and the game service's records, empty, for the first start to keep.
  for (const char* file : {"Store/state.plist", "GameService/reports.plist", "GameService/world.plist"}) {
    e2e::WriteFile(
        support / file,
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n"));
  }
  // Every host takes each connection and never answers (the collector at one of its own): what the
  // run connects to after the end shows. (But the configuration's: the start does not wait on it.)
  SilentHost silent;
  SilentHost collector;
  {
    std::ofstream settings(dir.path() / "hosts.cfg");
    std::istringstream hosts(testpeers::EveryHostAt(silent.host(), collector.host()));
    for (std::string line; std::getline(hosts, line);) {
      if (line.rfind("config.", 0) != 0) settings << line << "\n";
    }
  }
  {
    e2e::ProgramRun first(testsupport::DefaultBundle(), data);
    first.settings = dir.path() / "hosts.cfg";
    first.leakSuppressions = dir.path() / "lsan.supp";
    first.frames = 300;
    first.moreEnv = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    const fs::path firstLog = dir.path() / "first.log";
    ASSERT_EQ(e2e::RunProgram(first, firstLog), 0) << e2e::ReadFile(firstLog);
  }
  for (const char* file :
       {"Documents/save59.rms", "Documents/config.cfg", "Library/Preferences/skyvexer.plist",
        "Pasteboards/org.SlotUDID.slot.0.pasteboard", "Library/Application Support/Store/state.plist",
        "Library/Application Support/GameService/reports.plist",
        "Library/Application Support/OstrelFiles/OstrelSenderIndex.info"}) {
    ASSERT_TRUE(fs::exists(data / file)) << "the first start left no " << file;
  }

  const fs::path mark = dir.path() / "reads.txt";
  e2e::ProgramRun run(testsupport::DefaultBundle(), data);
  run.settings = dir.path() / "hosts.cfg";
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.moreEnv = {std::string("LD_PRELOAD=") + SKYVEXER_SLOW_READS,
                 "SKYVEXER_TEST_SLOW_READS_UNDER=" + data.string() + "/",
                 std::string("SKYVEXER_TEST_SLOW_READ_MS=") + kDataReadMs,
                 "SKYVEXER_TEST_SLOW_READS_MARK=" + mark.string(),
                 std::string("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT=") + row.at,
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  const fs::path log = dir.path() / "slow.log";
  const pid_t pid = e2e::SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const e2e::Waited sent = e2e::WaitFor(
      pid, [&] { return Contains(e2e::ReadFile(mark), "[sigterm]"); }, &status, kUnderWayWithin);
  if (sent == e2e::Waited::kHung) {
    e2e::WaitForEnd(pid, &status, log, std::chrono::seconds(0));
    FAIL() << e2e::NotArrived(std::string("the start had not read a file ending in ") + row.at,
                              kUnderWayWithin)
           << "\n"
           << e2e::ReadFile(log);
  }
  const auto told = std::chrono::steady_clock::now();
  const bool ended = sent == e2e::Waited::kEnded || e2e::WaitForEnd(pid, &status, log, kDataDiskEndWithin);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told);
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "the run did not end within " << kDataDiskEndWithin.count()
                     << " s of SIGTERM, sent as " << row.at << " was read\n"
                     << e2e::ReadFile(mark) << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;

  // What began after the signal: the main thread's reads (the rest of the one under way apart),
  // its opens of files for reading, and every connection, by whom it was made and to where.
  const std::string silentPort = ":" + silent.host().substr(silent.host().rfind(':') + 1);
  const std::string collectorPort = ":" + collector.host().substr(collector.host().rfind(':') + 1);
  size_t mainReads = 0, mainOpens = 0, otherRereads = 0, otherOpens = 0, toOthers = 0, toCollector = 0;
  std::string after;
  // The files read before the signal, and the one each thread was reading then.
  std::set<std::string> readBefore;
  std::map<long, std::string> underWayOn;
  // The other threads seen after the signal: a thread's first event then may be the open of a read
  // that had passed its look for the end as the signal came (the moment between the two).
  std::set<long> seenAfter;
  bool signalled = false;
  for (const SlowRead& read : SlowReadsIn(mark)) {
    if (read.path == "[sigterm]") {
      signalled = true;
      continue;
    }
    const bool onMain = read.thread == pid;
    const bool open = read.path.rfind("[open]", 0) == 0;
    const bool connect = read.path.rfind("[connect]", 0) == 0;
    const bool aRead = !open && !connect && read.path.rfind('[', 0) != 0;
    if (!signalled) {
      if (aRead) {
        readBefore.insert(read.path);
        underWayOn[read.thread] = read.path;
      }
      continue;
    }
    const std::string line = std::string(onMain ? "  main " : "  other ") + read.path + "\n";
    if (connect) {
      after += line;
      if (EndsWith(read.path, collectorPort)) {
        ++toCollector;
      } else if (EndsWith(read.path, silentPort)) {
        ++toOthers;
      }
      continue;
    }
    if (!onMain) {
      if (aRead && readBefore.count(read.path) != 0 && underWayOn[read.thread] != read.path) {
        after += "  other (read again) " + read.path + "\n";
        ++otherRereads;
      }
      const bool first = seenAfter.insert(read.thread).second;
      if (open) {
        after += first ? "  other (begun as the signal came) " + read.path + "\n" : line;
        if (!first) ++otherOpens;
      }
      continue;
    }
    if (read.path.rfind("[exit-handlers", 0) == 0 || read.path == "[affinity]") continue;
    after += line;
    if (open) {
      ++mainOpens;
    } else {
      ++mainReads;
    }
  }
  const std::string& underWay = underWayOn[pid];
  const std::string where = std::string("told to end as ") + row.at + " was read (the read under way: " +
                            (underWay.empty() ? "none on the main thread" : underWay) + ")";
  EXPECT_EQ(mainReads, 0u) << "the main thread began " << mainReads << " reads after it was " << where
                           << ":\n"
                           << after << text;
  EXPECT_EQ(mainOpens, 0u) << "the main thread began to read " << mainOpens << " files after it was " << where
                           << ":\n"
                           << after << text;
  EXPECT_EQ(otherRereads, 0u) << "another thread read again " << otherRereads
                              << " files the run had read before it was " << where << ":\n"
                              << after << text;
  EXPECT_EQ(otherOpens, 0u) << "other threads began to read " << otherOpens << " files after the run was "
                            << where << ":\n"
                            << after << text;
  EXPECT_EQ(toOthers, 0u) << "the run connected to the other clients' hosts " << toOthers
                          << " times after it was " << where << " (and to the analytics collector "
                          << toCollector << " times):\n"
                          << after << text;
  EXPECT_LE(toCollector, 1u) << "the run connected to the analytics collector " << toCollector
                             << " times after it was " << where << " (its last report needs one):\n"
                             << after << text;
  // The other clients' posted work and answers, by their lines.
  const size_t at = text.find(kSlowDiskSignalled);
  const std::string loggedAfter = text.substr(std::min(at, text.size()));
  for (const char* work : {"velmora:", "GotResponseFromMarket", kSignedIn}) {
    if (row.inTheAdClientsReport && std::string(work) == "velmora:") continue;
    EXPECT_FALSE(Contains(loggedAfter, work)) << "\"" << work << "\" ran after the run was " << where << "\n"
                                              << text;
  }
  EXPECT_LE(took, kDataDiskEndWithin)
      << "the run ended " << took.count() << " ms after it was " << where << "\n"
      << text;
  EXPECT_FALSE(Contains(text, "cannot be read")) << "a read given up for the end was taken for a fault\n"
                                                 << text;
  EXPECT_FALSE(Contains(loggedAfter, "could not open"))
      << "a read given up for the end was taken for a fault\n"
      << text;
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PromptEndOnASlowDataDisk,
    ::testing::Values(StoreRow{"TheGameServicesRecords", "reports.plist"},
                      StoreRow{"TheStoresState", "state.plist"},
                      StoreRow{"TheGamesConfiguration", "config.cfg"}, StoreRow{"TheSaves", "save59.rms"},
                      StoreRow{"ThePreferences", "skyvexer.plist", true},
                      StoreRow{"APasteboard", "org.SlotUDID.slot.0.pasteboard", true},
                      StoreRow{"TheSavesReadAgainByTheMenu", "skyvexer.plist>save59.rms"},
                      StoreRow{"TheAnalyticsAgentsFiles", "~OstrelSenderIndex.info"}),
    [](const ::testing::TestParamInfo<StoreRow>& info) { return std::string(info.param.name); });

}  // namespace
