// OstrelFileCache and OstrelImageCache.
#include "analytics/OstrelFileCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "analytics/OstrelUtil.h"
#include "host/core/Archive.h"
#include "host/core/StoreFile.h"

namespace {
// Keeps values on disk across runs, with a bounded image cache built on top of a plain file cache.
// OstrelFileCache turns a prefix, the API key and optionally the agent version into an archive
// path. OstrelImageCache stores each image through it, and holds an index of ids and a list of ids
// by last use that picks what to drop. The file cache should be created first, because the image
// cache restores its state from the file cache's "imageCache" entry. The mutexes cover creating,
// finding and dropping the two instances; the caches' own methods take no lock.
std::mutex gFileMu;
std::unique_ptr<OstrelFileCache>& FileSlot() {
  // The slot itself is not destroyed at exit, so pointers handed out by instance() stay valid
  // through static destruction.
  static auto* slot = new std::unique_ptr<OstrelFileCache>();
  return *slot;
}
std::mutex gImageMu;
std::unique_ptr<OstrelImageCache>& ImageSlot() {
  static auto* slot = new std::unique_ptr<OstrelImageCache>();
  return *slot;
}
}  // namespace

OstrelFileCache* OstrelFileCache::createInstanceWithApiKey(const std::string& apiKey,
                                                           const std::string& agentVersion) {
  std::lock_guard<std::mutex> lock(gFileMu);
  // The first call fixes the key and version. Later calls return the same instance and ignore
  // their arguments until it is reset.
  if (!FileSlot()) FileSlot() = std::make_unique<OstrelFileCache>(apiKey, agentVersion);
  return FileSlot().get();
}

OstrelFileCache* OstrelFileCache::instance() {
  std::lock_guard<std::mutex> lock(gFileMu);
  return FileSlot().get();
}

void OstrelFileCache::ResetForTesting() {
  std::lock_guard<std::mutex> lock(gFileMu);
  FileSlot().reset();
}

std::string OstrelFileCache::createFilePath(const std::string& prefix, bool forCurrentAgentVersion) const {
  // If SafeFileComponent leaves the texts unchanged, prefix "p", key "k" and version "5" give
  // ostrelCache_p_k_5.archive, and without the version ostrelCache_p_k_.archive. The second name
  // outlives a change of agent version. An entry must be read and removed with the same flag it
  // was saved with.
  return OstrelUtil::filePathDirectory() + "/ostrelCache_" + OstrelUtil::SafeFileComponent(prefix) + "_" +
         OstrelUtil::SafeFileComponent(apiKey_) + "_" +
         (forCurrentAgentVersion ? OstrelUtil::SafeFileComponent(agentVersion_) : std::string()) + ".archive";
}

std::optional<std::string> OstrelFileCache::save(const host::Value& object, const std::string& prefix,
                                                 bool forCurrentAgentVersion) const {
  std::string path = createFilePath(prefix, forCurrentAgentVersion);
  if (host::Archive::WriteToFile(path, object)) {
    OstrelUtil::DebugLog("OstrelFileCache: object[%s] cannot be saved to disk", object.description().c_str());
    return std::nullopt;
  }
  return path;
}

std::optional<host::Value> OstrelFileCache::get(const std::string& prefix,
                                                bool forCurrentAgentVersion) const {
  // A damaged entry is set aside; one that cannot be read now is kept (and not saved over) for
  // a later run. Either way the caller sees no object.
  host::Value v;
  if (host::Archive::ReadStoreArchive(createFilePath(prefix, forCurrentAgentVersion), v, "Ostrel") !=
      host::ReadOutcome::kRead)
    return std::nullopt;
  return v;
}

bool OstrelFileCache::remove(const std::string& prefix, bool forCurrentAgentVersion) const {
  const std::string path = createFilePath(prefix, forCurrentAgentVersion);
  struct stat st;
  // An entry that was not there gives false, so true means this call removed a file.
  return lstat(path.c_str(), &st) == 0 && host::RemoveFile(path) == nullptr;
}

// ---------------------------------------------------------------------------------------------
// OstrelImageCache

OstrelImageCache* OstrelImageCache::createInstanceWithFileCache(OstrelFileCache* fileCache) {
  std::lock_guard<std::mutex> lock(gImageMu);
  if (!ImageSlot()) {
    // The saved state is read through the process's file cache, not the argument, which serves the
    // images afterwards. This takes gFileMu while gImageMu is held, so no code may take the two in
    // the opposite order.
    OstrelFileCache* files = OstrelFileCache::instance();
    std::optional<host::Value> stored = files ? files->get("imageCache", false) : std::nullopt;
    std::unique_ptr<OstrelImageCache> cache = stored ? decode(*stored) : nullptr;
    if (cache) {
      // decode builds the cache without a file cache, and save and get do nothing until one is
      // set.
      cache->setFileCache(fileCache);
    } else {
      cache = std::make_unique<OstrelImageCache>(fileCache);
    }
    ImageSlot() = std::move(cache);
  }
  return ImageSlot().get();
}

OstrelImageCache* OstrelImageCache::recreateInstanceWithFileCache(OstrelFileCache* fileCache) {
  {
    // The lock ends with this block because createInstanceWithFileCache takes the same
    // non-recursive mutex. Pointers to the old instance are invalid from here on, and the new one
    // starts from the state last saved on disk.
    std::lock_guard<std::mutex> lock(gImageMu);
    ImageSlot().reset();
  }
  return createInstanceWithFileCache(fileCache);
}

OstrelImageCache* OstrelImageCache::instance() {
  std::lock_guard<std::mutex> lock(gImageMu);
  return ImageSlot().get();
}

