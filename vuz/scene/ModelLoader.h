// ModelLoader: the seam through which a scene group loads a model file into itself. The Desktop's
// scene manager (vuz/managers/SceneManager) is the loader and installs itself when it is created;
// without one groups load nothing. Stands on nothing but the Group it fills.
#pragma once

namespace VUZ::Scene {

class Group;

class ModelLoader {
 public:
  virtual ~ModelLoader();
  // Empties `into`, fills it from the model file and returns whether anything was loaded.
  virtual bool LoadObject(const char* file, Group* into) = 0;
  // Takes back a group lent out by one of the loader's object caches: the group is detached from
  // its parent and returned to the cache it came from. The base only detaches it.
  virtual void ReleaseToCache(Group* group);

  // The installed loader (not owned), or null.
  static ModelLoader* GetCurrent() { return s_pCurrent; }
  // Installs a loader (null removes it). A loader that is destroyed removes itself.
  static void SetCurrent(ModelLoader* loader) { s_pCurrent = loader; }

 private:
  static ModelLoader* s_pCurrent;
};

}  // namespace VUZ::Scene
