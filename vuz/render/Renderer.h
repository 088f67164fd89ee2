// Renderer: what the render walk carries for one 3D view: the mesh renderer it owns, the frustum,
// the current camera, the view matrix, the draw statistics and three switches. The 3D component
// (Control3D) owns one; lighting, clip planes and the particles ask for the renderer of the
// Desktop's first 3D component through GetDesktopRenderer. Stands on ManagerRender3d and Frustum.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/render/Frustum.h"
#include "vuz/render/ManagerRender3d.h"

namespace VUZ::Scene {
class Camera;
}

namespace VUZ::Render {

class Renderer {
 public:
  // Creates its mesh renderer; multitexturing starts at the manager's texture unit count.
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  ManagerRender3d* GetManagerRender3d() const { return m_pManager; }
  Frustum& GetFrustum() { return m_Frustum; }
  VUZ::Scene::Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
  void SetCurrentCamera(VUZ::Scene::Camera* camera) { m_pCurrentCamera = camera; }
  bool GetFrustumTesting() const { return m_bFrustumTesting; }
  void SetFrustumTesting(bool on) { m_bFrustumTesting = on; }
  bool GetSoftwareFogEnabled() const { return m_bSoftwareFog; }
  void SetSoftwareFogEnabled(bool on) { m_bSoftwareFog = on; }
  int GetMultitexturing() const { return m_nMultitexturing; }
  void SetMultitexturing(int units) { m_nMultitexturing = units; }
  const VUZ::Math::Matrix& GetViewMatrix() const { return m_mView; }
  void SetViewMatrix(const VUZ::Math::Matrix& view) { m_mView = view; }
  Stats& GetStats() { return m_Stats; }

  // The renderer of the Desktop's first 3D component, or null when there is none (the game never
  // adds one). The Desktop installs the look-up; without it the answer is null.
  using DesktopRendererLookup = Renderer* (*)();
  static void SetDesktopRendererLookup(DesktopRendererLookup lookup) { s_pDesktopLookup = lookup; }
  static Renderer* GetDesktopRenderer();

  ManagerRender3d* m_pManager = nullptr;
  Frustum m_Frustum;
  VUZ::Scene::Camera* m_pCurrentCamera = nullptr;
  bool m_bFrustumTesting = true;
  bool m_bSoftwareFog = false;
  int32_t m_nMultitexturing = 1;
  VUZ::Math::Matrix m_mView;
  Stats m_Stats;

 private:
  static DesktopRendererLookup s_pDesktopLookup;
};

}  // namespace VUZ::Render
