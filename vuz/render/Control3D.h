// Control3D: the 3D component of the Desktop: it owns the Renderer of its view and keeps the current
// and the previous camera. Levels switch cameras with SetCamera; the Desktop hands its first 3D
// component out as a Control3D. Stands on Renderer.
#pragma once

#include "vuz/render/Renderer.h"

namespace VUZ::Scene {
class Camera;
}

namespace VUZ::Common {

class Control3D {
 public:
  // Creates the renderer it owns.
  Control3D();
  ~Control3D();
  Control3D(const Control3D&) = delete;
  Control3D& operator=(const Control3D&) = delete;

  VUZ::Render::Renderer* GetRenderer() const { return m_pRenderer; }
  // The current camera becomes the previous one; the given camera (null allowed) the current one,
  // also for the renderer.
  void SetCamera(VUZ::Scene::Camera* camera);
  VUZ::Scene::Camera* GetCamera() const { return m_pCamera; }
  VUZ::Scene::Camera* GetPreviousCamera() const { return m_pPreviousCamera; }

  VUZ::Render::Renderer* m_pRenderer = nullptr;
  VUZ::Scene::Camera* m_pCamera = nullptr;
  VUZ::Scene::Camera* m_pPreviousCamera = nullptr;
};

}  // namespace VUZ::Common
