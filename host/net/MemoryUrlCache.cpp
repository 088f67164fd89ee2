/*
 * Holds responses in a list ordered from most to least recently used, with an index from request
 * key to list position. A hit moves its entry to the front, and storing evicts from the back until
 * the new entry fits. The list, the index and the usage total change together under one mutex, so
 * usage_ stays the sum of the entries' costs.
 */
#include "host/net/MemoryUrlCache.h"

namespace host::net {

MemoryUrlCache::MemoryUrlCache(size_t capacityBytes) : capacity_(capacityBytes) {}

// Counts text and body bytes only, not container overhead: a 1000-byte body, a 30-byte URL and the
// field "Age: 5" cost 1000 + 30 + 3 + 1 = 1034.
size_t MemoryUrlCache::CostOf(const CachedResponse& response) {
  size_t cost = response.data.size() + response.response.url.size();
  for (const auto& [name, value] : response.response.headers) cost += name.size() + value.size();
  return cost;
}

std::shared_ptr<const CachedResponse> MemoryUrlCache::CachedResponseForRequest(const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = index_.find(KeyForRequest(request));
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node without invalidating iterators, so the index needs no update.
  lru_.splice(lru_.begin(), lru_, found->second);
  return found->second->response;
}

void MemoryUrlCache::StoreCachedResponse(std::shared_ptr<const CachedResponse> response,
                                         const HttpRequest& request) {
  if (!response || response->storagePolicy == CacheStoragePolicy::kNotAllowed ||
      request.cachePolicy == CachePolicy::kReloadIgnoringLocalAndRemoteCacheData) {
    return;
  }
  size_t cost = CostOf(*response);
  std::string key = KeyForRequest(request);
  std::lock_guard<std::mutex> lock(mutex_);
  // The old entry goes before the size check, so a response too large to store still removes the
  // one it replaces.
  if (auto found = index_.find(key); found != index_.end()) EraseLocked(found->second);
  if (cost > capacity_) return;
  while (usage_ + cost > capacity_ && !lru_.empty()) EraseLocked(std::prev(lru_.end()));
  lru_.push_front(Entry{key, std::move(response), cost});
  index_[key] = lru_.begin();
  usage_ += cost;
}

void MemoryUrlCache::RemoveCachedResponseForRequest(const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = index_.find(KeyForRequest(request));
  if (found != index_.end()) EraseLocked(found->second);
}

void MemoryUrlCache::RemoveAllCachedResponses() {
  std::lock_guard<std::mutex> lock(mutex_);
  lru_.clear();
  index_.clear();
  usage_ = 0;
}

size_t MemoryUrlCache::currentUsage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return usage_;
}

size_t MemoryUrlCache::entryCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lru_.size();
}

// The caller must hold mutex_. The key lives inside the list node, so the index entry has to be
// erased before the node.
void MemoryUrlCache::EraseLocked(std::list<Entry>::iterator it) {
  usage_ -= it->cost;
  index_.erase(it->key);
  lru_.erase(it);
}

}  // namespace host::net
