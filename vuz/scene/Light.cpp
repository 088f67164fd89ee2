// Light: an active light of the render walk.
#include "vuz/scene/Light.h"

namespace VUZ::Scene {

// Lights reach the meshes by pointer: a rendered light puts itself, not a copy, on the walk's list
// and must outlive its use.
VUZ::Metadata::ClassDesc* Light::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Light", "Entity", "Light", &Light::InstantiateClass, false);

void* Light::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Light());
}

Light::Light() {
  m_sName = "Light";
  m_tLocal.SetDirection(VUZ::Math::Vector3(0.25f, -1.0f, 0.25f));
  // Comes last so that the sync sees the name and direction set above.
  OnSyncAttributes();
}

void Light::OnRender(VUZ::Render::RenderInfo& info) {
  info.m_aLights.Add(this);
}

Entity* Light::Clone() {
  Light* copy = new Light();
  Clonify(copy);
  copy->m_DiffuseColor = m_DiffuseColor;
  copy->m_AmbientColor = m_AmbientColor;
  return copy;
}

}  // namespace VUZ::Scene
