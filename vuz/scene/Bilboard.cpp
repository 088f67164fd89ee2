// Bilboard: camera-facing rendering of a subtree.
#include "vuz/scene/Bilboard.h"

#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;

VUZ::Metadata::ClassDesc* Bilboard::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "Bilboard", "Group", "Bilboard", &Bilboard::InstantiateClass, false);

void* Bilboard::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Bilboard());
}

Bilboard::Bilboard() {
  m_sName = "Bilboard group";
  GetRenderState()->SetRenderFlags(9);
  GetRenderState()->AddRenderFlags(0x30);
}

void Bilboard::OnRender(VUZ::Render::RenderInfo& info) {
  // Taken by value, because m_tWorld is overwritten below and the original has to be put back at
  // the end.
  const Matrix kept = m_tWorld.GetMatrix();
  const Vector3 scaling = kept.GetScaling();
  const Vector3 position = kept.GetPosition();

  VUZ::Render::Renderer* renderer =
      info.m_pRenderer != nullptr ? info.m_pRenderer : VUZ::Render::Renderer::GetDesktopRenderer();
  Camera* camera = renderer != nullptr ? renderer->GetCurrentCamera() : nullptr;
  if (camera != nullptr) {
    Matrix facing = camera->GetLocalTransform().GetMatrix();
    // Orientation only: the camera's own scaling is taken out as ours goes in (SetScaling scales
    // the axes by the factors given).
    const Vector3 own = facing.GetScaling();
    // With our scaling 2 and the camera's 4 on an axis the factor is 0.5, which leaves that axis
    // at 2. A camera scaling of zero is not divided by.
    facing.SetScaling(own.x > 0.0f ? scaling.x / own.x : scaling.x,
                      own.y > 0.0f ? scaling.y / own.y : scaling.y,
                      own.z > 0.0f ? scaling.z / own.z : scaling.z);
    facing.SetPosition(position);
    m_tWorld.SetTotalMatrix(facing);
  }
  // Children build their world matrices from this group's m_tWorld, so the swap must surround this
  // call.
  Group::OnRender(info);
  // Without this the next render could take the camera-facing matrix for the group's own.
  m_tWorld.SetTotalMatrix(kept);
}

}  // namespace VUZ::Scene
