// iCloudKeyValueStore: entries of save files in host::services::CloudKeyValueStore::Default().
#include "vuz/platform/iCloudKeyValueStore.h"

#include <climits>

#include "host/core/Log.h"
#include "host/core/Value.h"
#include "host/crypto/Digest.h"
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
// The same for a caller that takes the error itself.
void Report(host::ErrorPtr* error, const host::ErrorPtr& err) {
  if (error != nullptr) {
    *error = err;
  } else {
    Report(static_cast<std::string*>(nullptr), err);
  }
}

constexpr const char* kErrorDomain = "vuz.platform.icloud";

// The container's folder exists for the default container (null id) of a signed-in store.
bool HasContainer(host::services::CloudKeyValueStore& store, char const* containerId, std::string* why) {
  if (store.HasContainer(containerId)) return true;
  Report(why,
         std::string("iCloud is not configured on this device or the specified container ID is wrong:") +
             (containerId != nullptr ? containerId : "(null)"),
         false);
  return false;
}

host::Bytes DigestOf(const host::Bytes& bytes, int64_t generation) {
  host::Bytes text;
  text.reserve(8 + bytes.size());
  const auto g = static_cast<uint64_t>(generation);
  for (int i = 0; i < 8; ++i) text.push_back(static_cast<uint8_t>(g >> (8 * i)));
  text.insert(text.end(), bytes.begin(), bytes.end());
  return host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, text);
}

}  // namespace

host::Value iCloudKeyValueStore::EntryOf(const host::Bytes& bytes, int64_t generation) {
  return host::Value(host::ValueDictionary{{kBytesKey, host::Value::Data(bytes)},
                                           {kGenerationKey, host::Value(generation)},
                                           {kDigestKey, host::Value::Data(DigestOf(bytes, generation))}});
}

void iCloudKeyValueStore::ReadEntry(const host::Value& value, Copy& copy) {
  copy.bytes.clear();
  copy.generation = 0;
  copy.form = Form::kNotOurs;
  if (value.isData()) {
    copy.bytes = value.asData();
    copy.form = Form::kEarlier;
    return;
  }
  if (!value.isDictionary()) return;
  const host::ValueDictionary& entry = value.asDictionary();
  const host::Value bytes = entry.get(kBytesKey);
  const host::Value generation = entry.get(kGenerationKey);
  const host::Value digest = entry.get(kDigestKey);
  // Exactly what the writer writes: three keys, the generation a whole number from 0 on.
  if (entry.size() != 3 || !bytes.isData() || !generation.isInt() || !digest.isData()) return;
  if (generation.intValue() < 0) return;
  if (digest.asData() != DigestOf(bytes.asData(), generation.intValue())) return;
  copy.bytes = bytes.asData();
  copy.generation = generation.intValue();
  copy.form = Form::kOurs;
}

bool iCloudKeyValueStore::IsConfigured() {
  return host::services::CloudKeyValueStore::Default().HasContainer(nullptr);
}

bool iCloudKeyValueStore::WriteFileToKey(char const* key, void const* data, int size, int64_t generation,
                                         char const* containerId, host::ErrorPtr* error) {
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  std::string notConfigured;
  if (!HasContainer(store, containerId, error != nullptr ? &notConfigured : nullptr)) {
    if (error != nullptr) *error = host::Error::Make(kErrorDomain, 1, notConfigured);
    return false;
  }
  if (key == nullptr || size < 0 || (data == nullptr && size > 0) || generation < 0) {
    Report(error, host::Error::Make(kErrorDomain, 2, "no key or no data to store"));
    return false;
  }
  const auto* begin = static_cast<const unsigned char*>(data);
  const host::ErrorPtr err = store.ReplaceValue(key, EntryOf(host::Bytes(begin, begin + size), generation));
  // The store writes each entry as it is set: the synchronisation has nothing more to report on
  // this one than the write's own error, and an earlier write's failure says nothing of this entry.
  store.Synchronize();
  if (err) {
    Report(error, err);
    return false;
  }
  return true;
}

host::ReadOutcome iCloudKeyValueStore::ReadCopy(char const* key, Copy& copy, char const* containerId) {
  copy = Copy();
  host::services::CloudKeyValueStore& store = host::services::CloudKeyValueStore::Default();
  if (!HasContainer(store, containerId, nullptr)) return host::ReadOutcome::kMissing;
  store.Synchronize();
  host::Value value;
  const host::ReadOutcome outcome =
      key != nullptr ? store.ReadValue(key, value) : host::ReadOutcome::kMissing;
  if (outcome == host::ReadOutcome::kRead) {
    ReadEntry(value, copy);
    if (copy.bytes.size() > static_cast<size_t>(INT_MAX)) copy = Copy();  // no file the storage hands out
    if (!store.WrittenAt(key, copy.writtenAt)) copy.writtenAt = 0;
    return outcome;
  }
  if (outcome == host::ReadOutcome::kDamaged || outcome == host::ReadOutcome::kCannotReadNow) return outcome;
  host::Log::Infof(kTag, "iCloud > No data found on iCloud");
  return host::ReadOutcome::kMissing;
}
