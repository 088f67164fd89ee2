// SocketWaitWatch: catches a thread waiting on a peer. A thread of its own looks at the watched
// thread (the one that makes the watch) every millisecond through /proc/self/task/<tid>/syscall
// and catches it asleep in a socket call: a send or receive on a socket, a connect or accept, or
// a wait for a socket to be ready (poll, select, epoll). Code that never waits on its peer is
// never found there, however slow a busy machine makes it; code that waits is found as soon as
// its wait outlasts two samples, however fast the machine. The first catch runs `rescue` on the
// watch's thread, so that a wait that would last for ever ends (a test closes its peer's side
// there) and the test fails instead of hanging. Linux only; stands on /proc and POSIX threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class SocketWaitWatch {
 public:
  // Watched code still running after this long is taken as a loop that spins on its peer (it
  // retries instead of sleeping): it is caught and rescued too. Far above what any load makes of
  // the tests' loops, so only a loop that would never end reaches it.
  static constexpr std::chrono::seconds kSpinGuard{120};

  explicit SocketWaitWatch(std::function<void()> rescue = {});
  ~SocketWaitWatch();
  SocketWaitWatch(const SocketWaitWatch&) = delete;
  SocketWaitWatch& operator=(const SocketWaitWatch&) = delete;

  // Stops watching (the destructor does too). Call it before reading the result.
  void Stop();
  // Whether the watched thread was caught waiting on a socket (or spinning past kSpinGuard).
  bool Caught() const;
  // What it was caught in, such as "asleep in sendto on socket fd 7 (3 samples in a row)".
  std::string What() const;

 private:
  void Watch();

  const pid_t watched_;
  const std::function<void()> rescue_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool caught_ = false;
  std::string what_;
  std::thread thread_;
};

}  // namespace testsupport
