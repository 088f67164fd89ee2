// LoopbackListener: the listening half of the raw TCP peers. A socket listening on 127.0.0.1
// at an ephemeral port, and a wake pipe the peer's serving thread polls beside it so that
// another thread can interrupt its wait. Both are closed when it goes.
#pragma once

#include <string>

namespace testpeers {

class LoopbackListener {
 public:
  // Throws std::runtime_error naming `owner` when the socket or the pipe cannot be made.
  explicit LoopbackListener(const std::string& owner);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  // The pipe's read end, readable after Wake().
  int wakeFd() const { return wake_[0]; }
  void Wake();
  // Reads away the pending wake-ups.
  void DrainWake();

 private:
  int fd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
};

}  // namespace testpeers
