// The program's end is prompt whatever the network and the disk do. A player with 500 batteries
// buys the pack of 150 in a run whose name look-ups all hang (the preloaded Hangs library: every
// look-up of a name, the ad service's and the report collector's among them, answers only after
// 15 minutes) and then ends the run one of the three ways out: SIGTERM, the window's close, or
// the input script's quit; in one row the disk also stops taking the agent's session archive
// (its fsync hangs as long), and in one only the ad service is named, so that nothing but the ad
// client's look-ups hang and the run ends the ordinary way, exit handlers and all. The run is gone long before any hanging call could have returned
// (within 30 s of the way out, however loaded the machine), with status 0 and no sanitizer
// report (the Hangs library lets the calls go once the exit handlers have run, so that a thread
// left in one that then reads what they freed is caught), and with what the player has saved:
// the pack in the save and finished with the store. The network rows also keep what the run
// could not send: its reports, stored, reach the collector at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/peers/ReportCollector.h"
#include "tests/peers/ReportCollectorDecode.h"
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
// How long the run has to end once it is told to: far above what the most loaded machine needs
// to end a run, far below the hang.
constexpr std::chrono::seconds kEndWithin{30};
// How long a run is given to get under way (or a next start to send what it is to send): far
// above what a loaded machine needs, inside the test's time-out with both starts.
constexpr std::chrono::seconds kUnderWayWithin{120};
// The names the hanging run is pointed at.
constexpr const char* kAdHost = "ads.hang.skyvexer.test";
constexpr const char* kReportHost = "reports.hang.skyvexer.test";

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

// How a wait for a running program ended.
enum class Waited { kReady, kEnded, kTooLong };
// Waits until `ready` holds, or the program ends by itself (its waitpid status in `status`), or
// `bound` has passed; `ready` is asked every few milliseconds.
Waited WaitWithin(pid_t pid, const std::function<bool()>& ready, int* status, std::chrono::seconds bound) {
  const auto limit = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (ready()) return Waited::kReady;
    if (waitpid(pid, status, WNOHANG) == pid) return Waited::kEnded;
    if (std::chrono::steady_clock::now() > limit) return Waited::kTooLong;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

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
      << (row.onlyTheAdsHang ? std::string()
                             : std::string("analytics.report_url_secure = https://") + kReportHost +
                                   ":8443/v26/report\n")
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
  std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0";
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + SKYVEXER_HANGS,
                                  std::string("SKYVEXER_TEST_HANG_SECONDS=") + kHangSeconds,
                                  "SKYVEXER_TEST_LOOKUP_MARK=" + mark.string()};
  if (row.diskHangs) env.push_back("SKYVEXER_TEST_HANG_FSYNC_OF=.ostrelStored");
  if (windowed) {
    for (const std::string& variable : e2e::WindowedEnv({}, x, dir.path())) {
      if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizer += ":" + variable.substr(std::string("ASAN_OPTIONS=").size());
      } else {
        env.push_back(variable);
      }
    }
  }
  env.push_back(sanitizer);
  run.moreEnv = env;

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
  const Waited waited = WaitWithin(pid, underWay, &status, kUnderWayWithin);
  bool ended = waited == Waited::kEnded;
  if (waited == Waited::kTooLong) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the run was not under way after " << kUnderWayWithin.count()
           << " s (no credited purchase, or no hanging look-up of " << kAdHost << " and " << kReportHost
           << ")\n"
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
  const auto limit = std::chrono::steady_clock::now() + kEndWithin;
  while (!ended && std::chrono::steady_clock::now() < limit) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string text = e2e::ReadFile(log);
  ASSERT_TRUE(ended) << "the run was still there " << kEndWithin.count()
                     << " s after it was told to end, while its name look-ups"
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
  const Waited sent = WaitWithin(nextPid, received, &status, kUnderWayWithin);
  if (sent != Waited::kEnded) kill(nextPid, sent == Waited::kReady ? SIGTERM : SIGKILL);
  if (sent != Waited::kEnded) waitpid(nextPid, &status, 0);
  EXPECT_TRUE(sent == Waited::kReady || received())
      << "the next start did not send the reports the run kept"
      << (sent == Waited::kTooLong ? " within " + std::to_string(kUnderWayWithin.count()) + " s"
                                   : std::string())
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

}  // namespace
