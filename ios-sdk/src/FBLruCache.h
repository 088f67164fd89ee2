// FBLruCache: a thread-safe in-memory cache with a count limit and a total-cost limit that
// evicts the least recently used entries first and tells an eviction callback about every
// entry it evicts or has removed (outside its lock). The disk cache keeps bodies by URL and
// index entries by key in it; the keys come from servers, so the index is under the host's keyed
// hash. Stands on the standard library and that hash.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/KeyedHash.h"

namespace fbsdk {

template <class Key, class Value>
class FBLruCache {
 public:
  using EvictionCallback = std::function<void(const Key&, const Value&)>;

  void setEvictionCallback(EvictionCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
  }
  // 0: no limit.
  void setCountLimit(size_t limit) {
    Apply([&] { countLimit_ = limit; });
  }
  size_t countLimit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLimit_;
  }
  void setTotalCostLimit(size_t limit) {
    Apply([&] { costLimit_ = limit; });
  }
  size_t totalCostLimit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return costLimit_;
  }

  std::optional<Value> get(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  void set(const Key& key, Value value, size_t cost = 0) {
    std::vector<std::pair<Key, Value>> evicted;
    EvictionCallback callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = index_.find(key);
      if (it != index_.end()) {
        // A replaced value is not an eviction: its successor takes its place.
        totalCost_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
      }
      order_.push_front(Node{key, std::move(value), cost});
      index_[key] = order_.begin();
      totalCost_ += cost;
      TrimLocked(evicted);
      callback = callback_;
    }
    Notify(callback, evicted);
  }

  void remove(const Key& key) {
    std::vector<std::pair<Key, Value>> evicted;
    EvictionCallback callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = index_.find(key);
      if (it == index_.end()) return;
      totalCost_ -= it->second->cost;
      evicted.emplace_back(it->second->key, it->second->value);
      order_.erase(it->second);
      index_.erase(it);
      callback = callback_;
    }
    Notify(callback, evicted);
  }

  void removeAll() {
    std::vector<std::pair<Key, Value>> evicted;
    EvictionCallback callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Node& n : order_) evicted.emplace_back(n.key, n.value);
      order_.clear();
      index_.clear();
      totalCost_ = 0;
      callback = callback_;
    }
    Notify(callback, evicted);
  }

  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index_.size();
  }
  size_t totalCost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalCost_;
  }

 private:
  struct Node {
    Key key;
    Value value;
    size_t cost;
  };

  template <class F>
  void Apply(F change) {
    std::vector<std::pair<Key, Value>> evicted;
    EvictionCallback callback;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
      TrimLocked(evicted);
      callback = callback_;
    }
    Notify(callback, evicted);
  }

  void TrimLocked(std::vector<std::pair<Key, Value>>& evicted) {
    while (!order_.empty() &&
           ((countLimit_ && index_.size() > countLimit_) || (costLimit_ && totalCost_ > costLimit_))) {
      Node& last = order_.back();
      totalCost_ -= last.cost;
      evicted.emplace_back(last.key, last.value);
      index_.erase(last.key);
      order_.pop_back();
    }
  }

  static void Notify(const EvictionCallback& callback, const std::vector<std::pair<Key, Value>>& evicted) {
    if (!callback) return;
    for (const auto& [k, v] : evicted) callback(k, v);
  }

  mutable std::mutex mutex_;
  std::list<Node> order_;
  std::unordered_map<Key, typename std::list<Node>::iterator, host::KeyedHash> index_;
  size_t countLimit_ = 0;
  size_t costLimit_ = 0;
  size_t totalCost_ = 0;
  EvictionCallback callback_;
};

}  // namespace fbsdk
