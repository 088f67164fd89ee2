/*
 * Answers reachability queries for one host and passes changes on to a callback. The constructor
 * turns the address into text, scheduling registers an observer with the current provider, and
 * each notification asks for the status afresh and converts it to flags.
 */
#include "net/Reachability.h"

#include <arpa/inet.h>

namespace TovanNet {

Reachability::Reachability(const NetworkAddress& address) {
  unsigned int value = address;
  if (value != 0) {
    sockaddr_in socketAddress = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &socketAddress.sin_addr, text, sizeof(text));
    host_ = text;
  }
}

Reachability::~Reachability() {
  if (provider_ && observer_ != 0) provider_->RemoveObserver(observer_);
}

bool Reachability::scheduleWithCallback(Callback callback) {
  if (callback == nullptr) return false;
  // The id belongs to the provider that issued it, so it is removed before provider_ is replaced.
  if (provider_ && observer_ != 0) provider_->RemoveObserver(observer_);
  provider_ = host::net::ReachabilityProvider::Current();
  if (!provider_) return false;
  callback_ = callback;
  // The observer holds a bare this, so the destructor must remove it.
  observer_ = provider_->AddObserver([this] {
    if (callback_ != nullptr) callback_(this, getReachabilityFlags());
  });
  return observer_ != 0;
}

uint32_t Reachability::getReachabilityFlags() const {
  auto provider = provider_ ? provider_ : host::net::ReachabilityProvider::Current();
  if (!provider) return 0;
  switch (provider->StatusForHost(host_)) {
    case host::net::ReachabilityStatus::kNotReachable:
      return 0;
    case host::net::ReachabilityStatus::kLocalNetwork:
      return REACHABILITY_REACHABLE;
    case host::net::ReachabilityStatus::kCellular:
      return REACHABILITY_REACHABLE | REACHABILITY_CELLULAR;
  }
  return 0;
}

}  // namespace TovanNet
