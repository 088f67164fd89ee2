// SceneAccess: the few questions the render layer asks of scene objects (lights, cameras, meshes),
// answered by the scene layer, which sits above this one and installs the table at start-up. The
// render layer only names the scene classes; without a table (or an entry) the lighting and the
// subtree colouring do nothing. Stands on Color, Matrix and Vector3.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Scene {
class Camera;
class Entity;
class Geometry;
class Light;
}  // namespace VUZ::Scene

namespace VUZ::Render {

class VertexData;

struct SceneAccess {
  // A light's two colours.
  VUZ::Types::Color (*GetAmbientColor)(VUZ::Scene::Light* light) = nullptr;
  VUZ::Types::Color (*GetDiffuseColor)(VUZ::Scene::Light* light) = nullptr;
  // The direction a light shines along: the direction of its world transform.
  VUZ::Math::Vector3 (*GetLightDirection)(VUZ::Scene::Light* light) = nullptr;
  // Whether the light carries the static entity flag (0x01).
  bool (*IsLightStatic)(VUZ::Scene::Light* light) = nullptr;
  // A mesh's vertex data (null when it has none).
  VertexData* (*GetVertexData)(VUZ::Scene::Geometry* geometry) = nullptr;
  // Whether the mesh carries the static entity flag (0x01).
  bool (*IsGeometryStatic)(VUZ::Scene::Geometry* geometry) = nullptr;
  // The inverse of the mesh's world matrix.
  VUZ::Math::Matrix (*GetInverseWorldMatrix)(VUZ::Scene::Geometry* geometry) = nullptr;
  // The direction a camera looks along: the direction of its world transform.
  VUZ::Math::Vector3 (*GetCameraDirection)(VUZ::Scene::Camera* camera) = nullptr;
  // Appends every mesh of the entity's subtree (the entity included) to `out`.
  void (*CollectGeometries)(VUZ::Scene::Entity* root,
                            VUZ::Types::Array<VUZ::Scene::Geometry*>& out) = nullptr;
};

// Installs the table (null removes it); the table must outlive its use.
void SetSceneAccess(const SceneAccess* access);
// The installed table, or null.
const SceneAccess* GetSceneAccess();

}  // namespace VUZ::Render
