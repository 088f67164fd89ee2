// PersistentStorage: the iCloud choice, the question, and mirrored saves and loads.
#include "vuz/platform/PersistentStorage.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/DictionaryMerge.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PlayerFile.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Digest.h"
#include "host/crypto/Hex.h"
#include "host/services/CloudKeyValueStore.h"
#include "vuz/platform/iCloudAlertManager.h"
#include "vuz/platform/iCloudKeyValueStore.h"
#include "vuz/types/Stream.h"

namespace {

constexpr const char* kTag = "storage";
// The choice file is read with room for more than its two bytes, so that a file of another size
// is named as such.
constexpr size_t kMaxConfigBytes = 64;

PersistentStorage* gGameLoopStorage = nullptr;

host::Bytes DigestOf(const host::Bytes& copy) {
  return host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, copy);
}

std::string RecordPath() {
  return host::Paths::Current().applicationSupport() + "/" + PersistentStorage::kRecordFileName;
}

std::string MirrorFolder() {
  return host::services::CloudKeyValueStore::Default().folder();
}

// When the local file was last written, in nanoseconds since 1970 (0 when unknown).
int64_t LocalWrittenAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// What a failed write of the mirror comes down to, without the names of the files: the store's own
// failure and the system's error beneath it.
std::string CauseOf(const host::ErrorPtr& error) {
  if (error == nullptr) return "unknown";
  std::string cause =
      error->domain() + ":" + std::to_string(error->code()) + " " + error->localizedDescription();
  for (std::shared_ptr<const host::Error> below = error->underlying(); below != nullptr;
       below = below->underlying()) {
    cause += " / " + below->domain() + ":" + std::to_string(below->code());
  }
  return cause;
}

unsigned char* Handed(const host::Bytes& copy, int& size) {
  size = static_cast<int>(copy.size());
  auto* out = new unsigned char[copy.empty() ? 1 : copy.size()];
  if (!copy.empty()) std::memcpy(out, copy.data(), copy.size());
  return out;
}

}  // namespace

PersistentStorage::PersistentStorage() {
  Init();
}

PersistentStorage::~PersistentStorage() {
  delete[] m_pContainerId;
  m_pContainerId = nullptr;
  delete m_pAlert;
  m_pAlert = nullptr;
  if (gGameLoopStorage == this) gGameLoopStorage = nullptr;
}

void PersistentStorage::Init() {
  m_nState = STATE_IDLE;
  m_bCloudStorageOnly = false;
  m_bLocalStorageOnly = true;
  m_bChoiceUnread = false;
  delete[] m_pContainerId;
  m_pContainerId = nullptr;
  delete m_pAlert;
  m_pAlert = nullptr;

  if (!isCloudConfigured()) {
    // Without the cloud the question is asked again at the first start that has it.
    DeleteConfigFile();
    return;
  }
  switch (ReadConfigFile()) {
    case host::ReadOutcome::kRead:
      return;
    case host::ReadOutcome::kCannotReadNow:
      // The choice it holds is unknown: nothing is mirrored this run, no question is asked (its
      // answer could not be kept) and the file stays as it is.
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:
      break;
  }
  WriteConfig();
  if (!iCloudAlertManager::HasPresenter()) {
    host::Log::Warningf(kTag, "nothing can ask the iCloud question; keeping the save files on this device");
    return;
  }
  m_pAlert = new iCloudAlertManager();
  m_pAlert->SetTargetObject(this);
  m_nState = STATE_WAITING;
  m_pAlert->ShowAlert("iCloud service usage", "Would you like this application to use the iCloud service?");
}

bool PersistentStorage::isCloudConfigured() {
  return iCloudKeyValueStore().IsConfigured();
}

bool PersistentStorage::ReadConfig() {
  return ReadConfigFile() == host::ReadOutcome::kRead;
}

