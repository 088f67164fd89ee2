// UrlCache: the process-wide HTTP response cache hook. HttpClient asks the shared cache for a
// stored response before it loads a request whose cache policy allows it, and offers it every
// successful GET response it loads. MemoryUrlCache is the built-in implementation; the ad
// client installs its own disk-backed one. Stands on HttpRequest and HttpResponse.
#pragma once

#include <memory>

#include "host/core/Value.h"
#include "host/net/HttpRequest.h"
#include "host/net/HttpResponse.h"

namespace host::net {

enum class CacheStoragePolicy : int { kAllowed = 0, kAllowedInMemoryOnly = 1, kNotAllowed = 2 };

struct CachedResponse {
  HttpResponse response;
  Bytes data;
  ValueDictionary userInfo;
  CacheStoragePolicy storagePolicy = CacheStoragePolicy::kAllowed;
  double storedAtSeconds = 0;  // wall-clock time of the store, seconds since 1970

  // Whether the response may still be used without loading it again, judged by its own
  // "Cache-Control" (no-cache, no-store, max-age) and "Expires" fields against the time of the
  // store; a response without any of them stays fresh.
  bool IsFresh(double nowSeconds) const;
};

class UrlCache {
 public:
  virtual ~UrlCache() = default;
  // The stored response for the request's URL, or null.
  virtual std::shared_ptr<const CachedResponse> CachedResponseForRequest(const HttpRequest& request) = 0;
  // Offers a response loaded for the request; the cache may keep it or not.
  virtual void StoreCachedResponse(std::shared_ptr<const CachedResponse> response,
                                   const HttpRequest& request) = 0;
  virtual void RemoveCachedResponseForRequest(const HttpRequest& request) = 0;
  virtual void RemoveAllCachedResponses() = 0;

  // The URL a cache files a request under: the request URL without its fragment.
  static std::string KeyForRequest(const HttpRequest& request);
};

// The process-wide cache every HttpClient consults (null: none). Thread-safe.
void SetSharedUrlCache(std::shared_ptr<UrlCache> cache);
std::shared_ptr<UrlCache> SharedUrlCache();

}  // namespace host::net
