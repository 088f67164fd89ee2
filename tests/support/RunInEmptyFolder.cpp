// skyvexer_run_in_empty_folder: runs a test program in a fresh, empty working folder of its own,
// fails the run when the program leaves anything there, and removes the folder. Every run of a
// test program goes through it (the programs' CROSSCOMPILING_EMULATOR: the discovery of their
// tests and each test), so no test writes into the folder it is run from and no two runs of one
// program share a working folder. Stands on POSIX alone (no sanitizer: it is no code under test).
//   skyvexer_run_in_empty_folder BASE PROGRAM [ARGUMENTS...]
// The folder is made under BASE. Exit status: the program's, a signal that ended it raised again;
// 1 when a program that succeeded left something in its folder; 125 when the launcher itself
// fails (the folder cannot be made or removed, or the program cannot be started).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLauncherFailed = 125;
// The names of what was left are listed up to this many.
constexpr size_t kMaxListed = 20;

volatile sig_atomic_t g_child = 0;

// A signal meant for the test (ctest's stop, an interrupt) goes on to the program.
void PassOn(int signal) {
  if (g_child > 0) kill(static_cast<pid_t>(g_child), signal);
}

// What the program left in its folder: the names at the top, folders with a trailing "/".
std::vector<std::string> LeftIn(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) name += "/";
    left.push_back(std::move(name));
  }
  std::sort(left.begin(), left.end());
  return left;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < kMaxListed; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > kMaxListed) text += " and " + std::to_string(names.size() - kMaxListed) + " more";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return kLauncherFailed;
  }
  const char* self = "skyvexer_run_in_empty_folder";
  const fs::path base = argv[1];
  const char* program = argv[2];
  std::error_code error;
  fs::create_directories(base, error);
  std::string pattern = (base / "run-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "%s: cannot make a folder in %s: %s\n", self, base.c_str(), std::strerror(errno));
    return kLauncherFailed;
  }
  const fs::path folder = pattern;

  struct sigaction passOn {};
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &passOn, nullptr);

  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", self, program, std::strerror(errno));
    fs::remove_all(folder, error);
    return kLauncherFailed;
  }
  if (child == 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &standard, nullptr);
    if (chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "%s: cannot enter %s: %s\n", self, folder.c_str(), std::strerror(errno));
      _exit(kLauncherFailed);
    }
    execvp(program, argv + 2);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", self, program, std::strerror(errno));
    _exit(kLauncherFailed);
  }
  g_child = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "%s: lost %s: %s\n", self, program, std::strerror(errno));
      status = kLauncherFailed << 8;
      break;
    }
  }
  g_child = 0;

  const std::vector<std::string> left = LeftIn(folder);
  fs::remove_all(folder, error);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : kLauncherFailed;
  if (!left.empty()) {
    std::fprintf(stderr,
                 "%s: %s wrote into the folder it ran from: %s (a test writes nothing into its working "
                 "folder; its pictures go to its suite's build folder)\n",
                 self, program, Listed(left).c_str());
    if (code == 0) code = 1;
  }
  if (error) {
    std::fprintf(stderr, "%s: cannot remove %s: %s\n", self, folder.c_str(), error.message().c_str());
    if (code == 0) code = kLauncherFailed;
  }
  if (WIFSIGNALED(status)) {
    // Ended as the program was, so that ctest reports the signal; without a core of our own.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return code;
}