host::ReadOutcome PersistentStorage::ReadConfigFile() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  if (file.FullPath().empty()) return host::ReadOutcome::kMissing;
  host::Bytes bytes;
  host::ErrorPtr error;
  host::PlayerFile& config = OwnFile(m_configFile, file.FullPath());
  const host::ReadOutcome outcome = config.Read(bytes, kMaxConfigBytes, kTag, &error);
  // Flags left by a read that failed are no choice of the player's: they are not written (not even
  // once a later read has let the file go), until the player chooses or the file is read.
  m_bChoiceUnread = outcome == host::ReadOutcome::kCannotReadNow;
  if (outcome == host::ReadOutcome::kDamaged) {
    config.SetAside(error->description() + "; no choice read", kTag);
    return outcome;
  }
  if (outcome != host::ReadOutcome::kRead) return outcome;
  if (bytes.size() != kConfigFileBytes) {
    // The file is exactly two bytes. A cut-short file holds no choice (reading it as (0, 0)
    // would mirror without consent), and a longer one is not what this program wrote.
    config.SetAside("it holds " + std::to_string(bytes.size()) + " bytes instead of 2; no choice read", kTag);
    return host::ReadOutcome::kDamaged;
  }
  m_bCloudStorageOnly = bytes[0] != 0;
  m_bLocalStorageOnly = bytes[1] != 0;
  return host::ReadOutcome::kRead;
}

void PersistentStorage::WriteConfig() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  // Flags that a read which failed left are no choice of the player's: the file keeps the one it holds.
  if (file.FullPath().empty() || m_bChoiceUnread) return;
  WriteChoiceFile(OwnFile(m_configFile, file.FullPath()), m_bCloudStorageOnly, m_bLocalStorageOnly);
}

host::PlayerFile& PersistentStorage::OwnFile(std::unique_ptr<host::PlayerFile>& file,
                                             const std::string& path) {
  if (!file || file->path() != path) file = std::make_unique<host::PlayerFile>(path);
  return *file;
}

bool PersistentStorage::WriteChoiceFile(host::PlayerFile& file, bool cloud, bool local) {
  const host::Bytes bytes{static_cast<unsigned char>(cloud ? 1 : 0),
                          static_cast<unsigned char>(local ? 1 : 0)};
  // The choice written is the player's latest: it stands over another program's. A file that cannot
  // be read now keeps the choice it holds (its read said so).
  const host::PlayerFileWrite written = file.Write(
      bytes, kMaxConfigBytes, kTag, [](const host::Bytes*, const host::Bytes& ours, const host::Bytes&) {
        return host::PlayerFileMerge::Write(ours);
      });
  if (written.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not written: %s", kConfigFileName, written.error->description().c_str());
  }
  return written.written();
}

bool PersistentStorage::DeleteConfigFile() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  if (file.FullPath().empty()) return true;
  // A choice file that could not be read this run stays (host::RemoveFile refuses it).
  if (host::ErrorPtr error = host::RemoveFile(file.FullPath()); error && !host::IsHeld(file.FullPath()))
    host::Log::Warningf(kTag, "%s not deleted: %s", kConfigFileName, error->description().c_str());
  return true;
}

void PersistentStorage::SetCloudStorageOnly(bool on) {
  m_bCloudStorageOnly = on;
  if (on) {
    m_bLocalStorageOnly = false;
    m_bChoiceUnread = false;  // both flags are the player's now
  }
  WriteConfig();
}

void PersistentStorage::SetLocalStorageOnly(bool on) {
  m_bLocalStorageOnly = on;
  if (on) {
    m_bCloudStorageOnly = false;
    m_bChoiceUnread = false;
  }
  WriteConfig();
}

// --- The record ------------------------------------------------------------------------------------

void PersistentStorage::ReadRecord() {
  if (m_bRecordRead) return;
  m_bRecordRead = true;
  m_record.clear();
  host::ValueDictionary root;
  switch (host::PropertyList::ReadPlayerDictionary(OwnFile(m_recordFile, RecordPath()), root, kTag)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kCannotReadNow:
      // Nothing is known of the last sync: every copy that differs is merged, and the record on disk
      // is joined with this run's once it reads again.
      m_bRecordHeld = true;
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:  // set aside: nothing is known of the last sync
      return;
  }
  TakeRecord(root);
}

void PersistentStorage::TakeRecord(const host::ValueDictionary& root) {
  m_record.clear();
  // What this device wrote to its own files, whatever mirror it used.
  const host::Value written = root.get(kRecordWrittenKey);
  if (written.isDictionary()) {
    for (const auto& [name, copy] : written.asDictionary()) {
      const host::Value digest = copy[kRecordDigestKey];
      int64_t generation = 0;
      if (!digest.isData() || !copy[kRecordGenerationKey].exactInt(&generation) || generation < 0) continue;
      m_record[name].written = {digest.asData(), generation};
    }
  }
  // A record of another mirror's folder says nothing of this one's copies.
  const host::Value folder = root.get(kRecordFolderKey);
  if (!folder.isString() || folder.asString() != MirrorFolder()) return;
  const host::Value copies = root.get(kRecordCopiesKey);
  if (!copies.isDictionary()) return;
  const host::Value generations = root.get(kRecordGenerationsKey);
  for (const auto& [name, digest] : copies.asDictionary()) {
    if (!digest.isData()) continue;
    int64_t generation = 0;
    // A record of an earlier version names no generation: 0, before any this version counts.
    if (!generations[name].exactInt(&generation) || generation < 0) generation = 0;
    m_record[name].synced = {digest.asData(), generation};
  }
}

