// Every test program runs from an empty folder of its own (tests/support/RunInEmptyFolder.cpp):
// the launcher's own behaviour, run as ctest runs it, through its exit status, its line, what it
// leaves under its base folder and which processes outlive it; and that ctest runs every test of
// this build through it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Value.h"
#include "tests/support/TempDir.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = 0;      // as waitpid gives it
  std::string output;  // standard output, and error unless kept apart
};

// A program started with standard output (and error, unless `errorsApart`: then it goes to the
// test's own) going to a pipe that Finish reads.
struct Started {
  pid_t pid = -1;
  int output = -1;
};

Started Start(const std::vector<std::string>& argv, bool errorsApart = false) {
  Started started;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return started;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    if (!errorsApart) dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(126);
  }
  close(pipeFds[1]);
  started.pid = child;
  started.output = pipeFds[0];
  return started;
}

// Reads the started program's output to its end and waits for it.
Outcome Finish(const Started& started) {
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(started.output, buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  close(started.output);
  waitpid(started.pid, &outcome.status, 0);
  return outcome;
}

// Waits for the started program alone, then takes what it wrote so far: a process that outlives
// it and holds the pipe (the fault that the tests below look for) cannot keep the test waiting.
Outcome Reap(const Started& started) {
  Outcome outcome;
  waitpid(started.pid, &outcome.status, 0);
  fcntl(started.output, F_SETFL, fcntl(started.output, F_GETFL) | O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(started.output, buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  close(started.output);
  return outcome;
}

Outcome RunProgram(const std::vector<std::string>& argv, bool errorsApart = false) {
  return Finish(Start(argv, errorsApart));
}

// The launcher running a shell script, its folders made under base.
Outcome Launch(const fs::path& base, const std::string& script) {
  return RunProgram({SKYVEXER_TEST_LAUNCHER, base.string(), "/bin/sh", "-c", script});
}

Started StartLaunch(const fs::path& base, const std::string& script) {
  return Start({SKYVEXER_TEST_LAUNCHER, base.string(), "/bin/sh", "-c", script});
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits until condition holds; false once a minute has passed, far beyond any machine's load.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether process pid has ended (gone, or a zombie no one has reaped yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
         line[close + 2] == 'X';
}

// The pids a launched script wrote to `file` (outside its folder) once it was under way.
std::vector<pid_t> PidsIn(const fs::path& file) {
  std::vector<pid_t> pids;
  if (!Eventually([&] { return fs::exists(file); })) {
    ADD_FAILURE() << "the launched script never started";
    return pids;
  }
  std::istringstream in(Slurp(file));
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// The path a line of the launcher names after "its core is kept at ".
std::string KeptAt(const std::string& output) {
  const std::string mark = "its core is kept at ";
  const size_t at = output.find(mark);
  if (at == std::string::npos) return "";
  const size_t end = output.find('\n', at);
  return output.substr(at + mark.size(),
                       end == std::string::npos ? std::string::npos : end - at - mark.size());
}

// Whether a crash here writes a core named "core" or "core.<pid>" into the crashed process's
// working folder, once its shell lifts the size limit.
bool CoresLandInTheWorkingFolder() {
  std::ifstream patternFile("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(patternFile, pattern);
  rlimit limit{};
  getrlimit(RLIMIT_CORE, &limit);
  return (pattern == "core" || pattern == "core.%p") && limit.rlim_max == RLIM_INFINITY;
}

TEST(RunInEmptyFolder, ARunPassesOnlyWhenItLeavesItsFolderEmpty) {
  struct Case {
    const char* what;
    const char* script;
    int exitCode;          // what the launcher ends with
    const char* leftLine;  // the names its line lists, "" for no line
  };
  const Case cases[] = {
      {"writes nothing", "exit 0", 0, ""},
      {"fails and writes nothing", "exit 3", 3, ""},
      {"writes a picture where it runs", "echo picture > shot.png", 1,
       "wrote into the folder it ran from: shot.png"},
      {"writes a folder and fails", "mkdir out && exit 4", 4, "wrote into the folder it ran from: out/"},
      {"writes and removes its file", "echo x > scratch && rm scratch", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir base;
    const Outcome outcome = Launch(base.path(), c.script);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
    EXPECT_EQ(WEXITSTATUS(outcome.status), c.exitCode) << outcome.output;
    if (*c.leftLine) {
      EXPECT_NE(outcome.output.find(c.leftLine), std::string::npos) << outcome.output;
    } else {
      EXPECT_EQ(outcome.output, "");
    }
    // The run's folder is gone, whatever was left in it.
    EXPECT_EQ(Entries(base.path()), std::vector<std::string>{});
  }
}

TEST(RunInEmptyFolder, EachRunStartsInAFreshEmptyFolderOfItsOwn) {
  testsupport::TempDir base;
  std::set<std::string> folders;
  for (int i = 0; i < 3; ++i) {
    const Outcome outcome = Launch(base.path(), "test -z \"$(ls -A)\" && printf %s \"$PWD\"");
    ASSERT_TRUE(WIFEXITED(outcome.status));
    ASSERT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.output;
    EXPECT_EQ(fs::path(outcome.output).parent_path(), base.path());
    folders.insert(outcome.output);
  }
  EXPECT_EQ(folders.size(), 3u);
  EXPECT_EQ(Entries(base.path()), std::vector<std::string>{});
}

TEST(RunInEmptyFolder, ASignalThatEndsTheProgramEndsTheLauncher) {
  testsupport::TempDir base;
  const Outcome outcome = Launch(base.path(), "touch core.left; kill -TERM $$");
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.output;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGTERM);
  EXPECT_NE(outcome.output.find("core.left"), std::string::npos) << outcome.output;
  EXPECT_EQ(Entries(base.path()), std::vector<std::string>{});
}

// A crash's core is the kernel's, not the test's writing: it is kept where it can be looked at,
// and the run says that the test crashed. Where a crash here writes a real core into the working
// folder, one case crashes for real; the others leave a file of a core's name and die of the
// signal, as a crash with a core does wherever cores go.
TEST(RunInEmptyFolder, ACrashsCoreIsKeptAndTheRunSaysTheTestCrashed) {
  struct Case {
    const char* what;
    std::string script;
    int signal;           // that ends the launcher; 0: it exits with 0
    const char* line;     // what its line says
    std::string content;  // of the core kept; "" for a real core (an ELF core file)
  };
  std::vector<Case> cases = {
      {"leaves \"core\" and dies of SIGSEGV", "ulimit -c 0; printf 'a core' > core; kill -SEGV $$", SIGSEGV,
       "the test crashed (Segmentation fault); its core is kept at ", "a core"},
      {"leaves \"core.<pid>\" and aborts", "ulimit -c 0; printf 'core of $$' > core.$$; kill -ABRT $$",
       SIGABRT, "the test crashed (Aborted); its core is kept at ", "core of "},
      {"a process it started crashes, and it passes",
       "ulimit -c 0; sh -c 'printf sub > core.7; kill -SEGV $$'; exit 0", 0,
       "a process that the test started crashed; its core is kept at ", "sub"},
  };
  if (CoresLandInTheWorkingFolder()) {
    cases.push_back({"crashes for real", "ulimit -c unlimited && kill -SEGV $$", SIGSEGV,
                     "the test crashed (Segmentation fault); its core is kept at ", ""});
  } else {
    std::printf("a crash here writes no core into its working folder: the real crash is left out\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir base;
    const Outcome outcome = Launch(base.path(), c.script);
    if (c.signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.output;
      EXPECT_EQ(WTERMSIG(outcome.status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.output;
      EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.output;
    }
    EXPECT_NE(outcome.output.find(c.line), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("wrote into the folder"), std::string::npos) << outcome.output;
    const fs::path kept = KeptAt(outcome.output);
    EXPECT_EQ(kept.parent_path(), base.path() / "cores") << outcome.output;
    const std::string core = Slurp(kept);
    if (c.content.empty()) {
      // An ELF file of the core type (e_type 4, little-endian, at byte 16).
      ASSERT_GT(core.size(), 18u);
      EXPECT_EQ(core.substr(0, 4),
                "\x7f"
                "ELF");
      EXPECT_EQ(core[16], 4);
    } else {
      EXPECT_TRUE(core.starts_with(c.content)) << core;
    }
    // The run's folder is gone; the core stays.
    EXPECT_EQ(Entries(base.path()), std::vector<std::string>{"cores"});
  }
}

// A launcher that ctest (or a person) stops ends its program and all the program started, removes
// its folder, and ends by the signal it was sent; a program that ignores the stop is killed once
// the launcher's grace is over.
TEST(RunInEmptyFolder, AStoppedLauncherLeavesNoFolderAndNoProcess) {
  struct Case {
    const char* what;
    int signal;
    const char* ignore;  // prefix of the script
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, ""},
      {"SIGINT", SIGINT, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGTERM to a program that ignores it", SIGTERM, "trap '' TERM; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir base;
    testsupport::TempDir outside;
    const fs::path pids = outside / "pids";
    // The program and a process it started, both waiting for good.
    const Started launch =
        StartLaunch(base.path(), std::string(c.ignore) + "sleep 600 & echo $$ $! > " + pids.string() +
                                     ".new && mv " + pids.string() + ".new " + pids.string() + "; wait");
    const std::vector<pid_t> running = PidsIn(pids);
    ASSERT_EQ(running.size(), 2u);
    ASSERT_EQ(Entries(base.path()).size(), 1u);
    kill(launch.pid, c.signal);
    const Outcome outcome = Reap(launch);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << outcome.output;
    EXPECT_EQ(WTERMSIG(outcome.status), c.signal);
    EXPECT_EQ(Entries(base.path()), std::vector<std::string>{}) << outcome.output;
    for (pid_t pid : running) {
      EXPECT_TRUE(Eventually([&] { return Ended(pid); })) << "process " << pid << " runs on";
      if (!Ended(pid)) kill(pid, SIGKILL);
    }
  }
}

// A launcher killed outright takes its program with it; the next launch under the same folder
// removes the folder it left, and leaves alone the folder of a launch that is still running.
TEST(RunInEmptyFolder, AKilledLauncherTakesItsProgramAndTheNextLaunchRemovesItsFolder) {
  testsupport::TempDir base;
  testsupport::TempDir outside;
  const fs::path release = outside / "release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  // Lets the running launch's program end, also when the test stops early.
  struct Release {
    const fs::path& fifo;
    ~Release() {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  } releaseAtEnd{release};
  const Started running =
      StartLaunch(base.path(), "echo $$ > " + (outside / "running").string() + ".new && mv " +
                                   (outside / "running").string() + ".new " + (outside / "running").string() +
                                   "; cat " + release.string() + " > /dev/null");
  ASSERT_EQ(PidsIn(outside / "running").size(), 1u);
  const std::vector<std::string> runningFolder = Entries(base.path());
  ASSERT_EQ(runningFolder.size(), 1u);

  const fs::path pids = outside / "pids";
  const Started killed =
      StartLaunch(base.path(), "echo $$ > " + pids.string() + ".new && mv " + pids.string() + ".new " +
                                   pids.string() + " && exec sleep 600");
  const std::vector<pid_t> program = PidsIn(pids);
  ASSERT_EQ(program.size(), 1u);
  kill(killed.pid, SIGKILL);
  const Outcome outcome = Reap(killed);
  ASSERT_TRUE(WIFSIGNALED(outcome.status));
  EXPECT_TRUE(Eventually([&] { return Ended(program[0]); })) << "the program runs on without its launcher";
  if (!Ended(program[0])) kill(program[0], SIGKILL);
  EXPECT_EQ(Entries(base.path()).size(), 2u) << "its folder is left";

  const Outcome next = Launch(base.path(), "exit 0");
  ASSERT_TRUE(WIFEXITED(next.status));
  EXPECT_EQ(WEXITSTATUS(next.status), 0) << next.output;
  EXPECT_EQ(Entries(base.path()), runningFolder)
      << "the killed launcher's folder goes, the running one's stays";

  const int go = open(release.c_str(), O_WRONLY);
  ASSERT_GE(go, 0);
  close(go);
  const Outcome done = Finish(running);
  ASSERT_TRUE(WIFEXITED(done.status));
  EXPECT_EQ(WEXITSTATUS(done.status), 0) << done.output;
  EXPECT_EQ(Entries(base.path()), std::vector<std::string>{});
}

TEST(RunInEmptyFolder, AProgramThatCannotStartFailsTheRun) {
  testsupport::TempDir base;
  const Outcome outcome =
      RunProgram({SKYVEXER_TEST_LAUNCHER, base.str(), (base.path() / "missing").string()});
  ASSERT_TRUE(WIFEXITED(outcome.status));
  EXPECT_EQ(WEXITSTATUS(outcome.status), 125);
  EXPECT_NE(outcome.output.find("cannot run"), std::string::npos) << outcome.output;
  EXPECT_EQ(Entries(base.path()), std::vector<std::string>{});
}

// What ctest would run for each test of this build: every command starts with the launcher, so
// every test program (a suite's, a fuzz target's replay, one added later) runs from an empty
// folder of its own.
TEST(RunInEmptyFolder, CtestRunsEveryTestOfTheBuildThroughTheLauncher) {
  const Outcome listed =
      RunProgram({SKYVEXER_CTEST_COMMAND, "--test-dir", SKYVEXER_BUILD_DIR, "--show-only=json-v1"}, true);
  ASSERT_TRUE(WIFEXITED(listed.status) && WEXITSTATUS(listed.status) == 0) << listed.output;
  TKJsonParser parser;
  const auto json = parser.objectWithString(listed.output);
  ASSERT_TRUE(json.has_value()) << listed.output.substr(0, 2000);
  const host::Value tests = (*json)["tests"];
  ASSERT_TRUE(tests.isArray());
  size_t gtests = 0;
  size_t others = 0;
  for (size_t i = 0; i < tests.size(); ++i) {
    const host::Value test = tests.at(i);
    const std::string name = test["name"].stringValue();
    const host::Value command = test["command"];
    ASSERT_GE(command.size(), 3u) << name;
    EXPECT_EQ(command.at(0).stringValue(), SKYVEXER_TEST_LAUNCHER) << name;
    EXPECT_EQ(command.at(1).stringValue(), SKYVEXER_TEST_RUNS) << name;
    bool gtest = false;
    for (size_t k = 3; k < command.size(); ++k)
      gtest = gtest || command.at(k).stringValue().starts_with("--gtest_filter=");
    ++(gtest ? gtests : others);
  }
  // Both kinds are there: the suites' tests and the tests added with add_test (the fuzz replays).
  EXPECT_GT(gtests, 100u);
  EXPECT_GT(others, 0u);
}

}  // namespace
