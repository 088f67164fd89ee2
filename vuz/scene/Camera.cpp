// Camera: projection parameters, aiming and the renderer set-up of a view.
#include "vuz/scene/Camera.h"

#include <cmath>

#include "host/gl/GlApi.h"
#include "vuz/render/Renderer.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;

VUZ::Metadata::ClassDesc* Camera::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Camera", "Entity", "Camera", &Camera::InstantiateClass, false);

void* Camera::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Camera());
}

Camera::Camera() {
  m_sName = "Camera";
  OnSyncAttributes();
}

void Camera::OnUpdate(UpdateInfo&) {
  if (m_pLookAtObject == nullptr) return;
  m_pLookAtObject->UpdateWorldTransform();
  UpdateWorldTransform();
  Vector3 direction = m_pLookAtObject->GetWorldTransform().GetPosition() - GetWorldTransform().GetPosition();
  // A look-at object on the camera's own position gives no direction: keep the current one.
  if (direction.LengthSquared() < 1e-8f) return;
  direction.Normalise();
  // Looking straight up or down, Y cannot serve as the up vector; the one-argument form picks another.
  if (std::fabs(Vector3::Dot(direction, Vector3::UNIT_Y)) > 0.9999f) {
    m_tLocal.SetDirection(direction);
  } else {
    m_tLocal.SetDirection(direction, Vector3::UNIT_Y);
  }
}

Entity* Camera::Clone() {
  Camera* copy = new Camera();
  Clonify(copy);
  copy->m_pTarget = m_pTarget;
  copy->m_pLookAtObject = m_pLookAtObject;
  copy->m_fFov = m_fFov;
  copy->m_bPerspective = m_bPerspective;
  copy->m_fNearPlane = m_fNearPlane;
  copy->m_fFarPlane = m_fFarPlane;
  copy->m_fOrthoHeight = m_fOrthoHeight;
  return copy;
}

Matrix Camera::GetProjectionMatrix(float aspect) const {
  const float n = m_fNearPlane;
  const float f = m_fFarPlane;
  if (!(aspect > 0.0f) || f == n) return Matrix();
  float v[16] = {};
  if (m_bPerspective) {
    const float t = std::tan(m_fFov * 0.5f);
    if (!(n > 0.0f) || !(t > 0.0f) || !std::isfinite(t)) return Matrix();
    const float cot = 1.0f / t;
    v[0] = cot / aspect;
    v[5] = cot;
    v[10] = (f + n) / (n - f);
    v[11] = -1.0f;
    v[14] = 2.0f * f * n / (n - f);
    return Matrix(v, 0);
  }
  const float h = m_fOrthoHeight * 0.5f;
  if (!(h > 0.0f)) return Matrix();
  v[0] = 1.0f / (h * aspect);
  v[5] = 1.0f / h;
  v[10] = -2.0f / (f - n);
  v[14] = -(f + n) / (f - n);
  v[15] = 1.0f;
  return Matrix(v, 0);
}

Matrix Camera::GetViewMatrix() {
  // The camera's basis is (right, up, direction) with right = up x direction, which is the viewer's
  // left; turning half a turn about Y maps direction to -Z and that axis to the viewer's right.
  static const float kTurn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  Matrix view;
  Matrix::Multiply1(view, GetWorldTransform().Inverse(), Matrix(kTurn, 0));
  return view;
}

void Camera::Apply(VUZ::Render::Renderer* renderer, float aspect) {
  if (renderer == nullptr) return;
  UpdateWorldTransform();
  const Matrix view = GetViewMatrix();
  const Matrix projection = GetProjectionMatrix(aspect);
  Matrix clip;
  Matrix::Multiply1(clip, view, projection);
  renderer->SetViewMatrix(view);
  renderer->GetFrustum().SetFromMatrix(clip);
  renderer->SetCurrentCamera(this);
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadMatrixf(projection.GetValues());
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadMatrixf(view.GetValues());
}

}  // namespace VUZ::Scene
