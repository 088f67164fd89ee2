// ModelLoader: the installed model loader of the scene.
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Scene {

ModelLoader* ModelLoader::s_pCurrent = nullptr;

ModelLoader::~ModelLoader() {
  if (s_pCurrent == this) s_pCurrent = nullptr;
}

}  // namespace VUZ::Scene
