// RenderInfo: the record of one render walk.
#include "vuz/render/RenderInfo.h"

#include "vuz/render/Renderer.h"

namespace VUZ::Render {

RenderInfo::RenderInfo(Renderer* renderer) : m_pRenderer(renderer) {
  if (renderer != nullptr) m_mView = renderer->GetViewMatrix();
}

}  // namespace VUZ::Render
