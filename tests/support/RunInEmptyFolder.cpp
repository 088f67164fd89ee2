// skyvexer_run_in_empty_folder: runs a test program in a fresh, empty working folder of its own,
// fails the run when the program leaves anything there, and removes the folder. Every run of a
// test program goes through it (the programs' CROSSCOMPILING_EMULATOR: the discovery of their
// tests and each test), so no test writes into the folder it is run from and no two runs of one
// program share a working folder. Stands on POSIX and Linux's process control alone (no sanitizer:
// it is no code under test).
//   skyvexer_run_in_empty_folder BASE PROGRAM [ARGUMENTS...]
// The folder is made under BASE and locked for as long as the launcher lives. A core that a crash
// leaves in it ("core" or "core.<pid>") is no writing of the test's: it is moved to BASE/cores and
// named in a line ("the test crashed; its core is kept at ..."). The program runs in a process
// group of its own. A signal that stops the launcher (SIGINT, SIGTERM, SIGHUP, SIGQUIT) goes on to
// the whole group; what of it has not ended kGraceSeconds later, or at a second such signal, is
// killed; then the folder is removed as after any run, and the launcher ends by that signal. A
// launcher killed outright (SIGKILL) takes its program with it (the program's parent-death signal);
// its folder, no longer locked, is removed by the next launch under BASE.
// Exit status: the program's, a signal that ended it raised again; 1 when a program that succeeded
// left something in its folder; 125 when the launcher itself fails (the folder cannot be made or
// removed, a core cannot be kept, or the program cannot be started).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
// How long the program's group has to end after the launcher is asked to stop, before it is killed.
constexpr unsigned kGraceSeconds = 10;
// How many folders a launch makes before it gives up, each taken by another launch's sweep before
// it could lock it; one is taken only in a window of a few system calls.
constexpr int kFolderAttempts = 8;
constexpr const char* kSelf = "skyvexer_run_in_empty_folder";
constexpr const char* kRunPrefix = "run-";
constexpr const char* kCoresFolder = "cores";
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t g_group = 0;       // the program's process group, once it runs
volatile sig_atomic_t g_stopSignal = 0;  // the first signal that asked the launcher to stop

void KillGroup(int signal) {
  if (g_group > 0) kill(-static_cast<pid_t>(g_group), signal);
}

// A signal meant for the test (ctest's stop, an interrupt) goes on to the program and all it
// started; asked twice, or once the grace is over, the launcher kills them.
void OnStop(int signal) {
  if (g_stopSignal != 0) {
    KillGroup(SIGKILL);
    return;
  }
  g_stopSignal = signal;
  KillGroup(signal);
  alarm(kGraceSeconds);
}

void OnGraceOver(int) {
  KillGroup(SIGKILL);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A core the kernel writes into the working folder of a crashed process: "core", or "core.<pid>"
// where the pid is added to the name.
bool IsCoreName(const std::string& name) {
  if (name == "core") return true;
  if (!name.starts_with("core.") || name.size() == 5) return false;
  return std::all_of(name.begin() + 5, name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Moves the cores in folder to base/cores as "<label>.<n>.core"; the paths they are kept at. On a
// failure *failed says why, and the core stays where it is.
std::vector<std::string> KeepCores(const fs::path& base, const fs::path& folder, const std::string& label,
                                   std::string* failed) {
  std::vector<std::string> kept;
  std::error_code error;
  std::vector<fs::path> cores;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (IsCoreName(it->path().filename().string()) && it->is_regular_file(typeError) &&
        !it->is_symlink(typeError))
      cores.push_back(it->path());
  }
  if (cores.empty()) return kept;
  const fs::path keep = base / kCoresFolder;
  fs::create_directories(keep, error);
  for (const fs::path& core : cores) {
    // A name no earlier core has: the label, then the first free number.
    for (int n = 1;; ++n) {
      const fs::path to = keep / (label + "." + std::to_string(n) + ".core");
      if (renameat2(AT_FDCWD, core.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        kept.push_back(to.string());
        break;
      }
      if (errno != EEXIST || n >= 10000) {
        *failed = "cannot keep " + core.string() + " in " + keep.string() + ": " + std::strerror(errno);
        break;
      }
    }
  }
  return kept;
}

// Removes the folders under base of launches that are gone: a launcher locks its folder for as
// long as it lives, and a lock goes with its process. A core in such a folder is kept first.
void RemoveFoldersOfLaunchesGone(const fs::path& base) {
  std::error_code error;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kRunPrefix)) continue;
    const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Checked again once the lock is had: its launch may have just made it and not locked it yet
    // (it then finds it gone and makes another).
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && stat(it->path().c_str(), &named) == 0 &&
        SameFile(held, named)) {
      std::string failed;
      for (const std::string& core : KeepCores(base, it->path(), name, &failed))
        std::fprintf(stderr, "%s: a test whose launcher was killed crashed; its core is kept at %s\n", kSelf,
                     core.c_str());
      if (failed.empty()) {
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
      } else {
        std::fprintf(stderr, "%s: %s\n", kSelf, failed.c_str());
      }
    }
    close(fd);
  }
}

