// Name servers that stop answering, for the tests of what waits on a name: installed as the
// resolver of host/net's look-ups (SetNameResolverForTesting), it answers the names it is told to
// answer with 127.0.0.1 and holds every other look-up until the test lets them go (or for ever,
// until then). It counts the look-ups that began and ended, so that a test sees one hanging and
// waits for the ones left behind to end before it goes. The destructor lets them go, waits for
// them, and puts the system's resolver and look-ups back.
#pragma once

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/core/EndingForTesting.h"
#include "host/net/NameLookUp.h"

namespace testsupport {

class HangingNames {
 public:
  // What a test waits for that comes: far above what a loaded machine needs.
  static constexpr std::chrono::seconds kArrives{60};

  explicit HangingNames(std::set<std::string> answered = {}) {
    State& state = Shared();
    std::lock_guard<std::mutex> lock(state.mu);
    state.answered = std::move(answered);
    state.letGo = false;
    state.began = state.hanging = state.ended = 0;
    host::net::SetNameResolverForTesting(&Resolve);
  }
  ~HangingNames() {
    LetGo();
    WaitUntil([] { return Shared().ended == Shared().began; });
    // And until the threads that asked have ended too.
    const auto limit = std::chrono::steady_clock::now() + kArrives;
    while (host::net::LookUpsUnderWay() > 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host::net::SetNameResolverForTesting(nullptr);
    host::ResumeAfterEndingForTesting();
  }
  HangingNames(const HangingNames&) = delete;
  HangingNames& operator=(const HangingNames&) = delete;

  // Waits until `count` look-ups of unanswered names hang (at most kArrives); true when they do.
  bool WaitForHanging(int count) {
    return WaitUntil([count] { return Shared().hanging >= count; });
  }
  int began() const {
    std::lock_guard<std::mutex> lock(Shared().mu);
    return Shared().began;
  }
  // The hanging look-ups fail now (EAI_AGAIN), and later ones of unanswered names at once.
  void LetGo() {
    std::lock_guard<std::mutex> lock(Shared().mu);
    Shared().letGo = true;
    Shared().cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::string> answered;
    bool letGo = false;
    int began = 0;
    int hanging = 0;
    int ended = 0;
  };
  static State& Shared() {
    static State* state = new State;  // never freed: a look-up left behind may still use it
    return *state;
  }
  template <typename Holds>
  static bool WaitUntil(Holds holds) {
    std::unique_lock<std::mutex> lock(Shared().mu);
    return Shared().cv.wait_for(lock, kArrives, holds);
  }
  static int Resolve(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    std::unique_lock<std::mutex> lock(Shared().mu);
    ++Shared().began;
    Shared().cv.notify_all();
    int error = EAI_AGAIN;
    if (Shared().answered.count(node) != 0) {
      lock.unlock();
      error = getaddrinfo("127.0.0.1", service, hints, res);
      lock.lock();
    } else {
      ++Shared().hanging;
      Shared().cv.notify_all();
      Shared().cv.wait(lock, [] { return Shared().letGo; });
      --Shared().hanging;
    }
    ++Shared().ended;
    Shared().cv.notify_all();
    return error;
  }
};

}  // namespace testsupport