PersistentStorage::FileRecord& PersistentStorage::RecordOf(const std::string& name) {
  ReadRecord();
  return m_record[name];
}

void PersistentStorage::NoteSynced(const std::string& name, const host::Bytes& digest, int64_t generation) {
  Known& synced = RecordOf(name).synced;
  if (synced.Is(digest) && synced.generation == generation) return;
  synced = {digest, generation};
  m_bRecordChanged = true;
}

void PersistentStorage::NoteWritten(const std::string& name, const host::Bytes& digest, int64_t generation) {
  Known& written = RecordOf(name).written;
  if (written.Is(digest) && written.generation == generation) return;
  written = {digest, generation};
  m_bRecordChanged = true;
}

void PersistentStorage::WriteRecord() {
  if (!m_bRecordChanged) return;
  m_bRecordChanged = false;
  host::ValueDictionary copies;
  host::ValueDictionary generations;
  host::ValueDictionary written;
  for (const auto& [file, known] : m_record) {
    if (!known.synced.digest.empty()) {
      copies.set(file, host::Value::Data(known.synced.digest));
      generations.set(file, host::Value(known.synced.generation));
    }
    if (!known.written.digest.empty()) {
      written.set(file, host::Value(host::ValueDictionary{
                            {kRecordDigestKey, host::Value::Data(known.written.digest)},
                            {kRecordGenerationKey, host::Value(known.written.generation)}}));
    }
  }
  const host::ValueDictionary root{{kRecordFolderKey, host::Value(MirrorFolder())},
                                   {kRecordCopiesKey, host::Value(std::move(copies))},
                                   {kRecordGenerationsKey, host::Value(std::move(generations))},
                                   {kRecordWrittenKey, host::Value(std::move(written))}};
  // A record another program wrote since (or one that could not be read until now) keeps what it
  // knows of the files this run did not touch. One that cannot be read now stays as it is: this run
  // knows its own copies in memory. Not written, the record on disk is an older one: a later start
  // then merges copies it could have taken whole, and loses nothing.
  host::ValueDictionary stands;
  const host::PlayerFileWrite result = host::PropertyList::WritePlayerDictionary(
      OwnFile(m_recordFile, RecordPath()), root, kTag,
      [](const host::ValueDictionary* base, const host::ValueDictionary& ours,
         const host::ValueDictionary& theirs, std::string&) {
        return std::optional<host::ValueDictionary>(host::MergeDictionaries(base, ours, theirs));
      },
      &stands);
  if (result.outcome == host::PlayerFileWrite::Outcome::kFailed) {
    host::Log::Warningf(kTag, "%s not written: %s", kRecordFileName, result.error->description().c_str());
  }
  if (!result.written()) return;
  m_bRecordHeld = false;
  if (!result.merged) return;
  TakeRecord(stands);
  host::Log::Warningf(
      kTag,
      "%s is not the record this device last read or wrote (another program wrote it, or it was "
      "put back): merged with it, the entries of both kept (this run's where both changed one)",
      RecordPath().c_str());
}

bool PersistentStorage::Accepts(const std::string& name, const host::Bytes& copy) const {
  return !m_rules.accepts || m_rules.accepts(name, copy);
}

void PersistentStorage::WarnOnce(const std::string& key, const std::string& text) {
  if (m_saidOnce.insert(key).second) host::Log::Warningf(kTag, "%s", text.c_str());
}

