// CloudKeyValueStore: the stand-in for the phone's cloud key-value store. Entries live as one
// binary property list per key in a folder (shared by every "device" that points at it); the
// store can be switched off like a signed-out account, and announces entries changed by another
// device. The engine's save mirror (vuz/platform) uses it, and replaces an entry only where it is
// the one it read (ReplaceValue). Stands on host/core (Value, PropertyList, AtomicFile, PlayerFile,
// Paths, Settings, NotificationCenter, RunLoop, Log).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Error.h"
#include "host/core/PlayerFile.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

namespace host::services {

class CloudKeyValueStore {
 public:
  static constexpr const char* kErrorDomain = "host.services.cloud";
  enum ErrorCode : int64_t {
    kUnavailable = 1,  // the store is switched off (no account)
    kBadKey = 2,       // the key is empty, too long or could name a path outside the folder
    kUnwritable = 3,   // the entry file could not be written or removed
    kChanged = 4,      // ReplaceValue: the entry is not the one this device last read or replaced
  };

  // Posted on the main run loop when entries change from outside this device, or when the
  // account is switched on or off. User info: kChangeReasonKey (int) and kChangedKeysKey
  // (array of strings).
  static constexpr const char* kDidChangeExternallyNotification = "CloudKeyValueStoreDidChangeExternally";
  static constexpr const char* kChangeReasonKey = "reason";
  static constexpr const char* kChangedKeysKey = "changedKeys";
  enum ChangeReason : int {
    kServerChange = 0,
    kInitialSyncChange = 1,
    kQuotaViolationChange = 2,
    kAccountChange = 3
  };

  // Settings of the default store: its folder (default "<data root>/Cloud/KeyValue") and whether
  // an account is signed in (default on).
  static constexpr const char* kFolderSetting = "services.cloud.folder";
  static constexpr const char* kEnabledSetting = "services.cloud.enabled";

  // Longest key accepted, in bytes (the entry's file name adds a suffix).
  static constexpr size_t kMaxKeyBytes = 200;
  // Suffix of entry files; other files in the folder are not entries.
  static constexpr const char* kEntrySuffix = ".kv";

  CloudKeyValueStore(std::string folder, bool available);
  CloudKeyValueStore(const CloudKeyValueStore&) = delete;
  CloudKeyValueStore& operator=(const CloudKeyValueStore&) = delete;

  // The process-wide store, made from Settings::Current() and Paths::Current() on first use.
  static CloudKeyValueStore& Default();
  // Installs store as the process-wide one and returns the previous one; null makes the next
  // Default() build a fresh one from the settings. Only start-up and tests call this.
  static std::shared_ptr<CloudKeyValueStore> SetDefault(std::shared_ptr<CloudKeyValueStore> store);

  const std::string& folder() const { return folder_; }

  // The account switch. Switching posts kDidChangeExternallyNotification with kAccountChange.
  bool IsAvailable() const { return available_; }
  void SetAvailable(bool available);

  // True when the store is available and the container is known: the default container (null
  // or empty id) or one added with AddContainer.
  bool HasContainer(const char* containerId) const;
  void AddContainer(const std::string& containerId);

  // A key is accepted when it is 1..kMaxKeyBytes bytes, holds no '/' and no NUL, and is not
  // "." or "..": so its entry file always lies directly inside the folder.
  static bool IsValidKey(std::string_view key);

  // Stores value under key (written atomically) in place of whatever entry stands there; a null
  // value removes the entry. An entry that could not be read this run is neither written nor removed
  // (kUnwritable). A device that must not write over another device's entry replaces by
  // ReplaceValue.
  ErrorPtr SetValue(std::string_view key, const Value& value);
  // Stores value under key only in place of the entry this device last read (ReadValue and the
  // calls on it) or replaced, or where there is none when it found none: the compare and the write
  // are one step (host::PlayerFile, an entry a file of the player's), so that another device's entry
  // written since, even while this write is under way, is never replaced. Such an entry (or one this
  // device never read) is left as it stands and the write refused (kChanged, one line): the caller
  // reads it and decides again. One that is no property list is set aside as ReadValue sets it
  // aside, and the value written; one that cannot be read now is not written over (kUnwritable).
  ErrorPtr ReplaceValue(std::string_view key, const Value& value);
  ErrorPtr SetData(std::string_view key, const void* data, size_t size);
  ErrorPtr RemoveValue(std::string_view key);
  // The entry's value and how reading it went: kMissing also when the store is off or the key is
  // refused; kDamaged when the entry file is no property list or no file (set aside whole as
  // "<entry>.kv.corrupt", which is no entry, with one log line: the key has no entry until one is
  // written); kCannotReadNow when it cannot be read now (logged once; the entry is held: this
  // device neither writes over nor removes it this run). out is null unless kRead.
  ReadOutcome ReadValue(std::string_view key, Value& out) const;
  // The entry's value; null for every outcome but kRead.
  Value ValueForKey(std::string_view key) const;
  // The entry's bytes when it holds data; false otherwise (also for entries of other types).
  bool DataForKey(std::string_view key, Bytes& out) const;
  // When the entry for key was last written (by any device sharing the folder), in nanoseconds
  // since 1970; false when the store is off, the key is refused or it has no entry file.
  bool WrittenAt(std::string_view key, int64_t& nanoseconds) const;
  // Every key with an entry, sorted.
  std::vector<std::string> Keys() const;

  // Entries are written as they are set, so this only reports: true when the store is
  // available and every write since the previous call succeeded.
  bool Synchronize();

  // Writes an entry as another device sharing the folder would (null removes it) and posts
  // kDidChangeExternallyNotification with kServerChange and the key on the main run loop.
  // Works while this device is signed out. Only tests call this.
  ErrorPtr WriteFromAnotherDevice(std::string_view key, const Value& value);

 private:
  std::string EntryPath(std::string_view key) const;
  ErrorPtr Write(std::string_view key, const Value& value);
  void PostChange(ChangeReason reason, std::vector<std::string> keys);
  // The entry's file as this device last read or replaced it.
  PlayerFile& EntryFile(std::string_view key) const;

  std::string folder_;
  bool available_;
  bool writeFailed_ = false;
  std::set<std::string> containers_;
  mutable std::mutex entriesMutex_;
  mutable std::map<std::string, std::unique_ptr<PlayerFile>> entries_;
};

}  // namespace host::services
