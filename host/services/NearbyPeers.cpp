/*
 * Finds one peer through socket files in a shared folder, then exchanges records with it over the
 * linked socket. Show binds this side's file; repeated Poll calls accept incoming links, read the
 * name each sends first, and connect to peers whose names sort later. The first link that succeeds
 * becomes a NearbySession, which owns the descriptor from then on, while the picker closes its
 * other sockets and removes its file. TakeSession hands the session over; its Send and Poll both
 * try the queue of waiting records before anything newer.
 */
#include "host/services/NearbyPeers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Settings.h"

namespace host::services {

namespace {

constexpr const char kSuffix[] = ".peer";

// Every picker alive, for the one on screen; the main thread's.
std::vector<NearbyPicker*>& Pickers() {
  static std::vector<NearbyPicker*> pickers;
  return pickers;
}
uint64_t g_shownCount = 0;

bool FillAddress(const std::string& path, sockaddr_un& address) {
  // The path needs room for its terminating null as well, hence >=; the copy below takes size() +
  // 1 bytes.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > NearbyPicker::kMaxPeerName) return false;
  for (char c : name) {
    // The cast matters because isalnum is undefined for negative char values. Neither '/' nor '.'
    // passes, so a name stays a single file name inside the folder.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

// Sends the own name as the first record so the other side knows who linked.
bool Hello(int fd, const std::string& name) {
  // MSG_NOSIGNAL makes a broken link an error return instead of a SIGPIPE that would end the
  // process.
  return send(fd, name.data(), name.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(name.size());
}

}  // namespace

NearbySession::NearbySession(int fd, std::string peerId) : fd_(fd), peerId_(std::move(peerId)) {
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

NearbySession::~NearbySession() {
  Disconnect();
}

void NearbySession::Fail(const std::string& reason) {
  host::Log::Warningf("nearby", "link to %s given up: %s", peerId_.c_str(), reason.c_str());
  // Kept after the socket is closed so that the next Poll can report it; Disconnect clears it, so
  // a link ended on purpose reports no failure.
  failure_ = reason;
  queue_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool NearbySession::Flush() {
  while (fd_ >= 0 && !queue_.empty()) {
    const std::vector<uint8_t>& record = queue_.front();
    const ssize_t sent = send(fd_, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(record.size())) {
      // A record leaves the queue only once the socket took it whole; when there is no room it
      // stays at the front and the order holds.
      queue_.pop_front();
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    Fail(sent < 0 ? std::strerror(errno) : "a record went out cut");
    return false;
  }
  return fd_ >= 0;
}

bool NearbySession::Send(const uint8_t* data, size_t size) {
  if (fd_ < 0 || size > kMaxRecord || (data == nullptr && size > 0)) return false;
  if (!Flush()) return false;
  // Sending directly while older records wait would let this one overtake them. A full socket
  // falls through to the queue below.
  if (queue_.empty()) {
    const ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(size)) return true;
    if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Fail(sent < 0 ? std::strerror(errno) : "a record went out cut");
      return false;
    }
  }
  // The peer has no room now: the record leaves later, unless the peer has stopped reading.
  if (queue_.size() >= kMaxQueuedRecords) {
    // With 256 records waiting, the next Send closes the link and drops them all.
    Fail("the peer reads nothing (" + std::to_string(kMaxQueuedRecords) + " records wait)");
    return false;
  }
  queue_.emplace_back(data, data + size);
  return true;
}

std::vector<NearbyEvent> NearbySession::Poll(size_t maxEvents) {
  std::vector<NearbyEvent> events;
  // The result is not needed: a failure here, or in an earlier Send, shows as a closed socket with
  // failure_ set.
  Flush();
  if (fd_ < 0 && !failure_.empty()) {
    NearbyEvent e;
    e.kind = NearbyEvent::Kind::kFailed;
    e.error = failure_;
    failure_.clear();
    events.push_back(std::move(e));
    return events;
  }
  // Records beyond maxEvents stay in the socket for the next call.
  while (fd_ >= 0 && events.size() < maxEvents) {
    uint8_t buffer[kMaxRecord];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      NearbyEvent e;
      e.data.assign(buffer, buffer + got);
      events.push_back(std::move(e));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    NearbyEvent e;
    e.kind = got == 0 ? NearbyEvent::Kind::kPeerDisconnected : NearbyEvent::Kind::kFailed;
    if (got < 0) e.error = std::strerror(errno);
    events.push_back(std::move(e));
    // Closes the socket, which ends the loop, so the departure or failure is the last event. The
    // error text is taken before this because close may change errno.
    Disconnect();
  }
  return events;
}

void NearbySession::Disconnect() {
  queue_.clear();
  failure_.clear();
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

NearbyPicker::NearbyPicker(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
  Pickers().push_back(this);
}

NearbyPicker::~NearbyPicker() {
  Close();
  auto& pickers = Pickers();
  pickers.erase(std::remove(pickers.begin(), pickers.end(), this), pickers.end());
}

NearbyPicker* NearbyPicker::OnScreen() {
  NearbyPicker* top = nullptr;
  for (NearbyPicker* picker : Pickers()) {
    // Each successful Show draws a higher number: with A shown as 1, B as 2 and A again as 3, A is
    // on top.
    if (picker->Showing() && (top == nullptr || picker->shownOrder_ > top->shownOrder_)) top = picker;
  }
  return top;
}

std::string NearbyPicker::DefaultFolder() {
  const std::string configured = host::Settings::Current().Get("nearby.rendezvous");
  if (!configured.empty()) return configured;
  return (std::filesystem::temp_directory_path() / "skyvexer-nearby").string();
}

bool NearbyPicker::Show() {
  Close();
  outcome_ = Outcome::kPending;
  shown_ = false;
  if (host::Settings::Current().Get("nearby.picker") == "cancel") {
    // Counts as a successful Show: no socket is made, and Poll returns the cancelled outcome at
    // once.
    outcome_ = Outcome::kCancelled;
    return true;
  }
  if (!ValidName(name_)) return false;
  std::error_code ec;
  // The error is not checked here; if the folder is still missing, bind fails below.
  std::filesystem::create_directories(folder_, ec);
  path_ = folder_ + "/" + name_ + kSuffix;
  sockaddr_un address;
  if (!FillAddress(path_, address)) return false;
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  // A socket file left from an earlier run would make bind fail with "address in use".
  unlink(path_.c_str());
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 4) != 0) {
    Close();
    return false;
  }
  shown_ = true;
  shownOrder_ = ++g_shownCount;
  return true;
}

NearbyPicker::Outcome NearbyPicker::Poll() {
  const auto now = std::chrono::steady_clock::now();
  // Runs before the early return, so held-back log lines come out even after the outcome is
  // settled.
  refusals_.Flush(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
  if (outcome_ != Outcome::kPending || listenFd_ < 0) return outcome_;
  // Someone linked to us: their first record is their name. Nothing here waits for it.
  for (int accepted = 0; accepted < static_cast<int>(kMaxPendingLinks); ++accepted) {
    const int in = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (in < 0) break;
    // Links are appended as they arrive, so index 0 is the oldest.
    if (pending_.size() >= kMaxPendingLinks) DropPending(0, "more links wait for their names");
    pending_.push_back({in, now + kNameWaitMs});
  }
  // The index moves on only past a link that is kept; dropping one shifts the next into its place.
  for (size_t i = 0; i < pending_.size();) {
    // One byte more than a name may have, so that a longer name shows as such (a record is cut
    // to the buffer) and is refused.
    char peer[kMaxPeerName + 1] = {};
    const ssize_t got = recv(pending_[i].fd, peer, sizeof peer, MSG_DONTWAIT);
    if (got > 0 && ValidName(std::string(peer, static_cast<size_t>(got)))) {
      session_ = std::make_unique<NearbySession>(pending_[i].fd, std::string(peer, static_cast<size_t>(got)));
      // The session owns this descriptor now; left in pending_, it would be closed by Close below.
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      outcome_ = Outcome::kConnected;
      Close();
      return outcome_;
    }
    if (got > 0) {
      DropPending(i, "its name is not a peer name");
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      DropPending(i, "it left before naming itself");
    } else if (now >= pending_[i].deadline) {
      // Reached only when recv found nothing, so a name already waiting is accepted even past the
      // deadline.
      DropPending(i, "it sent no name in time");
    } else {
      ++i;
    }
  }
  // Link to peers whose names sort after ours.
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) return outcome_;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (file.size() <= std::strlen(kSuffix) ||
        file.compare(file.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
      continue;
    const std::string peer = file.substr(0, file.size() - std::strlen(kSuffix));
    // Skips our own file too. Of "ana" and "bob", ana connects and bob waits to accept, which
    // gives one link instead of two.
    if (!ValidName(peer) || peer <= name_) continue;
    sockaddr_un address;
    if (!FillAddress(folder_ + "/" + file, address)) continue;
    // A peer whose queue of links is full answers EAGAIN at once; it is tried again next time.
    const int out = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (out < 0) continue;
    if (connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && Hello(out, name_)) {
      session_ = std::make_unique<NearbySession>(out, peer);
      outcome_ = Outcome::kConnected;
      // Leaves before the close below, since the session now owns the socket.
      break;
    }
    close(out);
  }
  closedir(dir);
  if (outcome_ == Outcome::kConnected) Close();
  return outcome_;
}

void NearbyPicker::Cancel() {
  // Close leaves session_ alone, so a session connected but not yet taken is dropped separately,
  // which ends its link.
  Close();
  session_.reset();
  outcome_ = Outcome::kCancelled;
}

std::unique_ptr<NearbySession> NearbyPicker::TakeSession() {
  return std::move(session_);
}

void NearbyPicker::DropPending(size_t index, const char* why) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  refusals_.Warn(ms.count(), "refused link", std::string("a link was refused: ") + why);
  close(pending_[index].fd);
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Can be called repeatedly, and leaves outcome_ and session_ as they are. Clearing path_ keeps a
// later call from unlinking a file that another picker has since bound under that name.
void NearbyPicker::Close() {
  for (const PendingLink& link : pending_) close(link.fd);
  pending_.clear();
  if (listenFd_ >= 0) {
    close(listenFd_);
    listenFd_ = -1;
  }
  if (!path_.empty()) {
    unlink(path_.c_str());
    path_.clear();
  }
}

}  // namespace host::services
