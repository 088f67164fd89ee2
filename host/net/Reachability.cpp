/*
 * Finds how a host is reached by asking the kernel which interface it would use, then classifies
 * that interface by name. StatusForHost passes the result of OutgoingInterface, empty on failure,
 * to ClassifyInterface. The system provider's observers share one route netlink socket, opened
 * when an observer is added and closed when the last is removed. Both providers copy the callbacks
 * under the lock and run them after releasing it, so that an observer may call back into its
 * provider.
 */
#include "host/net/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/core/Log.h"
#include "host/net/Interfaces.h"
#include "host/net/NameLookUp.h"

namespace host::net {

namespace {

std::mutex g_currentMutex;
// Null until Current() is first asked or SetCurrent() installs a provider; guarded by
// g_currentMutex.
std::shared_ptr<ReachabilityProvider> g_current;

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the text's end, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ReachabilityStatus ClassifyInterface(std::string_view interfaceName) {
  if (interfaceName.empty()) return ReachabilityStatus::kNotReachable;
  // "wwan0" begins with "ww" and is cellular; "wlan0" and "eth0" match no prefix and count as
  // local.
  for (std::string_view prefix : {"ww", "rmnet", "ccmni", "pdp_ip"}) {
    if (StartsWith(interfaceName, prefix)) return ReachabilityStatus::kCellular;
  }
  return ReachabilityStatus::kLocalNetwork;
}

std::shared_ptr<ReachabilityProvider> ReachabilityProvider::Current() {
  std::lock_guard lock(g_currentMutex);
  if (!g_current) g_current = std::make_shared<SystemReachability>();
  return g_current;
}

std::shared_ptr<ReachabilityProvider> ReachabilityProvider::SetCurrent(std::shared_ptr<ReachabilityProvider> provider) {
  std::lock_guard lock(g_currentMutex);
  // Handing the old provider to the caller keeps its destructor from running under the lock. It is
  // null when none had been made yet.
  std::shared_ptr<ReachabilityProvider> previous = std::move(g_current);
  g_current = std::move(provider);
  return previous;
}

// --- SystemReachability ---------------------------------------------------------------------

SystemReachability::~SystemReachability() { CloseNotifier(); }

std::string SystemReachability::OutgoingInterface(const std::string& host, double lookUpSeconds) {
  if (host.empty()) return DefaultRouteInterface();
  // The discard port: the connected datagram socket below sends nothing.
  const LookUpAnswer answer = LookUp(host, AF_UNSPEC, SOCK_DGRAM, 9, lookUpSeconds);
  std::string found;
  // Addresses are tried in order until one yields an interface, so an IPv6 address without a route
  // does not hide a usable IPv4 one.
  for (const LookedUpAddress& entry : answer.addresses) {
    if (!found.empty()) break;
    const int fd = socket(entry.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // Connecting a datagram socket makes the kernel choose a route and a source address, which
    // getsockname then reads back; without a route it fails and the next address is tried.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&entry.address), entry.length) == 0) {
      sockaddr_storage local{};
      socklen_t length = sizeof local;
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (local.ss_family == AF_INET) {
          inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text);
        } else if (local.ss_family == AF_INET6) {
          inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text);
        }
        if (auto name = InterfaceForAddress(text)) found = *name;
      }
    }
    close(fd);
  }
  return found;
}

ReachabilityStatus SystemReachability::StatusForHost(const std::string& host) {
  return ClassifyInterface(OutgoingInterface(host, lookUpSeconds_));
}

ReachabilityProvider::ObserverId SystemReachability::AddObserver(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const ObserverId id = nextId_++;
  observers_[id] = std::move(fn);
  // A failed opening leaves the descriptor at -1: the observer stays registered, and the next
  // AddObserver tries again.
  if (netlinkFd_ < 0) OpenNotifier();
  return id;
}

void SystemReachability::RemoveObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
  if (observers_.empty()) CloseNotifier();
}

// Runs with mutex_ held by AddObserver. The members are set only once the socket is bound, so a
// failure leaves the notifier closed.
void SystemReachability::OpenNotifier() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    Log::Warningf("reachability", "no route notifier (%s)", std::strerror(errno));
    return;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Log::Warningf("reachability", "route notifier not bound (%s)", std::strerror(errno));
    close(fd);
    return;
  }
  netlinkFd_ = fd;
  watchLoop_ = &RunLoop::Main();
  watch_ = watchLoop_->AddWatch(fd, RunLoop::kRead, [this](unsigned) { OnNetlinkReadable(); });
}

void SystemReachability::CloseNotifier() {
  if (netlinkFd_ < 0) return;
  // The watch goes before the descriptor is closed, since the system may give the same number to
  // another file at once.
  if (watchLoop_ != nullptr) watchLoop_->RemoveWatch(watch_);
  close(netlinkFd_);
  netlinkFd_ = -1;
  watch_ = 0;
  watchLoop_ = nullptr;
}

void SystemReachability::OnNetlinkReadable() {
  char buffer[8192];
  bool changed = false;
  // Reads until the non-blocking socket has nothing more. The messages' content is ignored: three
  // waiting messages lead to one round of calls.
  for (;;) {
    const ssize_t n = recv(netlinkFd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    changed = true;
  }
  if (!changed) return;
  std::vector<std::function<void()>> toCall;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, fn] : observers_) toCall.push_back(fn);
  }
  for (auto& fn : toCall) fn();
}

// --- FakeReachability -----------------------------------------------------------------------

ReachabilityStatus FakeReachability::StatusForHost(const std::string& host) {
  std::lock_guard lock(mutex_);
  // Logged before the answer is chosen, so hosts that get the default are recorded too.
  queries_.push_back(host);
  auto it = hosts_.find(host);
  return it != hosts_.end() ? it->second : default_;
}

ReachabilityProvider::ObserverId FakeReachability::AddObserver(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const ObserverId id = nextId_++;
  observers_[id] = std::move(fn);
  return id;
}

void FakeReachability::RemoveObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  observers_.erase(id);
}

void FakeReachability::SetDefault(ReachabilityStatus status) {
  std::lock_guard lock(mutex_);
  default_ = status;
}

void FakeReachability::SetStatus(const std::string& host, ReachabilityStatus status) {
  std::lock_guard lock(mutex_);
  hosts_[host] = status;
}

// Runs the observers on the calling thread, before returning; changing a status alone notifies
// nobody.
void FakeReachability::NotifyChanged() {
  std::vector<std::function<void()>> toCall;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, fn] : observers_) toCall.push_back(fn);
  }
  for (auto& fn : toCall) fn();
}

std::vector<std::string> FakeReachability::Queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

}  // namespace host::net
