// ParticlesX: point-sprite particles aged, coloured and sorted during the update.
#include "vuz/scene/ParticlesX.h"

#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Particles.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Types::Color;

// Runs a point-sprite particle system in which the vertex of particle i is vertex i of one child
// mesh. When the update record carries a camera, OnUpdate copies positions into the vertices, lets
// OnUpdateIndex age and colour each particle, then sorts and rebuilds the index list, so rendering
// only draws what the update left. CheckArrays has to run before anything indexes the per-particle
// arrays, because the owner may have changed the number of positions. Visibility flags and draw
// order are shared state: OnUpdateIndex writes the flags, SortParticles the order, and
// GenerateVisibleIndices reads both.
VUZ::Metadata::ClassDesc* ParticlesX::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "ParticlesX", "Group", "ParticlesX", &ParticlesX::InstantiateClass, false);

void* ParticlesX::InstantiateClass() {
  // The cast to Marshal comes before the pointer decays to void*, because Clone casts the same
  // void* back to Marshal and the two must agree on the address.
  return static_cast<VUZ::Metadata::Marshal*>(new ParticlesX());
}

ParticlesX::ParticlesX() {
  m_sName = "ParticlesX Group";
  // Both ramp ends are white and differ only in alpha, so a particle fades out without changing
  // hue. Two entries are also the fewest ParticleRampColor works with.
  Color clear = Color::WHITE;
  clear.a = 0;
  m_aColorRamp.Add(Color::WHITE);
  m_aColorRamp.Add(clear);
  m_pMesh = new Geometry();
  m_pMesh->SetName("ParticlesX mesh");
  m_pMesh->SetVertexData(new VertexData());
  m_pMesh->GetVertexData()->SetFaceType(VertexData::FACE_POINTS);
  m_pMesh->GetRenderState()->SetRenderFlags(kMeshFlags);
  m_pMesh->SetParent(this);
}

void ParticlesX::OnTimer(int) {}

void ParticlesX::SetPointSize(float size) {
  m_fPointSize = size;
  if (m_pMesh != nullptr) m_pMesh->GetRenderState()->SetPointSize(size);
}

void ParticlesX::SetDepthSorting(bool on) {
  m_bDepthSorting = on;
  if (m_pMesh != nullptr) m_pMesh->GetRenderState()->SetRenderFlags(1);
}

bool ParticlesX::IsAlive(int index) const {
  return ParticleIsAlive(m_aLifetimes, m_aAges, index);
}

void ParticlesX::CheckArrays() {
  const int n = m_aPositions.Length();
  SizeParticleArrays(n, m_aLifetimes, m_aAges, m_aTimers, m_aVisible, m_aDrawOrder);
  if (m_aPointIndices.Length() != n) {
    m_aPointIndices.SetLength(n);
    for (int i = 0; i < n; ++i) m_aPointIndices[i] = static_cast<uint16_t>(i);
  }
  VertexData* data = m_pMesh != nullptr ? m_pMesh->GetVertexData() : nullptr;
  // The vertex count alone decides this, since GenerateVisibleIndices changes the index count at
  // each update that has a camera.
  if (data != nullptr && data->GetVertexCount() != n) {
    data->SetVertexCount(n);
    data->SetIndicesCount(n);
    for (int i = 0; i < n; ++i) data->GetIndexBuffer()[i] = m_aPointIndices[i];
  }
}

void ParticlesX::OnUpdateIndex(int32_t elapsed, int i, Matrix&, VertexData::Vertex& vertex) {
  m_aAges[i] += elapsed;
  m_aTimers[i] += elapsed;
  // The timer must exceed the period, so exactly 500 does not fire. With a period of 500, a timer
  // at 490 and 30 ms elapsed, it reaches 520, fires once and restarts at 0; the extra 20 ms are
  // dropped. The reset follows OnTimer, so a timer value written by the hook is lost.
  if (m_aTimers[i] > m_nTimerPeriod) {
    OnTimer(i);
    m_aTimers[i] = 0;
  }
  m_aVisible[i] = IsAlive(i);
  Color colour;
  // A particle with the default lifetime of -1 stays alive but gets no ramp colour, so its vertex
  // keeps the colour it already has.
  if (m_aVisible[i] && ParticleRampColor(m_aColorRamp, m_aLifetimes[i], m_aAges[i], colour)) {
    vertex.m_Color = colour;
  }
}

