// ObjectCache: a pool of copies of one model (a scene group) that the scene manager lends out and
// takes back, so effects that appear often are not reloaded. The cache owns the model and every
// copy; a lent copy is attached to a scene by the borrower and must come back through
// SceneManager::ReleaseToCache before its parent is deleted. Stands on Group and Array.
#pragma once

#include <cstdint>

#include "vuz/types/Array.h"

namespace VUZ::Scene {
class Group;
}

namespace VUZ::Managers {

class ObjectCache {
 public:
  // Takes ownership of `model` (whose file name identifies the cache) and makes `count` copies of
  // it, each carrying its slot number, all free. A null model gives an empty cache.
  ObjectCache(VUZ::Scene::Group* model, int32_t count);
  // Deletes the model and every copy.
  ~ObjectCache();
  ObjectCache(const ObjectCache&) = delete;
  ObjectCache& operator=(const ObjectCache&) = delete;

  // A free copy, now marked in use; null when every slot is in use.
  VUZ::Scene::Group* Acquire();
  // Takes a group back: one of this cache's copies marks its slot free again and stays in the
  // cache; any other group (a negative slot: it did not come from here) is deleted.
  void RefillCache(VUZ::Scene::Group* group);

  VUZ::Scene::Group* GetModel() const { return m_pModel; }
  bool IsInUse(int32_t slot) const { return slot >= 0 && slot < m_aInUse.Length() && m_aInUse[slot]; }

  int32_t m_nCount = 0;
  VUZ::Types::Array<bool> m_aInUse;
  VUZ::Types::Array<VUZ::Scene::Group*> m_aGroups;  // owned
  VUZ::Scene::Group* m_pModel = nullptr;            // owned
};

}  // namespace VUZ::Managers
