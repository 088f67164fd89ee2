// A writer killed in the middle of its write: `write` runs in a child process whose file size limit
// stops it once `bytes` are in its file; the child then tells the parent and waits, and the parent
// SIGKILLs it there, holding whatever it held (its temporary, its lock). Nothing in the child is
// timed: the stop is the kernel's, at that byte. For the suites of the atomic writers.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace testsupport {

namespace killed_writer {

inline int gTellParent = -1;

// SIGXFSZ: the write reached the limit. Tells the parent and waits to be killed.
inline void AtLimit(int) {
  const char stopped = 'k';
  if (write(gTellParent, &stopped, 1) != 1) _exit(3);
  for (;;) pause();
}

}  // namespace killed_writer

// Runs write() in a child that is SIGKILLed once it has written `bytes` bytes into a file. Returns
// "" when it was killed so, else what happened instead (the write finished under the limit, the
// child died otherwise).
inline std::string KillMidWrite(const std::function<void()>& write, rlim_t bytes) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(pipeFds[0]);
    killed_writer::gTellParent = pipeFds[1];
    struct sigaction atLimit {};
    atLimit.sa_handler = killed_writer::AtLimit;
    sigemptyset(&atLimit.sa_mask);
    sigaction(SIGXFSZ, &atLimit, nullptr);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    write();
    const char finished = 'f';
    if (::write(pipeFds[1], &finished, 1) != 1) _exit(5);
    _exit(0);
  }
  close(pipeFds[1]);
  char told = 0;
  ssize_t n;
  while ((n = read(pipeFds[0], &told, 1)) < 0 && errno == EINTR) {
  }
  close(pipeFds[0]);
  if (n == 1 && told == 'k') kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == 1 && told == 'k') {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "" : "the writer was not killed";
  }
  if (n == 1 && told == 'f')
    return "the write finished under the limit of " + std::to_string(bytes) + " bytes";
  return "the writer ended before its limit (status " + std::to_string(status) + ")";
}

}  // namespace testsupport