void ParticlesX::OnUpdate(UpdateInfo& info) {
  if (!m_bAlwaysUpdate && (!info.m_bVisible || !m_bVisible)) return;
  CheckArrays();
  VertexData* data = m_pMesh != nullptr ? m_pMesh->GetVertexData() : nullptr;
  // Without a camera nothing ages and no timer runs, yet the arrays are still sized and the
  // children still updated.
  if (info.m_pCamera != nullptr && data != nullptr) {
    Matrix identity;
    identity.Identity();
    VertexData::Vertex* vertices = data->GetVertexBuffer(0);
    int visibleCount = 0;
    for (int i = 0; i < m_aPositions.Length(); ++i) {
      // The flag and the vertex are filled before the hook, so an override that skips the base
      // method still shows its particle. A position the hook changes in m_aPositions reaches the
      // vertex at the next update.
      m_aVisible[i] = true;
      vertices[i].m_vPosition = m_aPositions[i];
      OnUpdateIndex(info.m_nElapsed, i, identity, vertices[i]);
      if (m_aVisible[i]) ++visibleCount;
    }
    m_bNeedsSort = true;
    SortParticles(visibleCount);
    GenerateVisibleIndices();
    data->MarkAsChanged();
  }
  Group::OnUpdate(info);
}

void ParticlesX::SortParticles(int count) {
  if (!m_bDepthSorting || !m_bNeedsSort || count <= 0) return;
  Matrix view;
  if (VUZ::Render::Renderer* renderer = VUZ::Render::Renderer::GetDesktopRenderer())
    view = renderer->GetViewMatrix();
  Matrix v;
  // Sort keys are positions carried through the mesh's world transform and the view, so their z is
  // depth along the view axis.
  Matrix::Multiply1(v, m_pMesh->GetWorldTransform(), view);
  VUZ::Types::Array<int> map;
  map.SetLength(count);
  m_aSortKeys.SetLength(count);
  int selected = 0;
  for (int i = 0; i < m_aPositions.Length() && selected < count; ++i) {
    if (!m_aVisible[i] || !IsAlive(i)) continue;
    map[selected] = i;
    m_aSortKeys[selected] = v.TransformPoint(m_aPositions[i]);
    ++selected;
  }
  // Fewer than count may be selected, as IsAlive is asked again here and can reject a particle
  // whose flag an override left true. Trimming keeps unfilled keys out of the sort.
  m_aSortKeys.SetLength(selected);
  m_aSortKeys.Sort([](Vector3& a, Vector3& b) -> int { return a.z == b.z ? 0 : (b.z > a.z ? 1 : -1); });
  const int32_t* permutation = m_aSortKeys.SortIndex();
  m_aDrawOrder.SetLength(selected);
  // The permutation leads from sorted place to key slot, and map from key slot to particle. If
  // slots 0 and 1 hold particles 2 and 5 and the permutation is 1, 0, the draw order becomes 5, 2.
  // The shortened order is made whole again by the next CheckArrays.
  for (int j = 0; j < selected; ++j) m_aDrawOrder[j] = map[permutation != nullptr ? permutation[j] : j];
  m_bNeedsSort = false;
}

void ParticlesX::GenerateVisibleIndices() {
  VertexData* data = m_pMesh->GetVertexData();
  // Dead particles keep their last vertex; only those on show are drawn.
  int count = 0;
  // Counting first lets the index buffer be sized exactly before the second pass, with the same
  // test, fills it.
  for (int j = 0; j < m_aDrawOrder.Length(); ++j) {
    const int p = m_aDrawOrder[j];
    if (p >= 0 && p < m_aPositions.Length() && m_aVisible[p]) ++count;
  }
  data->SetIndicesCount(count);
  int out = 0;
  for (int j = 0; j < m_aDrawOrder.Length(); ++j) {
    const int p = m_aDrawOrder[j];
    if (p < 0 || p >= m_aPositions.Length() || !m_aVisible[p]) continue;
    data->GetIndexBuffer()[out++] = m_aPointIndices[p];
  }
}

void ParticlesX::OnRender(VUZ::Render::RenderInfo& info) {
  if (m_pMesh != nullptr) m_pMesh->m_bLitOnce = true;
  Group::OnRender(info);
}

void ParticlesX::UpdateBoundingVolume() {
  // Entity's version is called rather than Group's, and the box then comes from the positions, not
  // from the child mesh. The point size adds no margin.
  Entity::UpdateBoundingVolume();
  if (m_aPositions.Length() > 0) {
    m_pBoundingVolume->Compute(m_aPositions.ptr(), m_aPositions.Length());
  } else {
    m_pBoundingVolume->Reset();
  }
}

Entity* ParticlesX::Clone() {
  // GetCD is virtual, so a subclass with its own descriptor is cloned as that subclass. An object
  // that is not a ParticlesX is deleted and null returned.
  auto* made = static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor(GetCD()));
  auto* copy = dynamic_cast<ParticlesX*>(made);
  if (copy == nullptr) {
    delete made;
    return nullptr;
  }
  Clonify(copy);
  copy->m_aPositions = m_aPositions;
  copy->SetDepthSorting(m_bDepthSorting);
  return copy;
}

}  // namespace VUZ::Scene
