// PersistentStorage: the iCloud choice, the question, and mirrored saves and loads.
#include "vuz/platform/PersistentStorage.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/crypto/Digest.h"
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

// The record's keys: the mirror's folder it speaks of, and the digest of each file's copy.
constexpr const char* kRecordFolderKey = "folder";
constexpr const char* kRecordCopiesKey = "copies";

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
  const host::ReadOutcome outcome =
      host::ReadStoreFile(file.FullPath(), bytes, kMaxConfigBytes, kTag, &error);
  // Flags left by a read that failed are no choice of the player's: they are not written (not even
  // once a later read has let the file go), until the player chooses or the file is read.
  m_bChoiceUnread = outcome == host::ReadOutcome::kCannotReadNow;
  if (outcome == host::ReadOutcome::kDamaged) {
    host::SetAsideDamaged(file.FullPath(), error->description() + "; no choice read", kTag);
    return outcome;
  }
  if (outcome != host::ReadOutcome::kRead) return outcome;
  if (bytes.size() != kConfigFileBytes) {
    // The file is exactly two bytes. A cut-short file holds no choice (reading it as (0, 0)
    // would mirror without consent), and a longer one is not what this program wrote.
    host::SetAsideDamaged(file.FullPath(),
                          "it holds " + std::to_string(bytes.size()) + " bytes instead of 2; no choice read",
                          kTag);
    return host::ReadOutcome::kDamaged;
  }
  m_bCloudStorageOnly = bytes[0] != 0;
  m_bLocalStorageOnly = bytes[1] != 0;
  return host::ReadOutcome::kRead;
}

void PersistentStorage::WriteConfig() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  // A choice file that could not be read this run keeps the choice it holds.
  if (file.FullPath().empty() || m_bChoiceUnread || host::IsHeld(file.FullPath())) return;
  const unsigned char bytes[kConfigFileBytes] = {static_cast<unsigned char>(m_bCloudStorageOnly ? 1 : 0),
                                                 static_cast<unsigned char>(m_bLocalStorageOnly ? 1 : 0)};
  if (host::ErrorPtr err = host::WriteFileAtomically(file.FullPath(), bytes, sizeof bytes)) {
    host::Log::Warningf(kTag, "%s not written: %s", kConfigFileName, err->description().c_str());
  }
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
  switch (host::PropertyList::ReadStoreDictionary(RecordPath(), root, kTag)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kCannotReadNow:
      // Nothing is known of the last sync: every copy that differs is merged, and the record is
      // left as it is.
      m_bRecordHeld = true;
      return;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:  // set aside: nothing is known of the last sync
      return;
  }
  // A record of another mirror's folder says nothing of this one's copies.
  const host::Value folder = root.get(kRecordFolderKey);
  if (!folder.isString() || folder.asString() != MirrorFolder()) return;
  const host::Value copies = root.get(kRecordCopiesKey);
  if (!copies.isDictionary()) return;
  for (const auto& [name, digest] : copies.asDictionary()) {
    if (digest.isData()) m_record[name] = digest.asData();
  }
}

bool PersistentStorage::Recorded(const std::string& name, const host::Bytes& copy) {
  ReadRecord();
  const auto found = m_record.find(name);
  return found != m_record.end() && found->second == DigestOf(copy);
}

void PersistentStorage::Record(const std::string& name, const host::Bytes& copy) {
  if (Recorded(name, copy)) return;
  m_record[name] = DigestOf(copy);
  if (m_bRecordHeld) return;
  host::ValueDictionary copies;
  for (const auto& [file, digest] : m_record) copies.set(file, host::Value::Data(digest));
  const host::ValueDictionary root{{kRecordFolderKey, host::Value(MirrorFolder())},
                                   {kRecordCopiesKey, host::Value(std::move(copies))}};
  // Not written, the record on disk is an older one: a later start then merges copies it could
  // have taken whole, and loses nothing.
  if (host::ErrorPtr error = host::PropertyList::WriteToFile(RecordPath(), host::Value(root),
                                                             host::PropertyListFormat::Binary)) {
    host::Log::Warningf(kTag, "%s not written: %s", kRecordFileName, error->description().c_str());
  }
}

bool PersistentStorage::Accepts(const std::string& name, const host::Bytes& copy) const {
  return !m_rules.accepts || m_rules.accepts(name, copy);
}

bool PersistentStorage::Mirror(const std::string& name, const host::Bytes& copy, const char* when) {
  std::string notWritten;
  if (iCloudKeyValueStore().WriteFileToKey(name.c_str(), copy.data(), static_cast<int>(copy.size()),
                                           m_pContainerId, &notWritten)) {
    Record(name, copy);
    return true;
  }
  host::Log::Warningf(kTag, "iCloud copy of %s not written (%s); %s", name.c_str(), notWritten.c_str(), when);
  return false;
}

bool PersistentStorage::WriteLocal(const std::string& name, const std::string& path,
                                   const host::Bytes& copy) {
  if (host::ErrorPtr error = host::WriteFileAtomically(path, copy)) {
    host::Log::Warningf(kTag, "%s not written from its iCloud copy: %s", name.c_str(),
                        error->description().c_str());
    return false;
  }
  return true;
}

// --- Saves and loads ------------------------------------------------------------------------------

