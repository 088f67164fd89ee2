// RarazuvManager: keeps every loaded sprite bank so each file is read once and shared. The Desktop
// owns the one manager; the game loads its banks through LoadObject, naming the file, the texture
// manager index the bank draws from and whether the file is in the bundle or in Documents.
// Stands on Rarazuv and the engine's Array and String.
#pragma once

#include <cstdint>

#include "vuz/legacy/Rarazuv.h"
#include "vuz/types/Array.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Scene {
class Group;
}

namespace VUZ::Managers {

class RarazuvManager {
 public:
  RarazuvManager();
  ~RarazuvManager();
  RarazuvManager(const RarazuvManager&) = delete;
  RarazuvManager& operator=(const RarazuvManager&) = delete;

  // Nothing to prepare; the constructor calls it.
  void InitRarazuvs() {}

  // The loaded bank of that file name, or a new one read from the file and kept. A file that
  // cannot be read still gives a (empty) bank, so it is not read again. Null for a null name.
  VUZ::Legacy::Rarazuv* PreloadObject(const char* name, Stream::FileType location);
  // PreloadObject, then binds the bank to the texture manager index `image` (also when the bank
  // was loaded before; sprites made earlier then draw with the new image).
  VUZ::Legacy::Rarazuv* LoadObject(const char* name, int image, Stream::FileType location);

  // The first loaded bank whose file name is exactly `name`, or null.
  VUZ::Legacy::Rarazuv* GetRarazuv(const char* name);
  // The bank registered under a name index (m_Names), looked up once and cached; null for an index
  // outside the names.
  VUZ::Legacy::Rarazuv* GetRarazuv(int index);

  // Banks stay loaded until the manager goes; this does nothing.
  void RemoveObject(VUZ::Legacy::Rarazuv*) {}

  int GetLoadedCount() const { return m_Loaded.Length(); }

  // Fields, in the engine's style: plain and public.
  VUZ::Types::Array<VUZ::Types::String> m_Names;
  VUZ::Types::Array<int32_t> m_Indices;               // not used
  VUZ::Types::Array<VUZ::Scene::Group*> m_Groups;     // not used
  VUZ::Types::Array<VUZ::Legacy::Rarazuv*> m_Loaded;  // owned, in load order
  VUZ::Types::Array<VUZ::Legacy::Rarazuv*> m_Cache;   // by name index, not owned
};

}  // namespace VUZ::Managers
