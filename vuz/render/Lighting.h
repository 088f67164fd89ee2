// Lighting: lights one mesh on the CPU by baking colours into its vertex data: an ambient term from
// every active light, a diffuse term per directional light and, for a material with a positive
// specular exponent, a specular term kept apart and added after the material colour. A scene mesh
// builds one for a render when its state asks for lighting (render flag 4). Stands on VertexData,
// RenderState, Renderer and the scene's answers through SceneAccess.
#pragma once

#include <cstdint>

#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Scene {
class Geometry;
class Light;
}  // namespace VUZ::Scene

namespace VUZ::Render {

class Renderer;
class RenderState;
class VertexData;

class Lighting {
 public:
  static constexpr int kMaxLights = 32;

  explicit Lighting(Renderer* renderer);

  // Takes the first lights of the list (scene lights), at most 32.
  void SetActiveLights(VUZ::Types::Array<void*>& lights);
  int GetLightCount() const { return m_nLightCount; }
  VUZ::Scene::Light* GetLight(int i) const;

  // Black plus every active light's ambient colour (channels capped at 255).
  VUZ::Types::Color GetAmbient() const;
  // Every vertex of the target takes the colour, alpha included.
  void ApplyAmbient(VUZ::Types::Color& color);
  // Adds light i's diffuse term to the target's vertex colours.
  void ApplyLightOnObject(int i, const RenderState& state);
  // Adds light i's specular term to the specular colours.
  void ApplySpecularOnObject(int i, const RenderState& state);
  // Specular colours of every vertex back to black.
  void ResetSpecular();
  // Every vertex colour scaled by the material colour (255 keeps a channel), alpha the material's.
  void SetMaterialColor(const VUZ::Types::Color& color);
  // True when the result must be recomputed every frame.
  bool IsDynamic() const { return m_bDynamic; }

  // The whole pass on one mesh; `renderer` (or, when null, the one given at construction) gives the
  // multitexturing and the current camera.
  void ComputeLightsOnObject(VUZ::Scene::Geometry* geometry, const RenderState& state, Renderer* renderer);

  // The mesh the Apply operations work on (ComputeLightsOnObject sets it).
  void SetTarget(VUZ::Scene::Geometry* geometry) { m_pTarget = geometry; }
  VUZ::Scene::Geometry* GetTarget() const { return m_pTarget; }

  VUZ::Scene::Light* m_pLights[kMaxLights] = {};
  int32_t m_nLightCount = 0;
  VUZ::Scene::Geometry* m_pTarget = nullptr;
  Renderer* m_pRenderer = nullptr;
  bool m_bDynamic = true;

 private:
  VertexData* targetData() const;
  // Light i's direction in the target's object space; false when it cannot be asked.
  bool lightDirection(int i, VUZ::Math::Vector3& out) const;
  // Adds the specular colours onto the vertex colours.
  void addSpecular();

  VUZ::Types::Array<VUZ::Types::Color> m_Specular;
  bool m_bSpecular = false;
};

}  // namespace VUZ::Render
