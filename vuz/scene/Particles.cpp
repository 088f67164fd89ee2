// Particles: camera-facing quads, colour over life, culling, depth sorting and index generation.
#include "vuz/scene/Particles.h"

#include "vuz/math/FrameCounters.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Types::Color;

// Draws particles as quads of one mesh child whose corners are rewritten on every render. OnUpdate
// only records the elapsed time and the frame; OnRender does the work, from sizing the arrays and
// ageing to culling, sorting and choosing indices, before the base group draws the mesh. That
// order matters: ageing and culling settle the visible flags that sorting reads, and sorting fills
// the draw order that index generation follows. The per-particle arrays run parallel to
// m_aPositions, whose length is the particle count.
VUZ::Metadata::ClassDesc* Particles::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "Particles", "Group", "Particles", &Particles::InstantiateClass, false);

void* Particles::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Particles());
}

bool ParticleRampColor(const VUZ::Types::Array<Color>& ramp, int32_t lifetime, int32_t age, Color& out) {
  // A negative lifetime means the particle never ages along the ramp. Two stops are the minimum
  // because the step below divides by their number less one. On false, out is left untouched.
  if (lifetime < 0 || ramp.Length() < 2) return false;
  // Lifetime 0 never dies (IsAlive) and shows the ramp's end: the particle is spent at once.
  float t = lifetime == 0 ? 1.0f : static_cast<float>(age) / static_cast<float>(lifetime);
  if (lifetime > 0 && age > lifetime) return false;
  if (t >= 1.0f) t = 0.999f;
  if (t < 0.0f) t = 0.0f;
  const int m = ramp.Length();
  const float step = 1.0f / static_cast<float>(m - 1);
  // With three stops, lifetime 1000 and age 750, t is 0.75 and step 0.5, so k is 1 and the blend
  // factor (0.75 - 0.5) * 2 = 0.5, halfway between stops 1 and 2.
  int k = static_cast<int>(t / step);
  // Rounding must not push k to the last stop, or ramp[k + 1] would be read past the end.
  if (k > m - 2) k = m - 2;
  out = Color::Interpolate(ramp[k], ramp[k + 1],
                           (t - static_cast<float>(k) * step) * static_cast<float>(m - 1));
  return true;
}

namespace {

Color TransparentWhite() {
  Color c = Color::WHITE;
  c.a = 0;
  return c;
}

}  // namespace

Particles::Particles() {
  m_sName = "Particles Group";
  m_aColorRamp.Add(Color::WHITE);
  m_aColorRamp.Add(TransparentWhite());
  m_pMesh = new Geometry();
  m_pMesh->SetName("Particles mesh");
  m_pMesh->SetVertexData(new VertexData());
  m_pMesh->GetVertexData()->SetFaceType(VertexData::FACE_TRIANGLES);
  m_pMesh->GetRenderState()->SetRenderFlags(kMeshFlags);
  // From here the group owns the mesh as its child; m_pMesh is just a direct way to reach it.
  m_pMesh->SetParent(this);
}

void Particles::OnUpdateIndex(int32_t, int, Matrix&, VertexData::Vertex*, int) {}

void Particles::OnTimer(int) {}

void Particles::SetPointSize(float size) {
  m_fPointSize = size;
  // Overwrites sizes set for single particles; CheckArrays uses the same value whenever it refills
  // the array.
  for (int i = 0; i < m_aSizes.Length(); ++i) m_aSizes[i] = size;
}

void Particles::SetDepthSorting(bool on) {
  m_bDepthSorting = on;
  if (m_pMesh != nullptr) m_pMesh->GetRenderState()->SetRenderFlags(kMeshFlags);
}

// Missing data counts as alive, as does a lifetime below 1. The last moment is included: with
// lifetime 100 a particle lives at age 100 and is dead at 101.
bool ParticleIsAlive(const VUZ::Types::Array<int32_t>& lifetimes, const VUZ::Types::Array<int32_t>& ages,
                     int index) {
  if (lifetimes.Length() == 0 || index < 0 || index >= lifetimes.Length()) return true;
  const int32_t life = lifetimes[index];
  if (life < 1) return true;
  return index >= ages.Length() || life >= ages[index];
}

