// FBDataDiskCache: the client's disk cache of response bodies by URL: an in-memory LRU of
// bodies (1 MiB), data files named by UUID in the folder "DataDiskCache" of the caches
// directory, written atomically on the serial "File Cache Queue", and FBCacheIndex, their
// index in the SQLite database "cache.db" with its own serial "Data Cache queue", an LRU of
// index entries written back on eviction, the disk-usage count and trimming of the least
// recently accessed files past the 10 MiB budget. Every statement is parameterised. A database
// locked by another connection fails the call after a short wait and is left as it is; a
// damaged one (not a database, its table gone, deleted or moved while open, no file in its
// place) is replaced by a new one (only cache is lost), and data files that the index does not
// name are removed when it opens. A database that cannot be read now (no permission, no
// descriptor, an I/O error) is left as it is for the run: the cache keeps bodies in memory only
// and says so once. Used by the URL and request connections and the session. Stands on SQLite,
// host::SerialQueue, host store files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/SerialQueue.h"
#include "host/core/Value.h"
#include "ios-sdk/src/FBLruCache.h"

struct sqlite3;
struct sqlite3_stmt;

namespace fbsdk {

class FBSession;

class FBCacheEntityInfo {
 public:
  FBCacheEntityInfo(std::string key, std::string uuid, double accessTime, uint32_t fileSize)
      : key_(std::move(key)), uuid_(std::move(uuid)), accessTime_(accessTime), fileSize_(fileSize) {}
  const std::string& key() const { return key_; }
  const std::string& uuid() const { return uuid_; }
  double accessTime() const { return accessTime_.load(); }
  void setAccessTime(double t) { accessTime_ = t; }
  uint32_t fileSize() const { return fileSize_.load(); }
  bool dirty() const { return dirty_.load(); }
  void setDirty(bool d) { dirty_ = d; }
  // Access time = now (seconds since 2001-01-01 UTC), dirty.
  void registerAccess();

 private:
  const std::string key_;
  const std::string uuid_;
  std::atomic<double> accessTime_;
  std::atomic<uint32_t> fileSize_;
  std::atomic<bool> dirty_{false};
};
using FBCacheEntityInfoPtr = std::shared_ptr<FBCacheEntityInfo>;

class FBCacheIndex;

class FBCacheIndexFileDelegate {
 public:
  virtual ~FBCacheIndexFileDelegate() = default;
  virtual void cacheIndexWriteFile(FBCacheIndex& index, const std::string& name, const host::Bytes& data) = 0;
  virtual void cacheIndexDeleteFile(FBCacheIndex& index, const std::string& name) = 0;
};

class FBCacheIndex : public std::enable_shared_from_this<FBCacheIndex> {
 public:
  // An index on folder/cache.db. When the database cannot be opened now because another
  // connection holds it, or it is damaged and cannot be replaced, each later call tries again and
  // fails until it can; when it cannot be read now, every call fails for the rest of the run and
  // the file is left as it is.
  static std::shared_ptr<FBCacheIndex> initWithCacheFolder(const std::string& folder);
  ~FBCacheIndex();

  std::optional<std::string> fileNameForKey(const std::string& key);
  std::string storeFileForKey(const std::string& key, const host::Bytes& data);
  void removeEntryForKey(const std::string& key);
  // Removes the entries whose key contains the fragment (or, with exclude, does not).
  void removeEntries(const std::optional<std::string>& fragment, bool excludingFragment);

  uint32_t currentDiskUsage() const { return currentDiskUsage_.load(); }
  uint32_t diskCapacity() const { return diskCapacity_.load(); }
  void setDiskCapacity(uint32_t capacity) { diskCapacity_ = capacity; }
  size_t entryCacheCountLimit() const { return cachedEntries_.countLimit(); }
  void setEntryCacheCountLimit(size_t limit) { cachedEntries_.setCountLimit(limit); }
  FBCacheIndexFileDelegate* delegate() const { return delegate_.load(); }
  void setDelegate(FBCacheIndexFileDelegate* delegate) { delegate_ = delegate; }
  host::SerialQueue& databaseQueue() { return *databaseQueue_; }
  // Waits for the database work queued so far (tests and benchmarks).
  void waitForDatabaseQueue();
  // Runs the queued database work and ends its worker; later work runs on the caller's thread
  // (reads) or is not done (writes). What has not started when `deadlineMs` passes on the real
  // clock is dropped; false when a unit was still running then (its worker left to finish it).
  bool stopDatabaseQueue(double deadlineMs);
  const std::string& folder() const { return folder_; }
  // Whether the database could not be read this run, so that the cache keeps nothing on disk.
  bool cannotReadNow() const { return cannotReadNow_.load(); }

  // Whether a file name made by the index may be used: UUID text only, so that it names a
  // file inside the folder.
  static bool isValidFileName(const std::string& name);

 private:
  // kCannotReadNow: the file is held for the run (host StoreFile) and the cache is off.
  enum class OpenResult { kOpen, kBusy, kDamaged, kCannotReadNow };
  struct WriteResult {
    bool written = false;
    int64_t replacedSize = -1;  // the size the row held before, -1 for a new row
  };

