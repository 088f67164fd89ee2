// How the skyvexer program ends, seen from outside: a start that cannot go on (no bundle where
// one is named, a data folder that cannot be used, a misspelt settings key, a setting out of its
// range) ends with status 1 and one line saying why; a bad option value is a usage error (status
// 2, its line, then the usage); a screenshot or a memory report that is not written ends the run
// with status 1 and a line naming its frame; screenshots are opaque; under --draw-shots-only only
// the written frames draw; SIGINT and SIGTERM end the run through the terminate path with status 0;
// however a run ends, the threads it started end before what they read is freed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analytics/OstrelSession.h"
#include "host/core/Archive.h"
#include "host/core/Paths.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/MinimalBundle.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::RunProgram;
using e2e::SpawnProgram;

// The lines of a run's output.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ProgramExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteMinimalBundle(bundleDir(), "TESTKEY");
    e2e::WriteGlLeakSuppressions(dir / "lsan.supp");
  }

  fs::path bundleDir() const { return dir / "bundle"; }
  fs::path dataDir() const { return dir / "data"; }
  // A headless run of the minimal bundle, with what is added.
  e2e::ProgramRun Run(const std::vector<std::string>& more) const {
    e2e::ProgramRun run(bundleDir(), dataDir());
    run.virtualTime = false;
    run.drawShotsOnly = false;
    run.moreArgs = more;
    run.leakSuppressions = dir / "lsan.supp";
    return run;
  }
  std::vector<std::string> Args(const std::vector<std::string>& more) const { return Run(more).Args(); }
  std::vector<std::string> Env() const { return Run({}).Env(); }

  testsupport::TempDir dir;
};

// --- A start that cannot go on -------------------------------------------------------------------

// A start that cannot go on: its command line, the environment it adds, and its line, whole.
struct CannotGoOn {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string line;        // the line the program writes, whole
  bool blocksRoot = true;  // root writes into any folder
};
// Every such start, for a test's folder `dir` holding the minimal bundle in "bundle", the data
// folder "data" and what the starts name (MakeWhatTheyName).
std::vector<CannotGoOn> StartsThatCannotGoOn(const fs::path& dir) {
  const fs::path bundle = dir / "bundle";
  const fs::path data = dir / "data";
  const fs::path empty = dir / "empty";
  const fs::path partial = dir / "partial";
  const fs::path file = dir / "a-file";
  const fs::path readOnly = dir / "read-only";
  return {
      {"--bundle naming an empty folder",
       {"--bundle", empty.string(), "--data", data.string()},
       {},
       "skyvexer: --bundle " + empty.string() + ": no application bundle there (no Info.plist)"},
      {"--bundle naming a folder without the information file",
       {"--bundle", partial.string(), "--data", data.string()},
       {},
       "skyvexer: --bundle " + partial.string() + ": no application bundle there (no Info.plist)"},
      {"$SKYVEXER_BUNDLE naming an empty folder",
       {"--data", data.string()},
       {"SKYVEXER_BUNDLE=" + empty.string()},
       "skyvexer: $SKYVEXER_BUNDLE " + empty.string() + ": no application bundle there (no Info.plist)"},
      {"--data naming a file",
       {"--bundle", bundle.string(), "--data", file.string()},
       {},
       "skyvexer: --data " + file.string() + ": cannot create folder " + file.string() + ": Not a directory"},
      {"--data below a file",
       {"--bundle", bundle.string(), "--data", (file / "data").string()},
       {},
       "skyvexer: --data " + (file / "data").string() + ": cannot create folder " + file.string() +
           ": Not a directory"},
      {"--data in a folder that takes no file",
       {"--bundle", bundle.string(), "--data", (readOnly / "data").string()},
       {},
       "skyvexer: --data " + (readOnly / "data").string() + ": cannot create folder " +
           (readOnly / "data").string() + ": Permission denied",
       false},
      {"a misspelt settings key",
       {"--bundle", bundle.string(), "--data", data.string(), "--settings", (dir / "misspelt.cfg").string()},
       {},
       "skyvexer: settings: " + (dir / "misspelt.cfg").string() + ":2: unknown key \"config.hsot\""},
      {"a misspelt key after good ones",
       {"--bundle", bundle.string(), "--data", data.string(), "--settings", (dir / "second.cfg").string()},
       {},
       "skyvexer: settings: " + (dir / "second.cfg").string() + ":3: unknown key \"multiplayer.grup\""},
      {"a device class out of range in the settings file",
       {"--bundle", bundle.string(), "--data", data.string(), "--settings", (dir / "class42.cfg").string()},
       {},
       "skyvexer: settings: " + (dir / "class42.cfg").string() +
           ":2: not a device class from 0 to 9 for key \"device.class\""},
      {"a device class that is no number in the settings file",
       {"--bundle", bundle.string(), "--data", data.string(), "--settings", (dir / "classname.cfg").string()},
       {},
       "skyvexer: settings: " + (dir / "classname.cfg").string() +
           ":1: not a device class from 0 to 9 for key \"device.class\""},
      {"a key of the tests' alone",
       {"--bundle", bundle.string(), "--data", data.string(), "--settings", (dir / "hold.cfg").string()},
       {},
       "skyvexer: settings: " + (dir / "hold.cfg").string() + ":2: unknown key \"theme.check_hold_at\""},
  };
}
// What the starts that cannot go on name, in a test's folder that holds the minimal bundle.
void MakeWhatTheyName(const fs::path& dir) {
  fs::create_directories(dir / "empty");
  // The bundle's files all but its information file.
  const fs::path partial = dir / "partial";
  fs::copy(dir / "bundle", partial, fs::copy_options::recursive);
  fs::remove(partial / "Info.plist");
  std::ofstream(dir / "a-file") << "not a folder\n";
  const fs::path readOnly = dir / "read-only";
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream(dir / "misspelt.cfg") << "# where the configuration comes from\n"
                                         "config.hsot = config.example\n";
  std::ofstream(dir / "second.cfg") << "app.launch_wait_seconds = 0\nmultiplayer.group = 239.1.2.3\n"
                                       "multiplayer.grup = 239.1.2.4\n";
  std::ofstream(dir / "class42.cfg") << "app.launch_wait_seconds = 0\ndevice.class = 42\n";
  std::ofstream(dir / "classname.cfg") << "device.class = ipad\n";
  // A handle on the theme check that only tests have (in the test build, not in the settings).
  std::ofstream(dir / "hold.cfg") << "app.launch_wait_seconds = 0\ntheme.check_hold_at = banana\n";
}

