// NearbyPeers: the stand-in for the phone's nearby-peer picker and session. Peers meet in a
// rendezvous folder: each picker binds a Unix-domain seqpacket socket there under its own name,
// connects to the sockets of peers whose names sort after its own and accepts the others, so
// two pickers link exactly once. A picker ends connected (the first link) or cancelled (Cancel,
// from a test or the window, or the setting "nearby.picker" = "cancel"). The session carries
// whole records, reliably and in order, and reports the peer's departure. Used by the
// two-player session's nearby transport. Stands on POSIX sockets and host/core settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host::services {

struct NearbyEvent {
  enum class Kind { kData, kPeerDisconnected, kFailed };
  Kind kind = Kind::kData;
  std::vector<uint8_t> data;
  std::string error;
};

class NearbySession {
 public:
  static constexpr size_t kMaxRecord = 4096;
  NearbySession(int fd, std::string peerId);
  ~NearbySession();
  NearbySession(const NearbySession&) = delete;
  NearbySession& operator=(const NearbySession&) = delete;

  const std::string& PeerId() const { return peerId_; }
  bool Connected() const { return fd_ >= 0; }
  // Sends one record; false when the link is gone or the record too long.
  bool Send(const uint8_t* data, size_t size);
  // What arrived since the last call, without blocking (at most maxEvents records).
  std::vector<NearbyEvent> Poll(size_t maxEvents = 64);
  void Disconnect();

 private:
  int fd_;
  std::string peerId_;
};

class NearbyPicker {
 public:
  enum class Outcome { kPending, kConnected, kCancelled };

  // folder: the rendezvous folder (created when missing); name: this peer's name there.
  NearbyPicker(std::string folder, std::string name);
  ~NearbyPicker();
  NearbyPicker(const NearbyPicker&) = delete;
  NearbyPicker& operator=(const NearbyPicker&) = delete;

  // The folder of the setting "nearby.rendezvous", else "nearby" in the temporary folder.
  static std::string DefaultFolder();

  // Starts looking; false when the folder or the socket cannot be made.
  bool Show();
  // One step: accept or connect without blocking.
  Outcome Poll();
  void Cancel();
  // The session once connected (once).
  std::unique_ptr<NearbySession> TakeSession();

 private:
  void Close();
  std::string folder_;
  std::string name_;
  std::string path_;
  int listenFd_ = -1;
  Outcome outcome_ = Outcome::kPending;
  std::unique_ptr<NearbySession> session_;
};

}  // namespace host::services
