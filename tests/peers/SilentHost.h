// SilentHost: a host on loopback that takes every connection and keeps it open, never sending a
// byte (not even the secure handshake's first), as a server that accepts and never answers; it
// counts the connections it took.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/LoopbackListener.h"

namespace testpeers {

class SilentHost {
 public:
  // Throws std::runtime_error when the listening socket cannot be made.
  SilentHost();
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;

  // "127.0.0.1:<port>".
  std::string host() const;
  int accepted() const { return accepted_.load(); }
  // Takes every connection made by now (those the system has completed and the serving thread has
  // not taken yet included), so that a connection counted later was made later; how many so far.
  int AcceptedByNow();

 private:
  void Serve();
  void AcceptWaiting();  // under mutex_

  LoopbackListener listener_{"a silent host"};
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> held_;  // under mutex_, until the serving thread is joined
  std::thread thread_;
};

// The program's settings that point every host it talks to at `host` and the analytics agent's
// collector at `collectorHost` (the reachability and multiplayer hosts at loopback), one
// "key = value" a line.
std::string EveryHostAt(const std::string& host, const std::string& collectorHost);

}  // namespace testpeers