class StartThatCannotGoOn : public ProgramExitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(StartThatCannotGoOn, EndsWithStatusOneAndOneLineNamingWhy) {
  MakeWhatTheyName(dir.path());
  const CannotGoOn c = StartsThatCannotGoOn(dir.path())[GetParam()];
  if (!c.blocksRoot && geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--headless", "--frames", "5", "--launch-wait", "0"});
  std::vector<std::string> env = Env();
  env.insert(env.end(), c.env.begin(), c.env.end());
  EXPECT_EQ(RunProgram(args, env, dir / "log.txt"), 1);
  const std::string log = ReadFile(dir / "log.txt");
  EXPECT_EQ(Lines(log), std::vector<std::string>{c.line}) << log;
  fs::permissions(dir / "read-only", fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Starts, StartThatCannotGoOn,
                         ::testing::Range(size_t{0}, StartsThatCannotGoOn("/").size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(StartsThatCannotGoOn("/")[info.param].name);
                         });

// A bad option value is a usage error: status 2, a line naming the option and its value, then the
// usage. The device class is one of them: a class the program has no screen for does not start;
// and so is a second class, which is not taken over the first.
struct BadOption {
  const char* name;
  std::vector<std::string> args;
  std::string line;
};
const BadOption kBadOptions[] = {
    {"--device naming no class", {"--device", "bogus"}, "skyvexer: bad value for --device: 'bogus'"},
    {"--device past the classes", {"--device", "42"}, "skyvexer: bad value for --device: '42'"},
    {"--device below the classes", {"--device=-1"}, "skyvexer: bad value for --device: '-1'"},
    {"--frames naming no number", {"--frames", "x"}, "skyvexer: bad value for --frames: 'x'"},
    {"--device given twice",
     {"--device", "3", "--device=6"},
     "skyvexer: --device given twice ('3', then '6'): it takes one value"},
};
class BadOptionValue : public ProgramExitTest, public ::testing::WithParamInterface<const BadOption*> {};

TEST_P(BadOptionValue, IsAUsageErrorWithStatusTwo) {
  const BadOption& c = *GetParam();
  // A run that started anyway would end after three frames.
  std::vector<std::string> more = c.args;
  if (std::none_of(more.begin(), more.end(),
                   [](const std::string& a) { return a.rfind("--frames", 0) == 0; }))
    more.insert(more.end(), {"--frames", "3"});
  const std::vector<std::string> args = Args(more);
  EXPECT_EQ(RunProgram(args, Env(), dir / "log.txt"), 2);
  const std::vector<std::string> lines = Lines(ReadFile(dir / "log.txt"));
  ASSERT_GE(lines.size(), 2u) << ReadFile(dir / "log.txt");
  EXPECT_EQ(lines[0], c.line);
  EXPECT_EQ(lines[1], "usage: skyvexer [options]");
}

INSTANTIATE_TEST_SUITE_P(Options, BadOptionValue,
                         ::testing::Values(&kBadOptions[0], &kBadOptions[1], &kBadOptions[2], &kBadOptions[3],
                                           &kBadOptions[4]),
                         [](const ::testing::TestParamInfo<const BadOption*>& info) {
                           return e2e::TestName(info.param->name);
                         });

// Every class from 0 to 9 starts: the first and the last.
class DeviceClassOption : public ProgramExitTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceClassOption, EveryClassFromZeroToNineStarts) {
  EXPECT_EQ(RunProgram(Args({"--frames", "2", "--device", GetParam()}), Env(), dir / "log.txt"), 0)
      << ReadFile(dir / "log.txt");
}

INSTANTIATE_TEST_SUITE_P(Classes, DeviceClassOption, ::testing::Values("0", "9"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("Class") + info.param;
                         });

// Every key a settings file may hold that the program reads is taken, the keys of the bundle's
// information file's placeholders among them.
TEST_F(ProgramExitTest, SettingsKeysTheProgramReadsAreTaken) {
  std::ofstream(dir / "settings.cfg") << "app.launch_wait_seconds = 0\n"
                                         "config.host =\n"
                                         "services.store.products = gold\n"
                                         "services.store.product.gold.price = 0.99\n"
                                         "multiplayer.game_port = 47001\n"
                                         "analytics.report_url_plain =\n"
                                         "nearby.picker = cancel\n";
  EXPECT_EQ(RunProgram(Args({"--settings", (dir / "settings.cfg").string(), "--frames", "2"}), Env(),
                       dir / "log.txt"),
            0)
      << ReadFile(dir / "log.txt");
}

// --- Screenshots ---------------------------------------------------------------------------------

// One rule for every screenshot: written, or the run ends with status 1 and a line naming its
// frame. The script pauses the game 10 ms into the run: frame 1 is painted, frame 2 shows the paused
// sign over it, no later one is painted.
struct UnwrittenShot {
  const char* name;
  std::vector<std::string> args;
  std::string line;
};
// Every such run, for a test's folder `dir` (the picture "a.png", the script "pause.txt").
std::vector<UnwrittenShot> UnwrittenShots(const fs::path& dir) {
  const std::string a = (dir / "a.png").string();
  return {
      {"a frame past --frames",
       {"--frames", "4", "--screenshot-at", "9:" + a},
       "skyvexer: screenshot of frame 9 (" + a + ") not written: the run ended at frame 4"},
      {"a file that cannot be written",
       {"--frames", "4", "--screenshot-at", "3:" + (dir / "missing" / "a.png").string()},
       "skyvexer: screenshot of frame 3: cannot write " + (dir / "missing" / "a.png").string()},
      {"the last frame to a file that cannot be written",
       {"--frames", "4", "--screenshot", (dir / "missing" / "a.png").string()},
       "skyvexer: screenshot of frame 4: cannot write " + (dir / "missing" / "a.png").string()},
      {"a frame the paused game does not paint",
       {"--frames", "6", "--virtual-time", "--input", (dir / "pause.txt").string(), "--screenshot-at",
        "5:" + a},
       "skyvexer: screenshot of frame 5 (" + a +
           ") not written: nothing was painted then (the game was paused)"},
      {"under --draw-shots-only, a paused last frame whose shown frame was not drawn",
       {"--frames", "6", "--virtual-time", "--input", (dir / "pause.txt").string(), "--draw-shots-only",
        "--screenshot", a},
       "skyvexer: screenshot of frame 6 (" + a +
           ") not written: nothing was painted then (the game was paused), and --draw-shots-only did not "
           "draw the "
           "frame shown then (2); leave it out to write what the player sees"},
  };
}
class ScreenshotNotWritten : public ProgramExitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ScreenshotNotWritten, EndsTheRunWithStatusOneNamingItsFrame) {
  std::ofstream(dir / "pause.txt") << "10 pause\n";
  const UnwrittenShot c = UnwrittenShots(dir.path())[GetParam()];
  EXPECT_EQ(RunProgram(Args(c.args), Env(), dir / "log.txt"), 1);
  const std::string log = ReadFile(dir / "log.txt");
  std::vector<std::string> ours;
  for (const std::string& line : Lines(log)) {
    if (line.rfind("skyvexer: ", 0) == 0) ours.push_back(line.substr(0, c.line.size()));
  }
  EXPECT_EQ(ours, std::vector<std::string>{c.line}) << log;
  EXPECT_FALSE(fs::exists(dir / "a.png"));
}

