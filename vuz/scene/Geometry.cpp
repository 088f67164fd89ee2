// Geometry: a mesh node: lighting, fog, submission, bounds and triangle picking.
#include "vuz/scene/Geometry.h"

#include "vuz/math/Intersection.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/Lighting.h"
#include "vuz/render/ManagerRender3d.h"
#include "vuz/render/Renderer.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Fog.h"
#include "vuz/scene/SceneAccessTable.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Ray;
using VUZ::Math::Vector3;
using VUZ::Render::ManagerRender3d;
using VUZ::Render::PickInfo;
using VUZ::Render::Renderer;
using VUZ::Render::RenderInfo;
using VUZ::Render::VertexData;

// Draws one owned vertex buffer and answers bounds and pick queries from it. A render lights the
// vertices, then fogs them, then pushes the mesh, so the pushed data already carries both results.
// Flags on the node record which of the lighting, fog and bounds work is finished and can be
// skipped next time. Picking tests the bounding volume before it looks at a triangle.
VUZ::Metadata::ClassDesc* Geometry::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "Geometry", "Entity", "Geometry", &Geometry::InstantiateClass, false);

namespace {
// The render layer asks the scene about lights and meshes through this table while lighting them.
[[maybe_unused]] const bool s_bSceneAccessInstalled = (InstallSceneAccess(), true);
}  // namespace

void* Geometry::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Geometry());
}

Geometry::Geometry() {
  OnSyncAttributes();
}

Geometry::~Geometry() {
  Geometry::OnDestroy();
}

void Geometry::OnDestroy() {
  SAFE_DEL(m_pVertexData);
  Entity::OnDestroy();
}

void Geometry::SetVertexData(VertexData* data) {
  // Without this early return, setting the current data again would delete it and then keep the
  // dangling pointer.
  if (data == m_pVertexData) return;
  SAFE_DEL(m_pVertexData);
  m_pVertexData = data;
  m_bBoundsComputed = false;
}

void Geometry::OnRender(RenderInfo& info) {
  if (!m_bVisible || m_pVertexData == nullptr) return;
  Renderer* renderer = info.m_pRenderer;
  VUZ::Render::RenderState& state = info.m_RenderState;

  if (!m_bLitOnce && (state.GetRenderFlags() & VUZ::Render::RenderState::FLAG_LIGHTING) != 0) {
    VUZ::Render::Lighting lighting(renderer);
    lighting.SetActiveLights(info.m_aLights);
    // The lighting reads the static flag of the walk (the subtree), not the mesh's own.
    const uint32_t flags = m_nFlags;
    m_nFlags = static_cast<uint32_t>(info.m_nFlags);
    lighting.ComputeLightsOnObject(this, state, renderer);
    m_nFlags = flags;
    // Dynamic lighting leaves the flag clear, so the next render lights the mesh again.
    if (!lighting.IsDynamic()) m_bLitOnce = true;
  }

  if (!m_bFoggedOnce && renderer != nullptr && renderer->GetSoftwareFogEnabled()) {
    Fog::ComputeFogOnObject(this, info.m_aFogs);
    if ((info.m_nFlags & RenderInfo::FLAG_STATIC) != 0) m_bFoggedOnce = true;
  }

  if (renderer == nullptr || renderer->GetManagerRender3d() == nullptr) return;
  ManagerRender3d* manager = renderer->GetManagerRender3d();
  if (ManagerRender3d::MustBeDepthSorted(&state)) {
    Matrix eye;
    Matrix::Multiply1(eye, m_tWorld.GetMatrix(), info.m_mView);
    VUZ::Math::Transform transform;
    transform.SetTotalMatrix(eye);
    manager->PushMesh(m_pVertexData, &state, transform);
  } else {
    manager->PushMesh(m_pVertexData, &state, m_tWorld);
  }
}

void Geometry::UpdateBoundingVolume() {
  Entity::UpdateBoundingVolume();
  if (m_bBoundsComputed) return;
  // The identity matrix keeps the bounds in the mesh's own frame; Group applies the child's local
  // matrix when it merges them.
  m_pBoundingVolume->Compute(m_pVertexData, Matrix::IDENTITY);
  m_bBoundsComputed = true;
}

void Geometry::ForceUpdateBoundingVolume() {
  m_bBoundsComputed = false;
  UpdateBoundingVolume();
}

bool Geometry::Intersect(Ray& ray, Matrix& parentMatrix, PickInfo& pick) {
  if (!Entity::Intersect(ray, parentMatrix, pick)) return false;
  if (pick.m_nMode == PickInfo::MODE_BOUNDS) {
    // The base test has already filled in position, normal and distance in this mode but appends
    // nothing, so the pick is added here.
    pick.AddPick(this);
    return true;
  }
  if (m_pVertexData == nullptr) return false;
  Matrix toLocal;
  Matrix::Multiply1(toLocal, m_tLocal.GetMatrix(), parentMatrix);
  toLocal.Invert();
  // Only a copy of the ray goes into mesh space: a group passes the same ray on to the next child,
  // and FillPick below needs the original origin.
  Ray local(ray.origin, ray.direction);
  local.Transform(toLocal);
  const int triangles = m_pVertexData->GetTriangleCount();
  // Triangles are tried in buffer order and the first hit ends the search, so a mesh adds at most
  // one pick per call.
  for (int i = 0; i < triangles; ++i) {
    Vector3 corners[3];
    if (!m_pVertexData->GetTriangle(static_cast<unsigned int>(i), corners)) continue;
    Vector3 hit;
    if (!VUZ::CSG::Intersection::Ray_Triangle(corners, local.origin, local.direction, hit)) continue;
    // The world matrix may be stale if the node moved since its last render, and both the normal
    // and the hit point are converted with it.
    UpdateWorldTransform();
    Vector3 e1 = corners[1] - corners[0];
    e1.Normalise();
    Vector3 e2 = corners[2] - corners[1];
    e2.Normalise();
    Vector3 normal;
    // The order of the edges decides which side the normal points to; swapping them would flip it.
    Vector3::Cross(normal, e2, e1);
    normal.Normalise();
    FillPick(pick, hit, m_tWorld.GetMatrix().TransformNormal(normal), ray.origin);
    pick.AddPick(this);
    return true;
  }
  return false;
}

Entity* Geometry::Clone() {
  Geometry* copy = new Geometry();
  Clonify(copy);
  // Each Geometry deletes its own vertex data, so a shared pointer would be deleted twice.
  copy->SetVertexData(m_pVertexData != nullptr ? m_pVertexData->Clone() : nullptr);
  copy->ForceUpdateBoundingVolume();
  return copy;
}

}  // namespace VUZ::Scene
