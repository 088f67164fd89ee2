// SceneAccessTable: the render layer's view of scene lights, cameras and meshes.
#include "vuz/scene/SceneAccessTable.h"

#include "vuz/render/SceneAccess.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Light.h"
#include "vuz/scene/SceneIterator.h"

namespace VUZ::Scene {

namespace {

// Answers the render layer's questions about scene objects through plain functions gathered in one
// constant table. Functions that take a single light, mesh or camera accept null and return a
// neutral value: black, the unit Z direction, false, a null pointer or the identity matrix.
// InstallSceneAccess passes on the table's address, which stays valid because the table has static
// storage.
VUZ::Types::Color AmbientOf(Light* light) {
  return light != nullptr ? light->GetAmbientColor() : VUZ::Types::Color::BLACK;
}

VUZ::Types::Color DiffuseOf(Light* light) {
  return light != nullptr ? light->GetDiffuseColor() : VUZ::Types::Color::BLACK;
}

VUZ::Math::Vector3 LightDirection(Light* light) {
  return light != nullptr ? light->GetWorld().GetDirection() : VUZ::Math::Vector3::UNIT_Z;
}

bool LightIsStatic(Light* light) {
  return light != nullptr && (light->GetFlags() & Entity::FLAG_STATIC) != 0;
}

VUZ::Render::VertexData* VertexDataOf(Geometry* geometry) {
  return geometry != nullptr ? geometry->GetVertexData() : nullptr;
}

bool GeometryIsStatic(Geometry* geometry) {
  return geometry != nullptr && (geometry->GetFlags() & Entity::FLAG_STATIC) != 0;
}

VUZ::Math::Matrix InverseWorldOf(Geometry* geometry) {
  return geometry != nullptr ? geometry->GetInverseWorldTransform() : VUZ::Math::Matrix::IDENTITY;
}

VUZ::Math::Vector3 CameraDirection(Camera* camera) {
  return camera != nullptr ? camera->GetWorld().GetDirection() : VUZ::Math::Vector3::UNIT_Z;
}

// Appends to out without clearing it. The false argument leaves out hidden subtrees.
void CollectGeometries(Entity* root, VUZ::Types::Array<Geometry*>& out) {
  VUZ::Types::Array<Entity*> found;
  SceneIterator::Process(root, Geometry::CD, found, false);
  for (int i = 0; i < found.Length(); ++i) {
    if (Geometry* g = dynamic_cast<Geometry*>(found[i])) out.Add(g);
  }
}

// Entries are matched by position, so their order must follow the fields of SceneAccess. AmbientOf
// and DiffuseOf share a signature, so swapping them would still compile.
const VUZ::Render::SceneAccess kAccess = {
    &AmbientOf,        &DiffuseOf,      &LightDirection,  &LightIsStatic,     &VertexDataOf,
    &GeometryIsStatic, &InverseWorldOf, &CameraDirection, &CollectGeometries,
};

}  // namespace

void InstallSceneAccess() {
  VUZ::Render::SetSceneAccess(&kAccess);
}

}  // namespace VUZ::Scene
