// SocketWaitWatch: catches a thread waiting on a peer. A thread of its own looks at the watched
// thread (the one that makes the watch) every half millisecond through /proc/self/task/<tid> and
// catches it asleep in a socket call, waiting for something to happen: a send or receive on a
// socket, a connect or accept, or a wait for a socket to be ready (poll, select, epoll). Only a
// wait puts a thread into that sleep (the kernel's interruptible one), and the look checks that
// the thread slept it from before the call was read to after: a call that never waits is never
// found there, however slow a busy machine makes it (one the scheduler cuts short shows as
// running, a lock or memory sleeps the other kind), so one sight is a catch, and a wait longer
// than the time between two looks is caught every time. The watch's thread asks to run as soon as
// it wakes (first in line where the system lets it, else with a short time slice), so that a busy
// machine stretches that time little; LongestGap says how long it was. The first catch runs
// `rescue` on the watch's thread with the socket the thread waits on; the default shuts that
// socket down, which ends a receive, a send or a wait for readiness on it, so that the test fails
// at once instead of hanging. Where the system does not show a thread's calls, the watch sees
// nothing and says so (CannotSeeHere), and a test skips with that reason. Linux only; stands on
// /proc and POSIX threads.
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
  // How often the watch looks.
  static constexpr std::chrono::microseconds kSampleEvery{500};
  // Where the system shows the process's threads.
  static constexpr const char* kTasks = "/proc/self/task";

  // Called once, on the first catch, with the socket the thread waits on (-1 for a spin).
  using Rescue = std::function<void(int socket)>;
  // The default rescue: shuts the socket down for both ways (the descriptor stays open).
  static void ShutDown(int socket);

  // `tasks` is the folder of the process's threads (tests of the watch name one that shows
  // nothing).
  explicit SocketWaitWatch(Rescue rescue = ShutDown, std::string tasks = kTasks);
  ~SocketWaitWatch();
  SocketWaitWatch(const SocketWaitWatch&) = delete;
  SocketWaitWatch& operator=(const SocketWaitWatch&) = delete;

  // Why no watch made on the calling thread would see its calls (the system does not show them in
  // `tasks`); empty where one would. A watched test skips with it, at its start:
  //   if (const std::string why = SocketWaitWatch::CannotSeeHere(); !why.empty()) GTEST_SKIP() << why;
  static std::string CannotSeeHere(const std::string& tasks = kTasks);
  // Why this watch sees nothing of the watched thread's calls (and watches nothing); empty when
  // it sees them.
  const std::string& CannotSee() const { return cannotSee_; }
  // Stops watching (the destructor does too). Call it before reading the result.
  void Stop();
  // Whether the watched thread was caught waiting on a socket (or spinning past kSpinGuard).
  bool Caught() const;
  // What it was caught in, such as "asleep in recvfrom on socket fd 7".
  std::string What() const;
  // The longest time the watch could not vouch for: from the start of one look to the end of the
  // next (from when it was made to the end of the first, from the start of the last to when it
  // stopped). A wait in a socket call longer than this is caught without fail; a busy machine
  // that keeps the watch's thread from running stretches it.
  std::chrono::microseconds LongestGap() const;

 private:
  void Watch();

  const pid_t watched_;
  const Rescue rescue_;
  const std::string tasks_;
  const std::string cannotSee_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool watching_ = false;  // the watch's thread is under way
  bool stop_ = false;
  bool caught_ = false;
  std::string what_;
  std::chrono::microseconds longestGap_{0};
  std::thread thread_;
};

}  // namespace testsupport
