// Renderer: the per-view record of the render walk.
#include "vuz/render/Renderer.h"

#include "vuz/types/String.h"

namespace VUZ::Render {

Renderer::DesktopRendererLookup Renderer::s_pDesktopLookup = nullptr;

Renderer::Renderer() : m_pManager(new ManagerRender3d()) {
  m_nMultitexturing = m_pManager->GetTextureUnitCount();
}

Renderer::~Renderer() {
  SAFE_DEL(m_pManager);
}

Renderer* Renderer::GetDesktopRenderer() {
  return s_pDesktopLookup != nullptr ? s_pDesktopLookup() : nullptr;
}

}  // namespace VUZ::Render