INSTANTIATE_TEST_SUITE_P(Shots, ScreenshotNotWritten, ::testing::Range(size_t{0}, UnwrittenShots("/").size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(UnwrittenShots("/")[info.param].name);
                         });

// --memory-at keeps the screenshots' rule: the report is written after its frame, or the run ends
// with status 1 and a line naming the frame.
struct MemoryReportRun {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string line;  // empty: no line of ours
  bool written;      // whether report.txt is there afterwards
};
// Every such run, for a test's folder `dir` (the report "report.txt").
std::vector<MemoryReportRun> MemoryReportRuns(const fs::path& dir) {
  const std::string report = (dir / "report.txt").string();
  const std::string missing = (dir / "missing" / "report.txt").string();
  return {
      {"a frame within the run", {"--frames", "4", "--memory-at", "3:" + report}, 0, "", true},
      {"a frame past --frames",
       {"--frames", "4", "--memory-at", "9:" + report},
       1,
       "skyvexer: memory report of frame 9 (" + report + ") not written: the run ended at frame 4",
       false},
      {"a file that cannot be written",
       {"--frames", "4", "--memory-at", "3:" + missing},
       1,
       "skyvexer: memory report of frame 3: cannot write " + missing + ": No such file or directory",
       false},
      {"one written, one past the run",
       {"--frames", "4", "--memory-at", "2:" + report, "--memory-at", "5:" + report},
       1,
       "skyvexer: memory report of frame 5 (" + report + ") not written: the run ended at frame 4",
       true},
  };
}
class MemoryReport : public ProgramExitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MemoryReport, NotWrittenEndsTheRunWithStatusOneNamingItsFrame) {
  const MemoryReportRun c = MemoryReportRuns(dir.path())[GetParam()];
  const fs::path report = dir / "report.txt";
  EXPECT_EQ(RunProgram(Args(c.args), Env(), dir / "log.txt"), c.status);
  const std::string log = ReadFile(dir / "log.txt");
  std::vector<std::string> ours;
  for (const std::string& line : Lines(log)) {
    if (line.rfind("skyvexer: ", 0) == 0) ours.push_back(line);
  }
  EXPECT_EQ(ours, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << log;
  EXPECT_EQ(fs::exists(report), c.written);
  if (c.written) {
    EXPECT_TRUE(Contains(ReadFile(report), "RssAnon_kib ")) << ReadFile(report);
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, MemoryReport, ::testing::Range(size_t{0}, MemoryReportRuns("/").size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(MemoryReportRuns("/")[info.param].name);
                         });

// While the game is paused the player sees the last painted frame: the first tick of the pause
// paints the frame once more with the paused sign over it, and the last frame's screenshot shows
// that, drawn or not under --draw-shots-only when that frame was itself written.
class PausedLastFrame : public ProgramExitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PausedLastFrame, ShowsTheFramePaintedAsThePauseBegan) {
  std::ofstream(dir / "pause.txt") << "10 pause\n";
  std::vector<std::string> args = {"--frames",
                                   "6",
                                   "--virtual-time",
                                   "--input",
                                   (dir / "pause.txt").string(),
                                   "--screenshot-at",
                                   "1:" + (dir / "first.png").string(),
                                   "--screenshot-at",
                                   "2:" + (dir / "paused.png").string(),
                                   "--screenshot",
                                   (dir / "last.png").string()};
  if (GetParam()) args.push_back("--draw-shots-only");
  ASSERT_EQ(RunProgram(Args(args), Env(), dir / "log.txt"), 0) << ReadFile(dir / "log.txt");
  Picture first, paused, last;
  ASSERT_TRUE(ReadPicture(dir / "first.png", first));
  ASSERT_TRUE(ReadPicture(dir / "paused.png", paused));
  ASSERT_TRUE(ReadPicture(dir / "last.png", last));
  EXPECT_EQ(last.rgba, paused.rgba);
  EXPECT_NE(paused.rgba, first.rgba) << "no paused sign over the frame";
}

INSTANTIATE_TEST_SUITE_P(Drawing, PausedLastFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithDrawShotsOnly" : "DrawingEveryFrame");
                         });

