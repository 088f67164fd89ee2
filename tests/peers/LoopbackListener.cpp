/*
 * Binds port 0 so that the kernel picks a free port, then reads the choice back. Bytes in a
 * non-blocking pipe serve as wake-up signals between threads. A constructor that throws gets no
 * destructor call, so its failure paths close the socket themselves.
 */
#include "tests/peers/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testpeers {

LoopbackListener::LoopbackListener(const std::string& owner) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd_, 16) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error(owner + ": cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof(address);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd_);
    throw std::runtime_error(owner + ": pipe");
  }
}

LoopbackListener::~LoopbackListener() {
  close(fd_);
  close(wake_[0]);
  close(wake_[1]);
}

void LoopbackListener::Wake() {
  const char c = 1;
  // A full pipe makes this write fail instead of block, which loses nothing: the read end is
  // readable already.
  [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
}

void LoopbackListener::DrainWake() {
  char drain[64];
  // Only the non-blocking read end lets this loop finish, once the pipe is empty.
  while (read(wake_[0], drain, sizeof(drain)) > 0) {
  }
}

}  // namespace testpeers
