// iCloudKeyValueStore: entries of save files in host::services::CloudKeyValueStore::Default().
#include "vuz/platform/iCloudKeyValueStore.h"

#include <climits>
#include <cstring>

#include "host/core/Log.h"
#include "host/core/Value.h"
#include "host/services/CloudKeyValueStore.h"

namespace {

constexpr const char* kTag = "iCloud";

// The container's folder exists for the default container (null id) of a signed-in store.
bool HasContainer(host::services::CloudKeyValueStore& store, char const* containerId) {
  if (store.HasContainer(containerId)) return true;
  host::Log::Warningf(
      kTag, "iCloud > iCloud is not configured on this device or the specified container ID is wrong:%s",
      containerId != nullptr ? containerId : "(null)");
  return false;
}

}  // namespace

bool iCloudKeyValueStore::IsConfigured() {
  return host::services::CloudKeyValueStore::Default().HasContainer(nullptr);
}

bool iCloudKeyValueStore::WriteFileToKey(char const* key, void const* data, int size,
                                         char const* containerId) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId)) return false;
  if (key == nullptr || size < 0 || (data == nullptr && size > 0)) {
    host::Log::Warningf(kTag, "iCloud > Exception: %s", "no key or no data to store");
    return false;
  }
  if (host::ErrorPtr err = store.SetData(key, data, static_cast<size_t>(size))) {
    host::Log::Warningf(kTag, "iCloud > Exception: %s", err->localizedDescription().c_str());
  }
  return store.Synchronize();
}

unsigned char* iCloudKeyValueStore::ReadFileFromKey(char const* key, int& size, char const* containerId) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId)) return nullptr;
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