  explicit FBCacheIndex(std::string folder);
  FBCacheEntityInfoPtr entryForKey(const std::string& key);
  // --- database queue only ---
  OpenResult openDatabase();
  // How an open that failed with result ended; reads the database's error, so before closing it.
  OpenResult classifyOpenFailure(int result);
  // Opens the database, or makes it anew when it is damaged; false when it is locked or cannot
  // be replaced.
  bool openOrRepair();
  // The database is open, or has just been opened (then unnamed files go and usage is recounted).
  bool ensureOpen();
  void sweepAndRecount();
  // Removes the data files that no row names and no store in progress is writing.
  void removeUnnamedFiles();
  void closeDatabase();
  // Replaces the database by an empty one; false when it could not be replaced.
  bool resetDatabase(const char* why);
  bool replaceDatabase(const char* why);
  bool prepare(sqlite3_stmt** statement, const char* sql);
  bool expect(int expected, int actual);
  // After a failed call: makes the database anew when the result shows damage (true when a new
  // one is open). Busy and other failures leave it alone.
  bool repairIfDamaged(int result);
  bool tableExists();
  WriteResult writeEntryInDatabase(const FBCacheEntityInfoPtr& entry);
  WriteResult writeEntryOnce(const FBCacheEntityInfoPtr& entry);
  bool updateEntryInDatabaseForKey(const std::string& key, const FBCacheEntityInfoPtr& entry);
  FBCacheEntityInfoPtr readEntryFromDatabase(const std::string& key);
  std::vector<FBCacheEntityInfoPtr> readEntriesFromDatabase(const std::string& fragment, bool excluding);
  FBCacheEntityInfoPtr createCacheEntityInfo(sqlite3_stmt* statement);
  void removeEntryFromDatabaseForKey(const std::string& key);
  void fetchCurrentDiskUsage();
  void trimDatabase();
  void dropTrimmingTable();
  void dropBadRow(sqlite3_stmt* statement);
  void onEvict(const FBCacheEntityInfoPtr& entry);

  std::string folder_;
  std::atomic<FBCacheIndexFileDelegate*> delegate_{nullptr};
  std::atomic<uint32_t> currentDiskUsage_{0};
  std::atomic<uint32_t> diskCapacity_{0};
  std::unique_ptr<host::SerialQueue> databaseQueue_;
  sqlite3* database_ = nullptr;
  uint64_t generation_ = 0;            // counts databases made anew
  bool busyLogged_ = false;            // the lock was reported since the last open
  bool replaceFailureLogged_ = false;  // a failed replacement was reported since the last open
  bool resetting_ = false;
  std::atomic<bool> cannotReadNow_{false};  // the database could not be read this run
  std::mutex pendingMutex_;
  std::set<std::string> pendingFiles_;  // data files queued for writing whose row is not written yet
  FBLruCache<std::string, FBCacheEntityInfoPtr> cachedEntries_;
  sqlite3_stmt* insertStatement_ = nullptr;
  sqlite3_stmt* selectByKeyStatement_ = nullptr;
  sqlite3_stmt* selectByKeyFragmentStatement_ = nullptr;
  sqlite3_stmt* selectExcludingKeyFragmentStatement_ = nullptr;
  sqlite3_stmt* trimStatement_ = nullptr;
  sqlite3_stmt* updateStatement_ = nullptr;
  sqlite3_stmt* removeByKeyStatement_ = nullptr;
  sqlite3_stmt* removeByRowidStatement_ = nullptr;
};

class FBDataDiskCache : public FBCacheIndexFileDelegate {
 public:
  static constexpr uint32_t kDefaultDiskCapacity = 10 * 1024 * 1024;
  // The most a cached body's file holds, written or read: no more than the whole disk budget (a
  // larger body could never stay); a larger body is kept in memory only.
  static constexpr size_t kMaxEntryFileBytes = kDefaultDiskCapacity;
  static constexpr size_t kDefaultMemoryCapacity = 1024 * 1024;

  // The one cache of the process, in Paths::Current().caches()/DataDiskCache.
  static FBDataDiskCache& sharedCache();
  // Replaces the shared cache with one in `folder` (tests and benchmarks); empty: the default.
  static void resetSharedCacheForTesting(const std::string& folder = {});
  // Ends the shared cache's workers at the program's end, once what they were given has run
  // (nothing when no cache was made); the cache stays usable, without writing to disk. What has
  // not started when `deadlineMs` passes on the real clock is dropped (the cache misses it next
  // time); false when a unit was still running then and its worker was left to finish it.
  static bool stopSharedCacheWorkers(double deadlineMs);

  explicit FBDataDiskCache(const std::string& folder);
  ~FBDataDiskCache() override;

  std::optional<host::Bytes> dataForURL(const std::string& url);
  void setData(const host::Bytes& data, const std::string& url);
  void removeDataForUrl(const std::string& url);
  // Removes every entry whose key lacks "access_token", and the entries keyed with the
  // digest of the session's token.
  void removeDataForSession(const FBSession* session);
  size_t cacheSizeMemory() const { return inMemoryCache_.totalCostLimit(); }
  void setCacheSizeMemory(size_t size) { inMemoryCache_.setTotalCostLimit(size); }
  const std::string& dataCachePath() const { return dataCachePath_; }
  host::SerialQueue& fileQueue() { return *fileQueue_; }
  FBCacheIndex* cacheIndex() { return cacheIndex_.get(); }
  // Waits for the queued database and file work.
  void waitForPendingWork();

  // Hex SHA-256 of a token: what cache keys carry in its place.
  static std::string tokenDigest(const std::string& token);

  void cacheIndexWriteFile(FBCacheIndex& index, const std::string& name, const host::Bytes& data) override;
  void cacheIndexDeleteFile(FBCacheIndex& index, const std::string& name) override;

 private:
  std::string dataCachePath_;
  std::unique_ptr<host::SerialQueue> fileQueue_;
  std::shared_ptr<FBCacheIndex> cacheIndex_;
  FBLruCache<std::string, std::shared_ptr<const host::Bytes>> inMemoryCache_;
};

}  // namespace fbsdk