int PersistentStorage::Save(char const* name, void* data, int size) {
  const char* shown = name != nullptr ? name : "(null)";
  host::Log::Infof(kTag, "mppers >> saving >>flie:%s ", shown);
  if (m_bLocalStorageOnly) return 1;
  if (name == nullptr || size < 0 || (data == nullptr && size > 0) ||
      !host::services::CloudKeyValueStore::IsValidKey(name)) {
    host::Log::Warningf(kTag, "iCloud copy of %s not written: no file of the store", shown);
    return 1;
  }
  ReadRecord();
  const unsigned char* begin = static_cast<const unsigned char*>(data);
  const host::Bytes copy(begin, begin + size);
  constexpr const char* kLater = "the local file is mirrored again at the next save or start";
  host::Bytes cloud;
  int64_t writtenAt = 0;
  switch (iCloudKeyValueStore().ReadCopy(name, cloud, writtenAt, m_pContainerId)) {
    case host::ReadOutcome::kCannotReadNow:
      host::Log::Warningf(kTag, "iCloud copy of %s not written (it cannot be read now); %s", name, kLater);
      return 1;
    case host::ReadOutcome::kRead:
      if (cloud == copy) {
        Record(name, copy);
        return 1;
      }
      // Another device wrote the mirror's copy since this one last synced: it is not written over.
      if (!Recorded(name, cloud)) {
        host::Log::Warningf(kTag,
                            "iCloud copy of %s not written: the cloud holds a copy written elsewhere since "
                            "the last sync; the next start takes what is newer of both",
                            name);
        return 1;
      }
      break;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kDamaged:
      break;
  }
  Mirror(name, copy, kLater);
  return 1;
}

unsigned char* PersistentStorage::Load(char const* name, int& size) {
  host::Log::Infof(kTag, "mppers >> loading >>flie:%s ", name != nullptr ? name : "(null)");
  size = -1;
  if (name == nullptr) return nullptr;
  Stream file(Stream::FT_DOCUMENTS, name);
  const std::string path = file.FullPath();
  if (path.empty()) return nullptr;
  host::Bytes local;
  host::ErrorPtr error;
  const host::ReadOutcome read = host::ReadStoreFile(path, local, kMaxFileBytes, kTag, &error);
  // A file that cannot be read now may hold anything: nothing is taken over it.
  if (read == host::ReadOutcome::kCannotReadNow) return nullptr;
  if (read == host::ReadOutcome::kDamaged) {
    host::SetAsideDamaged(path, error->description(), kTag);
    local.clear();
  }
  const bool hasLocal = read == host::ReadOutcome::kRead;
  const std::string key = name;
  host::Bytes cloud;
  int64_t cloudWrittenAt = 0;
  // Signed out, the cloud holds nothing this device can read or write: the local file stands as it is.
  const bool mirrored = !m_bLocalStorageOnly && iCloudKeyValueStore().IsConfigured();
  const host::ReadOutcome cloudRead =
      !mirrored || !host::services::CloudKeyValueStore::IsValidKey(key)
          ? host::ReadOutcome::kMissing
          : iCloudKeyValueStore().ReadCopy(name, cloud, cloudWrittenAt, m_pContainerId);
  const auto keepLocal = [&]() -> unsigned char* { return hasLocal ? Handed(local, size) : nullptr; };
  if (!mirrored || cloudRead == host::ReadOutcome::kCannotReadNow) return keepLocal();
  constexpr const char* kLater = "it is mirrored again at the next save or start";
  const bool localAccepted = hasLocal && Accepts(key, local);
  if (cloudRead != host::ReadOutcome::kRead) {
    // No copy in the cloud (or a damaged one, set aside): the local file is mirrored, unless it is
    // no file of the game's or the mirror already had it.
    if (localAccepted && !Recorded(key, local)) Mirror(key, local, kLater);
    return keepLocal();
  }
  if (hasLocal && cloud == local) {
    Record(key, local);
    return keepLocal();
  }
  if (!Accepts(key, cloud)) {
    host::Log::Warningf(kTag, "iCloud copy of %s is not a valid save file; the local file is used", name);
    if (localAccepted && !Recorded(key, local)) Mirror(key, local, kLater);
    return keepLocal();
  }
  // The copy that stands replaces the local file, and the mirror's when it is not that one.
  const auto take = [&](const host::Bytes& copy, bool mirror) -> unsigned char* {
    if (hasLocal && !localAccepted) {
      host::SetAsideDamaged(path, "its reader refuses it; its iCloud copy takes its place", kTag);
    }
    // Not written over the local file, the copy is used this run and nothing is recorded: the
    // next start decides again from the same copies.
    if (!WriteLocal(key, path, copy)) return Handed(copy, size);
    if (mirror) {
      Mirror(key, copy, kLater);
    } else {
      Record(key, copy);
    }
    return Handed(copy, size);
  };
  if (!localAccepted) return take(cloud, false);
  // Both copies are the game's and differ. The local file is newer when the cloud's is the copy last
  // synced, and the cloud's when the local file is; when both changed since (or nothing is known of
  // the last sync) the one written later is the newer progress.
  ReadRecord();
  if (Recorded(key, cloud)) {
    Mirror(key, local, kLater);
    return keepLocal();
  }
  const bool localSynced = Recorded(key, local);
  const bool cloudNewer = localSynced || cloudWrittenAt > LocalWrittenAt(path);
  const host::Bytes& newer = cloudNewer ? cloud : local;
  const host::Bytes& older = cloudNewer ? local : cloud;
  // The game's merge keeps what the file keeps from either side (a copy another device wrote over
  // this one's without having read it keeps this one's purchases too); without one the newer wins.
  host::Bytes merged;
  if (!m_rules.merge || !m_rules.merge(key, newer, older, merged) || !Accepts(key, merged)) merged = newer;
  if (!localSynced || merged != newer) {
    host::Log::Infof(kTag, "%s: the %s copy is the newer%s", name, cloudNewer ? "iCloud" : "local",
                     merged != newer ? ", merged with what the other keeps" : "");
  }
  if (merged == local) {
    Mirror(key, local, kLater);
    return keepLocal();
  }
  return take(merged, merged != cloud);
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
