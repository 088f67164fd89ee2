// Reachability: whether a host can be reached now, and through what kind of interface, plus
// notice when the machine's links, addresses or routes change. The process-wide provider is
// injectable: the program uses SystemReachability, tests install FakeReachability. Used by the
// two-player session, the clients' network status and the chat transport. Stands on
// Interfaces and RunLoop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/core/RunLoop.h"

namespace host::net {

// The numbers are what callers store and compare: 0 none, 1 a local network (wired or
// wireless), 2 a cellular interface.
enum class ReachabilityStatus : int { kNotReachable = 0, kLocalNetwork = 1, kCellular = 2 };

// The status of a route leaving through the named interface: cellular for the names mobile
// modems take ("ww...", "rmnet...", "ccmni...", "pdp_ip..."), local otherwise, none for "".
ReachabilityStatus ClassifyInterface(std::string_view interfaceName);

class ReachabilityProvider {
 public:
  using ObserverId = uint64_t;
  virtual ~ReachabilityProvider() = default;

  // How host (a name or a numeric address) is reached now; "" asks for the default route.
  virtual ReachabilityStatus StatusForHost(const std::string& host) = 0;
  // fn runs on the main run loop after each change of the network; returns its id.
  virtual ObserverId AddObserver(std::function<void()> fn) = 0;
  virtual void RemoveObserver(ObserverId id) = 0;

  // The process-wide provider (a SystemReachability until one is installed).
  static std::shared_ptr<ReachabilityProvider> Current();
  // Installs provider process-wide and returns the previous one; null restores the system's.
  // Only start-up and tests call this.
  static std::shared_ptr<ReachabilityProvider> SetCurrent(std::shared_ptr<ReachabilityProvider> provider);
};

// The machine's own answer: the host is resolved, a datagram socket is connected to it (which
// sends nothing) and the interface holding the chosen source address is classified. A name not
// answered within kLookUpSeconds (or while the program ends) is not reachable now; its look-up
// is left to finish by itself (NameLookUp.h), so a check never holds its caller longer. Changes
// come from a route netlink socket watched on the main run loop while anyone observes.
class SystemReachability : public ReachabilityProvider {
 public:
  static constexpr double kLookUpSeconds = 2.0;

  // `lookUpSeconds`: how long a name is waited for (tests wait longer, to see the end cut it).
  explicit SystemReachability(double lookUpSeconds = kLookUpSeconds) : lookUpSeconds_(lookUpSeconds) {}
  ~SystemReachability() override;
  ReachabilityStatus StatusForHost(const std::string& host) override;
  ObserverId AddObserver(std::function<void()> fn) override;
  void RemoveObserver(ObserverId id) override;

  // The interface a datagram to host would leave by; empty when host cannot be resolved (within
  // `lookUpSeconds`) or has no route.
  static std::string OutgoingInterface(const std::string& host, double lookUpSeconds = kLookUpSeconds);

 private:
  void OpenNotifier();
  void CloseNotifier();
  void OnNetlinkReadable();

  const double lookUpSeconds_;
  std::mutex mutex_;
  std::map<ObserverId, std::function<void()>> observers_;
  ObserverId nextId_ = 1;
  int netlinkFd_ = -1;
  RunLoop::WatchId watch_ = 0;
  RunLoop* watchLoop_ = nullptr;
};

// Scripted reachability for tests: a status per host and a default, changed by the test, which
// then calls NotifyChanged() to run the observers at once.
class FakeReachability : public ReachabilityProvider {
 public:
  explicit FakeReachability(ReachabilityStatus defaultStatus = ReachabilityStatus::kLocalNetwork)
      : default_(defaultStatus) {}
  ReachabilityStatus StatusForHost(const std::string& host) override;
  ObserverId AddObserver(std::function<void()> fn) override;
  void RemoveObserver(ObserverId id) override;

  void SetDefault(ReachabilityStatus status);
  void SetStatus(const std::string& host, ReachabilityStatus status);
  void NotifyChanged();
  // Hosts asked about, in order.
  std::vector<std::string> Queries() const;

 private:
  mutable std::mutex mutex_;
  ReachabilityStatus default_;
  std::map<std::string, ReachabilityStatus> hosts_;
  std::map<ObserverId, std::function<void()>> observers_;
  std::vector<std::string> queries_;
  ObserverId nextId_ = 1;
};

}  // namespace host::net
