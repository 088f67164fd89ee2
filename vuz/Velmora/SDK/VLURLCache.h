// VLURLCache: the process-wide HTTP response cache the open request installs. It keeps
// responses in a memory cache (host::net::MemoryUrlCache) and, on systems whose major version is
// below 5, in a disk store of its own: "cacheInfo.plist" (usage, last access and size per key)
// plus one archive per response named "V3_" + MD5 of the URL, kept under a byte budget by
// evicting the least recently used entries. Disk writes, balancing and index saves run on one
// serial queue; a 5-second maintenance timer on the main run loop queues them. An index that
// cannot be read now (no descriptor, no permission) leaves the disk store as it is for the run:
// responses are kept in memory only, and the line saying so names the file. A damaged index (not
// the property list its writer writes) is set aside whole with one line, and the entry files in
// the folder are counted afresh from the files themselves. On this host the
// system version is the Linux release, so the cache runs disabled and forwards to the memory
// cache; tests inject a lower version. Stands on host/core and host/net.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/SerialQueue.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"

// The archivable wrapper of one cached response.
class VLCachedURLResponse {
 public:
  explicit VLCachedURLResponse(host::net::CachedResponse response) : response_(std::move(response)) {}
  static VLCachedURLResponse cachedURLResponseWithCachedResponse(const host::net::CachedResponse& response) {
    return VLCachedURLResponse(response);
  }
  const host::net::CachedResponse& response() const { return response_; }
  // The archive (host::Archive) of the wrapper; Decode refuses anything of another shape.
  host::Bytes Encode() const;
  static std::optional<VLCachedURLResponse> Decode(const host::Bytes& archive);

 private:
  host::net::CachedResponse response_;
};

class VLURLCache : public host::net::UrlCache, public std::enable_shared_from_this<VLURLCache> {
 public:
  static constexpr const char* kVLURLCacheVersion = "V3";
  static constexpr const char* kVLURLCacheInfoFileName = "cacheInfo.plist";
  static constexpr const char* kVLURLCacheInfoDiskUsageKey = "diskUsage";
  static constexpr const char* kVLURLCacheInfoAccessesKey = "accesses";
  static constexpr const char* kVLURLCacheInfoSizesKey = "sizes";
  static constexpr double kVLURLCacheInfoDefaultMinCacheInterval = 300.0;
  static constexpr double kMaintenanceIntervalMs = 5000.0;
  // The most an entry's file holds, written or read: a larger response stays in memory only. Above
  // the whole disk budget the program gives the cache (10 MiB), which no stored body reaches.
  static constexpr size_t kMaxEntryFileBytes = 16u << 20;
  // The most the index holds, written or read: its file's bytes, and its entries, each a key with
  // its date and a key with its size (four values of the property list, beside seven of its
  // frame), so that every index written reads back. Storing one more entry first removes the
  // entry used longest ago.
  static constexpr size_t kMaxIndexFileBytes = 16u << 20;
  static constexpr size_t kMaxEntries = (host::PropertyList::kMaxValues - 7) / 4;

  // systemVersion: the device's system version (host::Device's when not given).
  VLURLCache(size_t memoryCapacity, size_t diskCapacity, std::string diskPath,
             std::optional<std::string> systemVersion = std::nullopt);
  ~VLURLCache() override;

  // "<caches>/VLURLCache".
  static std::string defaultCachePath();
  // "V3_" followed by the 32 lowercase hex digits of the MD5 of the URL.
  static std::string cacheKeyForURL(const std::string& url);
  // Whether key has exactly that form.
  static bool IsCacheKey(std::string_view key);
  // The request with its URL cut before the first "#".
  static host::net::HttpRequest canonicalRequestForRequest(const host::net::HttpRequest& request);
  // RFC 1123, ANSI C and RFC 850 dates (GMT), in seconds since 1970; nothing otherwise.
  static std::optional<double> dateFromHttpDateString(std::string_view text);
  // When a response with these headers and status stops being worth keeping, or nothing.
  static std::optional<double> expirationDateFromHeaders(const host::net::HttpHeaders& headers, int status,
                                                         double nowSeconds);

