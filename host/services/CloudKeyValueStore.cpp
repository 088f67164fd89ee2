// CloudKeyValueStore: one binary property list per entry, written atomically, in one folder.
#include "host/services/CloudKeyValueStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"

namespace host::services {
namespace {

constexpr const char* kTag = "cloud";

// Guards the gDefault pointer only; calls on the store itself run outside this lock.
std::mutex gDefaultMutex;
std::shared_ptr<CloudKeyValueStore> gDefault;

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The size test comes first because the subtraction below would wrap around for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CloudKeyValueStore::CloudKeyValueStore(std::string folder, bool available)
    : folder_(std::move(folder)), available_(available) {}

// The reference does not own the store. A caller that keeps it across SetDefault relies on someone
// holding the pointer SetDefault returned.
CloudKeyValueStore& CloudKeyValueStore::Default() {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  if (!gDefault) {
    Settings& settings = Settings::Current();
    std::string folder = settings.Get(kFolderSetting);
    if (folder.empty()) folder = Paths::Current().dataRoot() + "/Cloud/KeyValue";
    gDefault = std::make_shared<CloudKeyValueStore>(folder, settings.GetBool(kEnabledSetting, true));
  }
  return *gDefault;
}

std::shared_ptr<CloudKeyValueStore> CloudKeyValueStore::SetDefault(
    std::shared_ptr<CloudKeyValueStore> store) {
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  // The old store goes back to the caller, so if this was its last owner it is destroyed after the
  // lock is released.
  std::shared_ptr<CloudKeyValueStore> old = std::move(gDefault);
  gDefault = std::move(store);
  return old;
}

void CloudKeyValueStore::SetAvailable(bool available) {
  // Setting the state it already has posts nothing, so observers hear of real switches only.
  if (available == available_) return;
  available_ = available;
  PostChange(kAccountChange, {});
}

bool CloudKeyValueStore::HasContainer(const char* containerId) const {
  if (!available_) return false;
  if (containerId == nullptr || containerId[0] == '\0') return true;
  return containers_.count(containerId) != 0;
}

void CloudKeyValueStore::AddContainer(const std::string& containerId) {
  containers_.insert(containerId);
}

bool CloudKeyValueStore::IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return false;
  if (key == "." || key == "..") return false;
  // A NUL would end the path early once it is passed on as a C string, so that two keys could name
  // one file.
  return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos;
}

std::string CloudKeyValueStore::EntryPath(std::string_view key) const {
  return folder_ + "/" + std::string(key) + kEntrySuffix;
}

// Shared by SetValue and WriteFromAnotherDevice. It neither checks available_ nor touches
// writeFailed_: those belong to this device's own writes, and the other device's must work while
// this one is signed out.
ErrorPtr CloudKeyValueStore::Write(std::string_view key, const Value& value) {
  if (!IsValidKey(key)) {
    Log::Warningf(kTag, "refused a key that is not a plain entry name (%zu bytes)", key.size());
    return Error::Make(kErrorDomain, kBadKey, "the key cannot name an entry of the store");
  }
  std::string path = EntryPath(key);
  if (value.isNull()) {
    if (ErrorPtr err = RemoveFile(path))
      return Error::Make(kErrorDomain, kUnwritable, "cannot remove the entry", err);
    return nullptr;
  }
  // Done on every write, so a folder that was never made, or was deleted while running, is created
  // when needed.
  if (ErrorPtr err = MakeFolders(folder_)) {
    return Error::Make(kErrorDomain, kUnwritable, "cannot create the store's folder", err);
  }
  if (ErrorPtr err = PropertyList::WriteToFile(path, value, PropertyListFormat::Binary)) {
    return Error::Make(kErrorDomain, kUnwritable, "cannot write the entry", err);
  }
  return nullptr;
}

ErrorPtr CloudKeyValueStore::SetValue(std::string_view key, const Value& value) {
  if (!available_) return Error::Make(kErrorDomain, kUnavailable, "the cloud store is not available");
  ErrorPtr err = Write(key, value);
  // Remembered until Synchronize reports it. The early return above does not set it, since
  // Synchronize already answers false while the store is off.
  if (err) writeFailed_ = true;
  return err;
}

// Gives one PlayerFile per key, so that ReplaceValue compares against what ReadValue last saw
// through the same object. Entries are never erased from the map, which keeps the returned
// reference valid for the store's life. The mutex covers the lookup and creation, not the use of
// the file afterwards.
PlayerFile& CloudKeyValueStore::EntryFile(std::string_view key) const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  std::unique_ptr<PlayerFile>& file = entries_[std::string(key)];
  if (!file) file = std::make_unique<PlayerFile>(EntryPath(key));
  return *file;
}