// What blending leaves in the framebuffer's alpha is no transparency the player sees: a viewer
// that composites the picture over a light page must show the game's colours, not a faded copy.
TEST_F(ProgramExitTest, ScreenshotsOfTheGameAreOpaque) {
  const fs::path last = dir / "menu.png";
  const fs::path on = dir / "loading.png";
  std::ofstream(dir / "menu.txt")
      << "1500 down 0 60 160\n1550 up 0 60 160\n3500 down 0 60 160\n3550 up 0 60 160\n";
  e2e::ProgramRun run(testsupport::DefaultBundle(), dataDir());
  run.script = dir / "menu.txt";
  run.frames = 150;
  run.shots = {{10, on}};
  run.moreArgs = {"--screenshot", last.string()};
  run.leakSuppressions = dir / "lsan.supp";
  ASSERT_EQ(RunProgram(run, dir / "log.txt"), 0) << ReadFile(dir / "log.txt");
  for (const fs::path& path : {on, last}) {
    SCOPED_TRACE(path.filename().string());
    Picture picture;
    ASSERT_TRUE(ReadPicture(path, picture));
    int belowOpaque = 0;
    for (size_t i = 3; i < picture.rgba.size(); i += 4) belowOpaque += picture.rgba[i] != 255;
    EXPECT_EQ(belowOpaque, 0);
  }
}

