// ObjectCache: pooled copies of one model.
#include "vuz/managers/ObjectCache.h"

#include "vuz/scene/Group.h"
#include "vuz/types/String.h"

namespace VUZ::Managers {

using VUZ::Scene::Group;

ObjectCache::ObjectCache(Group* model, int32_t count) : m_pModel(model) {
  if (model == nullptr || count <= 0) return;
  for (int32_t i = 0; i < count; ++i) {
    Group* copy = dynamic_cast<Group*>(model->Clone());
    if (copy == nullptr) break;
    copy->m_nCacheSlot = i;
    m_aGroups.Add(copy);
    m_aInUse.Add(false);
  }
  m_nCount = m_aGroups.Length();
}

ObjectCache::~ObjectCache() {
  SAFE_DEL(m_pModel);
  for (int i = 0; i < m_aGroups.Length(); ++i) delete m_aGroups[i];
  m_aGroups._safedel();
  m_aInUse._safedel();
}

Group* ObjectCache::Acquire() {
  for (int i = 0; i < m_nCount; ++i) {
    if (!m_aInUse[i]) {
      m_aInUse[i] = true;
      return m_aGroups[i];
    }
  }
  return nullptr;
}

void ObjectCache::RefillCache(Group* group) {
  if (group == nullptr) return;
  const int32_t slot = group->m_nCacheSlot;
  // Only a copy this cache holds in that slot is kept; deleting one of its own copies would leave
  // the cache pointing at freed memory.
  if (slot >= 0 && slot < m_nCount && m_aGroups[slot] == group) {
    m_aInUse[slot] = false;
    return;
  }
  if (group == m_pModel || m_aGroups.Contains(group)) return;
  delete group;
}

}  // namespace VUZ::Managers