bool PersistentStorage::Mirror(const std::string& name, const host::Bytes& copy, int64_t generation,
                               const char* when) {
  host::ErrorPtr error;
  if (iCloudKeyValueStore().WriteFileToKey(name.c_str(), copy.data(), static_cast<int>(copy.size()),
                                           generation, m_pContainerId, &error)) {
    NoteSynced(name, DigestOf(copy), generation);
    const auto failing = m_failingFiles.find(name);
    if (failing != m_failingFiles.end()) {
      // What stopped this file's copies stops no copy now: said once a run for the cause.
      const std::string cause = failing->second;
      std::erase_if(m_failingFiles, [&cause](const auto& file) { return file.second == cause; });
      WarnOnce("written again " + cause, "iCloud copies are written again (" + name + " first)");
    }
    return true;
  }
  if (error != nullptr && error->domain() == host::services::CloudKeyValueStore::kErrorDomain &&
      error->code() == host::services::CloudKeyValueStore::kChanged) {
    // Another device wrote the entry after this one read it (the store compares in one step with
    // the write): it stands, and the copy synced stays as it was, so the next start meets it.
    WarnOnce("elsewhere " + name, "iCloud copy of " + name +
                                      " not written: the cloud holds a copy written elsewhere since the last "
                                      "sync; the next start merges the two");
    return false;
  }
  // One line for each cause in a run (the store's folder cannot be made, the disk is full...), not
  // one for each file of each save.
  const std::string cause = CauseOf(error);
  m_failingFiles[name] = cause;
  if (m_causesSaid.insert(cause).second) {
    host::Log::Warningf(kTag,
                        "iCloud copy of %s not written (%s); %s; later copies not written for this reason "
                        "are not logged again this run",
                        name.c_str(), error != nullptr ? error->description().c_str() : "unknown", when);
  }
  return false;
}

bool PersistentStorage::WriteLocal(const std::string& name, const std::string& path,
                                   const host::Bytes& copy) {
  // A file of the player's. One that another program wrote since Load read it is not written over:
  // the copy serves this run, and the game's next save merges the two.
  const host::PlayerFileWrite written = host::PlayerFile::Shared(path).Write(
      copy, kMaxFileBytes, kTag, [](const host::Bytes*, const host::Bytes&, const host::Bytes&) {
        return host::PlayerFileMerge::Hold("another program wrote it since it was read");
      });
  if (!written.written()) {
    host::Log::Warningf(
        kTag, "%s not written from its iCloud copy: %s", name.c_str(),
        written.error ? written.error->description().c_str() : "it changed since it was read");
    return false;
  }
  return true;
}

int64_t PersistentStorage::NextGeneration(const FileRecord& known, const Copy* cloud) const {
  int64_t ceiling = std::max(known.synced.generation, known.written.generation);
  if (cloud != nullptr && cloud->generationKnown) ceiling = std::max(ceiling, cloud->generation);
  return ceiling < INT64_MAX ? ceiling + 1 : ceiling;
}

// --- Saves ----------------------------------------------------------------------------------------

int PersistentStorage::Save(char const* name, void* data, int size) {
  const char* shown = name != nullptr ? name : "(null)";
  host::Log::Infof(kTag, "mppers >> saving >>flie:%s ", shown);
  if (m_bLocalStorageOnly) return 1;
  if (name == nullptr || size < 0 || (data == nullptr && size > 0) ||
      !host::services::CloudKeyValueStore::IsValidKey(name)) {
    host::Log::Warningf(kTag, "iCloud copy of %s not written: no file of the store", shown);
    return 1;
  }
  const unsigned char* begin = static_cast<const unsigned char*>(data);
  const host::Bytes copy(begin, begin + size);
  const host::Bytes digest = DigestOf(copy);
  FileRecord& known = RecordOf(name);
  // The file holds this copy now: a new generation when its bytes changed.
  const int64_t generation =
      known.written.Is(digest) ? known.written.generation : NextGeneration(known, nullptr);
  NoteWritten(name, digest, generation);
  const std::string key = name;
  constexpr const char* kLater = "the local file is mirrored again at the next save or start";
  iCloudKeyValueStore::Copy cloud;
  switch (iCloudKeyValueStore().ReadCopy(name, cloud, m_pContainerId)) {
    case host::ReadOutcome::kCannotReadNow:
      WarnOnce("unreadable " + key,
               "iCloud copy of " + key + " not written (it cannot be read now); " + kLater);
      WriteRecord();
      return 1;
    case host::ReadOutcome::kRead: {
      if (cloud.form == iCloudKeyValueStore::Form::kNotOurs) break;  // no copy of a save: written over
      const host::Bytes cloudDigest = DigestOf(cloud.bytes);
      if (cloud.bytes == copy) {
        const int64_t agreed = cloud.form == iCloudKeyValueStore::Form::kOurs ? cloud.generation : generation;
        NoteSynced(key, digest, agreed);
        NoteWritten(key, digest, std::max(generation, agreed));
        WriteRecord();
        return 1;
      }
      if (!known.synced.Is(cloudDigest)) {
        // A copy this device cannot vouch for is never written over: the next Load merges the two.
        if (m_bRecordHeld) {
          WarnOnce(
              "record held",
              std::string("iCloud copies that differ from this device's are not written over this run: the "
                          "mirror's record (") +
                  kRecordFileName +
                  ") cannot be read now, so whether another device wrote them is not known; the next start "
                  "that reads it merges them");
        } else {
          WarnOnce("elsewhere " + key,
                   "iCloud copy of " + key +
                       " not written: the cloud holds a copy written elsewhere since the last "
                       "sync; the next start merges the two");
        }
        WriteRecord();
        return 1;
      }
      break;
    }
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:
      break;
  }
  Mirror(key, copy, generation, kLater);
  WriteRecord();
  return 1;
}

