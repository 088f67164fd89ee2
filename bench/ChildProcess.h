// Child processes of the whole-program benchmarks: started with the benchmark's environment and
// their output thrown away, so that what a run prints costs nothing that is measured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace benchchild {

// Starts argv[0] with the arguments that follow it; the pid, or 0.
inline pid_t StartQuiet(const std::vector<std::string>& args) {
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Waits for the child to end; its exit status, or -1 when it died of a signal.
inline int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs argv[0] to its end; its exit status, or -1 when it could not run or died of a signal.
inline int RunQuiet(const std::vector<std::string>& args) {
  const pid_t pid = StartQuiet(args);
  return pid == 0 ? -1 : WaitFor(pid);
}

}  // namespace benchchild