// Makes the run's folder under base and locks it; the folder's path, or "" (errno set).
std::string MakeLockedFolder(const fs::path& base, int* lockFd) {
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    std::string pattern = (base / (std::string(kRunPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return "";
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    if (locked == 0 && fstat(fd, &held) == 0 && stat(pattern.c_str(), &named) == 0 && SameFile(held, named)) {
      *lockFd = fd;
      return pattern;
    }
    close(fd);
  }
  errno = EAGAIN;
  return "";
}

// What the program left in its folder but cores: the names at the top, folders with a trailing "/".
std::vector<std::string> LeftIn(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (IsCoreName(name)) continue;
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

// Ends the launcher by signal sig, without a core of its own.
[[noreturn]] void EndBy(int sig) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  sigprocmask(SIG_UNBLOCK, &just, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BASE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return kLauncherFailed;
  }
  const fs::path base = argv[1];
  const char* program = argv[2];

  struct sigaction onStop {};
  onStop.sa_handler = OnStop;
  sigemptyset(&onStop.sa_mask);
  for (int signal : kStopSignals) sigaction(signal, &onStop, nullptr);
  struct sigaction onGraceOver {};
  onGraceOver.sa_handler = OnGraceOver;
  sigemptyset(&onGraceOver.sa_mask);
  sigaction(SIGALRM, &onGraceOver, nullptr);

  std::error_code error;
  fs::create_directories(base, error);
  RemoveFoldersOfLaunchesGone(base);
  int lockFd = -1;
  const std::string made = MakeLockedFolder(base, &lockFd);
  if (made.empty()) {
    std::fprintf(stderr, "%s: cannot make a folder in %s: %s\n", kSelf, base.c_str(), std::strerror(errno));
    return kLauncherFailed;
  }
  const fs::path folder = made;

  // Held until the program's group is known, so that a stop that comes meanwhile reaches it.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  sigaddset(&stops, SIGALRM);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const pid_t launcher = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kSelf, program, std::strerror(errno));
    fs::remove_all(folder, error);
    return kLauncherFailed;
  }
  if (child == 0) {
    setpgid(0, 0);
    // Dies with the launcher, however it ends; it may have ended already.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != launcher) _exit(kLauncherFailed);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : kStopSignals) sigaction(signal, &standard, nullptr);
    sigaction(SIGALRM, &standard, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "%s: cannot enter %s: %s\n", kSelf, folder.c_str(), std::strerror(errno));
      _exit(kLauncherFailed);
    }
    execvp(program, argv + 2);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", kSelf, program, std::strerror(errno));
    _exit(kLauncherFailed);
  }
  setpgid(child, child);
  g_group = child;
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "%s: lost %s: %s\n", kSelf, program, std::strerror(errno));
      status = kLauncherFailed << 8;
      break;
    }
  }
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  alarm(0);
  // Asked to stop: nothing the program started outlives it.
  if (g_stopSignal != 0) KillGroup(SIGKILL);
  g_group = 0;

  int code = WIFEXITED(status) ? WEXITSTATUS(status) : kLauncherFailed;
  std::string keepFailed;
  const std::string label = fs::path(program).filename().string() + "." + std::to_string(child);
  for (const std::string& core : KeepCores(base, folder, label, &keepFailed)) {
    if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "%s: the test crashed (%s); its core is kept at %s\n", kSelf,
                   strsignal(WTERMSIG(status)), core.c_str());
    } else {
      std::fprintf(stderr, "%s: a process that the test started crashed; its core is kept at %s\n", kSelf,
                   core.c_str());
    }
  }
  if (!keepFailed.empty()) {
    // The folder stays with its core; the next launch under base tries again.
    std::fprintf(stderr, "%s: %s\n", kSelf, keepFailed.c_str());
    if (code == 0) code = kLauncherFailed;
  }
  const std::vector<std::string> left = LeftIn(folder);
  std::error_code removeError;
  if (keepFailed.empty()) fs::remove_all(folder, removeError);
  close(lockFd);
  if (!left.empty()) {
    std::fprintf(stderr,
                 "%s: %s wrote into the folder it ran from: %s (a test writes nothing into its working "
                 "folder; its pictures go to its suite's build folder)\n",
                 kSelf, program, Listed(left).c_str());
    if (code == 0) code = 1;
  }
  if (removeError) {
    std::fprintf(stderr, "%s: cannot remove %s: %s\n", kSelf, folder.c_str(), removeError.message().c_str());
    if (code == 0) code = kLauncherFailed;
  }
  // Ended as the launcher was asked to, or as the program was, so that ctest reports the signal.
  if (g_stopSignal != 0) EndBy(g_stopSignal);
  if (WIFSIGNALED(status)) EndBy(WTERMSIG(status));
  return code;
}