// Each array is checked by itself. One already of length n keeps its contents, while any other is
// resized, and all but the visible flags are refilled whole, so a changed count can reset the ages
// of existing particles too.
void SizeParticleArrays(int n, VUZ::Types::Array<int32_t>& lifetimes, VUZ::Types::Array<int32_t>& ages,
                        VUZ::Types::Array<int32_t>& timers, VUZ::Types::Array<bool>& visible,
                        VUZ::Types::Array<int>& drawOrder) {
  if (lifetimes.Length() != n) {
    lifetimes.New(n);
    for (int i = 0; i < n; ++i) lifetimes[i] = -1;
  }
  if (ages.Length() != n) {
    ages.New(n);
    for (int i = 0; i < n; ++i) ages[i] = 0;
  }
  if (timers.Length() != n) {
    timers.New(n);
    for (int i = 0; i < n; ++i) timers[i] = 0;
  }
  if (visible.Length() != n) visible.SetLength(n);
  // SortParticles shortens this array when it leaves particles out; the plain order is restored
  // here before the next pass.
  if (drawOrder.Length() != n) {
    drawOrder.SetLength(n);
    for (int i = 0; i < n; ++i) drawOrder[i] = i;
  }
}

bool Particles::IsAlive(int index) const {
  return ParticleIsAlive(m_aLifetimes, m_aAges, index);
}

void Particles::CheckArrays() {
  const int n = m_aPositions.Length();
  SizeParticleArrays(n, m_aLifetimes, m_aAges, m_aTimers, m_aVisible, m_aDrawOrder);
  if (m_aSizes.Length() != n) {
    m_aSizes.SetLength(n);
    for (int i = 0; i < n; ++i) m_aSizes[i] = m_fPointSize;
  }
  // The mesh: four vertices and two triangles per particle.
  if (m_aQuadIndices.Length() != 6 * n) {
    m_aQuadIndices.SetLength(6 * n);
    for (int i = 0; i < n; ++i) {
      // Particle 2 uses vertices 8 to 11, in triangles 8, 9, 10 and 8, 10, 11. The 16-bit indices
      // reach up to particle 16383, whose last vertex is 65535.
      const uint16_t v = static_cast<uint16_t>(4 * i);
      const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
      for (int k = 0; k < 6; ++k) m_aQuadIndices[6 * i + k] = quad[k];
    }
  }
  VertexData* data = m_pMesh != nullptr ? m_pMesh->GetVertexData() : nullptr;
  if (data != nullptr && data->GetVertexCount() != 4 * n) {
    data->SetVertexCount(4 * n);
    data->SetIndicesCount(6 * n);
    for (int j = 0; j < 6 * n; ++j) data->GetIndexBuffer()[j] = m_aQuadIndices[j];
  }
  m_bArraysReady = true;
}

void Particles::OnUpdateTimePassing(int i, int32_t elapsed) {
  m_aAges[i] += elapsed;
  m_aTimers[i] += elapsed;
  // Fires at most once per call and drops the excess: with period 100 and steps of 40 it fires at
  // 120 and restarts from 0. Dead particles keep their timers running.
  if (m_aTimers[i] > m_nTimerPeriod) {
    OnTimer(i);
    m_aTimers[i] = 0;
  }
  // Particles without a lifetime keep the vertex colours they have; ones that have just died need
  // no new colour.
  if (m_aLifetimes[i] < 0 || !IsAlive(i)) return;
  Color colour;
  VertexData* data = m_pMesh->GetVertexData();
  if (data != nullptr && 4 * i + 3 < data->GetVertexCount() &&
      ParticleRampColor(m_aColorRamp, m_aLifetimes[i], m_aAges[i], colour)) {
    VertexData::Vertex* v = data->GetVertexBuffer(0) + 4 * i;
    for (int k = 0; k < 4; ++k) v[k].m_Color = colour;
  }
  // Past the check above, only lifetime 0 can be below the age, so this hides such a particle once
  // time has passed, although IsAlive still accepts it.
  if (m_aLifetimes[i] < m_aAges[i]) m_aVisible[i] = false;
}

