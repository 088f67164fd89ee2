#include "host/net/UrlCache.h"

#include <cctype>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

namespace host::net {

namespace {

std::mutex gSharedCacheMutex;
std::shared_ptr<UrlCache> gSharedCache;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The number after "max-age=" in a lower-case Cache-Control value; nullopt when absent or
// malformed.
std::optional<long long> MaxAge(const std::string& cacheControl) {
  // "public, max-age=60" gives 60, and spaces around "=" are allowed; a quoted number gives
  // nullopt.
  size_t at = cacheControl.find("max-age");
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + 7;
  while (i < cacheControl.size() && cacheControl[i] == ' ') ++i;
  if (i >= cacheControl.size() || cacheControl[i] != '=') return std::nullopt;
  ++i;
  while (i < cacheControl.size() && cacheControl[i] == ' ') ++i;
  if (i >= cacheControl.size() || !std::isdigit(static_cast<unsigned char>(cacheControl[i]))) {
    return std::nullopt;
  }
  long long seconds = 0;
  for (; i < cacheControl.size() && std::isdigit(static_cast<unsigned char>(cacheControl[i])); ++i) {
    // Digits past this bound are consumed but ignored, so a very long number cannot overflow.
    if (seconds < 1000000000000LL) seconds = seconds * 10 + (cacheControl[i] - '0');
  }
  return seconds;
}

// An HTTP date in the RFC 1123 form ("Sun, 06 Nov 1994 08:49:37 GMT"), in seconds since 1970.
std::optional<double> ParseHttpDate(const std::string& text) {
  struct tm parts {};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  if (end == nullptr) return std::nullopt;
  // timegm reads the fields as UTC, where mktime would apply the local zone.
  return static_cast<double>(timegm(&parts));
}

}  // namespace

bool CachedResponse::IsFresh(double nowSeconds) const {
  double age = nowSeconds - storedAtSeconds;
  if (auto field = response.headers.Get("Cache-Control")) {
    std::string cacheControl = LowerCase(*field);
    if (cacheControl.find("no-cache") != std::string::npos ||
        cacheControl.find("no-store") != std::string::npos) {
      return false;
    }
    // Stored at 1000 with max-age=60, a response is fresh at 1059 and stale at 1060. A malformed
    // max-age falls through to the fields below.
    if (auto maxAge = MaxAge(cacheControl)) return age < static_cast<double>(*maxAge);
  }
  if (auto pragma = response.headers.Get("Pragma"); pragma && LowerCase(*pragma) == "no-cache") return false;
  if (auto expires = response.headers.Get("Expires")) {
    auto when = ParseHttpDate(*expires);
    return when && nowSeconds < *when;  // an unreadable date means already expired
  }
  return true;
}

std::string UrlCache::KeyForRequest(const HttpRequest& request) {
  // "/a?b=1#top" becomes "/a?b=1"; without a "#", find gives npos and the whole URL is kept.
  return request.url.substr(0, request.url.find('#'));
}

void SetSharedUrlCache(std::shared_ptr<UrlCache> cache) {
  std::lock_guard<std::mutex> lock(gSharedCacheMutex);
  gSharedCache = std::move(cache);
}

// The returned pointer shares ownership, so a cache replaced meanwhile stays alive for its caller.
std::shared_ptr<UrlCache> SharedUrlCache() {
  std::lock_guard<std::mutex> lock(gSharedCacheMutex);
  return gSharedCache;
}

}  // namespace host::net