// --- Drawing only the frames written --------------------------------------------------------------

// The gate keeps every frame but the written ones from drawing (the program's closing line counts
// what it let through and what it dropped: the run's last line, after what the end saves), and the
// written frame shows the game.
TEST_F(ProgramExitTest, DrawShotsOnlyDrawsTheWrittenFramesAlone) {
  const fs::path shot = dir / "shot.png";
  ASSERT_EQ(RunProgram(Args({"--frames", "40", "--virtual-time", "--draw-shots-only", "--screenshot-at",
                             "20:" + shot.string()}),
                       Env(), dir / "log.txt"),
            0)
      << ReadFile(dir / "log.txt");
  const std::string log = ReadFile(dir / "log.txt");
  long long drawn = -1, painted = -1;
  unsigned long long skipped = 0;
  const size_t at = log.find("--draw-shots-only: ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "--draw-shots-only: %lld of %lld painted frames drawn, %llu",
                        &drawn, &painted, &skipped),
            3)
      << log;
  EXPECT_EQ(drawn, 1) << log;
  EXPECT_GE(painted, 30) << log;
  const size_t lineStart = log.rfind('\n', at);
  EXPECT_EQ(log.find('\n', at), log.size() - 1) << "the summary is not the run's last line:\n" << log;
  EXPECT_EQ(log.compare(lineStart + 1, 9, "[I] main:"), 0) << "the summary does not begin its line:\n" << log;
  EXPECT_GE(skipped, static_cast<unsigned long long>(painted - 1)) << "at least a clear a frame" << log;
  // The written frame drew: the frame-rate read-out's glyphs are lit.
  Picture picture;
  ASSERT_TRUE(ReadPicture(shot, picture));
  int lit = 0;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) lit += picture.rgba[i] > 60;
  EXPECT_GT(lit, 200);
}

// --- Ending the run by a signal -------------------------------------------------------------------

