// PersistentStorage: the save files' optional mirror in the cloud key-value store, the user's
// choice between the cloud and this device only (the two-byte Documents file "config.cfg"), and the
// one decision of which copy of a save is newer. For that it keeps, on this device only, a record of
// the copy of each file it last wrote to the mirror or took from it (its digest); the game lends it
// its readers and merges (CopyRules), nothing else. The game loop owns the one storage and registers
// it for the five free functions below, which are all the game shell uses. Stands on
// iCloudKeyValueStore, iCloudAlertManager, Stream (vuz/types), host::AtomicFile, host::StoreFile,
// host::PropertyList, host::crypto::Digest and host::Log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "host/core/StoreFile.h"
#include "host/core/Value.h"

class iCloudAlertManager;

class PersistentStorage {
 public:
  // Name of the choice file in Documents, and its size: the two flags, one byte each.
  static constexpr const char* kConfigFileName = "config.cfg";
  static constexpr size_t kConfigFileBytes = 2;
  // The largest file the storage mirrors and hands out: every save file of the game is written
  // within it, and its local copy is read up to it.
  static constexpr size_t kMaxFileBytes = 1u << 20;
  // States.
  enum { STATE_WAITING = 0, STATE_IDLE = 1 };

  // The record of what this device last agreed with the mirror: a binary property list in the
  // application-support folder, never mirrored.
  static constexpr const char* kRecordFileName = "CloudMirror.plist";

  // What the game lends the storage to decide between two copies of one of its files. `accepts`:
  // whether bytes are a copy of the file that its reader takes (a copy it refuses never replaces
  // anything); without it every copy is taken. `merge`: the one copy made of two that both changed
  // since the last sync, `newer` written after `older` (the newer progress, with what the file
  // keeps from either side); false, or no merge, makes the newer copy win whole.
  struct CopyRules {
    std::function<bool(const std::string& name, const host::Bytes& copy)> accepts;
    std::function<bool(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                       host::Bytes& merged)>
        merge;
  };

  PersistentStorage();
  ~PersistentStorage();
  PersistentStorage(const PersistentStorage&) = delete;
  PersistentStorage& operator=(const PersistentStorage&) = delete;

  // Reads the choice, or asks the question when the cloud is available and no choice is stored.
  void Init();
  bool isCloudConfigured();

  // True when "config.cfg" is exactly its two bytes (any non-zero byte is true); otherwise
  // (missing, damaged, cannot be read now) false with both flags unchanged. ReadConfigFile says
  // which: a file of another size, or no file of ours, is damaged and set aside (one log line); one
  // that cannot be read now is held for the run (host::ReadStoreFile, one log line).
  bool ReadConfig();
  host::ReadOutcome ReadConfigFile();
  // Writes the two flags, one byte each, all or nothing; a failure is logged, nothing else. A
  // choice file that could not be read this run is not written, nor are flags that its failed read
  // left (even once a later read has let the file go) until a whole choice is set or it is read.
  void WriteConfig();
  // Deletes the choice file, unless it could not be read this run.
  bool DeleteConfigFile();

  void SetCloudStorageOnly(bool on);
  void SetLocalStorageOnly(bool on);
  int CheckState() const { return m_nState; }
  void SetStateIdle() { m_nState = STATE_IDLE; }

  // Mirrors a save file that the game has just written to Documents (unless this device only is
  // chosen). The record moves to the copy only once the mirror holds it. A copy that could not be
  // written (one log line), or that would go over a copy another device wrote since this one last
  // synced (one line: the next Load merges the two), leaves the record as it was: the local file
  // then counts as changed since, and is mirrored again at the next save or Load. The save stands
  // whatever the mirror did: always 1.
  int Save(char const* name, void* data, int size);
  // The copy of name that stands: the local file, or the cloud copy when that is newer, or the merge
  // of the two when both changed since the last sync (Decide says which). A copy taken from the
  // cloud, or merged, is written over the local file first (one that the file's reader refuses is set
  // aside before); a local copy newer than the mirror's is mirrored again. A new array the caller
  // frees with delete[], with its length in size (an empty copy is an empty array). Null with size
  // -1 when there is no copy, or when the local file cannot be read now: then nothing is taken over
  // it, whatever the cloud holds.
  unsigned char* Load(char const* name, int& size);

  void SetCopyRules(CopyRules rules) { m_rules = std::move(rules); }

  // Registers the game loop's storage for the free functions (null when it goes).
  static void SetGameLoopStorage(PersistentStorage* storage);
  static PersistentStorage* GetGameLoopStorage();

  bool m_bCloudStorageOnly = false;
  char* m_pContainerId = nullptr;  // owned; never set: the default container
  bool m_bLocalStorageOnly = true;
  iCloudAlertManager* m_pAlert = nullptr;
  int32_t m_nState = STATE_IDLE;
  // The last read of the choice file could not read it: the flags are not the player's choice.
  bool m_bChoiceUnread = false;

 private:
  // The record: per file name, the digest of the copy last agreed with the mirror.
  void ReadRecord();
  bool Recorded(const std::string& name, const host::Bytes& copy);
  void Record(const std::string& name, const host::Bytes& copy);
  bool Accepts(const std::string& name, const host::Bytes& copy) const;
  // Writes copy to the mirror and, once written, records it; false (one log line) when not written.
  bool Mirror(const std::string& name, const host::Bytes& copy, const char* when);
  // Writes copy over the local file; false (one log line) when it could not.
  bool WriteLocal(const std::string& name, const std::string& path, const host::Bytes& copy);

  CopyRules m_rules;
  bool m_bRecordRead = false;
  bool m_bRecordHeld = false;  // could not be read now: not written this run
  std::map<std::string, host::Bytes> m_record;
};

// The game shell's view of the game loop's storage. Without a registered storage: Save gives
// 0, Load null with size -1, the choice is not changed and the state is idle.
// isCloudConfigured() asks the cloud store itself.
int GameLoopSave(char* name, void* data, int size);
unsigned char* GameLoopLoad(char const* name, int& size);
void GameloopSetCloudStorage(bool cloud);
int CheckStorageState();
bool isCloudConfigured();
