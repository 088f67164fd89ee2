// NameLookUp: name look-ups that nobody has to wait out. A numeric address is answered at once;
// a name is looked up on a thread of its own, which holds only its copy of the question and the
// slot of its answer and frees them itself, so its caller waits at most its own bound, and not
// at all once the program has begun to end: a look-up left behind finishes by itself, touching
// nothing else, and no thread is ever joined on one. At most kMaxLookUpsUnderWay names are looked
// up at once. Used by reachability, the TCP streams and
// the two-player session's server address. Stands on getaddrinfo and host/core's threads.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host::net {

// The most look-ups of names under way at once: while the name servers hang, every check would
// otherwise leave one more thread behind; past it a name fails at once (EAI_AGAIN).
inline constexpr int kMaxLookUpsUnderWay = 16;

struct LookedUpAddress {
  sockaddr_storage address{};  // with the port asked for
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

struct LookUpAnswer {
  // 0, or getaddrinfo's EAI_* code; EAI_AGAIN when the wait ended before the answer came.
  int error = 0;
  std::vector<LookedUpAddress> addresses;
  bool ok() const { return error == 0 && !addresses.empty(); }
};

// Looks up `host` (a name or a numeric address) for `family` (AF_INET, AF_INET6 or AF_UNSPEC)
// and `socktype`, each address carrying `port`. A name's answer is waited for at most
// `waitSeconds`, and not once the program is ending (the host's end mark, host/core/Ending.h): the
// wait then ends at once (EAI_AGAIN), a name asked later fails at once, and the look-up under way
// is left to finish by itself. The wait makes the program's look for its end (LookForEnding)
// every kEndingLookMs, so that an end only the waiting thread can see (the window's close) ends
// it too. Any thread.
LookUpAnswer LookUp(const std::string& host, int family, int socktype, uint16_t port, double waitSeconds);

// Look-ups of names under way now (those left behind included).
int LookUpsUnderWay();

// Tests: the function names are looked up with (getaddrinfo's signature; its answers are freed
// with freeaddrinfo; null: getaddrinfo).
using NameResolver = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** res);
void SetNameResolverForTesting(NameResolver resolver);

}  // namespace host::net
