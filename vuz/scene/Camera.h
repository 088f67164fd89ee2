// Camera: a scene entity that holds projection parameters (vertical field of view, near and far
// planes, perspective or orthographic) and can turn itself every update towards a look-at entity.
// It looks along the direction of its transform with Y up. Apply hands a renderer its view matrix,
// frustum and projection. Stands on Entity, Renderer and the GL table.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/scene/Entity.h"

namespace VUZ::Render {
class Renderer;
}

namespace VUZ::Scene {

class Camera : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Camera"
  static void* InstantiateClass();

  // Name "Camera".
  Camera();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // With a look-at object: turns the local transform towards it (up vector Y).
  void OnUpdate(UpdateInfo& info) override;
  void OnRender(VUZ::Render::RenderInfo&) override {}
  Entity* Clone() override;

  void SetFov(float fov) { m_fFov = fov; }
  float GetFov() const { return m_fFov; }
  void SetNearPlane(float n) { m_fNearPlane = n; }
  float GetNearPlane() const { return m_fNearPlane; }
  void SetFarPlane(float f) { m_fFarPlane = f; }
  float GetFarPlane() const { return m_fFarPlane; }
  void CameraIsPerspective(bool perspective) { m_bPerspective = perspective; }
  bool IsPerspective() const { return m_bPerspective; }
  void SetTarget(Entity* target) { m_pTarget = target; }
  Entity* GetTarget() const { return m_pTarget; }
  void SetLookAtObject(Entity* object) { m_pLookAtObject = object; }
  Entity* GetLookAtObject() const { return m_pLookAtObject; }
  // Height of the view volume of an orthographic camera, in world units.
  void SetOrthoHeight(float height) { m_fOrthoHeight = height; }
  float GetOrthoHeight() const { return m_fOrthoHeight; }

  // Projection for a viewport of the given width / height: a perspective of the vertical field of
  // view, or an orthographic box m_fOrthoHeight high, between the near and far planes (GL clip
  // space, looking down -Z in eye space). Degenerate parameters give the identity.
  VUZ::Math::Matrix GetProjectionMatrix(float aspect) const;
  // World to eye space: the inverse of the world matrix, turned so that the camera's direction
  // becomes -Z and its up +Y. Reads the current world matrix.
  VUZ::Math::Matrix GetViewMatrix();
  // Recomputes the world transform, then gives the renderer this camera, its view matrix and the
  // frustum of projection x view, and loads the projection and the view into GL (the modelview
  // matrix holds the view while the scene renders). Null does nothing.
  void Apply(VUZ::Render::Renderer* renderer, float aspect);

  float m_fFov = 0.9896017f;  // radians, about 56.7 degrees
  float m_fNearPlane = 5.5f;
  float m_fFarPlane = 3000.0f;
  Entity* m_pTarget = nullptr;        // not owned; stored only
  Entity* m_pLookAtObject = nullptr;  // not owned
  bool m_bPerspective = true;
  float m_fOrthoHeight = 2.0f;
};

}  // namespace VUZ::Scene
