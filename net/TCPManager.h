// TCPManager: the chat connection, one non-blocking TCP connection on the run loop with an input
// and an output byte buffer. State 0 disconnected, 1 connecting, 3 connected. The chat manager
// owns one and polls it from the overlay's update. Stands on host::net::TcpStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/net/TcpStream.h"
#include "net/Socket.h"

namespace TovanNet {

class TCPManager {
 public:
  enum State : uint32_t { kDisconnected = 0, kConnecting = 1, kConnected = 3 };
  static constexpr size_t kReadSize = 4096;
  // A connect attempt that has not opened by then fails and returns to state 0.
  static constexpr double kConnectTimeoutMs = 10000.0;
  // Received bytes not yet taken that the connection holds at most: four of the longest frames
  // the chat layer takes. A peer that sends more before the owner takes them is disconnected.
  static constexpr size_t kMaxInputBytes = 256 * 1024;

  TCPManager();
  ~TCPManager();
  TCPManager(const TCPManager&) = delete;
  TCPManager& operator=(const TCPManager&) = delete;

  // Starts connecting to host (name or dotted quad) and port on the main run loop; false, with
  // the state unchanged, when no connection can be started.
  bool startConnect(const char* host, uint16_t port);
  // Appends bytes to the output buffer and writes what the connection accepts; false when bytes
  // is null or the state is not 3.
  bool sendData(const uint8_t* bytes, size_t length);
  // Moves exactly length bytes from the front of the input buffer; false when fewer are held.
  bool getData(uint8_t* out, size_t length);
  size_t getDataSize() const { return input_.size(); }
  uint32_t getState() const { return state_; }
  void update() {}
  // Closes the connection and drops the bytes not yet taken; state 0.
  bool disconnect();

  size_t pendingOutput() const { return output_.size(); }

 private:
  void OnEvent(host::net::TcpStream::Event event);
  void AttemptWrite();

  uint32_t state_ = kDisconnected;
  TCPSocket clientSocket_;
  uint8_t readBuffer_[kReadSize];
  std::string output_;
  std::string input_;
  std::unique_ptr<host::net::TcpStream> stream_;
  std::unique_ptr<host::net::TcpStream> retired_;  // closed, kept until it is surely idle
};

}  // namespace TovanNet
