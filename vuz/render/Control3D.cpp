// Control3D: renderer owner and camera switch of a 3D view.
#include "vuz/render/Control3D.h"

#include "vuz/types/String.h"

namespace VUZ::Common {

Control3D::Control3D() : m_pRenderer(new VUZ::Render::Renderer()) {}

Control3D::~Control3D() {
  SAFE_DEL(m_pRenderer);
}

void Control3D::SetCamera(VUZ::Scene::Camera* camera) {
  m_pPreviousCamera = m_pCamera;
  m_pCamera = camera;
  m_pRenderer->SetCurrentCamera(camera);
}

}  // namespace VUZ::Common