  // UrlCache.
  std::shared_ptr<const host::net::CachedResponse> CachedResponseForRequest(
      const host::net::HttpRequest& request) override;
  void StoreCachedResponse(std::shared_ptr<const host::net::CachedResponse> response,
                           const host::net::HttpRequest& request) override;
  void RemoveCachedResponseForRequest(const host::net::HttpRequest& request) override;
  void RemoveAllCachedResponses() override;

  size_t currentDiskUsage();
  bool isCached(const std::string& url);
  bool disabled() const { return disabled_; }
  const std::string& diskCachePath() const { return diskCachePath_; }
  size_t diskCapacity() const { return diskCapacity_; }
  // The largest body the cache keeps at all: a response with more is stored neither in memory
  // nor on disk, so a load made only to fill the cache need not take more.
  uint64_t largestStoredBodyBytes() const;
  double minCacheInterval() const { return minCacheInterval_; }
  void setMinCacheInterval(double seconds) { minCacheInterval_ = seconds; }
  bool ignoreMemoryOnlyStoragePolicy() const { return ignoreMemoryOnlyStoragePolicy_; }
  void setIgnoreMemoryOnlyStoragePolicy(bool ignore) { ignoreMemoryOnlyStoragePolicy_ = ignore; }
  host::net::MemoryUrlCache& memoryCache() { return memory_; }

  // Maintenance as the timer runs it; tests call it directly.
  void periodicMaintenance();
  // The wall clock the cache dates its entries with (tests install a fixed one).
  void SetNowForTesting(std::function<double()> now) { now_ = std::move(now); }
  // Waits until the queued disk work has run.
  void WaitForIoForTesting();
  // Runs the queued disk work and ends its worker (at the program's end, while the folders are
  // still there); disk work asked for afterwards is not done. What has not started when
  // `deadlineMs` passes on the real clock is dropped (a cache entry is fetched again); false
  // when a write was still running then and its worker was left to finish it.
  bool StopIo(double deadlineMs);
  bool maintenanceTimerScheduled() const { return timer_ != 0; }

 private:
  struct Operation {
    std::atomic<bool> cancelled{false};
  };

  double now() const;
  void loadDiskCacheInfo();
  void createDiskCachePath();
  void saveCacheInfo();
  void storeToDisk(const host::net::CachedResponse& response, const host::net::HttpRequest& request);
  void balanceDiskUsage();
  void removeCachedResponseForCachedKeysLocked(const std::vector<std::string>& keys);
  // Leaves at most `most` entries, those used longest ago going first (one that could not be read
  // this run stays, counted); whether it could.
  bool keepAtMostEntriesLocked(size_t most);
  std::string fileFor(const std::string& key) const;
  void queue(std::shared_ptr<Operation> op, std::function<void()> work);

  const bool disabled_;
  const size_t diskCapacity_;
  const std::string diskCachePath_;
  host::net::MemoryUrlCache memory_;
  double minCacheInterval_ = kVLURLCacheInfoDefaultMinCacheInterval;
  bool ignoreMemoryOnlyStoragePolicy_ = false;
  std::function<double()> now_;

  std::mutex objectMutex_;  // the lazy load and removing everything
  std::mutex indexMutex_;   // the index and the usage
  bool loaded_ = false;
  // The index could not be read this run: the disk store is left as it is until the next run.
  std::atomic<bool> diskOff_{false};
  std::map<std::string, double> accesses_;  // key -> date of last store or disk hit
  std::map<std::string, uint64_t> sizes_;   // key -> bytes of the entry file
  uint64_t diskCacheUsage_ = 0;
  bool diskCacheInfoDirty_ = false;

  std::unique_ptr<host::SerialQueue> ioQueue_;
  std::shared_ptr<Operation> periodicMaintenanceOperation_;
  host::RunLoop::TimerId timer_ = 0;
};
