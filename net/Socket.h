// Socket and TCPSocket: a thin owner of a native socket descriptor (-1 when invalid). The chat
// transport keeps the descriptor of its open connection in one. Stands on POSIX sockets.
#pragma once

namespace TovanNet {

class Socket {
 public:
  Socket() = default;
  virtual ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  virtual bool open() = 0;
  // Closes a valid descriptor; true (and invalid afterwards) when the close succeeded.
  bool close();
  bool isValid() const { return socket_ != -1; }
  void setNativeSocket(int socket) { socket_ = socket; }
  // Forgets the descriptor without closing it (its owner closes it).
  void release() { socket_ = -1; }
  int nativeSocket() const { return socket_; }

 protected:
  int socket_ = -1;
};

class TCPSocket : public Socket {
 public:
  // Creates an IPv4 TCP stream socket; true when the descriptor is valid.
  bool open() override;
};

}  // namespace TovanNet
