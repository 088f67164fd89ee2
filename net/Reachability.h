// Reachability: whether the network (or one address) can be reached, as flags, with a callback
// on every change. The chat manager follows general reachability with one. Stands on
// host::net::ReachabilityProvider (injectable; tests install a fake) and NetworkAddress.
#pragma once

#include <cstdint>
#include <string>

#include "host/net/Reachability.h"
#include "net/NetworkAddress.h"

namespace TovanNet {

// Reachability flags handed to callbacks: reachable at all, and reached over a cellular link.
enum eReachabilityFlags : uint32_t {
  REACHABILITY_REACHABLE = 1u << 1,
  REACHABILITY_CELLULAR = 1u << 18,
};

class Reachability {
 public:
  using Callback = void (*)(Reachability* reachability, uint32_t flags);

  // The observer for address; the all-zero address asks about the network in general.
  explicit Reachability(const NetworkAddress& address);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // Replaces any earlier callback; false for a null callback.
  bool scheduleWithCallback(Callback callback);
  uint32_t getReachabilityFlags() const;

 private:
  std::string host_;  // "" for the default route
  Callback callback_ = nullptr;
  host::net::ReachabilityProvider::ObserverId observer_ = 0;
  std::shared_ptr<host::net::ReachabilityProvider> provider_;
};

}  // namespace TovanNet
