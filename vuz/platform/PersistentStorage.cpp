// PersistentStorage: the iCloud choice, the question, and mirrored saves and loads.
#include "vuz/platform/PersistentStorage.h"

#include <cstring>
#include <string>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/StoreFile.h"
#include "vuz/platform/iCloudAlertManager.h"
#include "vuz/platform/iCloudKeyValueStore.h"
#include "vuz/types/Stream.h"

namespace {

constexpr const char* kTag = "storage";
// The choice file is read with room for more than its two bytes, so that a file of another size
// is named as such.
constexpr size_t kMaxConfigBytes = 64;

PersistentStorage* gGameLoopStorage = nullptr;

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

int PersistentStorage::Save(char const* name, void* data, int size) {
  const char* shown = name != nullptr ? name : "(null)";
  host::Log::Infof(kTag, "mppers >> saving >>flie:%s ", shown);
  if (m_bLocalStorageOnly) return 1;
  iCloudKeyValueStore cloud;
  std::string notWritten;
  if (cloud.WriteFileToKey(name, data, size, m_pContainerId, &notWritten)) return 1;
  // The cloud copy is now older than the file the game has just written, and the next start would
  // take it in that file's place (Load): it goes, and the next save mirrors the file again.
  std::string notRemoved;
  if (cloud.RemoveKey(name, m_pContainerId, &notRemoved)) {
    host::Log::Warningf(kTag, "iCloud copy of %s not written (%s); no older copy is left in its place", shown,
                        notWritten.c_str());
    return 1;
  }
  host::Log::Warningf(kTag,
                      "iCloud copy of %s not written (%s), and the older copy could not be removed (%s): "
                      "the save does not stand",
                      shown, notWritten.c_str(), notRemoved.c_str());
  return 0;
}

unsigned char* PersistentStorage::Load(char const* name, int& size) {
  host::Log::Infof(kTag, "mppers >> loading >>flie:%s ", name != nullptr ? name : "(null)");
  size = -1;
  unsigned char* result = nullptr;
  if (name == nullptr) return nullptr;
  if (!m_bLocalStorageOnly) {
    result = iCloudKeyValueStore().ReadFileFromKey(name, size, m_pContainerId);
    if (result != nullptr && m_pCloudCopyCheck != nullptr && !m_pCloudCopyCheck(name, result, size)) {
      // A damaged or foreign copy must not reach the game, which writes it over its local file.
      host::Log::Warningf(kTag, "iCloud copy of %s is not a valid save file; the local file is used", name);
      delete[] result;
      result = nullptr;
      size = -1;
    }
  }
  if (result == nullptr || m_bLocalStorageOnly) {
    // The local file, read by the one rule of the stores: one that cannot be read now is held for
    // the run (and logged once); it and a damaged one give no bytes here, as a missing one does.
    Stream file(Stream::FT_DOCUMENTS, name);
    host::Bytes bytes;
    if (!file.FullPath().empty() &&
        host::ReadStoreFile(file.FullPath(), bytes, kMaxFileBytes, kTag) == host::ReadOutcome::kRead) {
      size = static_cast<int>(bytes.size());
      if (!bytes.empty()) {
        result = new unsigned char[bytes.size()];
        std::memcpy(result, bytes.data(), bytes.size());
      }
    }
  }
  return result;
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
