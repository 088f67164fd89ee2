// NameLookUp: the answer slot a look-up's thread shares with its caller; every wait ends with the
// program (host/core/Ending.h).
#include "host/net/NameLookUp.h"

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "host/core/Ending.h"
#include "host/core/Threads.h"

namespace host::net {

namespace {

// The longest a caller is ever kept waiting for a name, whatever it asks.
constexpr double kLongestWaitSeconds = 3600.0;
// How often a wait looks whether the program is ending (a signal handler cannot wake it).
constexpr std::chrono::duration<double, std::milli> kEndingLook{kEndingLookMs};

std::atomic<NameResolver> gResolver{nullptr};
std::atomic<int> gUnderWay{0};

// What a look-up's thread and its caller share; the last of them frees it.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  LookUpAnswer answer;
};

// The answer of a finished getaddrinfo call, each address carrying `port`; frees the list.
LookUpAnswer Collect(int error, addrinfo* list, uint16_t port) {
  LookUpAnswer answer;
  answer.error = error;
  if (error != 0) return answer;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    LookedUpAddress address;
    std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    address.family = entry->ai_family;
    if (address.family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&address.address)->sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&address.address)->sin6_port = htons(port);
    }
    answer.addresses.push_back(address);
  }
  if (list != nullptr) freeaddrinfo(list);
  if (answer.addresses.empty()) answer.error = EAI_NONAME;
  return answer;
}

addrinfo Hints(int family, int socktype, int flags) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype;
  hints.ai_flags = flags;
  return hints;
}

}  // namespace

LookUpAnswer LookUp(const std::string& host, int family, int socktype, uint16_t port, double waitSeconds) {
  LookUpAnswer none;
  none.error = EAI_NONAME;
  if (host.empty() || host.find('\0') != std::string::npos) return none;
  // A numeric address needs no look-up.
  {
    const addrinfo hints = Hints(family, socktype, AI_NUMERICHOST);
    addrinfo* list = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (error != EAI_NONAME) return Collect(error, list, port);
  }
  LookUpAnswer gaveUp;
  gaveUp.error = EAI_AGAIN;
  if (IsEnding()) return gaveUp;
  if (gUnderWay.fetch_add(1) >= kMaxLookUpsUnderWay) {
    gUnderWay.fetch_sub(1);
    return gaveUp;
  }
  auto slot = std::make_shared<Slot>();
  const NameResolver resolver = gResolver.load();
  try {
    host::StartThread([slot, name = host, family, socktype, port, resolver] {
      const addrinfo hints = Hints(family, socktype, 0);
      addrinfo* list = nullptr;
      const int error = resolver != nullptr ? resolver(name.c_str(), nullptr, &hints, &list)
                                            : getaddrinfo(name.c_str(), nullptr, &hints, &list);
      LookUpAnswer answer = Collect(error, list, port);
      gUnderWay.fetch_sub(1);
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->answer = std::move(answer);
      slot->done = true;
      slot->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    gUnderWay.fetch_sub(1);
    gaveUp.error = EAI_MEMORY;
    return gaveUp;
  }
  using Steady = std::chrono::steady_clock;
  const double bounded = std::clamp(waitSeconds, 0.0, kLongestWaitSeconds);
  const auto deadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(bounded));
  std::unique_lock<std::mutex> lock(slot->mu);
  while (!slot->done && Steady::now() < deadline) {
    slot->cv.wait_for(lock, kEndingLook);
    if (slot->done) break;
    // The program's look may pump a window: never with the slot held.
    lock.unlock();
    const bool ending = LookForEnding();
    lock.lock();
    if (ending) break;
  }
  return slot->done ? slot->answer : gaveUp;
}

int LookUpsUnderWay() {
  return gUnderWay.load();
}

void SetNameResolverForTesting(NameResolver resolver) {
  gResolver.store(resolver);
}

}  // namespace host::net
