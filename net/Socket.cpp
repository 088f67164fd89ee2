/*
 * Closes the held descriptor on destruction, on request and before opening a new one, so a
 * descriptor owned elsewhere must be released first.
 */
#include "net/Socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TovanNet {

Socket::~Socket() {
  if (isValid()) ::close(socket_);
}

bool Socket::close() {
  if (!isValid()) return false;
  if (::close(socket_) != 0) return false;
  socket_ = -1;
  return true;
}

bool TCPSocket::open() {
  if (isValid()) close();
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return isValid();
}

}  // namespace TovanNet
