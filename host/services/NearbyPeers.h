// NearbyPeers: the stand-in for the phone's nearby-peer picker and session. Peers meet in a
// rendezvous folder: each picker binds a Unix-domain seqpacket socket there under its own name,
// connects to the sockets of peers whose names sort after its own and accepts the others, so
// two pickers link exactly once. A picker ends connected (the first link) or cancelled (Cancel,
// from its panel on screen or a test, or the setting "nearby.picker" = "cancel"). While it
// looks, it is on screen: the engine's host draws its panel over the game and gives the panel's
// Cancel to it. The session carries whole records, reliably and in order, and reports the peer's
// departure. Used by the two-player session's nearby transport. Stands on POSIX sockets and
// host/core settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Log.h"

namespace host::services {

struct NearbyEvent {
  enum class Kind { kData, kPeerDisconnected, kFailed };
  Kind kind = Kind::kData;
  std::vector<uint8_t> data;
  std::string error;
};

// The socket is non-blocking: a record the peer has no room for waits in a queue and leaves
// with the next Send or Poll; a peer that lets kMaxQueuedRecords records pile up is taken as
// gone (the next Poll reports kFailed), so a peer that stops reading never stalls the caller.
class NearbySession {
 public:
  static constexpr size_t kMaxRecord = 4096;
  static constexpr size_t kMaxQueuedRecords = 256;

  // fd: a linked seqpacket socket (made non-blocking here).
  NearbySession(int fd, std::string peerId);
  ~NearbySession();
  NearbySession(const NearbySession&) = delete;
  NearbySession& operator=(const NearbySession&) = delete;

  const std::string& PeerId() const { return peerId_; }
  bool Connected() const { return fd_ >= 0; }
  // Sends one record, or queues it when the peer has no room now; false when the link is gone
  // (or is given up now, the queue being full) or the record is too long.
  bool Send(const uint8_t* data, size_t size);
  // What arrived since the last call, without blocking (at most maxEvents records); first
  // sends what waits in the queue.
  std::vector<NearbyEvent> Poll(size_t maxEvents = 64);
  void Disconnect();
  size_t QueuedRecords() const { return queue_.size(); }

 private:
  // Sends queued records until the peer has no room; false when the link failed.
  bool Flush();
  void Fail(const std::string& reason);

  int fd_;
  std::string peerId_;
  std::deque<std::vector<uint8_t>> queue_;
  std::string failure_;  // why the link was given up, reported by the next Poll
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

  // A peer that links to us has kNameWaitMs to send its name; at most kMaxPendingLinks such
  // links wait at once (a further one pushes out the oldest).
  static constexpr std::chrono::milliseconds kNameWaitMs{1000};
  static constexpr size_t kMaxPendingLinks = 4;
  // The longest peer name: letters, digits, '-' and '_'. A longer one is refused, never cut.
  static constexpr size_t kMaxPeerName = 64;

  // Starts looking; false when the folder or the socket cannot be made.
  bool Show();
  // Shown and still looking: neither linked nor cancelled.
  bool Showing() const { return shown_ && outcome_ == Outcome::kPending; }
  // The picker on screen: the one shown last of those still looking; null when none is (main
  // thread).
  static NearbyPicker* OnScreen();
  // One step: accept, read names and connect, all without blocking.
  Outcome Poll();
  void Cancel();
  // The session once connected (once).
  std::unique_ptr<NearbySession> TakeSession();

 private:
  struct PendingLink {
    int fd;
    std::chrono::steady_clock::time_point deadline;
  };
  void Close();
  void DropPending(size_t index, const char* why);
  std::string folder_;
  std::string name_;
  std::string path_;
  int listenFd_ = -1;
  std::vector<PendingLink> pending_;
  // Refused links: a line a second; each Poll writes what an ended burst held back.
  host::RateLimitedLog refusals_{"nearby"};
  Outcome outcome_ = Outcome::kPending;
  bool shown_ = false;
  uint64_t shownOrder_ = 0;  // when it was shown, among all pickers
  std::unique_ptr<NearbySession> session_;
};

}  // namespace host::services