// --- Loads ----------------------------------------------------------------------------------------

bool PersistentStorage::ReadLocal(const std::string& name, const std::string& path, Copy& local) {
  host::ErrorPtr error;
  host::PlayerFile& file = host::PlayerFile::Shared(path);
  switch (file.Read(local.bytes, kMaxFileBytes, kTag, &error)) {
    case host::ReadOutcome::kCannotReadNow:
      return false;
    case host::ReadOutcome::kDamaged:
      file.SetAside(error->description(), kTag);
      local.bytes.clear();
      return true;
    case host::ReadOutcome::kMissing:
      local.bytes.clear();
      return true;
    case host::ReadOutcome::kRead:
      break;
  }
  local.present = true;
  local.accepted = Accepts(name, local.bytes);
  local.digest = DigestOf(local.bytes);
  local.writtenAt = LocalWrittenAt(path);
  return true;
}

host::ReadOutcome PersistentStorage::ReadCloud(const std::string& name, Copy& cloud) {
  iCloudKeyValueStore::Copy entry;
  const host::ReadOutcome outcome = iCloudKeyValueStore().ReadCopy(name.c_str(), entry, m_pContainerId);
  if (outcome != host::ReadOutcome::kRead) return outcome;
  cloud.present = true;
  cloud.bytes = std::move(entry.bytes);
  cloud.digest = DigestOf(cloud.bytes);
  cloud.writtenAt = entry.writtenAt;
  cloud.generationKnown = entry.form == iCloudKeyValueStore::Form::kOurs;
  cloud.generation = entry.generation;
  // An earlier version's entry is judged by the file's reader alone; an entry that is no copy of ours
  // (its digest does not match: bytes this program did not write) by nothing.
  cloud.notOurs = entry.form == iCloudKeyValueStore::Form::kNotOurs;
  cloud.accepted = !cloud.notOurs && Accepts(name, cloud.bytes);
  return outcome;
}

PersistentStorage::Side PersistentStorage::Newer(const Copy& local, const Copy& cloud,
                                                 const FileRecord& known) const {
  // One of them is the copy last synced: the other is the one changed since. (A local file this device
  // did not write, such as a backup put back, counts as changed too: the merge keeps what either
  // holds, and a save whose record could not be written stands.)
  if (known.synced.Is(local.digest)) return Side::kCloud;
  if (known.synced.Is(cloud.digest)) return Side::kLocal;
  // Both changed since (or nothing is known of the last sync): the further generation is the newer;
  // the local file's is known when this device wrote it.
  const bool localOwn = known.written.Is(local.digest);
  if (localOwn || cloud.generationKnown) {
    const int64_t l = localOwn ? known.written.generation : -1;
    const int64_t c = cloud.generationKnown ? cloud.generation : -1;
    if (l != c) return l > c ? Side::kLocal : Side::kCloud;
    // As many changes on both sides since a common copy: the larger digest, which every device
    // that meets the two copies picks alike.
    return local.digest > cloud.digest ? Side::kLocal : Side::kCloud;
  }
  // Copies of an earlier version, neither counted: their writes' times are all that is left.
  return cloud.writtenAt > local.writtenAt ? Side::kCloud : Side::kLocal;
}

