// PersistentStorage: the save files' optional mirror in the cloud key-value store, the user's
// choice between the cloud and this device only (the two-byte Documents file "config.cfg"), and the
// one decision of which copy of a save stands. For that it keeps, on this device only, a record of
// each file's copy last agreed with the mirror and of the copy it last wrote to the file itself (their
// digests and generations: counts of the copies' changes, carried by the cloud's entries, never a
// clock); whenever two copies the file's reader takes differ, the game's merge makes the one that
// stands. The game lends it its readers and merges (CopyRules), nothing else. The game loop owns the
// one storage and registers it for the five free functions below, which are all the game shell uses.
// Stands on iCloudKeyValueStore (the entries), host::services::CloudKeyValueStore (its folder and
// keys), iCloudAlertManager, Stream (vuz/types), host::Paths (Documents, Application Support),
// host::AtomicFile, host::StoreFile, host::PropertyList, host::crypto (Digest, Hex) and host::Log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/core/PlayerFile.h"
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
  // Its keys: the mirror's folder it speaks of, the digest of each file's copy last synced (data by
  // file name) and its generation (an integer by file name), both of that folder's copies only, and
  // each file's copy this device last wrote, whatever the folder (by file name, a dictionary of its
  // digest and generation).
  static constexpr const char* kRecordFolderKey = "folder";
  static constexpr const char* kRecordCopiesKey = "copies";
  static constexpr const char* kRecordGenerationsKey = "generations";
  static constexpr const char* kRecordWrittenKey = "written";
  static constexpr const char* kRecordDigestKey = "digest";
  static constexpr const char* kRecordGenerationKey = "generation";

  // How two copies of a file that differ become the one that stands.
  enum class Merge {
    kMerged,                 // the merge holds what either keeps of the player's (all it can: MergeShort)
    kNewerStands,            // the file keeps nothing of the player's apart: the newer copy stands whole, and
                             // nothing is kept aside
    kNewerStandsOlderAside,  // no merge can be made (a copy the file's reader refuses): the newer copy
                             // stands whole, and the older is kept aside
  };
  // What is known of how the two copies came to be, which the merge may go by. kConcurrent: both
  // changed since a copy they share (or nothing is known of one): neither holds what the other did.
  // kNewerDescends: the newer copy was made on top of the older (one of them is the copy last synced
  // with the mirror, and the other was written over it), so what the older holds that the newer does
  // not was given up on the way (batteries spent), unless the newer lacks something the older holds.
  enum class Lineage { kConcurrent, kNewerDescends };
  // What a merge could not hold of the two copies: whether it is short of the newer (`ofNewer`), of
  // the older (`ofOlder`) or both, what (a line for the log; empty: nothing) and the game's own word
  // for the kind (what the notice it shows the player says). Once the merge stands, the copy it is short
  // of is kept aside (kUnmergedSuffix); of both, this device's own.
  struct MergeShort {
    bool ofNewer = false;
    bool ofOlder = false;
    int kind = 0;
    std::string what;
  };
  // The kind of a copy kept aside because no merge could be made (kNewerStandsOlderAside).
  static constexpr int kNotMerged = 0;
  // What the game lends the storage to decide between two copies of one of its files. `accepts`:
  // whether bytes are a copy of the file that its reader takes (a copy it refuses never replaces
  // anything); without it every copy is taken. `merge`: the copy that stands when two accepted
  // copies differ, `newer` the further progress of the two and `lineage` what is known of how they
  // came to be (`merged` for kMerged, `why` for kNewerStandsOlderAside, `shortOf` for what it could
  // not hold); without one the newer copy stands whole. `keptAside`: told, once the copy that stands
  // is written, that a copy was kept aside (`kind` from MergeShort, or kNotMerged), so that the game
  // can tell the player.
  struct CopyRules {
    std::function<bool(const std::string& name, const host::Bytes& copy)> accepts;
    std::function<Merge(const std::string& name, const host::Bytes& newer, const host::Bytes& older,
                        Lineage lineage, host::Bytes& merged, std::string& why, MergeShort& shortOf)>
        merge;
    std::function<void(const std::string& name, int kind, const std::string& keptAs)> keptAside;
  };
  // Where a copy that a merge could not hold whole is kept on this device: beside the file in
  // Documents, "<name>.unmerged", one for each file. A later such copy joins the one kept there: every
  // purchase and record of either stays.
  static constexpr const char* kUnmergedSuffix = ".unmerged";
  // Keeps `copy` of `name` (the file at `path`) aside, a file of the player's (host::PlayerFile): joined
  // with the copy already kept there by `rules` (KeptAsideRule), or, where the two do not join whole
  // (their purchases do not fit one file, no merge of them can be made) or the one there cannot be read
  // now, beside it as "<name>.unmerged-<16 hex digits of its digest>", which the save store's next start
  // gathers (unmergedcopies::Gather) and nothing writes over. Where it was kept, or "nowhere on this
  // device (<why>)" when it could not be written.
  static std::string KeepUnmerged(const CopyRules& rules, const std::string& name, const std::string& path,
                                  const host::Bytes& copy);
  // The rule of a copy kept aside of `name` for another copy found there (a copy kept by another
  // program, or put back): the two joined by `rules`' merge when it holds both whole (a merge short of
  // nothing, or the newer alone where the file keeps nothing of the player's apart); held where it does
  // not; refused (set aside) where the file's reader refuses the one there.
  static host::PlayerFileRule KeptAsideRule(const CopyRules& rules, const std::string& name);
  // The copy that stands when two copies of `name` that the file's reader takes differ, by the game's
  // rules: their merge, or the newer whole where the file keeps nothing of the player's apart or no
  // merge can be made (the older then is short: kNotMerged). `shortOf` says what could not be held (an
  // empty `what`: nothing); the caller keeps that copy aside. The one decision for both meetings: the
  // cloud's copy and this device's at a load, the disk's and this run's at a save.
  static host::Bytes Decide(const CopyRules& rules, const std::string& name, const host::Bytes& newer,
                            const host::Bytes& older, Lineage lineage, MergeShort& shortOf);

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
  // choice file that cannot be read now is not written, nor are flags that its failed read left
  // (even once a later read has let the file go) until a whole choice is set or it is read.
  void WriteConfig();
  // Writes a choice to the choice file (a file of the player's: host::PlayerFile), the latest choice
  // standing over another program's; whether it was written.
  static bool WriteChoiceFile(host::PlayerFile& file, bool cloud, bool local);
  // Deletes the choice file, unless it could not be read this run.
  bool DeleteConfigFile();

  void SetCloudStorageOnly(bool on);
  void SetLocalStorageOnly(bool on);
  int CheckState() const { return m_nState; }
  void SetStateIdle() { m_nState = STATE_IDLE; }

  // Mirrors a save file that the game has just written to Documents (unless this device only is
  // chosen): the record notes the file's copy (a new generation when its bytes changed), and the
  // synced copy moves to it only once the mirror holds it. A copy that could not be written (one log
  // line for each cause in a run, and one when the mirror works again), or that would go over a copy
  // this device cannot vouch for (another device's since the last sync, or any while the record
  // cannot be read now: one line a run), leaves the synced copy as it was: the local file is
  // mirrored, merged first, at the next Load. The save stands whatever the mirror did: always 1.
  int Save(char const* name, void* data, int size);
  // The copy of name that stands. Copies that agree stand; a copy the file's reader refuses (or a
  // cloud entry that is no copy of ours) replaces nothing. When two accepted copies differ, the merge
  // always runs, with the newer progress known from the record: the copy changed since the last sync
  // is the newer, and where both changed (or nothing is known of the last sync) the one of the
  // further generation is (equal generations: the larger digest, the same answer on every device;
  // two copies of an earlier version with no generation: the later write). The merge is told the lineage
  // (LineageOf): the newer descends from the older when the older is the copy last synced (the cloud's
  // copies form one chain, each written over the one its device last synced), or when this device wrote the
  // local file over the copy last synced; otherwise the two are concurrent. What stands is written over the
  // local file and mirrored, so two devices that meet end with one copy both share. A copy the merge could
  // not hold whole (MergeShort; of both, the local one), or the older of two no merge joins
  // (kNewerStandsOlderAside), is kept aside (KeepUnmerged, one line) and the game told
  // (CopyRules::keptAside). A new array the caller
  // frees with delete[], with its length in size (an empty copy is an empty array). Null with size -1 when
  // there is no copy, or when the local file cannot be read now: then nothing is taken over it, whatever the
  // cloud holds.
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
  // A copy as the record knows it: its digest (empty: none) and its generation.
  struct Known {
    host::Bytes digest;
    int64_t generation = 0;
    bool Is(const host::Bytes& other) const { return !digest.empty() && digest == other; }
  };
  // What the record holds of one file: the copy last agreed with the mirror (of the mirror's folder
  // only), and the copy this device last wrote to the file.
  struct FileRecord {
    Known synced;
    Known written;
  };
  // One copy of a file as a read found it.
  struct Copy {
    bool present = false;   // read: `bytes` hold it
    bool accepted = false;  // the file's reader takes it (and, from the cloud, the entry is no other's)
    bool notOurs = false;   // a cloud entry that is no copy this program (or an earlier version) wrote
    host::Bytes bytes;
    host::Bytes digest;
    bool generationKnown = false;
    int64_t generation = 0;
    int64_t writtenAt = 0;  // nanoseconds since 1970; 0 when unknown
  };
  enum class Side { kLocal, kCloud };

  // The record, read once a run; the entry of one file.
  void ReadRecord();
  // Takes the record's entries from what its file holds.
  void TakeRecord(const host::ValueDictionary& root);
  FileRecord& RecordOf(const std::string& name);
  void NoteSynced(const std::string& name, const host::Bytes& digest, int64_t generation);
  void NoteWritten(const std::string& name, const host::Bytes& digest, int64_t generation);
  void WriteRecord();
  bool Accepts(const std::string& name, const host::Bytes& copy) const;

  // Load's steps.
  // Reads the local file; false when it cannot be read now (then nothing is taken over it).
  bool ReadLocal(const std::string& name, const std::string& path, Copy& local);
  // Reads the cloud's copy; its outcome (kRead with a copy that may not be accepted).
  host::ReadOutcome ReadCloud(const std::string& name, Copy& cloud);
  // Which of two accepted copies that differ is the newer progress.
  Side Newer(const Copy& local, const Copy& cloud, const FileRecord& known) const;
  // How the newer of the two (`newer`) came to be from the other: made on top of it only where the
  // record shows it (the other is the copy last synced, and the newer the cloud's or this device's own
  // write); a local file this device did not write (a backup put back) is concurrent with it.
  static Lineage LineageOf(Side newer, const Copy& local, const Copy& cloud, const FileRecord& known);
  // Makes the one copy of two accepted copies that differ, writes it where it is not, and hands it.
  unsigned char* Reconcile(const std::string& name, const std::string& path, const Copy& local,
                           const Copy& cloud, int& size);
  // Writes `copy` over the local file (a refused local file set aside first) and records it; mirrors
  // it when `mirror`, else records it as the copy synced. Hands it out either way.
  unsigned char* Take(const std::string& name, const std::string& path, const Copy& local,
                      const host::Bytes& copy, int64_t generation, bool mirror, int& size);
  // Keeps the copy a merge could not hold whole aside (KeepUnmerged), says so in one line and tells the
  // game (CopyRules::keptAside).
  void KeepAside(const std::string& name, const std::string& path, const host::Bytes& copy, int kind,
                 const std::string& why);
  // The generation of a copy made now from what the record and the cloud's copy know.
  int64_t NextGeneration(const FileRecord& known, const Copy* cloud) const;

  // Writes copy to the mirror as generation `generation` and, once written, records it as the copy
  // synced; false (one log line a cause a run) when not written.
  bool Mirror(const std::string& name, const host::Bytes& copy, int64_t generation, const char* when);
  // Writes copy over the local file; false (one log line) when it could not.
  bool WriteLocal(const std::string& name, const std::string& path, const host::Bytes& copy);
  // Logs `text` (a warning) once a run for `key`.
  void WarnOnce(const std::string& key, const std::string& text);

  // The storage's own files of the player's (the choice and the record), as it last read or wrote
  // them; made anew for the path of the run's folders.
  static host::PlayerFile& OwnFile(std::unique_ptr<host::PlayerFile>& file, const std::string& path);
  std::unique_ptr<host::PlayerFile> m_configFile;
  std::unique_ptr<host::PlayerFile> m_recordFile;

  CopyRules m_rules;
  bool m_bRecordRead = false;
  bool m_bRecordHeld = false;  // could not be read now (until a write of it reads it)
  bool m_bRecordChanged = false;
  std::map<std::string, FileRecord> m_record;
  // Causes of mirror writes that failed this run, said once each; the files whose last write failed,
  // with its cause.
  std::set<std::string> m_causesSaid;
  std::map<std::string, std::string> m_failingFiles;
  std::set<std::string> m_saidOnce;
};

// The game shell's view of the game loop's storage. Without a registered storage: Save gives
// 0, Load null with size -1, the choice is not changed and the state is idle.
// isCloudConfigured() asks the cloud store itself.
int GameLoopSave(char* name, void* data, int size);
unsigned char* GameLoopLoad(char const* name, int& size);
void GameloopSetCloudStorage(bool cloud);
int CheckStorageState();
bool isCloudConfigured();
