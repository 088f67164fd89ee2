// HttpRequest: what one HTTP exchange asks for (method, URL, header fields, body, idle
// time-out and overall deadline, cache policy, redirect handling, the most body it takes and the
// addresses it may reach). Built by every caller of HttpClient and handed to the URL cache. Stands on
// HttpHeaders, UrlRule and host::Bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/Value.h"
#include "host/net/HttpHeaders.h"
#include "host/net/UrlRule.h"

namespace host::net {

// How a request uses the process-wide URL cache; the numbers are the ones cache
// implementations persist and compare against.
enum class CachePolicy : int {
  // Use a cached response while it is fresh by its own header fields, else load.
  kUseProtocolCachePolicy = 0,
  // Always load; the response may still be stored.
  kReloadIgnoringLocalCacheData = 1,
  // Use any cached response, however old; load only when there is none.
  kReturnCacheDataElseLoad = 2,
  // Use any cached response; fail when there is none, never load.
  kReturnCacheDataDontLoad = 3,
  // Always load and never store.
  kReloadIgnoringLocalAndRemoteCacheData = 4,
  // Treated as kReloadIgnoringLocalCacheData (no conditional revalidation).
  kReloadRevalidatingCacheData = 5,
};

struct HttpRequest {
  static constexpr double kDefaultTimeoutSeconds = 60.0;
  // The overall deadline of a request whose caller names none: the default body limit still
  // arrives at some 55 KB/s, and the longest idle time-out a caller of this program sets (three
  // minutes) fits in it.
  static constexpr double kDefaultDeadlineSeconds = 300.0;
  // The body limit of a request whose caller names none: more than any reply of a service
  // this program speaks to, far less than the memory a hostile server could make it take.
  static constexpr uint64_t kDefaultMaxBodyBytes = 16u * 1024 * 1024;

  HttpRequest() = default;
  explicit HttpRequest(std::string url_, std::string method_ = "GET")
      : method(std::move(method_)), url(std::move(url_)) {}

  std::string method = "GET";  // sent in upper case as given
  std::string url;             // absolute http:// or https:// URL
  HttpHeaders headers;
  Bytes body;
  // Seconds the exchange may go without any progress (connecting, head or body bytes) before
  // it fails with kHttpErrorTimedOut, measured on the client's loop clock. Zero, negative or
  // NaN means kDefaultTimeoutSeconds.
  double timeoutSeconds = kDefaultTimeoutSeconds;
  // Seconds the whole exchange (every redirect hop included) may take from its start, however
  // steadily bytes arrive, before it fails with kHttpErrorTimedOut; a server that trickles a
  // byte now and then keeps the idle time-out quiet, never this. Measured on the client's loop
  // clock. Zero, negative, infinite or NaN means the default: kDefaultDeadlineSeconds, or the
  // idle time-out when that is longer, so a caller's own time-out is never cut short.
  double deadlineSeconds = 0.0;
  CachePolicy cachePolicy = CachePolicy::kUseProtocolCachePolicy;
  // Redirect responses (301, 302, 303, 307, 308 with a Location) are followed, each one first
  // offered to the delegate, up to maxRedirects hops; off: the redirect response is final.
  // Whatever urlRule allows, a hop to another origin (scheme, host or port) carries no body and
  // no credential field (Authorization, Proxy-Authorization, Cookie and credentialHeaders): a
  // 307 or 308 that would resend a body there fails with kHttpErrorUrlRefused, and the other
  // redirects reach it as a bare GET.
  bool followRedirects = true;
  int maxRedirects = 10;
  // The most body bytes the exchange takes (of each hop). A Content-Length above it, or the
  // first byte past it, ends the exchange with kHttpErrorBodyTooLarge; what arrived before
  // is delivered, never more than the limit.
  uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
  // The addresses the exchange may reach: checked on this URL and on every redirect hop
  // (whatever a delegate does to the next hop's request); a refused one ends the exchange
  // with kHttpErrorUrlRefused.
  UrlRule urlRule = UrlRule::Any();
  // Further header fields that hold a credential (an API key, a signature), by name: like
  // Authorization, they never follow a redirect to another origin.
  std::vector<std::string> credentialHeaders;
  // An exchange the program's end waits for within its own time (the analytics agent's reports,
  // its session's end among them): it makes its connection even once the program is ending.
  // Any other exchange started, or not connected yet, by then fails with kHttpErrorProgramEnding.
  bool connectsWhileEnding = false;

  void SetBody(std::string_view text) { body.assign(text.begin(), text.end()); }
  // timeoutSeconds in milliseconds, with the default in place of unusable values.
  double EffectiveTimeoutMs() const {
    return (timeoutSeconds > 0.0 ? timeoutSeconds : kDefaultTimeoutSeconds) * 1000.0;
  }
  // deadlineSeconds in milliseconds, with the default in place of unusable values.
  double EffectiveDeadlineMs() const {
    if (deadlineSeconds > 0.0 && std::isfinite(deadlineSeconds)) return deadlineSeconds * 1000.0;
    return std::max(kDefaultDeadlineSeconds * 1000.0, EffectiveTimeoutMs());
  }
};

}  // namespace host::net
