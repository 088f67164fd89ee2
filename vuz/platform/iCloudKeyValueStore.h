// iCloudKeyValueStore: the engine's thin layer over the cloud key-value store, one entry per
// save file (the file's bytes under its name). PersistentStorage builds one on the stack for
// each call. Stands on host::services::CloudKeyValueStore and host::Log.
#pragma once

class iCloudKeyValueStore {
 public:
  // True when the cloud store has a signed-in account and its default container.
  bool IsConfigured();
  // Stores size bytes of data under key and synchronises; returns what the synchronisation
  // reports. A refused key, a negative size or a store that is not configured is logged and
  // gives false.
  bool WriteFileToKey(char const* key, void const* data, int size, char const* containerId);
  // A new array (the caller frees it with delete[]) holding the entry for key, its length in
  // size; null when there is no such entry (logged) or it is not data, size then unchanged. An
  // entry of 0 bytes gives a non-null empty array.
  unsigned char* ReadFileFromKey(char const* key, int& size, char const* containerId);
};