void OstrelImageCache::ResetForTesting() {
  std::lock_guard<std::mutex> lock(gImageMu);
  ImageSlot().reset();
}

std::string OstrelImageCache::imageIdToFileName(const std::string& imageId) {
  // decode compares stored names with this result, so changing the format makes it refuse every
  // saved index that has entries.
  return "ostrelImage" + imageId;
}

void OstrelImageCache::save(const host::Value& image, const std::string& imageId) {
  OstrelUtil::DebugLog("OstrelImageCache: saving imageId[%s]", imageId.c_str());
  if (image.isNull() || imageId.empty() || fileCache_ == nullptr) return;
  // Replacing an id already held evicts nothing. With a limit of 3 and a, b, c held, saving d
  // first removes a, the front of the list.
  if (index_.count(imageId) == 0 && index_.size() >= static_cast<size_t>(maxImageCached_) && !lru_.empty()) {
    // This has to be a copy: remove erases the element from lru_ while still using the id it was
    // given.
    std::string oldest = lru_.front();
    OstrelUtil::DebugLog("OstrelImageCache: full, remove oldest entry[%s]", oldest.c_str());
    remove(oldest);
  }
  std::string prefix = imageIdToFileName(imageId);
  // The index and the order of use change after the file is written, so a failed save adds no id
  // without an image.
  if (!fileCache_->save(image, prefix, false)) return;
  index_[imageId] = prefix;
  setAsMostRecentlyUsed(imageId);
}

std::optional<host::Value> OstrelImageCache::get(const std::string& imageId) {
  OstrelUtil::DebugLog("OstrelImageCache: retrieving imageId[%s]", imageId.c_str());
  if (imageId.empty() || index_.count(imageId) == 0 || fileCache_ == nullptr) return std::nullopt;
  setAsMostRecentlyUsed(imageId);
  auto image = fileCache_->get(index_[imageId], false);
  if (!image) {
    // The id leaves both the index and the list, since decode refuses a saved state in which the
    // two differ.
    index_.erase(imageId);
    lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
    return std::nullopt;
  }
  return image;
}

bool OstrelImageCache::remove(const std::string& imageId) {
  OstrelUtil::DebugLog("OstrelImageCache: removing imageId[%s]", imageId.c_str());
  if (imageId.empty()) return false;
  bool removed = false;
  auto found = index_.find(imageId);
  if (found != index_.end()) {
    // The result tells whether the file was deleted. The id is forgotten in either case, even when
    // there is no file cache.
    removed = fileCache_ != nullptr && fileCache_->remove(found->second, false);
    index_.erase(found);
  }
  lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
  return removed;
}

void OstrelImageCache::setAsMostRecentlyUsed(const std::string& imageId) {
  OstrelUtil::DebugLog("OstrelImageCache: setting imageId[%s] as most recently used", imageId.c_str());
  if (imageId.empty()) return;
  // Taking the id out before appending it keeps it listed once: using a in [a, b, c] gives [b, c,
  // a]. The front is thus the least recently used. Callers pass ids that index_ holds or is about
  // to be asked for.
  lru_.erase(std::remove(lru_.begin(), lru_.end(), imageId), lru_.end());
  lru_.push_back(imageId);
}

std::vector<std::string> OstrelImageCache::storedIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, prefix] : index_) ids.push_back(id);
  return ids;
}

host::Value OstrelImageCache::encode() const {
  OstrelUtil::DebugLog("OstrelImageCache: Encode OstrelImageCache");
  host::ValueDictionary index;
  // The file cache pointer is not part of the saved state, so whoever restores the cache has to
  // set it again.
  for (const auto& [id, prefix] : index_) index.set(id, prefix);
  host::ValueArray lru(lru_.begin(), lru_.end());
  host::ValueDictionary d;
  d.set("index", index);
  d.set("maxImageCached", maxImageCached_);
  d.set("lru", lru);
  d.set("cacheUpdateTimestamp", cacheUpdateTimestamp_);
  return host::Value(std::move(d));
}

std::unique_ptr<OstrelImageCache> OstrelImageCache::decode(const host::Value& v) {
  // Decoding is all or nothing: a null result makes createInstanceWithFileCache start with an
  // empty cache.
  if (!v.isDictionary() || !v["index"].isDictionary() || !v["lru"].isArray()) return nullptr;
  auto cache = std::make_unique<OstrelImageCache>(nullptr);
  for (const auto& [id, prefix] : v["index"].asDictionary()) {
    // Only entries named the way this cache names them.
    if (!prefix.isString() || prefix.asString() != imageIdToFileName(id)) return nullptr;
    cache->index_[id] = prefix.asString();
  }
  for (const auto& id : v["lru"].asArray()) {
    if (!id.isString() || cache->index_.count(id.asString()) == 0) return nullptr;
    // A repeated id keeps its first place, so [a, b, a] is read as [a, b].
    if (std::find(cache->lru_.begin(), cache->lru_.end(), id.asString()) == cache->lru_.end())
      cache->lru_.push_back(id.asString());
  }
  // The listed ids are distinct and all in the index, so equal sizes mean both hold the same ids.
  // An index of a, b, c with the list [a, b] is refused, as c could not be picked for eviction.
  if (cache->lru_.size() != cache->index_.size()) return nullptr;
  int64_t max = v["maxImageCached"].intValue();
  // Zero, a negative number or one above MAX_IMAGES_CACHED falls back to that maximum. The range
  // is checked on the 64-bit value, before the cast could cut it.
  cache->maxImageCached_ =
      max > 0 && max <= MAX_IMAGES_CACHED ? static_cast<int32_t>(max) : MAX_IMAGES_CACHED;
  cache->cacheUpdateTimestamp_ = v["cacheUpdateTimestamp"].intValue();
  return cache;
}