PersistentStorage::Lineage PersistentStorage::LineageOf(Side newer, const Copy& local, const Copy& cloud,
                                                        const FileRecord& known) {
  // The cloud's copy changed since this device synced the local one: every copy the cloud has held since
  // was written over the one before it by a device that had synced that one, so it was made on top of
  // the local copy.
  if (newer == Side::kCloud)
    return known.synced.Is(local.digest) ? Lineage::kNewerDescends : Lineage::kConcurrent;
  // This device wrote the local file since it synced the cloud's copy: made on top of it. A local file it
  // did not write (a backup put back, another program's) may be older than the copy synced.
  return known.synced.Is(cloud.digest) && known.written.Is(local.digest) ? Lineage::kNewerDescends
                                                                         : Lineage::kConcurrent;
}

unsigned char* PersistentStorage::Take(const std::string& name, const std::string& path, const Copy& local,
                                       const host::Bytes& copy, int64_t generation, bool mirror, int& size) {
  if (local.present && !local.accepted) {
    host::PlayerFile::Shared(path).SetAside("its reader refuses it; its iCloud copy takes its place", kTag);
  }
  // Not written over the local file, the copy is used this run and nothing is recorded: the next
  // start decides again from the same copies.
  if (!WriteLocal(name, path, copy)) return Handed(copy, size);
  const host::Bytes digest = DigestOf(copy);
  NoteWritten(name, digest, generation);
  if (mirror) {
    Mirror(name, copy, generation, "it is mirrored again at the next save or start");
  } else {
    NoteSynced(name, digest, generation);
  }
  return Handed(copy, size);
}

namespace {

// Two copies kept aside of `name` as one (`later` the one kept now), when `rules`' merge holds both
// whole: a merge short of nothing (that the file's reader takes), or the later alone where the file
// keeps nothing of the player's apart. Nothing where it does not.
std::optional<host::Bytes> JoinKept(const PersistentStorage::CopyRules& rules, const std::string& name,
                                    const host::Bytes& later, const host::Bytes& earlier) {
  if (later == earlier) return later;
  if (!rules.merge) return std::nullopt;
  host::Bytes merged;
  std::string why;
  PersistentStorage::MergeShort shortOf;
  switch (rules.merge(name, later, earlier, PersistentStorage::Lineage::kConcurrent, merged, why, shortOf)) {
    case PersistentStorage::Merge::kMerged:
      if (!shortOf.what.empty() || (rules.accepts && !rules.accepts(name, merged))) return std::nullopt;
      return merged;
    case PersistentStorage::Merge::kNewerStands:
      return later;
    case PersistentStorage::Merge::kNewerStandsOlderAside:
      break;
  }
  return std::nullopt;
}

// Keeps `copy` beside the copy kept aside at `kept` (which it does not join, or which cannot be read
// now), under a name of its own that its digest gives: the same copy kept twice is one file, and a
// file of another copy under that name is not written over.
std::string KeepBeside(const std::string& kept, const host::Bytes& copy) {
  const host::Bytes digest = DigestOf(copy);
  const std::string beside = kept + "-" + host::crypto::HexEncode(digest.data(), 8);
  const host::PlayerFileWrite written = host::PlayerFile::Shared(beside).Write(
      copy, PersistentStorage::kMaxFileBytes, kTag,
      [](const host::Bytes*, const host::Bytes&, const host::Bytes&) {
        return host::PlayerFileMerge::Hold("another copy is kept there");
      });
  if (written.written()) return beside;
  return "nowhere on this device (" +
         (written.error ? written.error->description()
                        : beside + " holds another copy or cannot be read now") +
         ")";
}

}  // namespace

host::PlayerFileRule PersistentStorage::KeptAsideRule(const CopyRules& rules, const std::string& name) {
  return [rules, name](const host::Bytes*, const host::Bytes& ours, const host::Bytes& theirs) {
    if (rules.accepts && !rules.accepts(name, theirs))
      return host::PlayerFileMerge::Refused("its reader refuses it");
    std::optional<host::Bytes> joined = JoinKept(rules, name, ours, theirs);
    if (!joined) {
      return host::PlayerFileMerge::Hold(
          "the copy kept there and the one to keep do not join whole (their purchases do not fit one file, "
          "or "
          "no merge of them can be made)");
    }
    return host::PlayerFileMerge::Write(std::move(*joined));
  };
}