void Particles::OnUpdate(UpdateInfo& info) {
  m_nElapsed = info.m_nElapsed;
  // Lets OnRender tell whether m_nElapsed belongs to the current frame.
  m_nUpdateFrame = VESTRA_FRAME_ID;
  Group::OnUpdate(info);
}

void Particles::OnRender(VUZ::Render::RenderInfo& info) {
  // Without an update in this frame the stored time is an old one, and using it would age the
  // particles again.
  if (m_nUpdateFrame != VESTRA_FRAME_ID) m_nElapsed = 0;
  CheckArrays();
  if (m_pMesh == nullptr || m_pMesh->GetVertexData() == nullptr) return;
  m_pMesh->UpdateWorldTransform();

  VUZ::Render::Renderer* renderer =
      info.m_pRenderer != nullptr ? info.m_pRenderer : VUZ::Render::Renderer::GetDesktopRenderer();
  Camera* camera = renderer != nullptr ? renderer->GetCurrentCamera() : nullptr;
  Matrix m;
  if (camera != nullptr) {
    // Expresses the camera's axes in the mesh's own space, where the corners are built, so the
    // quads face the camera even when the mesh is turned.
    Matrix::Multiply1(m, camera->GetLocalTransform().GetMatrix(), m_pMesh->GetInverseWorldTransform());
  } else {
    m.Identity();
  }
  const Vector3 up = m.GetUp();
  const Vector3 right = m.GetRight();
  Matrix rotation = m;
  rotation.SetPosition(0.0f, 0.0f, 0.0f);
  const Vector3 s = rotation.GetScaling();
  // The zero tests keep the reciprocals finite when an axis has collapsed.
  rotation.SetScaling(s.x > 0.0f ? 1.0f / s.x : 1.0f, s.y > 0.0f ? 1.0f / s.y : 1.0f,
                      s.z > 0.0f ? 1.0f / s.z : 1.0f);

  VertexData* data = m_pMesh->GetVertexData();
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  const Matrix& world = m_pMesh->GetWorldTransform();
  int visibleCount = 0;
  const int n = m_aPositions.Length();
  for (int i = 0; i < n; ++i) {
    // Reset on every pass, so a particle culled in the last frame is tested afresh.
    m_aVisible[i] = true;
    const float h = m_aSizes[i] * 0.5f;
    OnUpdateTimePassing(i, m_nElapsed);
    // A dead particle leaves with its flag still true, which is why sorting and index generation
    // also ask IsAlive.
    if (!IsAlive(i)) continue;
    VertexData::Vertex* v = vertices + 4 * i;
    // With size 2, h is 1 and the corners in right and up units are (-1, -1), (-1, 1), (1, 1) and
    // (1, -1).
    v[0].m_vPosition = (right + up) * -h;
    v[1].m_vPosition = (up - right) * h;
    v[2].m_vPosition = (right + up) * h;
    v[3].m_vPosition = (right - up) * h;
    // The hook gets the corners still relative to the particle's centre, so it can turn or scale
    // them before the position is added.
    OnUpdateIndex(m_nElapsed, i, rotation, v, 4 * i);
    for (int k = 0; k < 4; ++k) v[k].m_vPosition = m_aPositions[i] + v[k].m_vPosition;
    if (m_aVisible[i] && m_bCullParticles && renderer != nullptr && renderer->GetFrustumTesting()) {
      m_aVisible[i] = renderer->GetFrustum().TestSphere(world.TransformPoint(m_aPositions[i]), h * 1.2f);
    }
    if (m_aVisible[i]) ++visibleCount;
  }
  m_bNeedsSort = true;
  SortParticles(visibleCount);
  if (m_bCullParticles) GenerateVisibleIndices();
  data->MarkAsChanged();
  m_pMesh->m_bLitOnce = true;
  Group::OnRender(info);
}