// Files under folder whose names start with prefix.
int FilesStartingWith(const fs::path& folder, const std::string& prefix) {
  int count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// Waits until a run has said how to stop it and its analytics session is running (the session's
// file is there), then ends it with `signal`; one that hangs is killed. Whether it got under way,
// and its waitpid status in `status`.
bool StopOnceUnderWay(pid_t pid, const fs::path& log, const fs::path& data, int signal, int* status) {
  const e2e::Waited waited = e2e::WaitFor(
      pid,
      [&] { return Contains(ReadFile(log), "to stop") && FilesStartingWith(data, ".ostrelCurrent") == 1; },
      status);
  if (waited == e2e::Waited::kReady) {
    kill(pid, signal);
    e2e::WaitForEnd(pid, status, log);
  } else if (waited == e2e::Waited::kHung) {
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
  }
  return waited == e2e::Waited::kReady;
}

// SIGINT and SIGTERM end a run with no end of its own as closing the window does: the terminate
// path runs (the analytics session is ended: kept among the stored sessions, its current-session
// file gone) and the status is 0. The run says once how to stop it.
class StopSignal : public ProgramExitTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, EndsTheRunThroughTheTerminatePath) {
  const fs::path log = dir / "log.txt";
  const pid_t pid = SpawnProgram(Run({}), log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool underWay = StopOnceUnderWay(pid, log, dataDir(), GetParam(), &status);
  const std::string text = ReadFile(log);
  ASSERT_TRUE(underWay) << "the run never got under way (" << e2e::OutOfTime() << ")\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  int hints = 0;
  for (const std::string& line : Lines(text)) hints += Contains(line, "press Ctrl-C");
  EXPECT_EQ(hints, 1) << text;
  EXPECT_EQ(FilesStartingWith(dataDir(), ".ostrelStored"), 1) << text;
  EXPECT_EQ(FilesStartingWith(dataDir(), ".ostrelCurrent"), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

// A signal from the program's first moment on ends the run as closing its window does, with status
// 0: here a library the program loads sends SIGTERM as the dynamic loader makes it, before any
// static object of the program's or of the libraries' is made (a signal sent as the program is
// started). The launch gives up before the game is made; the signal's default action (status 143)
// never ends the run.
TEST_F(ProgramExitTest, ASignalFromTheProgramsFirstMomentOnEndsTheRunWithStatusZero) {
  e2e::ProgramRun run = Run({});
  const fs::path mark = dir / "signal.txt";
  run.moreEnv = {std::string("LD_PRELOAD=") + SKYVEXER_SLOW_READS, "ASAN_OPTIONS=verify_asan_link_order=0",
                 "SKYVEXER_TEST_SLOW_READS_SIGTERM_AT=[load]",
                 "SKYVEXER_TEST_SLOW_READS_MARK=" + mark.string()};
  const fs::path log = dir / "log.txt";
  const pid_t pid = SpawnProgram(run, log);
  ASSERT_GT(pid, 0);
  int status = 0;
  const bool ended = e2e::WaitForEnd(pid, &status, log);
  const std::string text = ReadFile(log);
  ASSERT_TRUE(ended) << text;
  ASSERT_TRUE(Contains(ReadFile(mark), "[sigterm]")) << "the library sent no signal\n" << text;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                 << " as it was started\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_TRUE(Contains(text, "the launch gave up before the game was made")) << text;
}

// --- One program per data folder ---------------------------------------------------------------

// Whether another process holds the lock of data folder `data` now.
bool LockHeld(const fs::path& data) {
  const int fd = open((data / "skyvexer.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// The line of a start on a data folder another program runs on.
std::string InUseLine(const fs::path& data) {
  return "skyvexer: --data " + data.string() +
         ": in use by another skyvexer program (one program runs on a data folder at a time)";
}

// One program runs on a data folder at a time: while a first one idles there (on the wall clock), a
// second started on the folder ends at once, with status 1 and one line naming the folder (before
// it reads or writes anything there: the line is the whole of its output); the first goes on. The lock goes
// with the first however it ends: after kill -9, a new start runs.
TEST_F(ProgramExitTest, ASecondProgramOnADataFolderInUseEndsAtOnceUntilTheFirstIsGone) {
  e2e::ProgramRun first = Run({});
  first.minFrameMs = 40;
  const fs::path firstLog = dir / "first.log";
  const pid_t pid = SpawnProgram(first, firstLog);
  ASSERT_GT(pid, 0);
  int status = 0;
  const e2e::Waited waited = e2e::WaitFor(
      pid, [&] { return Contains(ReadFile(firstLog), "to stop"); }, &status);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, firstLog, std::chrono::seconds(0));
    FAIL() << (waited == e2e::Waited::kHung ? "the first run never got under way (" + e2e::OutOfTime() + ")"
                                            : std::string("the first run ended by itself"))
           << "\n"
           << ReadFile(firstLog);
  }
  EXPECT_TRUE(LockHeld(dataDir())) << "the first run does not hold the data folder's lock";
  EXPECT_EQ(RunProgram(Args({"--frames", "5"}), Env(), dir / "second.log"), 1)
      << ReadFile(dir / "second.log");
  EXPECT_EQ(Lines(ReadFile(dir / "second.log")), std::vector<std::string>{InUseLine(dataDir())});
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the first run ended when the second started\n"
                                               << ReadFile(firstLog);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(LockHeld(dataDir())) << "the lock outlived the process killed";
  EXPECT_EQ(RunProgram(Args({"--frames", "5"}), Env(), dir / "third.log"), 0) << ReadFile(dir / "third.log");
}

// A data folder that takes no file (read-only), its own folders still writable: without its lock
// file a start cannot take the lock and ends with status 1 and one line saying why; with the lock
// file already there (an earlier run made it) the lock is taken, the file read-only, and the run
// goes on.
TEST_F(ProgramExitTest, AReadOnlyDataFolderNeedsItsLockFile) {
  const e2e::RunAs who = e2e::RunAs::kUnprivileged;
  if (!e2e::DropsPrivileges(who) && geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  e2e::ProgramRun run = Run({});
  run.frames = 5;
  run.who = who;
  fs::create_directories(dataDir());
  e2e::GiveFolder(dir.path(), who);
  ASSERT_EQ(e2e::RunProgram(run, dir / "made.log"), 0) << ReadFile(dir / "made.log");
  ASSERT_TRUE(fs::is_regular_file(dataDir() / "skyvexer.lock"));
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dataDir(), readOnly);
  EXPECT_EQ(e2e::RunProgram(run, dir / "kept.log"), 0) << ReadFile(dir / "kept.log");
  fs::permissions(dataDir(), fs::perms::owner_all);
  fs::remove(dataDir() / "skyvexer.lock");
  fs::permissions(dataDir(), readOnly);
  EXPECT_EQ(e2e::RunProgram(run, dir / "none.log"), 1) << ReadFile(dir / "none.log");
  EXPECT_EQ(
      Lines(ReadFile(dir / "none.log")),
      std::vector<std::string>{"skyvexer: --data " + dataDir().string() + ": cannot make its lock file " +
                               (dataDir() / "skyvexer.lock").string() + ": Permission denied"});
  fs::permissions(dataDir(), fs::perms::owner_all);
}

// --- What the run's threads read while it ends -----------------------------------------------

// However a run ends (a start that fails once the analytics agent and the clients have started
// their threads, SIGTERM during the run, the frame count reached), the threads it started are
// stopped and joined before the exit handlers free the folders and the settings they read: the
// run ends with its status and its line, and no sanitizer report. The exit pause keeps the process
// after its exit handlers until its other threads have ended, so a thread still running there is
// caught whole.
struct EndCase {
  const char* name;
  // The agent has work at the start: the player's sessions saved while no report could be sent,
  // which the start turns into a report.
  bool savedSessions;
  std::vector<std::string> env;  // added to the run's
  int descriptors;               // the run's limit (prlimit), or 0 for the test's own
  bool signal;                   // ended by SIGTERM once under way, else by its frame count
  int status;
  const char* line;  // the start of a line the run writes
  // What no line of the run says ("": nothing checked): a cause that was not the run's.
  const char* notSaid = "";
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

// The GL driver's vendor files, which it opens as it starts.
constexpr const char* kGlVendorFiles = "/usr/share/glvnd/egl_vendor.d";
// The preloaded library's variable that fails every open of the GL driver's vendor files.
std::string FailGlVendorOpens() {
  std::string names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kGlVendorFiles, ec))
    names += (names.empty() ? "" : ",") + entry.path().filename().string();
  return "SKYVEXER_TEST_FAIL_OPEN=" + names;
}

class ProgramEndTest : public ProgramExitTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  // The most sessions the agent keeps, each with a full event log, made and written by the
  // agent's own code where the run's agent finds them (the minimal bundle's key).
  void SaveSessions() {
    testsupport::TempDir scratch;
    auto previous = host::Paths::SetCurrent(std::make_shared<host::Paths>(scratch.str()));
    host::ValueArray records;
    for (int i = 0; i < OstrelSession::MAX_SESSIONS; ++i) {
      OstrelSession session("TESTKEY", "0.9", 1.0e9 + i * 100);
      for (int e = 0; e < OstrelSession::MAX_EVENT_LOG_COUNT; ++e)
        session.recordEvent("played", {{"round", host::Value(int64_t{e})}});
      session.finishSession();
      records.push_back(host::Value::Data(*session.data()));
    }
    host::Paths::SetCurrent(previous);
    const fs::path folder = dataDir() / "Library" / "Application Support" / "OstrelFiles";
    fs::create_directories(folder);
    const std::string name = ".ostrelStored" +
                             std::to_string(static_cast<int32_t>(OstrelSession::StringHash("TESTKEY"))) +
                             "_" + OstrelSession::getAgentVersion() + ".archive";
    ASSERT_EQ(host::Archive::WriteToFile((folder / name).string(), host::Value(std::move(records))), nullptr);
  }
};

TEST_P(ProgramEndTest, TheRunsThreadsEndBeforeWhatTheyReadIsFreed) {
  const EndCase& c = GetParam();
  const std::string limiter = "/usr/bin/prlimit";
  if (c.descriptors > 0 && access(limiter.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << limiter;
  for (const std::string& variable : c.env) {
    if (variable == "SKYVEXER_TEST_FAIL_OPEN=") GTEST_SKIP() << "no GL vendor files in " << kGlVendorFiles;
  }
  if (c.savedSessions) {
    ASSERT_NO_FATAL_FAILURE(SaveSessions());
  }
  e2e::ProgramRun run = Run({});
  if (!c.signal) run.frames = 5;
  // The exit pause, and the libraries the row preloads beside it.
  std::string preload = SKYVEXER_EXIT_PAUSE;
  std::vector<std::string> env;
  for (const std::string& variable : c.env) {
    if (variable.rfind("LD_PRELOAD=", 0) == 0) {
      preload += " " + variable.substr(std::string("LD_PRELOAD=").size());
    } else {
      env.push_back(variable);
    }
  }
  run.moreEnv = {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=verify_asan_link_order=0"};
  run.moreEnv.insert(run.moreEnv.end(), env.begin(), env.end());
  std::vector<std::string> args = run.Args();
  if (c.descriptors > 0) {
    args.insert(args.begin(), {"--nofile=" + std::to_string(c.descriptors), run.program});
    run.program = limiter;
  }
  const fs::path log = dir / "log.txt";
  const pid_t pid = SpawnProgram(args, run.Env(), log, run.program);
  ASSERT_GT(pid, 0);
  int status = 0;
  if (c.signal) {
    ASSERT_TRUE(StopOnceUnderWay(pid, log, dataDir(), SIGTERM, &status))
        << "the run never got under way (" << e2e::OutOfTime() << ")\n"
        << ReadFile(log);
  } else {
    ASSERT_TRUE(e2e::WaitForEnd(pid, &status, log)) << ReadFile(log);
  }
  const std::string text = ReadFile(log);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                 << text;
  EXPECT_EQ(WEXITSTATUS(status), c.status) << text;
  bool said = false;
  for (const std::string& line : Lines(text)) said = said || line.rfind(c.line, 0) == 0;
  EXPECT_TRUE(said) << "no line \"" << c.line << "...\"\n" << text;
  if (c.notSaid[0] != '\0') {
    EXPECT_FALSE(Contains(text, c.notSaid)) << text;
  }
  EXPECT_FALSE(Contains(text, "Sanitizer")) << text;
  EXPECT_FALSE(Contains(text, "runtime error")) << text;
}

// The sanitizer's own checks need a few descriptors of their own: the low limit leaves them some
// (its type check opens a pipe; with none left at that moment it reports a bad object, which a run
// beside many others once met at 14).
constexpr const char* kNoGlDriver = "LIBGL_DRIVERS_PATH=/nonexistent";
constexpr const char* kNoView = "skyvexer: cannot create the view: no OpenGL ES 1.1 context";
// Out of descriptors the driver cannot start, and the line names that first. A limit low enough
// for that (8) fails the sanitized program earlier, in the sanitizer's own type check (it needs a
// pipe), so the row makes the driver's opens of its vendor files fail as they do then (EMFILE).
constexpr const char* kNoDescriptor =
    "skyvexer: cannot create the view: no OpenGL ES 1.1 context: the process has no file descriptor left";
constexpr const char* kDescriptors = "file descriptor";
INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramEndTest,
    ::testing::Values(
        EndCase{"NoGlDriver", true, {kNoGlDriver}, 0, false, 1, kNoView, kDescriptors},
        EndCase{"NoGlDriverFewDescriptors", true, {kNoGlDriver}, 16, false, 1, kNoView, kDescriptors},
        EndCase{"GlDriverOutOfDescriptors",
                false,
                {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, FailGlVendorOpens()},
                0,
                false,
                1,
                kNoDescriptor},
        EndCase{"Sigterm", false, {}, 0, true, 0, "[I] main: SIGTERM: ending the run"},
        EndCase{"FrameCountReached", false, {}, 0, false, 0, "[I] analytics: Ostrel: Starting session"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
