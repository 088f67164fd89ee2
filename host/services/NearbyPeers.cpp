#include "host/services/NearbyPeers.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/core/Settings.h"

namespace host::services {

namespace {

constexpr const char kSuffix[] = ".peer";

bool FillAddress(const std::string& path, sockaddr_un& address) {
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

// Sends the own name as the first record so the other side knows who linked.
bool Hello(int fd, const std::string& name) {
  return send(fd, name.data(), name.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(name.size());
}

}  // namespace

NearbySession::NearbySession(int fd, std::string peerId) : fd_(fd), peerId_(std::move(peerId)) {}

NearbySession::~NearbySession() {
  Disconnect();
}

bool NearbySession::Send(const uint8_t* data, size_t size) {
  if (fd_ < 0 || size > kMaxRecord || (data == nullptr && size > 0)) return false;
  return send(fd_, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

std::vector<NearbyEvent> NearbySession::Poll(size_t maxEvents) {
  std::vector<NearbyEvent> events;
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
    Disconnect();
  }
  return events;
}

void NearbySession::Disconnect() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

NearbyPicker::NearbyPicker(std::string folder, std::string name) : folder_(std::move(folder)), name_(std::move(name)) {}

NearbyPicker::~NearbyPicker() {
  Close();
}

std::string NearbyPicker::DefaultFolder() {
  const std::string configured = host::Settings::Current().Get("nearby.rendezvous");
  if (!configured.empty()) return configured;
  return (std::filesystem::temp_directory_path() / "skyvexer-nearby").string();
}

bool NearbyPicker::Show() {
  Close();
  outcome_ = Outcome::kPending;
  if (host::Settings::Current().Get("nearby.picker") == "cancel") {
    outcome_ = Outcome::kCancelled;
    return true;
  }
  if (!ValidName(name_)) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  path_ = folder_ + "/" + name_ + kSuffix;
  sockaddr_un address;
  if (!FillAddress(path_, address)) return false;
  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  unlink(path_.c_str());
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 4) != 0) {
    Close();
    return false;
  }
  return true;
}

NearbyPicker::Outcome NearbyPicker::Poll() {
  if (outcome_ != Outcome::kPending || listenFd_ < 0) return outcome_;
  // Someone linked to us: their first record is their name.
  const int in = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (in >= 0) {
    char peer[65] = {};
    // The name comes right after the link; a peer that sends nothing is dropped.
    pollfd wait{in, POLLIN, 0};
    const ssize_t got = poll(&wait, 1, 100) == 1 ? recv(in, peer, 64, MSG_DONTWAIT) : -1;
    if (got > 0 && ValidName(std::string(peer, static_cast<size_t>(got)))) {
      session_ = std::make_unique<NearbySession>(in, std::string(peer, static_cast<size_t>(got)));
      outcome_ = Outcome::kConnected;
      Close();
      return outcome_;
    }
    close(in);
  }
  // Link to peers whose names sort after ours.
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) return outcome_;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (file.size() <= std::strlen(kSuffix) || file.compare(file.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0) continue;
    const std::string peer = file.substr(0, file.size() - std::strlen(kSuffix));
    if (!ValidName(peer) || peer <= name_) continue;
    sockaddr_un address;
    if (!FillAddress(folder_ + "/" + file, address)) continue;
    const int out = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (out < 0) continue;
    if (connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && Hello(out, name_)) {
      fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
      session_ = std::make_unique<NearbySession>(out, peer);
      outcome_ = Outcome::kConnected;
      break;
    }
    close(out);
  }
  closedir(dir);
  if (outcome_ == Outcome::kConnected) Close();
  return outcome_;
}

void NearbyPicker::Cancel() {
  Close();
  session_.reset();
  outcome_ = Outcome::kCancelled;
}

std::unique_ptr<NearbySession> NearbyPicker::TakeSession() {
  return std::move(session_);
}

void NearbyPicker::Close() {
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