std::string PersistentStorage::KeepUnmerged(const CopyRules& rules, const std::string& name,
                                            const std::string& path, const host::Bytes& copy) {
  const std::string kept = path + kUnmergedSuffix;
  host::PlayerFile& file = host::PlayerFile::Shared(kept);
  // The copy this run last kept there (or read there) is joined first: a file that stands as this run
  // left it is written over without a read.
  host::Bytes ours = copy;
  if (const std::optional<host::Bytes> known = file.Known()) {
    std::optional<host::Bytes> joined = JoinKept(rules, name, copy, *known);
    if (!joined) return KeepBeside(kept, copy);
    ours = std::move(*joined);
  }
  const host::PlayerFileWrite written = file.Write(ours, kMaxFileBytes, kTag, KeptAsideRule(rules, name));
  switch (written.outcome) {
    case host::PlayerFileWrite::Outcome::kWritten:
      return kept;
    case host::PlayerFileWrite::Outcome::kHeld:
      return KeepBeside(kept, copy);
    case host::PlayerFileWrite::Outcome::kFailed:
      break;
  }
  return "nowhere on this device (" +
         (written.error ? written.error->description() : std::string("unknown")) + ")";
}

void PersistentStorage::KeepAside(const std::string& name, const std::string& path, const host::Bytes& copy,
                                  int kind, const std::string& why) {
  const std::string where = KeepUnmerged(m_rules, name, path, copy);
  host::Log::Warningf(kTag, "%s: the local file and its iCloud copy differed and %s; that copy is kept as %s",
                      name.c_str(), why.c_str(), where.c_str());
  if (m_rules.keptAside) m_rules.keptAside(name, kind, where);
}

host::Bytes PersistentStorage::Decide(const CopyRules& rules, const std::string& name,
                                      const host::Bytes& newer, const host::Bytes& older, Lineage lineage,
                                      MergeShort& shortOf) {
  shortOf = MergeShort();
  host::Bytes merged;
  std::string why;
  Merge outcome =
      rules.merge ? rules.merge(name, newer, older, lineage, merged, why, shortOf) : Merge::kNewerStands;
  if (outcome == Merge::kMerged && rules.accepts && !rules.accepts(name, merged)) {
    outcome = Merge::kNewerStandsOlderAside;
    why = "the merge is no copy the file's reader takes";
  }
  if (outcome == Merge::kNewerStandsOlderAside) {
    // Copies no merge joins still end as one: the newer stands whole wherever the two meet, and the
    // older is kept aside.
    shortOf = MergeShort{false, true, kNotMerged,
                         "no merge of the two can be made (" + why + "): the newer stands whole"};
  }
  if (outcome != Merge::kMerged) merged = newer;
  return merged;
}

unsigned char* PersistentStorage::Reconcile(const std::string& name, const std::string& path,
                                            const Copy& local, const Copy& cloud, int& size) {
  const FileRecord& known = RecordOf(name);
  const Side newer = Newer(local, cloud, known);
  const Copy& n = newer == Side::kLocal ? local : cloud;
  const Copy& o = newer == Side::kLocal ? cloud : local;
  const Lineage lineage = LineageOf(newer, local, cloud, known);
  MergeShort shortOf;
  const host::Bytes merged = Decide(m_rules, name, n.bytes, o.bytes, lineage, shortOf);
  if (!shortOf.what.empty()) {
    // Short of both, the copy this device keeps aside is its own: the other device keeps its own.
    const bool localShort = newer == Side::kLocal ? shortOf.ofNewer : shortOf.ofOlder;
    const Copy& aside = localShort ? local : (shortOf.ofNewer ? n : o);
    KeepAside(name, path, aside.bytes, shortOf.kind, shortOf.what);
  }
  host::Log::Infof(kTag, "%s: the %s copy is the newer%s%s", name.c_str(),
                   newer == Side::kCloud ? "iCloud" : "local",
                   lineage == Lineage::kNewerDescends ? ", made on top of the other" : "",
                   merged != n.bytes ? ", merged with what the other keeps" : "");
  if (merged == cloud.bytes && newer == Side::kCloud && cloud.generationKnown) {
    // The cloud's copy stands as it is, with its generation.
    return Take(name, path, local, cloud.bytes, cloud.generation, false, size);
  }
  // Anything else is a copy of this device's making (a copy of an earlier version is counted from now
  // on): past every generation either side knows.
  const int64_t generation = NextGeneration(known, &cloud);
  if (merged == local.bytes) {
    NoteWritten(name, local.digest, generation);
    Mirror(name, local.bytes, generation, "it is mirrored again at the next save or start");
    return Handed(local.bytes, size);
  }
  return Take(name, path, local, merged, generation, true, size);
}

