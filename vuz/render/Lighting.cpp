// Lighting: CPU lighting baked into vertex colours.
#include "vuz/render/Lighting.h"

#include <cmath>

#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/render/SceneAccess.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"

namespace VUZ::Render {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Types::Color;

namespace {

// Adds the red, green and blue of `term` (capped at 255) and leaves alpha alone.
void AddRgb(Color& to, const Color& term) {
  // Working on a copy lets alpha be cleared without touching the caller's term.
  Color rgb = term;
  rgb.a = 0;
  to += rgb;
}

}  // namespace

Lighting::Lighting(Renderer* renderer) : m_pRenderer(renderer) {}

void Lighting::SetActiveLights(VUZ::Types::Array<void*>& lights) {
  // The lights are borrowed and must outlive their use here. A list of 40 gives a count of 32, and
  // the last eight are left out.
  m_nLightCount = lights.Length() < kMaxLights ? lights.Length() : kMaxLights;
  for (int i = 0; i < m_nLightCount; ++i) m_pLights[i] = static_cast<VUZ::Scene::Light*>(lights[i]);
}

VUZ::Scene::Light* Lighting::GetLight(int i) const {
  // Checked against the current count, not the array size, so pointers left over from a longer
  // earlier list are not handed out.
  return i >= 0 && i < m_nLightCount ? m_pLights[i] : nullptr;
}

Color Lighting::GetAmbient() const {
  Color ambient = Color::BLACK;
  const SceneAccess* access = GetSceneAccess();
  if (access == nullptr || access->GetAmbientColor == nullptr) return ambient;
  for (int i = 0; i < m_nLightCount; ++i) ambient += access->GetAmbientColor(m_pLights[i]);
  return ambient;
}

VertexData* Lighting::targetData() const {
  const SceneAccess* access = GetSceneAccess();
  // A non-null result also proves that the scene access exists. ApplyLightOnObject and
  // ApplySpecularOnObject lean on that when they use `access` after testing only the data.
  if (m_pTarget == nullptr || access == nullptr || access->GetVertexData == nullptr) return nullptr;
  return access->GetVertexData(m_pTarget);
}

void Lighting::ApplyAmbient(Color& color) {
  // This overwrites the colours, so it has to run before any light adds its term.
  Tools::SetColors(targetData(), color, false);
}

bool Lighting::lightDirection(int i, Vector3& out) const {
  const SceneAccess* access = GetSceneAccess();
  if (access == nullptr || access->GetLightDirection == nullptr || access->GetInverseWorldMatrix == nullptr ||
      GetLight(i) == nullptr) {
    return false;
  }
  // The vertex normals are in object space, so the one direction is brought there instead of
  // moving every normal to the world.
  const Matrix inverse = access->GetInverseWorldMatrix(m_pTarget);
  out = inverse.TransformNormal(access->GetLightDirection(m_pLights[i]));
  return true;
}

void Lighting::ApplyLightOnObject(int i, const RenderState& state) {
  const SceneAccess* access = GetSceneAccess();
  VertexData* data = targetData();
  Vector3 direction;
  if (data == nullptr || access->GetDiffuseColor == nullptr || !lightDirection(i, direction)) return;
  const Color diffuse = access->GetDiffuseColor(m_pLights[i]) * state.GetColor();
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  for (int v = 0; v < data->GetVertexCount(); ++v) {
    Color& c = vertices[v].m_Color;
    // A white vertex cannot get brighter, so its dot product is saved.
    if (c.IsWhite()) continue;
    // The direction runs from the light to the surface, hence the minus. Normal (0,1,0) under
    // direction (0,-1,0) gives d = 1, the full term; a face turned away gives a negative d and
    // gets nothing.
    const float d = -Vector3::Dot(vertices[v].m_vNormal, direction);
    if (d >= 0.0f) c += diffuse * d;
  }
  data->MarkAsChanged();
}

void Lighting::ResetSpecular() {
  VertexData* data = targetData();
  const int n = data != nullptr ? data->GetVertexCount() : 0;
  // One entry per vertex, in vertex order. With no target data the list is emptied and the
  // specular pass is marked as absent.
  m_Specular.SetLength(n);
  for (int v = 0; v < n; ++v) m_Specular[v] = Color::TRANSPARENCY;
  m_bSpecular = n > 0;
}

void Lighting::ApplySpecularOnObject(int i, const RenderState& state) {
  const SceneAccess* access = GetSceneAccess();
  VertexData* data = targetData();
  Renderer* renderer = m_pRenderer;
  Vector3 lightDir;
  if (data == nullptr || renderer == nullptr || renderer->GetCurrentCamera() == nullptr ||
      access->GetCameraDirection == nullptr || access->GetInverseWorldMatrix == nullptr ||
      !lightDirection(i, lightDir)) {
    return;
  }
  // Covers a direct call without a preceding reset, or a mesh whose vertex count has changed.
  // Terms gathered from earlier lights are dropped in that case.
  if (m_Specular.Length() != data->GetVertexCount()) ResetSpecular();
  Vector3 view = access->GetCameraDirection(renderer->GetCurrentCamera());
  view.Normalise();
  // The camera direction goes through the same inverse matrix as the light, so both can be added
  // and compared with object space normals.
  view = access->GetInverseWorldMatrix(m_pTarget).TransformNormal(view);
  // Half-way vector between the directions towards the viewer and towards the light.
  Vector3 half = -(view + lightDir);
  half.Normalise();
  const Color specular = state.GetSpecularColor();
  // The alpha of the specular colour acts as its strength: 255 keeps the colour whole, 51 leaves a
  // fifth of it.
  const Color weighted = specular * (specular.a / 255.0f);
  const float exponent = state.GetSpecularExponent();
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  for (int v = 0; v < data->GetVertexCount(); ++v) {
    if (vertices[v].m_Color.IsWhite()) continue;
    const float s = Vector3::Dot(vertices[v].m_vNormal, half);
    // Gathered apart from the vertex colours, so that SetMaterialColor does not scale the
    // highlights. A larger exponent narrows them: s = 0.9 gives 0.81 at 2 but about 0.12 at 20.
    if (s >= 0.0f) AddRgb(m_Specular[v], weighted * std::pow(s, exponent));
  }
  m_bSpecular = true;
}

void Lighting::SetMaterialColor(const Color& color) {
  VertexData* data = targetData();
  if (data == nullptr) return;
  auto scale = [](uint8_t material, uint8_t vertex) {
    // Adding 127 rounds to the nearest value: 100 and 101 give 10227 / 255 = 40, where plain
    // division would give 39. A material value of 255 returns the vertex value exactly.
    return static_cast<uint8_t>((static_cast<unsigned>(material) * vertex + 127u) / 255u);
  };
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  for (int v = 0; v < data->GetVertexCount(); ++v) {
    Color& c = vertices[v].m_Color;
    c.r = scale(color.r, c.r);
    c.g = scale(color.g, c.g);
    c.b = scale(color.b, c.b);
    c.a = color.a;
  }
  data->MarkAsChanged();
}

void Lighting::addSpecular() {
  VertexData* data = targetData();
  // The length test keeps the loop inside the specular list when the mesh changed size since the
  // terms were gathered.
  if (!m_bSpecular || data == nullptr || m_Specular.Length() != data->GetVertexCount()) return;
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  for (int v = 0; v < data->GetVertexCount(); ++v) AddRgb(vertices[v].m_Color, m_Specular[v]);
  data->MarkAsChanged();
}

void Lighting::ComputeLightsOnObject(VUZ::Scene::Geometry* geometry, const RenderState& state,
                                     Renderer* renderer) {
  // The renderer given here stays in place for later calls that pass null.
  if (renderer != nullptr) m_pRenderer = renderer;
  const SceneAccess* access = GetSceneAccess();
  if (geometry == nullptr || access == nullptr || access->IsGeometryStatic == nullptr ||
      access->IsLightStatic == nullptr) {
    // Without the scene's answers nothing can be proved static, so the result counts as dynamic.
    m_bDynamic = true;
    return;
  }
  // Decided before the early returns below, so IsDynamic holds even when no colour is baked. One
  // moving light is enough to make a static mesh dynamic.
  m_bDynamic = !access->IsGeometryStatic(geometry);
  for (int i = 0; i < m_nLightCount && !m_bDynamic; ++i) {
    if (!access->IsLightStatic(m_pLights[i])) m_bDynamic = true;
  }
  if (m_nLightCount == 0) return;
  m_pTarget = geometry;
  if ((state.GetRenderFlags() & RenderState::FLAG_LIGHTING) == 0) return;
  if (state.GetSecondTexture() != nullptr && m_pRenderer != nullptr && m_pRenderer->GetMultitexturing() > 1)
    return;

  Color ambient = GetAmbient();
  ApplyAmbient(ambient);
  m_bSpecular = false;
  // With white ambient no light could add anything, so the loop is skipped and only the material
  // colour is applied.
  if (!ambient.IsWhite()) {
    const float exponent = state.GetSpecularExponent();
    // Reset once before the loop, so the terms of all lights add up.
    if (exponent > 0.0f) ResetSpecular();
    for (int i = 0; i < m_nLightCount; ++i) {
      ApplyLightOnObject(i, state);
      if (exponent > 0.0f) ApplySpecularOnObject(i, state);
    }
  }
  // The order matters: the material colour scales the ambient and diffuse sum first, then the
  // highlights are added unscaled.
  SetMaterialColor(state.GetColor());
  addSpecular();
}

}  // namespace VUZ::Render