ErrorPtr CloudKeyValueStore::ReplaceValue(std::string_view key, const Value& value) {
  if (!available_) return Error::Make(kErrorDomain, kUnavailable, "the cloud store is not available");
  // A bad key gets its error from SetValue. A null value is a removal and also goes that way, so
  // it is not compared with the entry last read.
  if (!IsValidKey(key) || value.isNull()) return SetValue(key, value);
  ErrorPtr err;
  Bytes bytes;
  if (ErrorPtr made = MakeFolders(folder_)) {
    err = Error::Make(kErrorDomain, kUnwritable, "cannot create the store's folder", made);
  } else if (ErrorPtr serialized = PropertyList::Serialize(value, PropertyListFormat::Binary, bytes)) {
    err = Error::Make(kErrorDomain, kUnwritable, "cannot write the entry", serialized);
  } else {
    // Set by the callback when it meets a readable entry of another device. It tells that case
    // (kChanged: read again and decide) from a plain write failure (kUnwritable).
    bool changed = false;
    const PlayerFileWrite written = EntryFile(key).Write(
        bytes, PropertyList::kMaxFileBytes, kTag,
        [&changed](const Bytes*, const Bytes&, const Bytes& theirs) {
          // Parse returns an error for bytes that are no property list. Those are refused as
          // damaged and leave changed false, so only a readable entry can lead to kChanged.
          Value there;
          if (ErrorPtr damaged = PropertyList::Parse(theirs, there))
            return PlayerFileMerge::Refused(damaged->description());
          // Another device's entry, written since this device read the one it replaces (or one it
          // never read): what this device would write is not what it would decide over that one.
          changed = true;
          return PlayerFileMerge::Hold("another device wrote it since this device read it");
        });
    if (changed && !written.written()) {
      err = Error::Make(kErrorDomain, kChanged, "another device wrote the entry since this device read it");
    } else if (!written.written()) {
      // A write can fail to happen without an error of its own, for instance when the entry is
      // held; HeldError then supplies the cause.
      err = Error::Make(kErrorDomain, kUnwritable, "cannot write the entry",
                        written.error ? written.error : HeldError(EntryPath(key)));
    }
  }
  if (err) writeFailed_ = true;
  return err;
}

ErrorPtr CloudKeyValueStore::SetData(std::string_view key, const void* data, size_t size) {
  return SetValue(key, Value::Data(data, size));
}

ErrorPtr CloudKeyValueStore::RemoveValue(std::string_view key) {
  return SetValue(key, Value());
}

ReadOutcome CloudKeyValueStore::ReadValue(std::string_view key, Value& out) const {
  // Cleared before any return, so a missing entry or a refused key does not leave the caller's
  // earlier value in place.
  out = Value();
  if (!available_ || !IsValidKey(key)) return ReadOutcome::kMissing;
  Bytes bytes;
  ErrorPtr err;
  // Through the entry's PlayerFile, which remembers what this device read (ReplaceValue).
  PlayerFile& file = EntryFile(key);
  ReadOutcome outcome = file.Read(bytes, PropertyList::kMaxFileBytes, kTag, &err);
  if (outcome == ReadOutcome::kRead) {
    // Bytes that were read but do not parse are treated like a damaged file. err then holds the
    // parse error, which SetAside below needs for its description.
    err = PropertyList::Parse(bytes, out);
    if (!err) return outcome;
    outcome = ReadOutcome::kDamaged;
  }
  // A damaged entry is kept aside whole, where neither this device nor another writes over it;
  // the key then has no entry until one is written again.
  if (outcome == ReadOutcome::kDamaged) file.SetAside(err->description(), kTag);
  return outcome;
}

Value CloudKeyValueStore::ValueForKey(std::string_view key) const {
  Value out;
  ReadValue(key, out);
  return out;
}

// On false, out keeps what it held before.
bool CloudKeyValueStore::DataForKey(std::string_view key, Bytes& out) const {
  Value value = ValueForKey(key);
  if (!value.isData()) return false;
  out = value.asData();
  return true;
}

bool CloudKeyValueStore::WrittenAt(std::string_view key, int64_t& nanoseconds) const {
  if (!available_ || !IsValidKey(key)) return false;
  struct stat st {};
  // A folder or other special file that bears an entry's name does not count as an entry.
  if (stat(EntryPath(key).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns give
  // 2000000005.
  nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

std::vector<std::string> CloudKeyValueStore::Keys() const {
  std::vector<std::string> keys;
  if (!available_) return keys;
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) return keys;
  const std::string suffix = kEntrySuffix;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Files set aside as "name.kv.corrupt" do not end in the suffix and drop out here.
    if (!EndsWith(name, suffix)) continue;
    std::string key = name.substr(0, name.size() - suffix.size());
    // The remainder is checked as a key because a file called just ".kv" would leave an empty one.
    if (IsValidKey(key)) keys.push_back(key);
  }
  closedir(dir);
  // readdir returns names in no set order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool CloudKeyValueStore::Synchronize() {
  bool ok = available_ && !writeFailed_;
  // Reading the flag clears it: after one failed write the first call gives false, and the next
  // gives true if the store is on and nothing failed in between.
  writeFailed_ = false;
  return ok;
}

ErrorPtr CloudKeyValueStore::WriteFromAnotherDevice(std::string_view key, const Value& value) {
  // Calls Write rather than SetValue, so a failure here does not show in this device's
  // Synchronize. Nothing is announced unless the write succeeded.
  if (ErrorPtr err = Write(key, value)) return err;
  PostChange(kServerChange, {std::string(key)});
  return nullptr;
}

void CloudKeyValueStore::PostChange(ChangeReason reason, std::vector<std::string> keys) {
  ValueArray changed;
  for (std::string& key : keys) changed.emplace_back(std::move(key));
  ValueDictionary info{{kChangeReasonKey, Value(static_cast<int>(reason))},
                       {kChangedKeysKey, Value(std::move(changed))}};
  const void* sender = this;  // compared by address only, never dereferenced
  // The task owns its copy of info and uses the sender's address alone, so it can still run after
  // the store is gone.
  RunLoop::Main().Post([sender, info = std::move(info)]() {
    NotificationCenter::Default().Post(kDidChangeExternallyNotification, sender, info);
  });
}

}  // namespace host::services
