#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/LibraryLoader.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace host {
namespace {

using VersionFunction = const char* (*)();

TEST(LibraryLoaderTest, FindsTheEntryPointsOfAnInstalledLibrary) {
  LibraryLoader loader("libz.so.1");
  VersionFunction version = nullptr;
  loader.Find(version, "zlibVersion");
  EXPECT_EQ(loader.Finish(), "");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1') << "a call reaches the library";
}

TEST(LibraryLoaderTest, NamesWhatIsMissing) {
  struct Case {
    const char* soname;
    std::vector<const char*> symbols;
    std::vector<std::string> inError;
  };
  const Case cases[] = {
      {"libskyvexer-absent.so.1", {"zlibVersion"}, {"cannot load libskyvexer-absent.so.1"}},
      {"libz.so.1", {"zlibVersion", "skyvexerNoSuchEntry"}, {"libz.so.1 lacks skyvexerNoSuchEntry"}},
      {"libz.so.1",
       {"skyvexerFirst", "zlibVersion", "skyvexerSecond"},
       {"lacks skyvexerFirst, skyvexerSecond"}},
  };
  for (const Case& c : cases) {
    LibraryLoader loader(c.soname);
    std::vector<VersionFunction> entries(c.symbols.size());
    for (size_t i = 0; i < c.symbols.size(); ++i) loader.Find(entries[i], c.symbols[i]);
    const std::string error = loader.Finish();
    for (const std::string& part : c.inError) EXPECT_NE(error.find(part), std::string::npos) << error;
  }
}

// A library that keeps an allocation and is closed before the process ends, as EGL closes the GL
// driver when SDL's window goes: the leak checker's report of it has frames of no module, so a
// suppression naming the library does not hold, and the process fails its leak check. Kept loaded
// until the end (KeepLoadedUntilExit, before the close), the library is still mapped when the
// check runs, its frames carry its name, and the same suppression holds.
TEST(LibraryLoaderTest, ALibraryKeptLoadedHasItsLeaksNamedAfterItIsClosed) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no leak checker in this build";
#endif
  testsupport::TempDir dir;
  std::ofstream(dir.path() / "lsan.supp") << "leak:libskyvexer_unloaded_leak\n";
  struct Case {
    const char* mode;
    int status;
    const char* closed;
  };
  for (const Case& c : {Case{"close", 23, "unloaded"}, Case{"keep", 0, "still loaded"}}) {
    SCOPED_TRACE(c.mode);
    const std::string out = (dir.path() / (std::string(c.mode) + ".txt")).string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0 && std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
        env.emplace_back(*e);
    }
    env.push_back("LSAN_OPTIONS=exitcode=23:suppressions=" + (dir.path() / "lsan.supp").string());
    env.push_back("ASAN_OPTIONS=detect_leaks=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string probe = SKYVEXER_UNLOADED_LEAK_PROBE, library = SKYVEXER_UNLOADED_LEAK, mode = c.mode;
    char* argv[] = {probe.data(), library.data(), mode.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << text;
    EXPECT_NE(text.find(c.closed), std::string::npos) << text;
    if (c.status != 0) {
      // The report the suppression cannot reach: the library's frames belong to no module.
      EXPECT_NE(text.find("Direct leak of 128 byte(s)"), std::string::npos) << text;
      EXPECT_NE(text.find("<unknown module>"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("kept 1"), 0u) << text;
      EXPECT_EQ(text.find("Direct leak"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace host
