// iCloudKeyValueStore: the engine's thin layer over the cloud key-value store, one entry per
// save file (the file's bytes under its name). PersistentStorage builds one on the stack for
// each call. Stands on host::services::CloudKeyValueStore and host::Log.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/StoreFile.h"
#include "host/core/Value.h"

class iCloudKeyValueStore {
 public:
  // True when the cloud store has a signed-in account and its default container.
  bool IsConfigured();
  // Stores size bytes of data under key and synchronises; true when the entry now holds them. A
  // refused key, a negative size, a store that is not configured or a write that failed gives
  // false: the reason goes to `why` when it is given, else to the log.
  bool WriteFileToKey(char const* key, void const* data, int size, char const* containerId,
                      std::string* why = nullptr);
  // Removes the entry for key; true when the store holds none for it now (a key that can name no
  // entry has none). False when the store is not configured or the entry could not be removed (an
  // entry that could not be read this run stays): the reason goes to `why` when it is given, else
  // to the log.
  bool RemoveKey(char const* key, char const* containerId, std::string* why = nullptr);
  // A new array (the caller frees it with delete[]) holding the entry for key, its length in
  // size; null when there is no such entry (logged) or it is not data, size then unchanged. An
  // entry of 0 bytes gives a non-null empty array.
  unsigned char* ReadFileFromKey(char const* key, int& size, char const* containerId);
  // The entry for key and how reading it went, by the store's one rule: kRead fills `bytes` and
  // `writtenAt` (when the entry was last written, nanoseconds since 1970; 0 when unknown); kMissing
  // also for no configured store, a refused key or an entry that is not data (logged as no data);
  // kDamaged for an entry the store set aside; kCannotReadNow for one held this run.
  host::ReadOutcome ReadCopy(char const* key, host::Bytes& bytes, int64_t& writtenAt,
                             char const* containerId);
};