void Particles::SortParticles(int count) {
  if (!m_bDepthSorting || !m_bNeedsSort || count <= 0) return;
  Matrix v;
  VUZ::Render::Renderer* renderer = VUZ::Render::Renderer::GetDesktopRenderer();
  Matrix view;
  if (renderer != nullptr) view = renderer->GetViewMatrix();
  Matrix::Multiply1(v, m_pMesh->GetWorldTransform(), view);

  m_aSortKeys.SetLength(count);
  m_aSortMap.SetLength(count);
  int selected = 0;
  bool haveOffset = false;
  Vector3 offset;
  for (int i = 0; i < m_aPositions.Length() && selected < count; ++i) {
    if (!m_aVisible[i] || !IsAlive(i)) continue;
    if (!haveOffset) {
      offset = v.TransformPoint(m_aPositions[i]) - m_aPositions[i];
      haveOffset = true;
    }
    m_aSortMap[selected] = i;
    m_aSortKeys[selected] = m_aPositions[i] + offset;
    ++selected;
  }
  // Trimmed to the slots really filled, so that no unset key takes part in the sort.
  m_aSortKeys.SetLength(selected);
  m_aSortKeys.Sort([](Vector3& a, Vector3& b) -> int { return a.z == b.z ? 0 : (a.z > b.z ? 1 : -1); });
  const int32_t* permutation = m_aSortKeys.SortIndex();
  m_aDrawOrder.SetLength(selected);
  // The permutation yields key slots, not particles, and m_aSortMap translates them: if particles
  // 2, 5 and 7 were selected, slot 1 stands for particle 5.
  for (int j = 0; j < selected; ++j)
    m_aDrawOrder[j] = m_aSortMap[permutation != nullptr ? permutation[j] : j];
  m_bNeedsSort = false;
}

void Particles::GenerateVisibleIndices() {
  VertexData* data = m_pMesh->GetVertexData();
  // Only particles that are on show get their quads drawn; a dead or culled particle keeps stale
  // corners in the buffer and is left out.
  int count = 0;
  // Counted first because the index buffer must have its size before it is filled. Both loops have
  // to apply the same test, or the second would write more or fewer quads than were reserved.
  for (int j = 0; j < m_aDrawOrder.Length(); ++j) {
    const int p = m_aDrawOrder[j];
    if (p >= 0 && p < m_aPositions.Length() && m_aVisible[p] && IsAlive(p)) ++count;
  }
  data->SetIndicesCount(6 * count);
  if (count > 0) {
    m_pMesh->Show();
  } else {
    m_pMesh->Hide();
  }
  uint16_t* indices = data->GetIndexBuffer();
  int out = 0;
  for (int j = 0; j < m_aDrawOrder.Length(); ++j) {
    const int p = m_aDrawOrder[j];
    if (p < 0 || p >= m_aPositions.Length() || !m_aVisible[p] || !IsAlive(p)) continue;
    // Quads are packed without gaps: for draw order 3, 1 the entries 18 to 23 go to 0 to 5, then 6
    // to 11 stay at 6 to 11.
    for (int k = 0; k < 6; ++k) indices[6 * out + k] = m_aQuadIndices[6 * p + k];
    ++out;
  }
}

void Particles::UpdateBoundingVolume() {
  Entity::UpdateBoundingVolume();
  if (m_aPositions.Length() > 0) {
    m_pBoundingVolume->Compute(m_aPositions.ptr(), m_aPositions.Length());
  } else {
    m_pBoundingVolume->Reset();
  }
}

Entity* Particles::Clone() {
  // Built through the class descriptor, so a derived particle class is cloned as its own type.
  auto* made = static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor(GetCD()));
  auto* copy = dynamic_cast<Particles*>(made);
  if (copy == nullptr) {
    delete made;
    return nullptr;
  }
  Clonify(copy);
  // CheckArrays sizes the copy's parallel arrays to these positions when it first renders.
  copy->m_aPositions = m_aPositions;
  copy->SetDepthSorting(m_bDepthSorting);
  return copy;
}

}  // namespace VUZ::Scene
