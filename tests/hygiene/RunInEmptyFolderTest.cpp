// Every test program runs from an empty folder of its own (tests/support/RunInEmptyFolder.cpp):
// the launcher's own behaviour, through its exit status and its line, and that ctest runs every
// test of this build through it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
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

// Runs argv with standard output (and error, unless `errorsApart`: then it goes to the test's
// own) read into the outcome.
Outcome RunProgram(const std::vector<std::string>& argv, bool errorsApart = false) {
  Outcome outcome;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe";
    return outcome;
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
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  close(pipeFds[0]);
  waitpid(child, &outcome.status, 0);
  return outcome;
}

// The launcher running a shell script, its folders made under base.
Outcome Launch(const fs::path& base, const std::string& script) {
  return RunProgram({SKYVEXER_TEST_LAUNCHER, base.string(), "/bin/sh", "-c", script});
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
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
