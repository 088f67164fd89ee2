// SceneAccess: the installed table of scene questions.
#include "vuz/render/SceneAccess.h"

namespace VUZ::Render {

namespace {
const SceneAccess* g_access = nullptr;
}

void SetSceneAccess(const SceneAccess* access) {
  g_access = access;
}

const SceneAccess* GetSceneAccess() {
  return g_access;
}

}  // namespace VUZ::Render
