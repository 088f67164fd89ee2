// OstrelFileCache and OstrelImageCache: single objects kept as archive files in the agent's
// file directory, named by a prefix, the analytics key and (optionally) the agent version, and
// a bounded least-recently-used image store (400 entries) kept through the file cache. The
// report carries the image cache's ids and update time. Names made from outside text keep
// [A-Za-z0-9_-] and hex-encode other bytes. Stands on host::Archive and OstrelUtil.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Value.h"

class OstrelFileCache {
 public:
  static OstrelFileCache* createInstanceWithApiKey(const std::string& apiKey,
                                                   const std::string& agentVersion);
  static OstrelFileCache* instance();
  static void ResetForTesting();

  OstrelFileCache(std::string apiKey, std::string agentVersion)
      : apiKey_(std::move(apiKey)), agentVersion_(std::move(agentVersion)) {}

  std::string createFilePath(const std::string& prefix, bool forCurrentAgentVersion) const;
  // The path written, or nothing when the object could not be saved.
  std::optional<std::string> save(const host::Value& object, const std::string& prefix,
                                  bool forCurrentAgentVersion = true) const;
  std::optional<host::Value> get(const std::string& prefix, bool forCurrentAgentVersion = true) const;
  bool remove(const std::string& prefix, bool forCurrentAgentVersion = true) const;

  const std::string& apiKey() const { return apiKey_; }
  void setApiKey(std::string key) { apiKey_ = std::move(key); }
  const std::string& agentVersion() const { return agentVersion_; }
  void setAgentVersion(std::string version) { agentVersion_ = std::move(version); }

 private:
  std::string apiKey_;
  std::string agentVersion_;
};

class OstrelImageCache {
 public:
  static constexpr int32_t MAX_IMAGES_CACHED = 400;

  static OstrelImageCache* createInstanceWithFileCache(OstrelFileCache* fileCache);
  static OstrelImageCache* recreateInstanceWithFileCache(OstrelFileCache* fileCache);
  static OstrelImageCache* instance();
  static void ResetForTesting();

  explicit OstrelImageCache(OstrelFileCache* fileCache) : fileCache_(fileCache) {}

  void save(const host::Value& image, const std::string& imageId);
  std::optional<host::Value> get(const std::string& imageId);
  bool remove(const std::string& imageId);
  void setAsMostRecentlyUsed(const std::string& imageId);
  std::vector<std::string> storedIds() const;
  static std::string imageIdToFileName(const std::string& imageId);

  host::Value encode() const;
  // Nothing when the archive is not an image cache or breaks its invariant.
  static std::unique_ptr<OstrelImageCache> decode(const host::Value& archive);

  OstrelFileCache* fileCache() const { return fileCache_; }
  void setFileCache(OstrelFileCache* cache) { fileCache_ = cache; }
  int64_t cacheUpdateTimestamp() const { return cacheUpdateTimestamp_; }
  void setCacheUpdateTimestamp(int64_t stamp) { cacheUpdateTimestamp_ = stamp; }
  const std::vector<std::string>& lru() const { return lru_; }

 private:
  OstrelFileCache* fileCache_ = nullptr;
  std::map<std::string, std::string> index_;
  int32_t maxImageCached_ = MAX_IMAGES_CACHED;
  std::vector<std::string> lru_;
  int64_t cacheUpdateTimestamp_ = 0;
};
