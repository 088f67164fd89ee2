// MemoryUrlCache: a UrlCache that keeps responses in memory under a byte budget, evicting the
// least recently used entries first. The default process-wide cache and the one tests
// install. Thread-safe. Stands on UrlCache.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/core/KeyedHash.h"
#include "host/net/UrlCache.h"

namespace host::net {

class MemoryUrlCache : public UrlCache {
 public:
  explicit MemoryUrlCache(size_t capacityBytes);

  std::shared_ptr<const CachedResponse> CachedResponseForRequest(const HttpRequest& request) override;
  // Keeps the response unless its storage policy forbids it, the request's policy is
  // kReloadIgnoringLocalAndRemoteCacheData, or it alone is larger than the capacity.
  void StoreCachedResponse(std::shared_ptr<const CachedResponse> response,
                           const HttpRequest& request) override;
  void RemoveCachedResponseForRequest(const HttpRequest& request) override;
  void RemoveAllCachedResponses() override;

  size_t capacity() const { return capacity_; }
  size_t currentUsage() const;
  size_t entryCount() const;

  // Bytes an entry is charged: body, header fields and URL.
  static size_t CostOf(const CachedResponse& response);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const CachedResponse> response;
    size_t cost;
  };
  void EraseLocked(std::list<Entry>::iterator it);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> lru_;  // most recently used first
  // By URL, which servers choose: under the keyed hash.
  std::unordered_map<std::string, std::list<Entry>::iterator, KeyedHash> index_;
  size_t usage_ = 0;
};

}  // namespace host::net
