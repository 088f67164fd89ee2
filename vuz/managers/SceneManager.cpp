// SceneManager: model loading through the registered importers, the model-name table and the
// object caches.
#include "vuz/managers/SceneManager.h"

#include "vuz/common/HardwareDevice.h"
#include "vuz/impex/Importer.h"
#include "vuz/managers/ObjectCache.h"
#include "vuz/metadata/ClassLib.h"
#include "vuz/scene/Group.h"

namespace VUZ::Managers {

using VUZ::Metadata::ClassDesc;
using VUZ::Metadata::ClassLib;
using VUZ::Scene::Group;

// The array size is fixed by kModelNameCount, so adding or removing a name means changing the
// count too. A missing name would leave a null pointer at the end, which InitModelNames would hand
// to String.
const char* const SceneManager::kModelNames[kModelNameCount] = {
    "island_s1_u0.POD",
    "island_s1_u1.POD",
    "island_s1_u2.POD",
    "island_s1_u3.POD",
    "island_s2_u0.POD",
    "island_s2_u1.POD",
    "island_s2_u2.POD",
    "island_s2_u3.POD",
    "island_s3_u0.POD",
    "island_s3_u1.POD",
    "island_s3_u2.POD",
    "island_s3_u3.POD",
    "island_strength.POD",
    "island_speed.POD",
    "rock1.POD",
    "rock2.POD",
    "rock3.POD",
    "sand1.POD",
    "sand2.POD",
    "shippirate.POD",
    "menuScene.POD",
    "projtype1.POD",
    "projtype2.POD",
    "projtype3.POD",
    "lego.POD",
    "Win_animation.POD",
    "Loose_animation.POD",
    "obstacle_straight.POD",
    "tavrikhead.POD",
    "tavrikheadS.POD",
    "LoadingIdleMenu.POD",
    "AnimFinal.POD",
};

SceneManager::SceneManager() {
  InitModelNames();
  // The first manager (the Desktop's) becomes the loader that groups use for their file names.
  if (VUZ::Scene::ModelLoader::GetCurrent() == nullptr) VUZ::Scene::ModelLoader::SetCurrent(this);
}

SceneManager::~SceneManager() {
  // Deleting a cache also deletes its model and its copies, lent ones included, so no scene may
  // still hold a copy by then.
  for (int i = 0; i < m_aObjectCaches.Length(); ++i) delete m_aObjectCaches[i];
  m_aObjectCaches._safedel();
  m_aModelNames._safedel();
}

void SceneManager::InitModelNames() {
  const VUZ::Types::String root = VUZ::Common::HardwareDevice::GetRoot();
  for (const char* name : kModelNames) m_aModelNames.Add(root + VUZ::Types::String(name));
}

bool SceneManager::ImportData(const char* file, Group* into) {
  if (into == nullptr) return false;
  VUZ::Types::Array<ClassDesc*> importers;
  ClassLib::FindClasses("Importer", importers);
  if (importers.Length() == 0) return false;
  for (int i = 0; i < importers.Length(); ++i) {
    // Every class of the kind is created as an Importer* (see the importers' InstantiateClass).
    auto* importer = static_cast<VUZ::Impex::Importer*>(ClassLib::InvokeConstructor(importers[i]));
    // A class that yields no instance is skipped and the next importer gets its turn.
    if (importer == nullptr) continue;
    const bool accepted = importer->ImportData(file, into);
    delete importer;
    if (accepted) break;
  }
  // Success is judged by the children, not by the importer's answer: a yes that added nothing is a
  // failure. Children present before the call count too, which is why LoadObject empties the group
  // first.
  if (into->GetChildCount() == 0) return false;
  into->m_sSourceName = into->m_sName;
  return true;
}

bool SceneManager::LoadObject(const char* file, Group* into) {
  if (into == nullptr) return false;
  into->RemoveChildren(0);
  return ImportData(file, into);
}

void SceneManager::ReleaseToCache(Group* group) {
  if (group == nullptr) return;
  // Detaching comes first because RefillCache may delete the group or keep it for a later
  // borrower; either way the old parent must not hold it any more.
  group->SetParent(nullptr);
  for (int i = 0; i < m_aObjectCaches.Length(); ++i) {
    ObjectCache* cache = m_aObjectCaches[i];
    if (cache->GetModel() != nullptr && cache->GetModel()->m_sFileName == group->m_sFileName) {
      // The caller must not use the group after this: a negative slot gets it deleted, even though
      // the file name matched.
      cache->RefillCache(group);
      return;
    }
  }
}

void SceneManager::AddObjectCache(ObjectCache* cache) {
  // The destructor deletes each entry, so a cache listed twice would be deleted twice.
  if (cache != nullptr && !m_aObjectCaches.Contains(cache)) m_aObjectCaches.Add(cache);
}

}  // namespace VUZ::Managers
