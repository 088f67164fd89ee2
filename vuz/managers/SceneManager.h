// SceneManager: loads 3D models into scene groups through every importer class registered under the
// kind "Importer", keeps the engine's model-name table and the object caches groups return to. The
// Desktop creates the one instance, which installs itself as the scene's model loader when none is.
// Stands on ClassLib, Importer, Group, ObjectCache and HardwareDevice.
#pragma once

#include <cstdint>

#include "vuz/scene/ModelLoader.h"
#include "vuz/types/Array.h"
#include "vuz/types/String.h"

namespace VUZ::Scene {
class Group;
}

namespace VUZ::Managers {

class ObjectCache;

class SceneManager : public VUZ::Scene::ModelLoader {
 public:
  static constexpr int kModelNameCount = 32;

  // Empty cache list; the model-name table filled; installed as the model loader if there is none.
  SceneManager();
  // Deletes every object cache (and stops being the scene's loader if it was).
  ~SceneManager() override;
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  // Asks every "Importer" class in registration order to fill `into`, stopping at the first that
  // says yes; the result is whether `into` has children afterwards, and then its source name
  // becomes its name. False, the group untouched, when no importer is registered.
  bool ImportData(const char* file, VUZ::Scene::Group* into);
  // Deletes every child of `into` (also when the import then fails), then ImportData.
  bool LoadObject(const char* file, VUZ::Scene::Group* into) override;
  // Detaches the group from its parent, then hands it to the first cache whose model has the same
  // file name. A group that matches no cache is only detached: the caller keeps it.
  void ReleaseToCache(VUZ::Scene::Group* group) override;

  // Takes ownership of a cache.
  void AddObjectCache(ObjectCache* cache);
  const VUZ::Types::Array<ObjectCache*>& GetObjectCaches() const { return m_aObjectCaches; }
  // Full paths of the known models: the device's resource root and the name.
  const VUZ::Types::Array<VUZ::Types::String>& GetModelNames() const { return m_aModelNames; }

  // The 32 model file names, in order.
  static const char* const kModelNames[kModelNameCount];

  VUZ::Types::Array<ObjectCache*> m_aObjectCaches;  // owned
  VUZ::Types::Array<VUZ::Types::String> m_aModelNames;

 private:
  void InitModelNames();
};

}  // namespace VUZ::Managers
