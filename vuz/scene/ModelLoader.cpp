// ModelLoader: the installed model loader of the scene.
#include "vuz/scene/ModelLoader.h"

#include "vuz/scene/Group.h"

namespace VUZ::Scene {

ModelLoader* ModelLoader::s_pCurrent = nullptr;

ModelLoader::~ModelLoader() {
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

void ModelLoader::ReleaseToCache(Group* group) {
  if (group != nullptr) group->SetParent(nullptr);
}

}  // namespace VUZ::Scene
