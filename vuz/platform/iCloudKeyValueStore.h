// iCloudKeyValueStore: the engine's thin layer over the cloud key-value store, one entry per save
// file (under the file's name). PersistentStorage builds one on the stack for each call. This
// program's entry is a dictionary: the file's bytes, the generation of that copy (which copy is the
// further progress, counted by the writers, never by a clock) and a digest of both; an entry that
// holds bytes alone was written by an earlier version, and any other is no copy of this program's.
// Stands on host::services::CloudKeyValueStore, host::crypto::Digest and host::Log.
#pragma once

#include <cstdint>
#include <string>

#include "host/core/Error.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

class iCloudKeyValueStore {
 public:
  // The keys of an entry's dictionary; the digest is SHA-1 over the generation (8 bytes,
  // little-endian) followed by the bytes.
  static constexpr const char* kBytesKey = "bytes";
  static constexpr const char* kGenerationKey = "generation";
  static constexpr const char* kDigestKey = "digest";

  // What an entry that was read is.
  enum class Form {
    kOurs,     // this program's: the digest matches its bytes and generation
    kEarlier,  // an earlier version's: the bytes alone (its generation is not known)
    kNotOurs,  // anything else (another value, a digest that does not match): no copy of a save
  };
  struct Copy {
    host::Bytes bytes;
    int64_t generation = 0;  // kOurs only
    Form form = Form::kNotOurs;
    int64_t writtenAt = 0;  // when the entry was last written, nanoseconds since 1970; 0 when unknown
  };

  // The entry this program writes for `bytes` of generation `generation` (0 or more).
  static host::Value EntryOf(const host::Bytes& bytes, int64_t generation);
  // What `value`, read from an entry, holds: fills `copy` (bytes, generation, form).
  static void ReadEntry(const host::Value& value, Copy& copy);

  // True when the cloud store has a signed-in account and its default container.
  bool IsConfigured();
  // Stores size bytes of data under key as a copy of generation `generation` and synchronises; true
  // when the entry now holds them. Only the entry this device last read (ReadCopy) or wrote is
  // replaced, in one step with that compare: one another device wrote since is left as it stands
  // (false, the store's kChanged), for the caller to read and decide over. A refused key, a negative
  // size or generation, a store that is not configured or a write that failed gives false too: the
  // error goes to `error` when it is given, else to the log.
  bool WriteFileToKey(char const* key, void const* data, int size, int64_t generation,
                      char const* containerId, host::ErrorPtr* error = nullptr);
  // The entry for key and how reading it went, by the store's one rule: kRead fills `copy` (an entry
  // of any form); kMissing also for no configured store or a refused key; kDamaged for an entry the
  // store set aside; kCannotReadNow for one held this run.
  host::ReadOutcome ReadCopy(char const* key, Copy& copy, char const* containerId);
};
