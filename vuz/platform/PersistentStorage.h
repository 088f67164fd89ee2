// PersistentStorage: the save files' optional mirror in the cloud key-value store and the
// user's choice between the cloud and this device only, kept in the two-byte Documents file
// "config.cfg". The game loop owns the one storage and registers it for the five free
// functions below, which are all the game shell uses. Stands on iCloudKeyValueStore,
// iCloudAlertManager, Stream (vuz/types), host::AtomicFile, host::StoreFile and host::Log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/StoreFile.h"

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

  // Optional check of a cloud copy before Load hands it out: false makes Load ignore the copy
  // and read the local file. The game installs it to refuse copies that are not its save
  // format; without one every copy that the store holds as data is accepted.
  using CloudCopyCheck = bool (*)(char const* name, unsigned char const* data, int size);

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

  // Mirrors a save file that the game has just written (unless this device only is chosen). 1 when
  // no start will take an older copy in the file's place: the copy is written, or this device only
  // is chosen, or the copy could not be written and the older one is removed (one log line says
  // so). 0 when an older copy stays in the cloud (one log line): the save does not stand, as the
  // next start would take that copy.
  int Save(char const* name, void* data, int size);
  // The cloud copy of name (unless this device only is chosen), else the local file; a new
  // array the caller frees with delete[], with its length in size. Null with size -1 when
  // neither exists or the local file cannot be read (or null with size 0 when it is empty).
  unsigned char* Load(char const* name, int& size);

  void SetCloudCopyCheck(CloudCopyCheck check) { m_pCloudCopyCheck = check; }

  // Registers the game loop's storage for the free functions (null when it goes).
  static void SetGameLoopStorage(PersistentStorage* storage);
  static PersistentStorage* GetGameLoopStorage();

  bool m_bCloudStorageOnly = false;
  char* m_pContainerId = nullptr;  // owned; never set: the default container
  bool m_bLocalStorageOnly = true;
  iCloudAlertManager* m_pAlert = nullptr;
  int32_t m_nState = STATE_IDLE;
  CloudCopyCheck m_pCloudCopyCheck = nullptr;
  // The last read of the choice file could not read it: the flags are not the player's choice.
  bool m_bChoiceUnread = false;
};

// The game shell's view of the game loop's storage. Without a registered storage: Save gives
// 0, Load null with size -1, the choice is not changed and the state is idle.
// isCloudConfigured() asks the cloud store itself.
int GameLoopSave(char* name, void* data, int size);
unsigned char* GameLoopLoad(char const* name, int& size);
void GameloopSetCloudStorage(bool cloud);
int CheckStorageState();
bool isCloudConfigured();
