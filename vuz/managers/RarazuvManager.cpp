// RarazuvManager: the cache of loaded sprite banks. See RarazuvManager.h.
#include "vuz/managers/RarazuvManager.h"

namespace VUZ::Managers {

using VUZ::Legacy::Rarazuv;

RarazuvManager::RarazuvManager() {
  InitRarazuvs();
}

RarazuvManager::~RarazuvManager() {
  // m_Loaded is the one owning list. m_Cache holds the same pointers, so deleting through it as
  // well would free a bank twice; it is just cleared.
  for (int i = 0; i < m_Loaded.Length(); ++i) SAFE_DEL(m_Loaded[i]);
  m_Loaded.clear();
  m_Cache.clear();
  m_Names.clear();
  m_Indices.clear();
  m_Groups.clear();
}

Rarazuv* RarazuvManager::PreloadObject(const char* name, Stream::FileType location) {
  if (name == nullptr) return nullptr;
  // The search goes by name alone: once "a" is loaded, asking for "a" with another location
  // returns the bank already held.
  Rarazuv* bank = GetRarazuv(name);
  if (bank != nullptr) return bank;
  bank = new Rarazuv(name, location);
  m_Loaded.Add(bank);
  return bank;
}

Rarazuv* RarazuvManager::LoadObject(const char* name, int image, Stream::FileType location) {
  Rarazuv* bank = PreloadObject(name, location);
  if (bank != nullptr) bank->SetImage(image);
  return bank;
}

Rarazuv* RarazuvManager::GetRarazuv(const char* name) {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < m_Loaded.Length(); ++i) {
    if (m_Loaded[i]->GetName().Equals(name)) return m_Loaded[i];
  }
  return nullptr;
}

Rarazuv* RarazuvManager::GetRarazuv(int index) {
  if (index < 0 || index >= m_Names.Length()) return nullptr;
  if (index >= m_Cache.Length()) m_Cache.SetLengthAndKeepData(index + 1);
  // A failed lookup leaves null in the slot, so the next call searches again and finds a bank
  // loaded in the meantime.
  if (m_Cache[index] == nullptr) m_Cache[index] = GetRarazuv(m_Names[index].toCharArray());
  return m_Cache[index];
}

}  // namespace VUZ::Managers
