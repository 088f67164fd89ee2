// A scripted run of the program that stops itself at chosen moments (the preloaded StopPoints.cpp):
// after a line of its log, after a file is named into place, just before an exchange of two files, or
// in the flush of a file. For a test that acts
// at those moments: changes the data folder under the run, or lets a second program on the folder act.
// Started by the test, let go on after each stop, and killed at the end of its scope when the test
// did not wait for its end (a failed check leaves no stopped program behind). Stands on ProgramRun.h.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ProgramRun.h"

namespace e2e {

// Whether the process is stopped by a signal (its state in /proc).
inline bool IsStopped(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'T';
}

// The moments a run stops at: right after a line of its log that holds `text`, and right after a
// rename onto a path that ends with `pathEnd`.
inline std::string Logged(const std::string& text) {
  return "log:" + text;
}
inline std::string Renamed(const std::string& pathEnd) {
  return "renamed:" + pathEnd;
}
// ... just before an exchange of two files onto a path that ends with `pathEnd` (an atomic write's
// naming, after its last look at the file it replaces) ...
inline std::string Exchanging(const std::string& pathEnd) {
  return "exchanging:" + pathEnd;
}
// ... and as the disk is asked to flush a file whose path holds `text`, before the flush (the run
// then waits in it as on a slow disk).
inline std::string Syncing(const std::string& text) {
  return "syncing:" + text;
}

class StoppingRun {
 public:
  // The run `start` made ready, stopping at the first of `moments` when it comes, then at the second
  // when it comes after that, and so on; `mark` is the library's record of the stops (a file of the
  // test's). Not started yet.
  StoppingRun(ScriptedStart start, const std::vector<std::string>& moments, std::filesystem::path mark)
      : start_(std::move(start)), mark_(std::move(mark)) {
    std::string list;
    for (const std::string& moment : moments) list += (list.empty() ? "" : "|") + moment;
    start_.program.moreEnv.insert(
        start_.program.moreEnv.end(),
        {std::string("LD_PRELOAD=") + SKYVEXER_STOP_POINTS, "ASAN_OPTIONS=verify_asan_link_order=0",
         "SKYVEXER_TEST_STOP_AT=" + list, "SKYVEXER_TEST_STOP_MARK=" + mark_.string()});
  }
  StoppingRun(const StoppingRun&) = delete;
  StoppingRun& operator=(const StoppingRun&) = delete;
  ~StoppingRun() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // Starts the program; false when it could not be started.
  bool Start() {
    pid_ = SpawnProgram(start_.program, start_.log);
    return pid_ > 0;
  }
  // Waits until it stopped at its next moment: "" then, else what did not arrive, with its log (it
  // ended first, or the test's deadline for waits passed).
  std::string NextStop() {
    const size_t stop = ++stops_;
    int status = 0;
    const Waited waited = WaitFor(
        pid_, [&] { return Occurrences(ReadFile(mark_), "\n") >= stop && IsStopped(pid_); }, &status);
    if (waited == Waited::kReady) return {};
    if (waited == Waited::kEnded) pid_ = 0;
    return (waited == Waited::kEnded ? "the run ended before its stop " + std::to_string(stop)
                                     : NotArrived("its stop " + std::to_string(stop), kWaitBudget)) +
           "\n" + ReadFile(start_.log);
  }
  // Lets it go on from a stop.
  void Go() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  // Ends it from its stop by `signal`, as the system ends a process, and waits for its end (End).
  ScriptedRun EndBy(int signal) {
    if (pid_ > 0) kill(pid_, signal);
    return End();
  }
  // Kills it where it stands (SIGKILL), as a crash or the system would, and waits for it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Lets it go on and waits for its end (its script's last frame): its log and pictures, and its
  // exit status (-1 when it died of a signal, was killed at the test's deadline, or had ended before).
  ScriptedRun End() {
    if (pid_ <= 0) return Finished(start_, -1);
    Go();
    int status = 0;
    const bool ended = WaitForEnd(pid_, &status, start_.log);
    pid_ = 0;
    return Finished(start_, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }

 private:
  ScriptedStart start_;
  std::filesystem::path mark_;
  pid_t pid_ = 0;
  size_t stops_ = 0;
};

}  // namespace e2e
