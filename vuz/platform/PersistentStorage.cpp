// PersistentStorage: the iCloud choice, the question, and mirrored saves and loads.
#include "vuz/platform/PersistentStorage.h"

#include <cstring>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "vuz/platform/iCloudAlertManager.h"
#include "vuz/platform/iCloudKeyValueStore.h"
#include "vuz/types/Stream.h"

namespace {

constexpr const char* kTag = "storage";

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
  delete[] m_pContainerId;
  m_pContainerId = nullptr;
  delete m_pAlert;
  m_pAlert = nullptr;

  if (!isCloudConfigured()) {
    // Without the cloud the question is asked again at the first start that has it.
    DeleteConfigFile();
    return;
  }
  if (ReadConfig()) return;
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
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  if (!file.Open(Stream::OM_READ)) return false;
  const int size = file.Size();
  file.Seek(Stream::SP_BEGIN, 0);
  unsigned char bytes[2] = {0, 0};
  int read = size == 2 ? file.ReadBuffer(bytes, 2) : 0;
  file.Close();
  if (size != 2 || read != 2) {
    // The file is exactly two bytes. A cut-short file holds no choice (reading it as (0, 0)
    // would mirror without consent), and a longer one is not what this program wrote.
    host::Log::Warningf(kTag, "%s holds %d bytes instead of 2; no choice read", kConfigFileName, size);
    return false;
  }
  m_bCloudStorageOnly = bytes[0] != 0;
  m_bLocalStorageOnly = bytes[1] != 0;
  return true;
}

void PersistentStorage::WriteConfig() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  if (file.FullPath().empty()) return;
  const unsigned char bytes[2] = {static_cast<unsigned char>(m_bCloudStorageOnly ? 1 : 0),
                                  static_cast<unsigned char>(m_bLocalStorageOnly ? 1 : 0)};
  if (host::ErrorPtr err = host::WriteFileAtomically(file.FullPath(), bytes, sizeof bytes)) {
    host::Log::Warningf(kTag, "%s not written: %s", kConfigFileName, err->description().c_str());
  }
}

bool PersistentStorage::DeleteConfigFile() {
  Stream file(Stream::FT_DOCUMENTS, kConfigFileName);
  file.Open(Stream::OM_DELETE);
  file.Close();
  return true;
}

void PersistentStorage::SetCloudStorageOnly(bool on) {
  m_bCloudStorageOnly = on;
  if (on) m_bLocalStorageOnly = false;
  WriteConfig();
}

void PersistentStorage::SetLocalStorageOnly(bool on) {
  m_bLocalStorageOnly = on;
  if (on) m_bCloudStorageOnly = false;
  WriteConfig();
}

int PersistentStorage::Save(char const* name, void* data, int size) {
  host::Log::Infof(kTag, "mppers >> saving >>flie:%s ", name != nullptr ? name : "(null)");
  if (!m_bLocalStorageOnly) iCloudKeyValueStore().WriteFileToKey(name, data, size, m_pContainerId);
  return 1;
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
    Stream file(Stream::FT_DOCUMENTS, name);
    if (file.Open(Stream::OM_READ)) {
      int length = file.Size();
      size = length;
      if (length > 0) {
        result = new unsigned char[length];
        int read = file.ReadBuffer(result, length);
        if (read != length) size = read < 0 ? 0 : read;
      }
      file.Close();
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