unsigned char* PersistentStorage::Load(char const* name, int& size) {
  host::Log::Infof(kTag, "mppers >> loading >>flie:%s ", name != nullptr ? name : "(null)");
  size = -1;
  if (name == nullptr) return nullptr;
  Stream file(Stream::FT_DOCUMENTS, name);
  const std::string path = file.FullPath();
  if (path.empty()) return nullptr;
  const std::string key = name;
  Copy local;
  // A file that cannot be read now may hold anything: nothing is taken over it.
  if (!ReadLocal(key, path, local)) return nullptr;
  const auto keepLocal = [&]() -> unsigned char* {
    return local.present ? Handed(local.bytes, size) : nullptr;
  };
  // Signed out, the cloud holds nothing this device can read or write: the local file stands as it is.
  if (m_bLocalStorageOnly || !iCloudKeyValueStore().IsConfigured() ||
      !host::services::CloudKeyValueStore::IsValidKey(key)) {
    return keepLocal();
  }
  Copy cloud;
  const host::ReadOutcome cloudRead = ReadCloud(key, cloud);
  if (cloudRead == host::ReadOutcome::kCannotReadNow) return keepLocal();
  const FileRecord& known = RecordOf(key);
  unsigned char* stands = nullptr;
  constexpr const char* kLater = "it is mirrored again at the next save or start";
  if (cloudRead != host::ReadOutcome::kRead || (cloud.present && !cloud.accepted)) {
    // No copy in the cloud (or a damaged one, set aside; or one the file's reader refuses): the local
    // file stands, and is mirrored unless it is no file of the game's or the mirror already had it.
    if (cloud.notOurs) {
      host::Log::Warningf(kTag, "iCloud copy of %s is no copy this program wrote; the local file is used",
                          name);
    } else if (cloud.present) {
      host::Log::Warningf(kTag, "iCloud copy of %s is not a valid save file; the local file is used", name);
    }
    // (An entry that is no copy of ours holds nothing the record speaks of.)
    if (local.accepted && (cloud.notOurs || !known.synced.Is(local.digest))) {
      const int64_t generation =
          known.written.Is(local.digest) ? known.written.generation : NextGeneration(known, &cloud);
      NoteWritten(key, local.digest, generation);
      Mirror(key, local.bytes, generation, kLater);
    }
    stands = keepLocal();
  } else if (local.present && local.bytes == cloud.bytes) {
    const int64_t generation =
        cloud.generationKnown
            ? cloud.generation
            : (known.written.Is(local.digest) ? known.written.generation : known.synced.generation);
    NoteSynced(key, local.digest, generation);
    NoteWritten(key, local.digest, generation);
    stands = keepLocal();
  } else if (!local.accepted) {
    // No file of the game's here (or none at all): the cloud's copy takes its place.
    stands = Take(key, path, local, cloud.bytes,
                  cloud.generationKnown ? cloud.generation : NextGeneration(known, &cloud),
                  !cloud.generationKnown, size);
  } else {
    stands = Reconcile(key, path, local, cloud, size);
  }
  WriteRecord();
  return stands;
}

void PersistentStorage::SetGameLoopStorage(PersistentStorage* storage) {
  gGameLoopStorage = storage;
}

PersistentStorage* PersistentStorage::GetGameLoopStorage() {
  return gGameLoopStorage;
}

int GameLoopSave(char* name, void* data, int size) {
  PersistentStorage* storage = PersistentStorage::GetGameLoopStorage();
  return storage != nullptr ? storage->Save(name, data, size) : 0;
}

unsigned char* GameLoopLoad(char const* name, int& size) {
  PersistentStorage* storage = PersistentStorage::GetGameLoopStorage();
  if (storage == nullptr) {
    size = -1;
    return nullptr;
  }
  return storage->Load(name, size);
}

void GameloopSetCloudStorage(bool cloud) {
  PersistentStorage* storage = PersistentStorage::GetGameLoopStorage();
  if (storage == nullptr) return;
  if (cloud) {
    storage->SetCloudStorageOnly(true);
  } else {
    storage->SetLocalStorageOnly(true);
  }
}

int CheckStorageState() {
  PersistentStorage* storage = PersistentStorage::GetGameLoopStorage();
  return storage != nullptr ? storage->CheckState() : PersistentStorage::STATE_IDLE;
}

bool isCloudConfigured() {
  return iCloudKeyValueStore().IsConfigured();
}
