#include "net/TCPManager.h"

#include <cstring>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"

namespace TovanNet {

using host::net::TcpStream;

TCPManager::TCPManager() = default;

TCPManager::~TCPManager() {
  disconnect();
}

bool TCPManager::startConnect(const char* host, uint16_t port) {
  if (host == nullptr) return false;
  if (stream_) disconnect();
  retired_.reset();
  auto stream = std::make_unique<TcpStream>(host::RunLoop::Main());
  if (!stream->Open(
          host, port, [this](TcpStream::Event event) { OnEvent(event); }, kConnectTimeoutMs)) {
    return false;
  }
  stream_ = std::move(stream);
  input_.clear();
  output_.clear();
  state_ = kConnecting;
  return true;
}

bool TCPManager::sendData(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || state_ != kConnected) return false;
  output_.append(reinterpret_cast<const char*>(bytes), length);
  AttemptWrite();
  return true;
}

bool TCPManager::getData(uint8_t* out, size_t length) {
  if (input_.empty() || input_.size() < length || out == nullptr) return false;
  std::memcpy(out, input_.data(), length);
  input_.erase(0, length);
  return true;
}

bool TCPManager::disconnect() {
  clientSocket_.release();  // the stream owns the descriptor
  if (stream_) {
    stream_->Close();
    // This may run inside the stream's own event handler, so the closed stream is kept until
    // the next connect (or the manager's end) instead of being freed under its feet.
    retired_ = std::move(stream_);
  }
  output_.clear();
  // Nothing takes bytes of a closed connection; a burst is not held until the next one.
  std::string().swap(input_);
  state_ = kDisconnected;
  return true;
}

void TCPManager::AttemptWrite() {
  if (output_.empty() || !stream_) return;
  ssize_t written = stream_->Write(reinterpret_cast<const uint8_t*>(output_.data()), output_.size());
  if (written < 0) {
    disconnect();
    return;
  }
  output_.erase(0, static_cast<size_t>(written));
}

void TCPManager::OnEvent(TcpStream::Event event) {
  switch (event) {
    case TcpStream::Event::kOpenCompleted:
      clientSocket_.setNativeSocket(stream_->nativeHandle());
      state_ = kConnected;
      break;
    case TcpStream::Event::kHasBytesAvailable: {
      ssize_t n = stream_->Read(readBuffer_, kReadSize);
      if (n < 0) {
        disconnect();
      } else if (n > 0) {
        if (input_.size() + static_cast<size_t>(n) > kMaxInputBytes) {
          host::Log::Warningf("chat", "the server sent more than %zu bytes nobody took; disconnecting",
                              kMaxInputBytes);
          disconnect();
          break;
        }
        input_.append(reinterpret_cast<const char*>(readBuffer_), static_cast<size_t>(n));
      }
      break;
    }
    case TcpStream::Event::kCanAcceptBytes:
      AttemptWrite();
      break;
    case TcpStream::Event::kErrorOccurred:
      // A failed connect attempt (refused, unresolvable, timed out) returns to state 0 so that
      // the owner can try again; an error on an open connection ends it the same way.
      disconnect();
      break;
    case TcpStream::Event::kEndEncountered:
      disconnect();
      break;
  }
}

}  // namespace TovanNet
