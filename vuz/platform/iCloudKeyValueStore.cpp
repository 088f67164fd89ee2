// iCloudKeyValueStore: entries of save files in host::services::CloudKeyValueStore::Default().
#include "vuz/platform/iCloudKeyValueStore.h"

#include <climits>
#include <cstring>

#include "host/core/Log.h"
#include "host/core/Value.h"
#include "host/services/CloudKeyValueStore.h"

namespace {

constexpr const char* kTag = "iCloud";

// Says why a call failed: to `why` when the caller takes the reason into a line of its own, else
// to the log (an exception of the store's as such).
void Report(std::string* why, const std::string& text, bool exception) {
  if (why != nullptr) {
    *why = text;
  } else {
    host::Log::Warningf(kTag, "iCloud > %s%s", exception ? "Exception: " : "", text.c_str());
  }
}
void Report(std::string* why, const host::ErrorPtr& err) {
  // The log line names the exception as the store does; a caller's own line takes the whole chain.
  Report(why, why != nullptr ? err->description() : err->localizedDescription(), true);
}

// The container's folder exists for the default container (null id) of a signed-in store.
bool HasContainer(host::services::CloudKeyValueStore& store, char const* containerId, std::string* why) {
  if (store.HasContainer(containerId)) return true;
  Report(why,
         std::string("iCloud is not configured on this device or the specified container ID is wrong:") +
             (containerId != nullptr ? containerId : "(null)"),
         false);
  return false;
}

}  // namespace

bool iCloudKeyValueStore::IsConfigured() {
  return host::services::CloudKeyValueStore::Default().HasContainer(nullptr);
}

bool iCloudKeyValueStore::WriteFileToKey(char const* key, void const* data, int size, char const* containerId,
                                         std::string* why) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId, why)) return false;
  if (key == nullptr || size < 0 || (data == nullptr && size > 0)) {
    Report(why, "no key or no data to store", true);
    return false;
  }
  const host::ErrorPtr err = store.SetData(key, data, static_cast<size_t>(size));
  // The store writes each entry as it is set: the synchronisation has nothing more to report on
  // this one than the write's own error, and an earlier write's failure says nothing of this entry.
  store.Synchronize();
  if (err) {
    Report(why, err);
    return false;
  }
  return true;
}

bool iCloudKeyValueStore::RemoveKey(char const* key, char const* containerId, std::string* why) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId, why)) return false;
  // A key that can name no entry has none.
  if (key == nullptr || !host::services::CloudKeyValueStore::IsValidKey(key)) return true;
  const host::ErrorPtr err = store.RemoveValue(key);
  store.Synchronize();
  if (err) {
    Report(why, err);
    return false;
  }
  return true;
}

unsigned char* iCloudKeyValueStore::ReadFileFromKey(char const* key, int& size, char const* containerId) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId, nullptr)) return nullptr;
  store.Synchronize();
  host::Bytes bytes;
  if (key == nullptr || !store.DataForKey(key, bytes) || bytes.size() > static_cast<size_t>(INT_MAX)) {
    host::Log::Infof(kTag, "iCloud > No data found on iCloud");
    return nullptr;
  }
  size = static_cast<int>(bytes.size());
  unsigned char* out = new unsigned char[bytes.size()];
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

host::ReadOutcome iCloudKeyValueStore::ReadCopy(char const* key, host::Bytes& bytes, int64_t& writtenAt,
                                                char const* containerId) {
  bytes.clear();
  writtenAt = 0;
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId, nullptr)) return host::ReadOutcome::kMissing;
  store.Synchronize();
  host::Value value;
  const host::ReadOutcome outcome =
      key != nullptr ? store.ReadValue(key, value) : host::ReadOutcome::kMissing;
  if (outcome == host::ReadOutcome::kRead && value.isData() &&
      value.asData().size() <= static_cast<size_t>(INT_MAX)) {
    bytes = value.asData();
    if (!store.WrittenAt(key, writtenAt)) writtenAt = 0;
    return outcome;
  }
  if (outcome == host::ReadOutcome::kDamaged || outcome == host::ReadOutcome::kCannotReadNow) return outcome;
  host::Log::Infof(kTag, "iCloud > No data found on iCloud");
  return host::ReadOutcome::kMissing;
}
